/*
 * Turns a text into a box and a list of square dots, then paints both into an RGB picture. The
 * layout takes no account of the picture's size, so the drawing clips the box and each dot before
 * touching a byte. The box is darkened first, so the dots painted over it keep their full colour.
 */
#include "host/common/overlay.h"

#include <algorithm>
#include <cstddef>

#include "host/common/font5x7.h"

namespace vpc::detail {

void overlay_layout(const std::string& text, int px, overlay_rect& box,
                    std::vector<overlay_rect>& dots) {
    int lines = 1, longest = 0, cur = 0;
    for (char c : text) {
        if (c == '\n') {
            ++lines;
            cur = 0;
        } else {
            longest = std::max(longest, ++cur);
        }
    }
    box = overlay_rect{px * 2, px * 2, (longest * 6 + 2) * px, (lines * 9 + 1) * px};
    dots.clear();
    const int x0 = box.x + px;
    int y = box.y + px, x = x0;
    for (char c : text) {
        if (c == '\n') {
            y += 9 * px;
            x = x0;
            continue;
        }
        if (const uint8_t* g = glyph5x7(c))
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b)
                    if (g[r] & (16 >> b)) dots.push_back({x + b * px, y + r * px, px, px});
        // An unknown character draws nothing but still takes its cell, as the box counted it.
        x += 6 * px;
    }
}

namespace {

// r clipped to the picture; w or h 0 when nothing is left.
overlay_rect clip(overlay_rect r, int width, int height) {
    // The far edges are taken before x and y move: x = -3, w = 10 ends at 7, which leaves w = 7.
    const int x1 = std::min(r.x + r.w, width), y1 = std::min(r.y + r.h, height);
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    r.w = std::max(0, x1 - r.x);
    r.h = std::max(0, y1 - r.y);
    return r;
}

}  // namespace

overlay_rect draw_overlay_rgb(uint8_t* rgb, int width, int height, const std::string& text,
                              int px) {
    if (text.empty()) return {};
    overlay_rect box;
    std::vector<overlay_rect> dots;
    overlay_layout(text, px, box, dots);
    box = clip(box, width, height);
    for (int y = box.y; y < box.y + box.h; ++y) {
        uint8_t* p = rgb + (size_t(y) * size_t(width) + size_t(box.x)) * 3;
        // A channel keeps 85/256 of its value: 200 becomes 66.
        for (int i = 0; i < box.w * 3; ++i) p[i] = uint8_t(p[i] * (256 - overlay_shade) >> 8);
    }
    for (overlay_rect d : dots) {
        d = clip(d, width, height);
        for (int y = d.y; y < d.y + d.h; ++y)
            for (int x = d.x; x < d.x + d.w; ++x)
                std::copy(overlay_ink, overlay_ink + 3,
                          rgb + (size_t(y) * size_t(width) + size_t(x)) * 3);
    }
    return box.w > 0 && box.h > 0 ? box : overlay_rect{};
}

}  // namespace vpc::detail
