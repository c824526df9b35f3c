// The viewer overlay in the window: the shared layout (host/common/overlay.h) drawn on
// either path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/overlay.h"
#include "host/common/sharp_scale.h"
#include "host/native/sdl_library.h"
#include "host/native/window_internal.h"

namespace vpc::detail::win {

namespace {

SDL_Rect sdl_rect(const overlay_rect& r) {
    return SDL_Rect{r.x, r.y, r.w, r.h};
}

// The viewer overlay's dark box and the dots of its text, in output pixels.
void overlay_layout_sdl(const std::string& text, int out_h, SDL_Rect& box,
                        std::vector<SDL_Rect>& dots) {
    overlay_rect b;
    std::vector<overlay_rect> d;
    overlay_layout(text, std::max(2, out_h / 300), b, d);
    box = sdl_rect(b);
    dots.resize(d.size());
    std::transform(d.begin(), d.end(), dots.begin(), sdl_rect);
}

}  // namespace

void draw_overlay_gpu(video& v, int out_h) {
    if (v.overlay.empty()) return;
    SDL_Rect box;
    std::vector<SDL_Rect> dots;
    overlay_layout_sdl(v.overlay, out_h, box, dots);
    SDL_SetRenderDrawBlendMode(v.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 170);
    SDL_RenderFillRect(v.renderer, &box);
    SDL_SetRenderDrawColor(v.renderer, overlay_ink[0], overlay_ink[1], overlay_ink[2], 255);
    if (!dots.empty()) SDL_RenderFillRects(v.renderer, dots.data(), int(dots.size()));
}

// The overlay on the CPU path: the box darkened as the GPU path's black at 170/255,
// then the text's dots.
void draw_overlay_cpu(video& v, SDL_Surface* s, bool direct, uint32_t black) {
    if (v.overlay.empty()) return;
    SDL_Rect box;
    std::vector<SDL_Rect> dots;
    overlay_layout_sdl(v.overlay, s->h, box, dots);
    SDL_Rect clip{0, 0, s->w, s->h};
    SDL_Rect dark;
    if (SDL_IntersectRect(&box, &clip, &dark)) {
        if (direct) {
            if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
            for (int y = dark.y; y < dark.y + dark.h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                        size_t(y) * size_t(s->pitch)) +
                            dark.x;
                for (int x = 0; x < dark.w; ++x) row[x] = blend_pixel(row[x], black, overlay_shade);
            }
            if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        } else {
            SDL_FillRect(s, &dark, SDL_MapRGB(s->format, 0, 0, 0));
        }
    }
    if (!dots.empty())
        SDL_FillRects(s, dots.data(), int(dots.size()),
                      SDL_MapRGB(s->format, overlay_ink[0], overlay_ink[1], overlay_ink[2]));
}

}  // namespace vpc::detail::win
