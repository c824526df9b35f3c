/*
 * Computes repeatable noise, and samples and shrinks true-colour images. Noise starts from hashed
 * lattice corners, which are blended within a cell and then summed over octaves by the fbm
 * functions. Nothing is remembered between calls, so equal arguments give equal values in whatever
 * order the pictures are made.
 */
#include "common.h"

#include <cstdio>

namespace datagen {

namespace {
// Slope and curvature are zero at 0 and 1, so no creases show where lattice cells meet.
double fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}
// The % operator keeps the sign of v, so -1 with period 8 gives -1 and is lifted to 7. A period of
// 0 or less turns tiling off.
int wrap(int v, int p) {
    if (p <= 0) return v;
    int m = v % p;
    return m < 0 ? m + p : m;
}
}  // namespace

double value_noise(double x, double y, uint32_t seed, int period) {
    double fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    double tx = fade(x - fx), ty = fade(y - fy);
    int x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
    int y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
    double a = hash01(x0, y0, 0, seed), b = hash01(x1, y0, 0, seed);
    double c = hash01(x0, y1, 0, seed), d = hash01(x1, y1, 0, seed);
    return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

double value_noise3(double x, double y, double z, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = int(fx), iy = int(fy), iz = int(fz);
    double tx = fade(x - fx), ty = fade(y - fy), tz = fade(z - fz);
    double v[2];
    for (int k = 0; k < 2; ++k) {
        double a = hash01(ix, iy, iz + k, seed), b = hash01(ix + 1, iy, iz + k, seed);
        double c = hash01(ix, iy + 1, iz + k, seed), d = hash01(ix + 1, iy + 1, iz + k, seed);
        v[k] = lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
    }
    return lerp(v[0], v[1], tz);
}

double fbm(double x, double y, int octaves, uint32_t seed, int period, double gain) {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // A separate seed per octave keeps the layers from repeating one another's lattice values.
        sum += amp * value_noise(x, y, seed + 101u * uint32_t(o), period);
        norm += amp;
        amp *= gain;
        x *= 2;
        y *= 2;
        // The coordinates have doubled, so the period must too, or the sum would no longer tile at
        // the original period.
        if (period > 0) period *= 2;
    }
    return sum / norm;
}

double fbm3(double x, double y, double z, int octaves, uint32_t seed) {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * value_noise3(x, y, z, seed + 101u * uint32_t(o));
        norm += amp;
        amp *= 0.5;
        x *= 2.03;
        y *= 2.03;
        z *= 2.03;
    }
    return sum / norm;
}

void cellular(double x, double y, uint32_t seed, int period, double* f1, double* f2,
              uint32_t* cell_id) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    double d1 = 1e9, d2 = 1e9;
    uint32_t id = 0;
    // The nearest point may lie in a neighbouring cell, so all nine are searched. Hashes use the
    // wrapped cell for tiling, positions the unwrapped one so that distances stay true across the
    // seam.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int cx = ix + dx, cy = iy + dy;
            int hx = wrap(cx, period), hy = wrap(cy, period);
            double px = cx + hash01(hx, hy, 1, seed), py = cy + hash01(hx, hy, 2, seed);
            double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < d1) {
                d2 = d1;
                d1 = d;
                id = hash3(hx, hy, 3, seed);
            } else if (d < d2) {
                d2 = d;
            }
        }
    *f1 = d1;
    *f2 = d2;
    if (cell_id) *cell_id = id;
}

rgb sample(const rgb_image& im, double x, double y) {
    double fx = std::floor(x), fy = std::floor(y);
    // Beyond an edge both neighbours clamp to the same pixel, which makes the fraction irrelevant.
    int x0 = clampi(int(fx), 0, im.w - 1), x1 = clampi(int(fx) + 1, 0, im.w - 1);
    int y0 = clampi(int(fy), 0, im.h - 1), y1 = clampi(int(fy) + 1, 0, im.h - 1);
    double tx = x - fx, ty = y - fy;
    return mix(mix(im.at(x0, y0), im.at(x1, y0), tx), mix(im.at(x0, y1), im.at(x1, y1), tx), ty);
}

rgb_image downsample(const rgb_image& im, int f) {
    // Remainders are dropped: width 101 at factor 4 gives 25 columns and ignores the last source
    // column.
    rgb_image out(im.w / f, im.h / f);
    double n = 1.0 / (f * f);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            rgb s;
            for (int j = 0; j < f; ++j)
                for (int i = 0; i < f; ++i) s = s + im.at(x * f + i, y * f + j);
            out.at(x, y) = s * n;
        }
    return out;
}

void progress(const std::string& what) {
    std::fprintf(stderr, "tarni-datagen: %s\n", what.c_str());
}

}  // namespace datagen
