// 32-bit arithmetic that wraps like the original machine's registers, without
// signed-overflow undefined behaviour. Results match two's-complement hardware.
#pragma once
#include <cstdint>

namespace tarni::wrap {

inline int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t neg(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}
// a shifted left by n bits in 32 bits (a * 2^n, wrapping).
inline int32_t shl(int32_t a, int n) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << n);
}
// Signed division truncating toward zero. The two cases the hardware traps on
// (divisor 0, INT32_MIN / -1) give 0 and INT32_MIN instead of a crash.
inline int32_t div(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return neg(a);
    return a / b;
}
inline int32_t abs(int32_t a) {
    return a < 0 ? neg(a) : a;
}

}  // namespace tarni::wrap
