// Small shared helpers of the data set generator: colours, images, noise.
// Everything is plain double arithmetic so the bytes come out the same on every run.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

constexpr double pi = 3.141592653589793;

struct rgb {
    double r = 0, g = 0, b = 0;
};
inline rgb operator+(rgb a, rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline rgb operator-(rgb a, rgb b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline rgb operator*(rgb a, double s) {
    return {a.r * s, a.g * s, a.b * s};
}
inline rgb operator*(rgb a, rgb b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline rgb mix(rgb a, rgb b, double t) {
    return a + (b - a) * t;
}

inline double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
inline double smoothstep(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline int clampi(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline rgb clamp01(rgb c) {
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}
inline double luma(rgb c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// A true-colour picture with components 0..1, rows top to bottom.
struct rgb_image {
    int w = 0, h = 0;
    std::vector<rgb> px;
    rgb_image() = default;
    rgb_image(int width, int height) : w(width), h(height), px(size_t(width) * height) {}
    rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
    const rgb& at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// A picture record as the show stores it: indices and a 6-bit palette.
struct indexed_image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    uint8_t palette[768] = {};
    indexed_image() = default;
    indexed_image(int width, int height) : w(width), h(height), px(size_t(width) * height) {}
    uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
    void set_colour(int i, double r, double g, double b) {
        palette[3 * i] = uint8_t(std::lround(clamp01(r) * 63));
        palette[3 * i + 1] = uint8_t(std::lround(clamp01(g) * 63));
        palette[3 * i + 2] = uint8_t(std::lround(clamp01(b) * 63));
    }
};

// 32-bit integer hash (good avalanche), the root of every noise value.
inline uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    return hash32(uint32_t(x) * 0x8da6b343U ^
                  hash32(uint32_t(y) * 0xd8163841U ^ hash32(uint32_t(z) * 0xcb1ab31fU ^ seed)));
}
// Hash to [0, 1).
inline double hash01(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    return (hash3(x, y, z, seed) >> 8) * (1.0 / 16777216.0);
}

// Value noise in 0..1 on an integer lattice, quintic fade. A period p > 0 makes it
// tile every p lattice steps along x and y.
double value_noise(double x, double y, uint32_t seed, int period = 0);
double value_noise3(double x, double y, double z, uint32_t seed);
// Sum of octaves of value noise, normalised to 0..1; the period doubles per octave.
double fbm(double x, double y, int octaves, uint32_t seed, int period = 0, double gain = 0.5);
double fbm3(double x, double y, double z, int octaves, uint32_t seed);
// Distance to the nearest and second-nearest feature point of a cellular pattern
// (one random point per lattice cell), tiling every period cells when period > 0.
void cellular(double x, double y, uint32_t seed, int period, double* f1, double* f2,
              uint32_t* cell_id);

// Bilinear sample with clamped edges.
rgb sample(const rgb_image& im, double x, double y);
// Box-filters an image down by an integer factor (supersampling).
rgb_image downsample(const rgb_image& im, int factor);

// Command-line progress on stderr.
void progress(const std::string& what);

}  // namespace datagen
