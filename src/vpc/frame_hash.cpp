// The frame log's 64-bit hash, and the RGB image of a captured frame.
#include <cstring>

#include "vpc/internal.h"

namespace vpc::detail {

namespace {

constexpr uint64_t mul_a = 0xFF51AFD7ED558CCDull;
constexpr uint64_t mul_b = 0xC4CEB9FE1A85EC53ull;

uint64_t load64(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);  // little-endian machines only, like the show
    return w;
}

}  // namespace

uint64_t hash64(const uint8_t* data, size_t size, uint64_t seed) {
    // Four independent multiply-xorshift lanes over 32-byte blocks, so a frame costs
    // about a cycle per 8 bytes instead of one multiply latency; the same on every
    // machine.
    uint64_t lane[4] = {seed ^ 0x9E3779B97F4A7C15ull, seed ^ 0x6A09E667F3BCC909ull,
                        seed ^ 0xBB67AE8584CAA73Bull, seed ^ 0x3C6EF372FE94F82Bull};
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int l = 0; l < 4; ++l) {
            uint64_t h = lane[l] ^ load64(data + i + 8 * size_t(l));
            h *= mul_a;
            lane[l] = h ^ (h >> 32);
        }
    }
    uint64_t h = size;
    for (uint64_t v : lane) {
        h ^= v;
        h *= mul_b;
        h ^= h >> 29;
    }
    for (; i + 8 <= size; i += 8) {
        h ^= load64(data + i);
        h *= mul_a;
        h ^= h >> 32;
    }
    for (; i < size; ++i) {
        h ^= data[i];
        h *= mul_b;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= mul_a;
    h ^= h >> 33;
    return h;
}

uint64_t frame_hash(const visible_frame& f) {
    // The mode, then the colours the DAC shows, then the indices: equal hashes for
    // equal screens without converting 64,000 or 307,200 pixels to RGB.
    const uint64_t mode = f.mode == video_mode::text ? 1 : f.mode == video_mode::mode13 ? 2 : 3;
    const uint64_t colours = hash64(f.palette, sizeof f.palette, mode);
    return hash64(f.indices, size_t(f.width) * size_t(f.height), colours);
}

void frame_rgb(const visible_frame& f, uint8_t* out) {
    // Each pixel is stored as 4 bytes of a 32-bit palette entry, the next pixel
    // overwriting the spare one; the last pixel is written with 3 bytes.
    uint32_t pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] = uint32_t(f.palette[3 * i]) | uint32_t(f.palette[3 * i + 1]) << 8 |
                 uint32_t(f.palette[3 * i + 2]) << 16;
    const size_t n = size_t(f.width) * size_t(f.height);
    if (n == 0) return;
    for (size_t i = 0; i + 1 < n; ++i) std::memcpy(out + 3 * i, &pal[f.indices[i]], 4);
    std::memcpy(out + 3 * (n - 1), &pal[f.indices[n - 1]], 3);
}

}  // namespace vpc::detail
