// The window: the virtual screen scaled to a 4:3 picture, letterboxed, sharp.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/options.h"
#include "platform/vpc.h"
#include "platform/vpc_internal.h"

namespace vpc::detail {

bool access_ok(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

namespace {

struct window_state {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen = nullptr;    // native size, streaming
    SDL_Texture* prescaled = nullptr; // integer multiple, render target
    int tex_w = 0, tex_h = 0, pre_w = 0, pre_h = 0;
    uint64_t drawn_generation = 0;
    bool fullscreen = false;
    bool failed = false;
    std::vector<uint8_t> rgb;
};

window_state g_win;

bool headless() {
    const options& o = current_options();
    return o.headless || !o.render_out.empty();
}

// The PC set-1 scan code of a key, for the keyboard port (only Escape matters to the show).
uint8_t scan_code(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_RETURN: return 0x1C;
        case SDL_SCANCODE_SPACE: return 0x39;
        default: return 0x00;
    }
}

void toggle_fullscreen() {
    g_win.fullscreen = !g_win.fullscreen;
    SDL_SetWindowFullscreen(g_win.window, g_win.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    g_win.drawn_generation = 0;
}

void screenshot() {
    char name[64];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(name, sizeof name, "tarni-%Y%m%d-%H%M%S", &tm);
    std::string path = std::string(name) + ".png";
    for (int i = 2; access_ok(path) && i < 100; ++i) path = std::string(name) + "-" + std::to_string(i) + ".png";
    write_screenshot_png(path);
}

}  // namespace

bool window_open() { return g_win.window != nullptr; }

void window_create() {
    if (g_win.window || g_win.failed || headless()) return;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tarni: no window (%s); running headless\n", SDL_GetError());
        g_win.failed = true;
        return;
    }
    const options& o = current_options();
    int scale = o.scale;
    if (scale <= 0) {
        SDL_DisplayMode dm;
        scale = 3;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
            while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
        }
    }
    g_win.window = SDL_CreateWindow("tarni - the show", SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!g_win.window) {
        std::fprintf(stderr, "tarni: no window (%s); running headless\n", SDL_GetError());
        g_win.failed = true;
        return;
    }
    g_win.renderer = SDL_CreateRenderer(g_win.window, -1, SDL_RENDERER_ACCELERATED);
    if (!g_win.renderer) g_win.renderer = SDL_CreateRenderer(g_win.window, -1, 0);
    if (!g_win.renderer) {
        std::fprintf(stderr, "tarni: no renderer (%s); running headless\n", SDL_GetError());
        SDL_DestroyWindow(g_win.window);
        g_win.window = nullptr;
        g_win.failed = true;
        return;
    }
    SDL_SetWindowMinimumSize(g_win.window, 320, 240);
    if (o.fullscreen) toggle_fullscreen();
    SDL_ShowCursor(SDL_DISABLE);
}

void window_destroy() {
    if (g_win.screen) SDL_DestroyTexture(g_win.screen);
    if (g_win.prescaled) SDL_DestroyTexture(g_win.prescaled);
    if (g_win.renderer) SDL_DestroyRenderer(g_win.renderer);
    if (g_win.window) SDL_DestroyWindow(g_win.window);
    g_win = window_state{};
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void window_pump_events() {
    if (!g_win.window) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: request_quit(); break;
            case SDL_KEYDOWN: {
                SDL_Keycode k = e.key.keysym.sym;
                bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
                if ((k == SDLK_RETURN && alt) || k == SDLK_F11) {
                    if (!e.key.repeat) toggle_fullscreen();
                } else if (k == SDLK_F12) {
                    if (!e.key.repeat) screenshot();
                } else {
                    uint8_t sc = scan_code(e.key.keysym.scancode);
                    if (sc) key_event(sc);
                }
                break;
            }
            case SDL_KEYUP: {
                uint8_t sc = scan_code(e.key.keysym.scancode);
                if (sc) key_event(uint8_t(sc | 0x80));
                break;
            }
            case SDL_WINDOWEVENT:
                g_win.drawn_generation = 0;
                break;
            default: break;
        }
    }
}

void window_draw() {
    if (!g_win.window) return;
    uint64_t gen = visible_generation();
    if (gen == g_win.drawn_generation) return;
    g_win.drawn_generation = gen;
    const int w = screen_width(), h = screen_height();
    if (!g_win.screen || g_win.tex_w != w || g_win.tex_h != h) {
        if (g_win.screen) SDL_DestroyTexture(g_win.screen);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        g_win.screen = SDL_CreateTexture(g_win.renderer, SDL_PIXELFORMAT_RGB24,
                                         SDL_TEXTUREACCESS_STREAMING, w, h);
        g_win.tex_w = w;
        g_win.tex_h = h;
    }
    g_win.rgb.resize(size_t(w) * h * 3);
    visible_rgb(g_win.rgb.data());
    SDL_UpdateTexture(g_win.screen, nullptr, g_win.rgb.data(), w * 3);

    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(g_win.renderer, &out_w, &out_h);
    // The picture is 4:3 whatever the mode (320x200 pixels are 1.2 times taller than wide).
    int pic_w = out_w, pic_h = out_w * 3 / 4;
    if (pic_h > out_h) {
        pic_h = out_h;
        pic_w = out_h * 4 / 3;
    }
    SDL_Rect dst{(out_w - pic_w) / 2, (out_h - pic_h) / 2, pic_w, pic_h};
    // Sharp scaling: an integer pre-scale with nearest neighbour, then a linear step.
    int factor_x = std::max(1, (pic_w + w - 1) / w), factor_y = std::max(1, (pic_h + h - 1) / h);
    int pw = w * factor_x, ph = h * factor_y;
    if (!g_win.prescaled || g_win.pre_w != pw || g_win.pre_h != ph) {
        if (g_win.prescaled) SDL_DestroyTexture(g_win.prescaled);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        g_win.prescaled = SDL_CreateTexture(g_win.renderer, SDL_PIXELFORMAT_RGB888,
                                            SDL_TEXTUREACCESS_TARGET, pw, ph);
        g_win.pre_w = pw;
        g_win.pre_h = ph;
    }
    SDL_SetRenderDrawColor(g_win.renderer, 0, 0, 0, 255);
    if (g_win.prescaled && SDL_SetRenderTarget(g_win.renderer, g_win.prescaled) == 0) {
        SDL_RenderCopy(g_win.renderer, g_win.screen, nullptr, nullptr);
        SDL_SetRenderTarget(g_win.renderer, nullptr);
        SDL_RenderClear(g_win.renderer);
        SDL_RenderCopy(g_win.renderer, g_win.prescaled, nullptr, &dst);
    } else {
        SDL_RenderClear(g_win.renderer);
        SDL_RenderCopy(g_win.renderer, g_win.screen, nullptr, &dst);
    }
    SDL_RenderPresent(g_win.renderer);
}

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

void service_realtime() {
    window_pump_events();
    if (capture_active()) {
        uint64_t now = now_ns();
        uint64_t k = refresh_index_at(now);
        for (uint64_t i = next_uncaptured_refresh(); i <= k; ++i) {
            capture_refresh(i, refresh_start_ns(i));
            mark_captured_through(i);
        }
    }
    window_draw();
}

}  // namespace vpc::detail
