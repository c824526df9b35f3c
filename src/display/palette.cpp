#include "display/palette.h"

#include <cstdlib>
#include <vector>

#include "display/display.h"

namespace tarni {

uint8_t fade_palette[768];

void fade_to_white(int32_t level, const uint8_t* palette) {
    for (int i = 0; i < 768; ++i) {
        int32_t c = palette[i];
        fade_palette[i] = uint8_t(c + (((256 - level) * (63 - c)) >> 8));
    }
    dac_write_start(0);
    for (int i = 0; i < 768; ++i) dac_write_byte(fade_palette[i]);
}

void fade_to_black(int32_t level, const uint8_t* palette, int32_t keep_last) {
    const int n = 768 - 3 * keep_last;
    for (int i = 0; i < n; ++i) fade_palette[i] = uint8_t((int32_t(palette[i]) * level) >> 8);
    dac_write_start(0);
    for (int i = 0; i < n; ++i) dac_write_byte(fade_palette[i]);
    if (keep_last == 1) {
        uint8_t v = uint8_t(63 - (63 * level) / 256);
        dac_write_start(255);
        for (int c = 0; c < 3; ++c) dac_write_byte(v);
    }
}

void rainbow_palette() {
    dac_write_start(0);
    auto put = [](int r, int g, int b) {
        dac_write_byte(uint8_t(r));
        dac_write_byte(uint8_t(g));
        dac_write_byte(uint8_t(b));
    };
    // Three 64-entry cycles (red, green, blue): black, colour, near white, colour, black.
    for (int channel = 0; channel < 3; ++channel) {
        for (int run = 0; run < 4; ++run) {
            for (int i = 0; i < 16; ++i) {
                int main_c, others;
                switch (run) {
                    case 0:
                        main_c = 4 * i, others = 0;
                        break;
                    case 1:
                        main_c = 60, others = 4 * i;
                        break;
                    case 2:
                        main_c = 60, others = 60 - 4 * i;
                        break;
                    default:
                        main_c = 60 - 4 * i, others = 0;
                        break;
                }
                int c[3] = {others, others, others};
                c[channel] = main_c;
                put(c[0], c[1], c[2]);
            }
        }
    }
    for (int i = 0; i < 64; ++i) put(i, i, i);
}

void heat_ramp(uint8_t* palette, bool write_dac) {
    if (write_dac) dac_write_start(0);
    for (int e = 0; e < 256; ++e) {
        uint8_t* p = palette + 3 * e;
        int32_t n = (int32_t(p[0]) + p[1] + p[2]) * 127 / 189;
        if (n < 64) {
            p[0] = uint8_t(n), p[1] = 0, p[2] = 0;
        } else {
            p[0] = 63, p[1] = uint8_t(n - 64), p[2] = uint8_t(n - 64);
        }
        if (write_dac) {
            dac_write_byte(p[0]);
            dac_write_byte(p[1]);
            dac_write_byte(p[2]);
        }
    }
}

uint8_t colour_mix(uint8_t a, uint8_t b, const uint8_t* palette) {
    const int32_t r = (palette[3 * a] + palette[3 * b]) >> 1;
    const int32_t g = (palette[3 * a + 1] + palette[3 * b + 1]) >> 1;
    const int32_t bl = (palette[3 * a + 2] + palette[3 * b + 2]) >> 1;
    int best = 0;
    int32_t best_distance = 189;
    for (int i = 0; i < 154; ++i) {
        int32_t d = std::abs(palette[3 * i] - r) + std::abs(palette[3 * i + 1] - g) +
                    std::abs(palette[3 * i + 2] - bl);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return uint8_t(best);
}

namespace {

// Entries 0..153 as 16-bit component columns, padded to 160 with entries so far away
// (1,023 in every component) that no target gets within 189 of them.
struct mix_columns {
    alignas(16) int16_t r[160], g[160], b[160];
};

// colour_mix over prepared columns, the same result by another order of work: every
// distance first (a loop the compiler runs 8 entries at a time), then the smallest
// one below 189, then the first entry at that distance. The search's strict "closer
// than the best so far" keeps exactly that entry: the lowest index of the minimum,
// and 0 when nothing is closer than 189.
uint8_t nearest_mix(const mix_columns& c, int16_t r, int16_t g, int16_t b) {
    int16_t d[160];
    for (int i = 0; i < 160; ++i) {
        const int16_t dr = int16_t(c.r[i] - r), dg = int16_t(c.g[i] - g), db = int16_t(c.b[i] - b);
        d[i] = int16_t((dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db));
    }
    int16_t least = 189;
    for (int i = 0; i < 160; ++i) least = d[i] < least ? d[i] : least;
    if (least == 189) return 0;
    int i = 0;
    while (d[i] != least) ++i;
    return uint8_t(i);
}

// The searches already made, by target colour: the pairs of a palette average to far
// fewer distinct colours (the default palettes' 44,831 pairs to about 8,300). Open
// addressing over a power-of-two table kept under two-thirds full.
class mix_memo {
  public:
    // The stored result for the target, or -1.
    int find(uint32_t key) const {
        for (uint32_t i = slot(key);; i = (i + 1) & (size - 1)) {
            if (keys_[i] == empty) return -1;
            if (keys_[i] == key) return values_[i];
        }
    }
    void add(uint32_t key, uint8_t value) {
        if (3 * (used_ + 1) > 2 * size) return;  // full enough: search without it
        uint32_t i = slot(key);
        while (keys_[i] != empty) i = (i + 1) & (size - 1);
        keys_[i] = key;
        values_[i] = value;
        ++used_;
    }

  private:
    static constexpr uint32_t size = 16384;
    static constexpr uint32_t empty = 0xFFFFFFFFu;
    static uint32_t slot(uint32_t key) { return (key * 0x9E3779B1u) >> 18; }
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(size, empty);
    std::vector<uint8_t> values_ = std::vector<uint8_t>(size);
    uint32_t used_ = 0;
};

}  // namespace

void build_mix_table(uint8_t* table, int count, const uint8_t* palette) {
    mix_columns c;
    for (int i = 0; i < 160; ++i) {
        c.r[i] = int16_t(i < 154 ? palette[3 * i] : 1023);
        c.g[i] = int16_t(i < 154 ? palette[3 * i + 1] : 1023);
        c.b[i] = int16_t(i < 154 ? palette[3 * i + 2] : 1023);
    }
    // The result depends only on the target colour, and symmetric in a and b: each
    // pair is looked at once and each distinct target searched once.
    mix_memo memo;
    for (int a = 0; a < count; ++a)
        for (int b = a; b < count; ++b) {
            const uint8_t* pa = palette + 3 * a;
            const uint8_t* pb = palette + 3 * b;
            const uint32_t r = uint32_t(pa[0] + pb[0]) >> 1, g = uint32_t(pa[1] + pb[1]) >> 1,
                           bl = uint32_t(pa[2] + pb[2]) >> 1;
            const uint32_t key = r << 16 | g << 8 | bl;
            int m = memo.find(key);
            if (m < 0) {
                m = nearest_mix(c, int16_t(r), int16_t(g), int16_t(bl));
                memo.add(key, uint8_t(m));
            }
            table[b * 256 + a] = uint8_t(m);
            table[a * 256 + b] = uint8_t(m);
        }
}

}  // namespace tarni
