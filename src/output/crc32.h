// CRC-32 (the IEEE polynomial of PNG, zlib and gzip): for PNG chunks written without
// libpng and for the checksums the generators print of what they make.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc {

inline const std::array<uint32_t, 256>& crc32_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Continues a CRC over more bytes: start with crc32_update(0, ...).
inline uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = crc32_table()[(c ^ data[i]) & 255] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline uint32_t crc32(const std::vector<uint8_t>& bytes) {
    return crc32_update(0, bytes.data(), bytes.size());
}

}  // namespace vpc
