// The window: the virtual screen scaled to a 4:3 picture, letterboxed and sharp.
// A thread of its own owns every SDL video call (window, events, renderer) and shows
// the newest finished frame at each monitor refresh, with vsync where the driver has
// it, so the show's 70 Hz clock never waits for the monitor. The show's thread only
// hands over a converted copy of the visible screen when it has changed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/font5x7.h"
#include "platform/options.h"
#include "platform/sdl_library.h"
#include "platform/vpc.h"
#include "platform/vpc_internal.h"

namespace vpc::detail {

namespace {

struct handover {
    std::mutex m;
    std::vector<uint8_t> rgb;
    int w = 320, h = 200;
    uint64_t serial = 0;
    std::string overlay;
};

struct window_state {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    bool failed = false;
    std::mutex ready_m;
    std::condition_variable ready_cv;
    bool ready = false;
    uint64_t handed_generation = 0;
    std::atomic<bool> overlay_on{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> screenshot_wanted{false};
    handover frame;
};

window_state g_win;
std::string (*g_overlay_source)() = nullptr;
void (*g_pause_hook)(bool) = nullptr;

bool headless() {
    const options& o = current_options();
    return o.headless || !o.render_out.empty();
}

// The PC set-1 scan code of a key, for the keyboard port (only Escape matters to the show).
uint8_t scan_code(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_ESCAPE:
            return 0x01;
        case SDL_SCANCODE_RETURN:
            return 0x1C;
        default:
            return 0x00;
    }
}

// ---- window thread ------------------------------------------------------------------

struct video {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen = nullptr;
    SDL_Texture* prescaled = nullptr;
    int tex_w = 0, tex_h = 0, pre_w = 0, pre_h = 0;
    bool vsync = false;
    bool software = false;  // no GPU: one nearest-neighbour copy, the cheapest sharp scaling
    bool fullscreen = false;
    std::vector<uint8_t> rgb;
    std::string overlay;
};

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

void draw_overlay(video& v, int out_w, int out_h) {
    if (v.overlay.empty()) return;
    int px = std::max(2, out_h / 300);
    int lines = 1, longest = 0, cur = 0;
    for (char c : v.overlay) {
        if (c == '\n') {
            ++lines;
            cur = 0;
        } else {
            longest = std::max(longest, ++cur);
        }
    }
    SDL_SetRenderDrawBlendMode(v.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 170);
    SDL_Rect box{px * 2, px * 2, (longest * 6 + 2) * px, (lines * 9 + 1) * px};
    SDL_RenderFillRect(v.renderer, &box);
    SDL_SetRenderDrawColor(v.renderer, 255, 255, 120, 255);
    std::vector<SDL_Rect> dots;
    int x0 = box.x + px, y = box.y + px, x = x0;
    for (char c : v.overlay) {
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
    if (!dots.empty()) SDL_RenderFillRects(v.renderer, dots.data(), int(dots.size()));
    (void)out_w;
}

void draw(video& v, int w, int h) {
    if (!v.screen || v.tex_w != w || v.tex_h != h) {
        if (v.screen) SDL_DestroyTexture(v.screen);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        v.screen =
            SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
        v.tex_w = w;
        v.tex_h = h;
    }
    if (!v.screen) return;
    SDL_UpdateTexture(v.screen, nullptr, v.rgb.data(), w * 3);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(v.renderer, &out_w, &out_h);
    // The picture is 4:3 in every mode (320x200 pixels are 1.2 times taller than wide).
    int pic_w = out_w, pic_h = out_w * 3 / 4;
    if (pic_h > out_h) {
        pic_h = out_h;
        pic_w = out_h * 4 / 3;
    }
    SDL_Rect dst{(out_w - pic_w) / 2, (out_h - pic_h) / 2, pic_w, pic_h};
    // Sharp scaling: an integer pre-scale with nearest neighbour, then one linear step.
    int fx = std::max(1, (pic_w + w - 1) / w), fy = std::max(1, (pic_h + h - 1) / h);
    int pw = std::min(w * fx, 4096), ph = std::min(h * fy, 4096);
    if (!v.software && (!v.prescaled || v.pre_w != pw || v.pre_h != ph)) {
        if (v.prescaled) SDL_DestroyTexture(v.prescaled);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        v.prescaled =
            SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, pw, ph);
        v.pre_w = pw;
        v.pre_h = ph;
    }
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    if (v.prescaled && SDL_SetRenderTarget(v.renderer, v.prescaled) == 0) {
        SDL_RenderCopy(v.renderer, v.screen, nullptr, nullptr);
        SDL_SetRenderTarget(v.renderer, nullptr);
        SDL_RenderClear(v.renderer);
        SDL_RenderCopy(v.renderer, v.prescaled, nullptr, &dst);
    } else {
        SDL_RenderClear(v.renderer);
        SDL_RenderCopy(v.renderer, v.screen, nullptr, &dst);
    }
    draw_overlay(v, out_w, out_h);
    SDL_RenderPresent(v.renderer);
}

void set_ready(bool ok) {
    std::lock_guard<std::mutex> lock(g_win.ready_m);
    g_win.ready = true;
    g_win.failed = !ok;
    g_win.ready_cv.notify_all();
}

void window_thread() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tarni: no window (%s); running without one\n", SDL_GetError());
        set_ready(false);
        return;
    }
    const options& o = current_options();
    int scale = o.scale;
    if (scale <= 0) {
        SDL_DisplayMode dm;
        scale = 3;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
            while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10))
                --scale;
    }
    video v;
    v.window =
        SDL_CreateWindow("tarni - the show", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         320 * scale, 240 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (v.window) {
        v.renderer =
            SDL_CreateRenderer(v.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!v.renderer) v.renderer = SDL_CreateRenderer(v.window, -1, 0);
    }
    if (!v.window || !v.renderer) {
        std::fprintf(stderr, "tarni: no window (%s); running without one\n", SDL_GetError());
        if (v.window) SDL_DestroyWindow(v.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        set_ready(false);
        return;
    }
    SDL_RendererInfo info;
    const bool have_info = SDL_GetRendererInfo(v.renderer, &info) == 0;
    v.vsync = have_info && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    v.software = have_info && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    SDL_SetWindowMinimumSize(v.window, 320, 240);
    SDL_ShowCursor(SDL_DISABLE);
    if (o.fullscreen) toggle_fullscreen(v);
    g_win.overlay_on = o.overlay;
    g_win.running = true;
    set_ready(true);

    uint64_t shown_serial = 0;
    int w = 320, h = 200;
    bool dirty = true;
    while (!g_win.stop.load()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT:
                    request_quit();
                    break;
                case SDL_KEYDOWN: {
                    SDL_Keycode k = e.key.keysym.sym;
                    bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
                    if (e.key.repeat && k != SDLK_ESCAPE) break;
                    if ((k == SDLK_RETURN && alt) || k == SDLK_F11) {
                        toggle_fullscreen(v);
                        dirty = true;
                    } else if (k == SDLK_F12) {
                        g_win.screenshot_wanted = true;
                    } else if (k == SDLK_PAUSE || k == SDLK_SPACE) {
                        g_win.paused = !g_win.paused.load();
                    } else if (k == SDLK_TAB) {
                        g_win.overlay_on = !g_win.overlay_on.load();
                        dirty = true;
                    } else if (uint8_t sc = scan_code(e.key.keysym.scancode)) {
                        key_event(sc);
                    }
                    break;
                }
                case SDL_KEYUP:
                    if (uint8_t sc = scan_code(e.key.keysym.scancode))
                        key_event(uint8_t(sc | 0x80));
                    break;
                case SDL_WINDOWEVENT:
                    dirty = true;
                    break;
                default:
                    break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(g_win.frame.m);
            if (g_win.frame.serial != shown_serial) {
                shown_serial = g_win.frame.serial;
                v.rgb = g_win.frame.rgb;
                w = g_win.frame.w;
                h = g_win.frame.h;
                dirty = true;
            }
            std::string ov = g_win.overlay_on || g_win.paused ? g_win.frame.overlay : std::string();
            if (ov != v.overlay) {
                v.overlay = ov;
                dirty = true;
            }
        }
        if (dirty && !v.rgb.empty()) {
            draw(v, w, h);  // waits for the monitor's refresh where vsync is on
            dirty = false;
            if (!v.vsync) SDL_Delay(4);
        } else {
            SDL_Delay(2);
        }
    }
    if (v.screen) SDL_DestroyTexture(v.screen);
    if (v.prescaled) SDL_DestroyTexture(v.prescaled);
    SDL_DestroyRenderer(v.renderer);
    SDL_DestroyWindow(v.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_win.running = false;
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

// Blocks the show's thread while paused: its clock, the music and the timer stand still.
void hold_while_paused() {
    if (!g_win.paused.load()) return;
    if (clock_is_virtual()) {
        g_win.paused = false;  // nothing to freeze: virtual time moves only when the show waits
        return;
    }
    auto start = std::chrono::steady_clock::now();
    if (g_pause_hook) g_pause_hook(true);
    // The label stays while paused; Tab adds or removes the viewer overlay below it.
    std::string shown;
    auto show_paused = [&shown] {
        std::string text = "PAUSED";
        if (g_win.overlay_on.load() && g_overlay_source) text += "\n\n" + g_overlay_source();
        if (text == shown) return;
        shown = text;
        std::lock_guard<std::mutex> lock(g_win.frame.m);
        g_win.frame.overlay = text;
        ++g_win.frame.serial;
    };
    show_paused();
    // Escape ends the show from a pause: resume, and the show's next poll reads it.
    while (g_win.paused.load() && !quit_was_requested() && !escape_pending()) {
        show_paused();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_win.paused = false;
    add_paused_ns(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count()));
    if (g_pause_hook) g_pause_hook(false);
}

}  // namespace

bool window_open() {
    return g_win.running.load();
}

void window_create() {
    if (g_win.thread.joinable() || g_win.failed || headless()) return;
    g_win.stop = false;
    g_win.thread = std::thread(window_thread);
    std::unique_lock<std::mutex> lock(g_win.ready_m);
    g_win.ready_cv.wait_for(lock, std::chrono::seconds(10), [] { return g_win.ready; });
}

void window_destroy() {
    if (!g_win.thread.joinable()) return;
    g_win.stop = true;
    g_win.thread.join();
}

void window_pump_events() {
    if (g_win.screenshot_wanted.exchange(false)) screenshot();
    hold_while_paused();
}

// Hands the window the image of the refresh just taken (called at its sample point,
// before anything visible changes), so it shows what the frame log and the offline
// renderer show for that refresh; a refresh equal to the last one is not copied again.
void window_draw() {
    if (!g_win.running.load()) return;
    uint64_t gen = visible_generation();
    std::string ov;
    if (g_win.overlay_on && g_overlay_source) ov = g_overlay_source();
    std::lock_guard<std::mutex> lock(g_win.frame.m);
    g_win.frame.overlay = ov;
    if (gen == g_win.handed_generation) return;
    g_win.handed_generation = gen;
    g_win.frame.w = screen_width();
    g_win.frame.h = screen_height();
    g_win.frame.rgb.resize(size_t(g_win.frame.w) * g_win.frame.h * 3);
    visible_rgb(g_win.frame.rgb.data());
    ++g_win.frame.serial;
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
    // Refreshes whose sample point has passed: frame log lines, the --until limit and
    // the window's picture, each the image the refresh model gives for that refresh.
    sample_due_refreshes();
}

}  // namespace vpc::detail

namespace vpc {
void set_paused(bool paused) {
    detail::g_win.paused = paused;
}
bool paused() {
    return detail::g_win.paused.load();
}
void set_overlay_source(std::string (*source)()) {
    detail::g_overlay_source = source;
}
void set_pause_hook(void (*hook)(bool paused)) {
    detail::g_pause_hook = hook;
}
}  // namespace vpc
