// The Escape poll shared by every part loop.
#pragma once
#include "show/state.h"

namespace tarni {

// Reads the keyboard port once; Escape sets quit_requested (never cleared).
inline void poll_escape() {
    if (key_escape_pressed()) quit_requested = 1;
}

// Elapsed ticks since the tick t0, as the wrapping 32-bit difference the clock implies.
inline int32_t ticks_since(int32_t now, int32_t t0) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(t0));
}

}  // namespace tarni
