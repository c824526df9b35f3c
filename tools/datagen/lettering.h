// Lettering with FreeType and the DejaVu fonts: coverage masks and bevelled fills.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "common.h"

namespace datagen {

// Coverage 0..1 per pixel.
struct mask {
    int w = 0, h = 0;
    std::vector<double> a;
    mask() = default;
    mask(int width, int height) : w(width), h(height), a(size_t(width) * height, 0.0) {}
    double at(int x, int y) const {
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0 : a[size_t(y) * w + x];
    }
};

// The font file of that name (e.g. "DejaVuSans-Bold.ttf"), found through a search
// list of the usual font directories; exits with a message naming the file and the
// directories searched when it is not there.
std::string find_font(const std::string& file);

// Renders one line of text at the given pixel height (the em size), tight around
// the ink plus pad pixels on every side. tracking adds pixels between letters.
mask render_text(const std::string& font_file, int pixel_size, const std::string& text, int pad,
                 int tracking = 0);

// Separable box blur, repeated passes (three give a near-Gaussian).
mask blur(const mask& m, int radius, int passes = 3);
// Grows the mask by radius pixels (max filter), for outlines and glows.
mask dilate(const mask& m, int radius);

// A bevelled, lit fill of the mask: the blurred coverage is the height, lit from
// the upper left; fill(y01) gives the base colour by relative row (0 top, 1 bottom).
// Returns the colour per pixel (meaningful where the mask covers).
rgb_image bevel(const mask& m, int radius, double depth, const std::function<rgb(double)>& fill,
                double specular, double shininess);

}  // namespace datagen
