// Drawing the frame with a GPU renderer: a sharp integer pre-scale, then a linear step.
#include <algorithm>

#include "host/native/sdl_library.h"
#include "host/native/window_internal.h"

namespace vpc::detail::win {

namespace {

// Makes `t` again when it has not the size w x h; `quality` is the scaling it is drawn
// with ("0" nearest neighbour, "1" linear), fixed when it is made.
void fit_texture(SDL_Renderer* r, sized_texture& t, uint32_t format, int access, int w, int h,
                 const char* quality) {
    if (t.tex && t.w == w && t.h == h) return;
    if (t.tex) SDL_DestroyTexture(t.tex);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, quality);
    t.tex = SDL_CreateTexture(r, format, access, w, h);
    t.w = w;
    t.h = h;
}

}  // namespace

// With a GPU: an integer pre-scale with nearest neighbour into a texture, then one
// linear step to the picture's size.
void draw_gpu(video& v, int w, int h) {
    fit_texture(v.renderer, v.screen, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h,
                "0");
    if (!v.screen.tex) return;
    SDL_UpdateTexture(v.screen.tex, nullptr, v.rgb.data(), w * 3);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(v.renderer, &out_w, &out_h);
    const SDL_Rect dst = picture_rect(out_w, out_h);
    int fx = std::max(1, (dst.w + w - 1) / w), fy = std::max(1, (dst.h + h - 1) / h);
    int pw = std::min(w * fx, 4096), ph = std::min(h * fy, 4096);
    fit_texture(v.renderer, v.prescaled, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, pw, ph,
                "1");
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    if (v.prescaled.tex && SDL_SetRenderTarget(v.renderer, v.prescaled.tex) == 0) {
        SDL_RenderCopy(v.renderer, v.screen.tex, nullptr, nullptr);
        SDL_SetRenderTarget(v.renderer, nullptr);
        SDL_RenderClear(v.renderer);
        SDL_RenderCopy(v.renderer, v.prescaled.tex, nullptr, &dst);
    } else {
        SDL_RenderClear(v.renderer);
        SDL_RenderCopy(v.renderer, v.screen.tex, nullptr, &dst);
    }
    draw_overlay_gpu(v, out_h);
    SDL_RenderPresent(v.renderer);
}

}  // namespace vpc::detail::win
