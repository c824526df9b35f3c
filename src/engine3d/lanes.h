// Eight pixels side by side: 16-bit lanes for their arithmetic, 8-bit for the bytes
// they come from and go to (the compiler's vector extension, on every target).
#pragma once
#include <cstdint>
#include <cstring>

namespace tarni {

typedef uint16_t words8 __attribute__((vector_size(16)));
typedef int16_t swords8 __attribute__((vector_size(16)));
typedef uint8_t bytes8 __attribute__((vector_size(8)));

// Eight bytes from p, widened to 16-bit lanes.
inline words8 load8(const uint8_t* p) {
    bytes8 b;
    std::memcpy(&b, p, 8);
    return __builtin_convertvector(b, words8);
}

}  // namespace tarni
