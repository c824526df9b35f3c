// The kit's own reading of an XM module's pattern data: per pattern and row, the
// sync value (effect W xx, extended effect EFx) and the instruments of channels 0-3,
// plus the module with those sync effects cleared so they make no sound (in place, or
// in a copy of it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarni::kit_detail {

constexpr int xm_effect_w = 32;         // 'W': sync xx
constexpr int xm_effect_extended = 14;  // 'E': EFx is sync x
constexpr int no_sync = -1;

struct xm_row {
    int16_t sync = no_sync;                // the row's sync value, highest channel wins
    uint8_t instrument[4] = {0, 0, 0, 0};  // 0 = the channel's event names none
};

struct xm_scan {
    bool header_ok = false;  // the module header was read and its pattern data follows
    int version = 0;
    int channels = 0;
    int declared_patterns = 0;
    std::vector<std::vector<xm_row>> patterns;  // the patterns read in full or in part
    std::vector<uint8_t> clean;                 // scan_xm only: the module, effects cleared
    size_t bytes = 0;                           // the module's length
    std::string damage;                         // "" or where the scan had to stop
    bool old_version = false;                   // an XM before 1.04: refused, with its fix
    int sync_commands = 0;                      // number of W / EFx effects found
    // Samples whose data the file cuts short ("instrument 3 sample 1 \"bass\": 1,000 of
    // 5,000 bytes"), and the bytes missing in all: such a module plays, quieter or
    // silent where the data is missing.
    std::vector<std::string> cut_samples;
    uint64_t missing_sample_bytes = 0;
};

// Reads the module bytes; never reads outside [data, data + size). When the file is
// damaged the scan keeps what it could read and says why in `damage`; `clean` is
// always a full-length copy of the input (with the effects cleared where read).
xm_scan scan_xm(const uint8_t* data, size_t size);

// The same scan, clearing the sync effects in `data` itself and leaving `clean` empty:
// loading a module then needs no second copy of it (a module is mostly samples).
xm_scan scan_xm_in_place(uint8_t* data, size_t size);

// The row's entry, or nullptr when the pattern or row was not read.
const xm_row* find_row(const xm_scan& scan, int pattern, int row);

}  // namespace tarni::kit_detail
