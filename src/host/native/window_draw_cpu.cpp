// Drawing the frame without a GPU: scaled once on the CPU into the window's surface.
#include <cstddef>
#include <cstdint>

#include "host/common/sharp_scale.h"
#include "host/native/sdl_library.h"
#include "host/native/window_internal.h"

namespace vpc::detail::win {

namespace {

// A 32-bit format with four 8-bit channels: the scaler blends such pixels directly.
bool bytewise_32bit(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
           f->Rshift % 8 == 0 && f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
}

}  // namespace

// Without a GPU: one pass on the CPU into the window's surface, then the surface goes
// to the display as it is (X11: a shared-memory image). False if there is no surface.
bool draw_cpu(video& v, int w, int h) {
    SDL_Surface* s = SDL_GetWindowSurface(v.window);  // a new one after a resize
    if (!s || s->w < 1 || s->h < 1) return false;
    const SDL_PixelFormat* f = s->format;
    const bool direct = bytewise_32bit(f);
    // Pack the frame as the surface stores its pixels (or as ARGB8888 to convert).
    const int rs = direct ? f->Rshift : 16, gs = direct ? f->Gshift : 8,
              bs = direct ? f->Bshift : 0;
    const uint32_t opaque = direct ? f->Amask : 0xFF000000u;
    const size_t n = size_t(w) * size_t(h);
    v.packed.resize(n);
    const uint8_t* p = v.rgb.data();
    for (size_t i = 0; i < n; ++i, p += 3)
        v.packed[i] = uint32_t(p[0]) << rs | uint32_t(p[1]) << gs | uint32_t(p[2]) << bs | opaque;

    const SDL_Rect dst = picture_rect(s->w, s->h);
    // The black bars (the whole surface is sent each time, so they are kept fresh).
    const uint32_t black = SDL_MapRGB(f, 0, 0, 0);
    const SDL_Rect bars[4] = {{0, 0, s->w, dst.y},
                              {0, dst.y + dst.h, s->w, s->h - dst.y - dst.h},
                              {0, dst.y, dst.x, dst.h},
                              {dst.x + dst.w, dst.y, s->w - dst.x - dst.w, dst.h}};
    for (const SDL_Rect& b : bars)
        if (b.w > 0 && b.h > 0) SDL_FillRect(s, &b, black);
    v.scaler.configure(w, h, dst.w, dst.h);
    if (direct) {
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                size_t(dst.y) * size_t(s->pitch)) +
                    dst.x;
        v.scaler.scale(v.packed.data(), out, size_t(s->pitch) / 4);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    } else {
        v.scaled.resize(size_t(dst.w) * size_t(dst.h));
        v.scaler.scale(v.packed.data(), v.scaled.data(), size_t(dst.w));
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        uint8_t* out = static_cast<uint8_t*>(s->pixels) + size_t(dst.y) * size_t(s->pitch) +
                       size_t(dst.x) * f->BytesPerPixel;
        SDL_ConvertPixels(dst.w, dst.h, SDL_PIXELFORMAT_ARGB8888, v.scaled.data(), dst.w * 4,
                          f->format, out, s->pitch);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    }
    draw_overlay_cpu(v, s, direct, black | f->Amask);
    SDL_UpdateWindowSurface(v.window);
    return true;
}

}  // namespace vpc::detail::win
