// Test helper: the virtual PC in a known state for driving the show's code.
#pragma once
#include <cstdint>

namespace tarni_test {

// Virtual clock at time 0 (refresh 0), no window, keyboard released, no quit request,
// mode 0x13 set (black screen, default DAC). Also allocates the show's buffers
// (zero-filled) and resets the clock values and the show's rand state.
void reset_virtual_pc();

// Advances virtual time by ns (as a wait of the show would).
void advance_ns(uint64_t ns);

// The 64-bit hash of the visible screen, as in the frame log.
uint64_t visible_hash();

}  // namespace tarni_test
