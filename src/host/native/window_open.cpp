// Making the window and choosing how it draws (a GPU renderer, or the CPU into the
// window's surface when the only renderer is a software one), and fullscreen.
#include <cstdio>
#include <cstring>

#include "host/native/sdl_library.h"
#include "host/native/window_internal.h"
#include "vpc/options.h"

namespace vpc::detail::win {

namespace {

// Mesa's software rasterisers (and others of their kind) call themselves accelerated;
// their GL renderer string gives them away.
bool software_gl() {
    using get_string_fn = const unsigned char* (*)(unsigned);
    constexpr unsigned gl_renderer = 0x1F01;
    auto get = reinterpret_cast<get_string_fn>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get ? reinterpret_cast<const char*>(get(gl_renderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"})
        if (std::strstr(name, soft)) return true;
    return false;
}

bool software_renderer(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    return std::strncmp(info.name, "opengl", 6) == 0 && software_gl();
}

}  // namespace

// Fullscreen at the show's own 70 Hz where the monitor offers it at the desktop size,
// otherwise the desktop's mode.
void toggle_fullscreen(video& v) {
    v.fullscreen = !v.fullscreen;
    if (!v.fullscreen) {
        SDL_SetWindowFullscreen(v.window, 0);
        return;
    }
    int display = SDL_GetWindowDisplayIndex(v.window);
    SDL_DisplayMode desk;
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desk) == 0) {
        for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == desk.w && m.h == desk.h &&
                (m.refresh_rate == 70 || m.refresh_rate == 140)) {
                SDL_SetWindowDisplayMode(v.window, &m);
                if (SDL_SetWindowFullscreen(v.window, SDL_WINDOW_FULLSCREEN) == 0) return;
            }
        }
    }
    SDL_SetWindowFullscreen(v.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool open_window(video& v) {
    const options& o = current_options();
    int scale = o.scale;
    if (scale <= 0) {
        SDL_DisplayMode dm;
        scale = 3;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
            while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10))
                --scale;
    }
    v.window =
        SDL_CreateWindow("tarni - the show", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         320 * scale, 240 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (v.window) {
        v.renderer =
            SDL_CreateRenderer(v.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!v.renderer) v.renderer = SDL_CreateRenderer(v.window, -1, 0);
    }
    if (v.renderer && software_renderer(v.renderer)) {
        SDL_DestroyRenderer(v.renderer);
        v.renderer = nullptr;
        // The X server's own shared-memory image, not another renderer underneath.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!SDL_GetWindowSurface(v.window)) v.renderer = SDL_CreateRenderer(v.window, -1, 0);
    }
    if (!v.window || (!v.renderer && !SDL_GetWindowSurface(v.window))) {
        std::fprintf(stderr, "tarni: cannot open the window: %s\n", SDL_GetError());
        if (v.window) SDL_DestroyWindow(v.window);
        return false;
    }
    SDL_RendererInfo info;
    v.vsync = v.renderer && SDL_GetRendererInfo(v.renderer, &info) == 0 &&
              (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_SetWindowMinimumSize(v.window, 320, 240);
    SDL_ShowCursor(SDL_DISABLE);
    if (o.fullscreen) toggle_fullscreen(v);
    return true;
}

void close_window(video& v) {
    if (v.screen.tex) SDL_DestroyTexture(v.screen.tex);
    if (v.prescaled.tex) SDL_DestroyTexture(v.prescaled.tex);
    if (v.renderer) SDL_DestroyRenderer(v.renderer);
    SDL_DestroyWindow(v.window);
}

}  // namespace vpc::detail::win
