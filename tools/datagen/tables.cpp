// The offset map (tarni.ofs) and the plasma's lookup table (tarni.gen).
#include "dataset.h"

namespace datagen {

namespace {

// A smooth lens-and-swirl warp: every pixel fetches from a displaced position that
// always stays inside the frame, so the remap never reads past the back buffer.
void make_offset_map(dataset& ds) {
    ds.offset_map.assign(64000, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double nx = (x - 159.5) / 160.0, ny = (y - 99.5) / 100.0;
            double r = std::sqrt(nx * nx + ny * ny * 0.64);
            // Gentle barrel lens, strongest at the centre.
            double lens = 1.0 - 0.22 * std::exp(-r * r * 2.2);
            // Swirl that fades out toward the edges.
            double a = 0.55 * std::exp(-r * r * 3.0);
            double ca = std::cos(a), sa = std::sin(a);
            double wx = (nx * ca - ny * 0.8 * sa) * lens, wy = (nx * sa / 0.8 + ny * ca) * lens;
            // Soft ripples on top.
            wx += 0.012 * std::sin(ny * 19.0 + nx * 3.0);
            wy += 0.015 * std::sin(nx * 17.0 - ny * 2.0);
            int sx = clampi(int(std::lround(159.5 + wx * 160.0)), 0, 319);
            int sy = clampi(int(std::lround(99.5 + wy * 100.0)), 0, 199);
            ds.offset_map[size_t(y) * 320 + x] = uint16_t(sy * 320 + sx);
        }
}

// 256x256 bytes, periodic in both indices (the plasma's wave sums wrap at 256):
// interleaved ring and ridge bands whose byte values sweep the whole 0..255 range
// several times, so the folded table rises and falls richly.
void make_lookup(dataset& ds) {
    ds.lookup.assign(65536, 0);
    for (int hi = 0; hi < 256; ++hi)
        for (int lo = 0; lo < 256; ++lo) {
            double u = 2 * pi * lo / 256.0, v = 2 * pi * hi / 256.0;
            double f = 1.6 * std::sin(u) + 1.6 * std::sin(v) + 1.1 * std::sin(u + v) +
                       0.9 * std::cos(2 * u - v) + 0.7 * std::sin(3 * v + u) +
                       0.5 * std::cos(2 * (u + 2 * v));
            double t = f * 48.0 + 1024.0;  // about three sweeps of 0..255 over the range
            ds.lookup[size_t(hi) * 256 + lo] = uint8_t(int(std::floor(t)) & 255);
        }
}

}  // namespace

void make_tables(dataset& ds) {
    make_offset_map(ds);
    make_lookup(ds);
}

}  // namespace datagen
