/*
 * Reduces one or more true-colour pictures to indexed ones that share a palette, working on a 0-63
 * scale per channel. Pixels are gathered into a histogram, median cut splits its bins into boxes,
 * and k-means then moves the box means to better centres. The sorted centres become palette
 * entries, and each picture is mapped to them with optional dithering through a nearest-colour
 * cache. Boxes are index ranges into one shared bin array, so a split may reorder bins only inside
 * its own range.
 */
#include "quantise.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace datagen {

namespace {

// Perceptual weights of the colour distance (green counts most).
constexpr double wr = 3, wg = 4, wb = 2;

struct bin {
    double r, g, b;  // mean colour of the bin, 6-bit scale
    double n;        // pixel count
};

struct box {
    int lo, hi;  // bins [lo, hi)
    // Priority for splitting; -1 marks a box that cannot be split.
    double score;
};

double dist2(double r, double g, double b, const uint8_t* p) {
    double dr = r - p[0], dg = g - p[1], db = b - p[2];
    return wr * dr * dr + wg * dg * dg + wb * db * db;
}

// Finds the channel with the widest weighted spread and scores the box by that spread squared
// times the root of its pixel count, so large areas count for more without drowning small, varied
// ones. A red spread of 20 weighs 34.6 and a green one of 18 weighs 36, so green is the axis.
void box_stats(const std::vector<bin>& bins, box& bx, int* axis) {
    double mn[3] = {1e9, 1e9, 1e9}, mx[3] = {-1e9, -1e9, -1e9}, n = 0;
    for (int i = bx.lo; i < bx.hi; ++i) {
        double c[3] = {bins[i].r, bins[i].g, bins[i].b};
        for (int k = 0; k < 3; ++k) mn[k] = std::min(mn[k], c[k]), mx[k] = std::max(mx[k], c[k]);
        n += bins[i].n;
    }
    double w[3] = {wr, wg, wb};
    int best = 0;
    double br = -1;
    for (int k = 0; k < 3; ++k) {
        double r = (mx[k] - mn[k]) * std::sqrt(w[k]);
        if (r > br) br = r, best = k;
    }
    *axis = best;
    bx.score = (bx.hi - bx.lo > 1) ? br * br * std::sqrt(n) : -1;
}

double comp(const bin& b, int axis) {
    return axis == 0 ? b.r : (axis == 1 ? b.g : b.b);
}

// Nearest palette entry with a cache over the 6-bit colour cube.
struct nearest_cache {
    const uint8_t* pal;
    int used;
    // -1 means not looked up yet; 16 bits are needed to hold that beside indices 0-255.
    std::vector<int16_t> cache;
    nearest_cache(const uint8_t* p, int u) : pal(p), used(u), cache(64 * 64 * 64, -1) {}
    int find(double r, double g, double b) {
        int ir = clampi(int(std::lround(r)), 0, 63), ig = clampi(int(std::lround(g)), 0, 63),
            ib = clampi(int(std::lround(b)), 0, 63);
        int key = (ir * 64 + ig) * 64 + ib;
        if (cache[key] >= 0) return cache[key];
        int best = 0;
        double bd = 1e30;
        for (int i = 0; i < used; ++i) {
            // The distance is taken from the rounded colour, not the exact one, so a cached answer
            // does not depend on which pixel asked first. Ties go to the lowest index.
            double d = dist2(ir, ig, ib, pal + 3 * i);
            if (d < bd) bd = d, best = i;
        }
        cache[key] = int16_t(best);
        return best;
    }
};

// 8x8 ordered-dither threshold, -0.5 .. 0.5.
double bayer(int x, int y) {
    static const int m[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    return (m[y & 7][x & 7] + 0.5) / 64.0 - 0.5;
}

}  // namespace

// Writes size and pixels but not out's palette, which the caller must set. Entries 0 to used - 1
// are candidates, and used may be at most 256 because indices are stored in a byte.
void map_to_palette(const rgb_image& im, const uint8_t* palette, int used, dither mode,
                    indexed_image& out) {
    out.w = im.w;
    out.h = im.h;
    out.px.assign(size_t(im.w) * im.h, 0);
    nearest_cache nc(palette, used);
    // Pixel x keeps its error at index x + 1. The spare cell at each end lets the first and last
    // pixels spread error sideways without a bounds test; what lands there is dropped.
    std::vector<rgb> err_cur(im.w + 2), err_next(im.w + 2);
    for (int y = 0; y < im.h; ++y) {
        // After the swap this row still holds old errors, so it must be cleared before anything is
        // added.
        std::fill(err_next.begin(), err_next.end(), rgb{});
        for (int x = 0; x < im.w; ++x) {
            rgb c = clamp01(im.at(x, y)) * 63.0;
            if (mode == dither::floyd_steinberg) {
                c = c + err_cur[x + 1];
                // Clamping before the error is measured discards any overshoot instead of passing
                // it on to the neighbours.
                c = {std::clamp(c.r, 0.0, 63.0), std::clamp(c.g, 0.0, 63.0),
                     std::clamp(c.b, 0.0, 63.0)};
            } else if (mode == dither::ordered) {
                // Shifts all channels alike by up to about 0.79 of a 6-bit step, changing
                // brightness rather than hue. find clamps results outside 0-63.
                double t = bayer(x, y) * 1.6;
                c = c + rgb{t, t, t};
            }
            int i = nc.find(c.r, c.g, c.b);
            out.px[size_t(y) * im.w + x] = uint8_t(i);
            if (mode == dither::floyd_steinberg) {
                const uint8_t* p = palette + 3 * i;
                // Damped error: full diffusion turns smooth gradients grainy.
                rgb e = rgb{c.r - p[0], c.g - p[1], c.b - p[2]} * 0.85;
                err_cur[x + 2] = err_cur[x + 2] + e * (7.0 / 16);
                err_next[x] = err_next[x] + e * (3.0 / 16);
                err_next[x + 1] = err_next[x + 1] + e * (5.0 / 16);
                err_next[x + 2] = err_next[x + 2] + e * (1.0 / 16);
            }
        }
        std::swap(err_cur, err_next);
    }
}

// Fills palette entries first to first + count - 1, which must lie within 0-255, and needs at
// least one output and one output per image.
void quantise(const std::vector<const rgb_image*>& images, int first, int count, dither mode,
              std::vector<indexed_image*>& outputs) {
    // Histogram over the 6-bit cube, keeping each bin's exact mean.
    std::vector<double> sum(64 * 64 * 64 * 4, 0.0);
    for (const rgb_image* im : images)
        for (const rgb& p : im->px) {
            rgb c = clamp01(p) * 63.0;
            int key =
                (int(std::lround(c.r)) * 64 + int(std::lround(c.g))) * 64 + int(std::lround(c.b));
            double* s = &sum[size_t(key) * 4];
            s[0] += c.r, s[1] += c.g, s[2] += c.b, s[3] += 1;
        }
    std::vector<bin> bins;
    for (size_t k = 0; k < sum.size() / 4; ++k)
        if (sum[k * 4 + 3] > 0) {
            double n = sum[k * 4 + 3];
            bins.push_back({sum[k * 4] / n, sum[k * 4 + 1] / n, sum[k * 4 + 2] / n, n});
        }

    // Median cut: split the box with the widest weighted spread at its median.
    std::vector<box> boxes{{0, int(bins.size()), 0}};
    int axis;
    box_stats(bins, boxes[0], &axis);
    while (int(boxes.size()) < count) {
        int bi = -1;
        double bs = 0;
        for (int i = 0; i < int(boxes.size()); ++i)
            if (boxes[i].score > bs) bs = boxes[i].score, bi = i;
        // No box can be split further: the pictures have fewer distinct bins than count, so fewer
        // centres result.
        if (bi < 0) break;
        box bx = boxes[bi];
        box_stats(bins, bx, &axis);
        // The tie-breaks on the other channels keep the order, and so the palette, repeatable.
        std::sort(bins.begin() + bx.lo, bins.begin() + bx.hi, [axis](const bin& a, const bin& b) {
            double ca = comp(a, axis), cb = comp(b, axis);
            if (ca != cb) return ca < cb;
            if (a.r != b.r) return a.r < b.r;
            if (a.g != b.g) return a.g < b.g;
            return a.b < b.b;
        });
        double total = 0, run = 0;
        for (int i = bx.lo; i < bx.hi; ++i) total += bins[i].n;
        // mid stays between lo + 1 and hi - 1, so neither half is empty. Counts 10, 1, 1 split
        // after the first bin; counts 1, 1, 10 split before the last.
        int mid = bx.lo + 1;
        for (int i = bx.lo; i < bx.hi - 1; ++i) {
            run += bins[i].n;
            mid = i + 1;
            if (run >= total / 2) break;
        }
        box a{bx.lo, mid, 0}, b{mid, bx.hi, 0};
        box_stats(bins, a, &axis);
        box_stats(bins, b, &axis);
        boxes[bi] = a;
        boxes.push_back(b);
    }
    std::vector<rgb> centre;
    for (const box& bx : boxes) {
        rgb s;
        double n = 0;
        for (int i = bx.lo; i < bx.hi; ++i)
            s = s + rgb{bins[i].r, bins[i].g, bins[i].b} * bins[i].n, n += bins[i].n;
        centre.push_back(s * (1.0 / n));
    }

    // K-means refinement on the bins (weighted by count).
    std::vector<int> owner(bins.size());
    for (int iter = 0; iter < 8; ++iter) {
        std::vector<rgb> acc(centre.size());
        std::vector<double> n(centre.size(), 0.0);
        for (size_t i = 0; i < bins.size(); ++i) {
            int best = 0;
            double bd = 1e30;
            for (size_t c = 0; c < centre.size(); ++c) {
                double dr = bins[i].r - centre[c].r, dg = bins[i].g - centre[c].g,
                       db = bins[i].b - centre[c].b;
                double d = wr * dr * dr + wg * dg * dg + wb * db * db;
                if (d < bd) bd = d, best = int(c);
            }
            owner[i] = best;
            acc[best] = acc[best] + rgb{bins[i].r, bins[i].g, bins[i].b} * bins[i].n;
            n[best] += bins[i].n;
        }
        // A centre that won no bins stays where it was, which also avoids dividing by zero.
        for (size_t c = 0; c < centre.size(); ++c)
            if (n[c] > 0) centre[c] = acc[c] * (1.0 / n[c]);
    }
    // Darkest first: a palette ordered by brightness reads well in previews.
    std::sort(centre.begin(), centre.end(), [](const rgb& a, const rgb& b) {
        double la = luma(a), lb = luma(b);
        if (la != lb) return la < lb;
        if (a.r != b.r) return a.r < b.r;
        return a.g < b.g;
    });

    uint8_t pal[768];
    // Entries outside the filled range come from the first output's palette and end up in every
    // output. A caller that reserves colour 255 sets it there beforehand and passes first 0, count
    // 255.
    std::memcpy(pal, outputs[0]->palette, 768);
    for (int i = 0; i < count; ++i) {
        rgb c = i < int(centre.size()) ? centre[i] : rgb{};
        pal[3 * (first + i)] = uint8_t(clampi(int(std::lround(c.r)), 0, 63));
        pal[3 * (first + i) + 1] = uint8_t(clampi(int(std::lround(c.g)), 0, 63));
        pal[3 * (first + i) + 2] = uint8_t(clampi(int(std::lround(c.b)), 0, 63));
    }
    for (size_t k = 0; k < images.size(); ++k) {
        // The search stops at the last real centre, so the black filler after it is not matched.
        // Entries below first do take part: with first 1 and 153 centres, indices 0-153 can be
        // chosen.
        map_to_palette(*images[k], pal, first + int(std::min<size_t>(count, centre.size())), mode,
                       *outputs[k]);
        std::memcpy(outputs[k]->palette, pal, 768);
    }
}

}  // namespace datagen
