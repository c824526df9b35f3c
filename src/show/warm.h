// Bringing a table back into the caches before it is read at random.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarni {

// Reads one byte of every 64-byte line of [p, p + bytes), in order. In real time the
// show sleeps most of each refresh in its retrace wait and wakes with its tables out
// of the caches; a frame that then reads a table at random pays one miss per line,
// one after another, while this pass streams the same lines in far sooner. When the
// table is already cached (offline rendering) it costs a few microseconds.
inline void warm_table(const void* p, size_t bytes) {
    // Volatile: the loads are the point, their values are not used.
    const volatile uint8_t* b = static_cast<const volatile uint8_t*>(p);
    for (size_t i = 0; i < bytes; i += 64) (void)b[i];
}

}  // namespace tarni
