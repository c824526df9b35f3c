// The frame log's 64-bit hash.
#include <cstring>

#include "platform/vpc_internal.h"

namespace vpc::detail {

uint64_t hash64(const uint8_t* data, size_t size) {
    // Word-at-a-time multiply-xorshift: fast, and the same on every machine.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);  // little-endian machines only, like the show
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < size; ++i) {
        h ^= data[i];
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

}  // namespace vpc::detail
