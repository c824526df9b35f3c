// F12: the screen shown saved as a paletted PNG at its native size.
#include <unistd.h>

#include <algorithm>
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

// The refresh the window shows, as the show left it: video memory may already hold a
// frame presented after it that no refresh has shown yet.
void write_screenshot_png(const std::string& path) {
    std::vector<uint8_t> idx;
    uint8_t pal[768];
    int w = g_win.shown_w, h = g_win.shown_h;
    if (w > 0 && h > 0) {
        idx = g_win.shown_indices;
        std::copy(g_win.shown_palette, g_win.shown_palette + 768, pal);
    } else {  // nothing handed to the window yet
        w = screen_width();
        h = screen_height();
        idx.resize(size_t(w) * size_t(h));
        visible_indexed(idx.data(), pal);
    }
    if (write_png_indexed(path, w, h, idx.data(), pal))
        std::fprintf(stderr, "tarni: screenshot saved as %s (%dx%d)\n", path.c_str(), w, h);
    else
        std::fprintf(stderr, "tarni: could not write the screenshot %s\n", path.c_str());
}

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

}  // namespace

void screenshot_if_wanted() {
    // Called at every wait and poll: a plain load first, the exchange only when set.
    if (g_win.screenshot_wanted.load(std::memory_order_relaxed) &&
        g_win.screenshot_wanted.exchange(false))
        screenshot();
}

}  // namespace vpc::detail::win
