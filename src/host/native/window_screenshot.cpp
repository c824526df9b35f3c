// F12: the screen saved as a paletted PNG at its native size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host/native/window_internal.h"
#include "output/png_writer.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

namespace vpc::detail::win {

namespace {

void write_screenshot_png(const std::string& path) {
    const int w = screen_width(), h = screen_height();
    std::vector<uint8_t> idx(size_t(w) * h);
    uint8_t pal[768];
    visible_indexed(idx.data(), pal);
    if (write_png_indexed(path, w, h, idx.data(), pal))
        std::fprintf(stderr, "tarni: screenshot saved as %s (%dx%d)\n", path.c_str(), w, h);
    else
        std::fprintf(stderr, "tarni: could not write the screenshot %s\n", path.c_str());
}

}  // namespace

void screenshot() {
    char name[64];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(name, sizeof name, "tarni-%Y%m%d-%H%M%S", &tm);
    std::string path = std::string(name) + ".png";
    for (int i = 2; access(path.c_str(), F_OK) == 0 && i < 100; ++i)
        path = std::string(name) + "-" + std::to_string(i) + ".png";
    write_screenshot_png(path);
}

}  // namespace vpc::detail::win
