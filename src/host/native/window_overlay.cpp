// The viewer overlay in the window: its box and text laid out, and drawn on either path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/font5x7.h"
#include "host/common/sharp_scale.h"
#include "host/native/sdl_library.h"
#include "host/native/window_internal.h"

namespace vpc::detail::win {

namespace {

// The viewer overlay's dark box and the dots of its text, in output pixels.
void overlay_layout(const std::string& text, int out_h, SDL_Rect& box,
                    std::vector<SDL_Rect>& dots) {
    int px = std::max(2, out_h / 300);
    int lines = 1, longest = 0, cur = 0;
    for (char c : text) {
        if (c == '\n') {
            ++lines;
            cur = 0;
        } else {
            longest = std::max(longest, ++cur);
        }
    }
    box = SDL_Rect{px * 2, px * 2, (longest * 6 + 2) * px, (lines * 9 + 1) * px};
    dots.clear();
    int x0 = box.x + px, y = box.y + px, x = x0;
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
        x += 6 * px;
    }
}

}  // namespace

void draw_overlay_gpu(video& v, int out_h) {
    if (v.overlay.empty()) return;
    SDL_Rect box;
    std::vector<SDL_Rect> dots;
    overlay_layout(v.overlay, out_h, box, dots);
    SDL_SetRenderDrawBlendMode(v.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 170);
    SDL_RenderFillRect(v.renderer, &box);
    SDL_SetRenderDrawColor(v.renderer, 255, 255, 120, 255);
    if (!dots.empty()) SDL_RenderFillRects(v.renderer, dots.data(), int(dots.size()));
}

// The overlay on the CPU path: the box darkened as the GPU path's black at 170/255,
// then the text's dots.
void draw_overlay_cpu(video& v, SDL_Surface* s, bool direct, uint32_t black) {
    if (v.overlay.empty()) return;
    SDL_Rect box;
    std::vector<SDL_Rect> dots;
    overlay_layout(v.overlay, s->h, box, dots);
    SDL_Rect clip{0, 0, s->w, s->h};
    SDL_Rect dark;
    if (SDL_IntersectRect(&box, &clip, &dark)) {
        if (direct) {
            if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
            for (int y = dark.y; y < dark.y + dark.h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                        size_t(y) * size_t(s->pitch)) +
                            dark.x;
                for (int x = 0; x < dark.w; ++x) row[x] = blend_pixel(row[x], black, 171);
            }
            if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        } else {
            SDL_FillRect(s, &dark, SDL_MapRGB(s->format, 0, 0, 0));
        }
    }
    if (!dots.empty())
        SDL_FillRects(s, dots.data(), int(dots.size()), SDL_MapRGB(s->format, 255, 255, 120));
}

}  // namespace vpc::detail::win
