// tarni-icongen --data DIR --out DIR N...: the program's icon at each size N, as
// DIR/<N>x<N>/apps/tarni.png (RGBA, rounded corners). The picture is the show's own:
// a square around the ringed planet of large picture 0, read by the show's loaders
// and reduced by area averaging, so the icon always matches the data set it ships with.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/pictures.h"
#include "output/png_file.h"
#include "vpc/vpc.h"

namespace {

// The square of large picture 0 (320x200) that holds the planet and most of its rings.
constexpr int crop_x = 65, crop_y = 0, crop_size = 200;

struct rgb_image {
    int size = 0;
    std::vector<double> rgb;  // size * size * 3, 0..255
};

rgb_image crop_of_picture(const tarni::large_picture& pic) {
    rgb_image im;
    im.size = crop_size;
    im.rgb.resize(size_t(crop_size) * crop_size * 3);
    for (int y = 0; y < crop_size; ++y)
        for (int x = 0; x < crop_size; ++x) {
            const uint8_t index =
                pic.pixels[size_t(crop_y + y) * size_t(pic.width) + size_t(crop_x + x)];
            for (int c = 0; c < 3; ++c) {
                const int v = pic.palette[3 * index + c] & 63;  // 6-bit DAC value
                im.rgb[(size_t(y) * crop_size + size_t(x)) * 3 + size_t(c)] = (v << 2) | (v >> 4);
            }
        }
    return im;
}

// Area average: each output pixel is the mean of the source area it covers.
rgb_image reduce(const rgb_image& src, int n) {
    rgb_image out;
    out.size = n;
    out.rgb.assign(size_t(n) * size_t(n) * 3, 0.0);
    const double step = double(src.size) / n;
    for (int oy = 0; oy < n; ++oy)
        for (int ox = 0; ox < n; ++ox) {
            double sum[3] = {0, 0, 0}, weight = 0;
            const double y0 = oy * step, y1 = y0 + step, x0 = ox * step, x1 = x0 + step;
            for (int sy = int(y0); sy < src.size && sy < y1; ++sy) {
                const double wy = std::fmin(y1, sy + 1.0) - std::fmax(y0, double(sy));
                for (int sx = int(x0); sx < src.size && sx < x1; ++sx) {
                    const double w = wy * (std::fmin(x1, sx + 1.0) - std::fmax(x0, double(sx)));
                    for (int c = 0; c < 3; ++c)
                        sum[c] +=
                            w *
                            src.rgb[(size_t(sy) * size_t(src.size) + size_t(sx)) * 3 + size_t(c)];
                    weight += w;
                }
            }
            for (int c = 0; c < 3; ++c)
                out.rgb[(size_t(oy) * size_t(n) + size_t(ox)) * 3 + size_t(c)] = sum[c] / weight;
        }
    return out;
}

// Coverage of pixel (x, y) by a square with corners rounded at radius r, from a 4x4
// grid of samples, so the edge is smooth at every size.
double corner_coverage(int x, int y, int n, double r) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
            const double cx = std::fmin(std::fmax(px, r), n - r);
            const double cy = std::fmin(std::fmax(py, r), n - r);
            if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r) ++inside;
        }
    return inside / 16.0;
}

bool write_png_rgba(const std::string& path, const rgb_image& im) {
    const int n = im.size;
    std::vector<uint8_t> px(size_t(n) * size_t(n) * 4);
    const double radius = n / 8.0;
    for (int y = 0; y < n; ++y) {
        uint8_t* row = px.data() + size_t(y) * size_t(n) * 4;
        for (int x = 0; x < n; ++x) {
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 4 + size_t(c)] = uint8_t(
                    std::lround(im.rgb[(size_t(y) * size_t(n) + size_t(x)) * 3 + size_t(c)]));
            row[size_t(x) * 4 + 3] = uint8_t(std::lround(255 * corner_coverage(x, y, n, radius)));
        }
    }
    vpc::png::image png_im;
    png_im.width = png_im.height = uint32_t(n);
    png_im.type = vpc::png::colour::rgba;
    png_im.pixels = px.data();
    const std::string error = vpc::png::write(path, png_im);
    if (!error.empty()) std::fprintf(stderr, "tarni-icongen: %s\n", error.c_str());
    return error.empty();
}

int usage() {
    std::fprintf(stderr, "Usage: tarni-icongen --data DIR --out DIR SIZE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, out;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--data" || a == "--out") && i + 1 < argc) {
            (a == "--data" ? data : out) = argv[++i];
        } else {
            char* end = nullptr;
            const long n = std::strtol(argv[i], &end, 10);
            if (*end || n < 8 || n > crop_size) {
                std::fprintf(stderr, "tarni-icongen: bad size '%s' (8 to %d)\n", argv[i],
                             crop_size);
                return usage();
            }
            sizes.push_back(int(n));
        }
    }
    if (data.empty() || out.empty() || sizes.empty()) return usage();

    vpc::set_data_dir(data);
    tarni::load_graphics();  // a bad or missing file ends here with its message
    tarni::load_point_lists();
    const tarni::large_picture& pic = tarni::large_pictures[0];
    if (pic.width < crop_x + crop_size || pic.height < crop_y + crop_size || !pic.pixels) {
        std::fprintf(stderr, "tarni-icongen: large picture 0 is %dx%d, smaller than 320x200\n",
                     int(pic.width), int(pic.height));
        return 1;
    }
    const rgb_image crop = crop_of_picture(pic);
    tarni::free_pictures();
    for (int n : sizes) {
        const std::string dir = out + "/" + std::to_string(n) + "x" + std::to_string(n) + "/apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string path = dir + "/tarni.png";
        if (ec || !write_png_rgba(path, reduce(crop, n))) {
            std::fprintf(stderr, "tarni-icongen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
