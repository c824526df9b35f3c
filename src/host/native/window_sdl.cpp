// The window: the virtual screen scaled to a 4:3 picture, letterboxed and sharp.
// A thread of its own owns every SDL video call (window, events, renderer) and shows
// each new finished frame of the show as soon as it is handed over (with a GPU:
// vsync where the driver has it), so the show's 70 Hz clock never waits for the
// monitor. The show's thread only hands over a converted copy of the visible screen
// when it has changed.
//
// Without a GPU (an X server with Mesa's software GL, as under Xvfb, or SDL's own
// software renderer) every GL draw costs a software rasteriser's threads their
// share of the frame, so the picture is scaled once on the CPU straight into the
// window's surface instead.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/common/font5x7.h"
#include "host/common/sharp_scale.h"
#include "host/common/viewer.h"
#include "host/native/av_sync.h"
#include "host/native/display_loss.h"
#include "host/native/sdl_library.h"
#include "host/window.h"
#include "output/png_writer.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc::detail {

namespace {

// What the show's thread hands to the window thread.
struct handover {
    std::vector<uint8_t> rgb;
    int w = 320, h = 200;
    uint64_t serial = 0;
    std::string overlay;
    // When it was handed over: show time, and the steady clock (for the window thread).
    uint64_t handed_show_ns = 0;
    std::chrono::steady_clock::time_point handed_at;
};

struct window_state {
    std::thread thread;
    std::thread::id thread_id;
    // Under `m`: the handover, the start-up handshake and the stop request.
    std::mutex m;
    std::condition_variable cv;
    handover frame;
    bool started = false;        // the thread was started (once per process)
    bool probed = false;         // the video subsystem was tried
    bool video_ok = false;       // ... and there is a real display
    bool create_wanted = false;  // the show has switched to a graphics mode
    bool ready = false;          // the window was made, or that failed
    bool failed = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};  // the display connection broke
    uint64_t handed_generation = 0;
    std::atomic<bool> overlay_on{false};
    std::atomic<bool> screenshot_wanted{false};
};

// Never destroyed: a window thread that lost its display sleeps until the process
// ends, and must not meet a destroyed std::thread on the way out.
window_state& g_win = *new window_state;

bool headless() {
    return !window_wanted(current_options());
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
    SDL_Renderer* renderer = nullptr;  // null: the CPU path into the window surface
    SDL_Texture* screen = nullptr;
    SDL_Texture* prescaled = nullptr;
    int tex_w = 0, tex_h = 0, pre_w = 0, pre_h = 0;
    bool vsync = false;
    bool fullscreen = false;
    std::vector<uint8_t> rgb;
    std::string overlay;
    // The CPU path.
    sharp_scaler scaler;
    std::vector<uint32_t> packed;  // the frame in the surface's pixel format
    std::vector<uint32_t> scaled;  // the picture, for surfaces that are not 32-bit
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

// The picture is 4:3 in every mode (320x200 pixels are 1.2 times taller than wide),
// centred in the output with black bars.
SDL_Rect picture_rect(int out_w, int out_h) {
    int pic_w = out_w, pic_h = out_w * 3 / 4;
    if (pic_h > out_h) {
        pic_h = out_h;
        pic_w = out_h * 4 / 3;
    }
    return SDL_Rect{(out_w - pic_w) / 2, (out_h - pic_h) / 2, pic_w, pic_h};
}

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

void draw_overlay(video& v, int out_h) {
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

// With a GPU: an integer pre-scale with nearest neighbour into a texture, then one
// linear step to the picture's size.
void draw_gpu(video& v, int w, int h) {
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
    const SDL_Rect dst = picture_rect(out_w, out_h);
    int fx = std::max(1, (dst.w + w - 1) / w), fy = std::max(1, (dst.h + h - 1) / h);
    int pw = std::min(w * fx, 4096), ph = std::min(h * fy, 4096);
    if (!v.prescaled || v.pre_w != pw || v.pre_h != ph) {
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
    draw_overlay(v, out_h);
    SDL_RenderPresent(v.renderer);
}

// A 32-bit format with four 8-bit channels: the scaler blends such pixels directly.
bool bytewise_32bit(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
           f->Rshift % 8 == 0 && f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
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

void draw(video& v, int w, int h) {
    if (v.renderer)
        draw_gpu(v, w, h);
    else
        draw_cpu(v, w, h);
}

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
    if (v.screen) SDL_DestroyTexture(v.screen);
    if (v.prescaled) SDL_DestroyTexture(v.prescaled);
    if (v.renderer) SDL_DestroyRenderer(v.renderer);
    SDL_DestroyWindow(v.window);
}

void set_ready(bool ok) {
    std::lock_guard<std::mutex> lock(g_win.m);
    g_win.ready = true;
    g_win.failed = !ok;
    g_win.cv.notify_all();
}

// After a lost display the X library's own clean-up at exit would wait for the
// connection's lock, which the parked window thread holds: the process ends after
// the show's shut-down and the C library's buffers, before the libraries' clean-up.
void end_without_display_cleanup() {
    std::fflush(nullptr);
    _exit(run_exit_status());
}

// The display went away under the window. Its thread stops here for good (see
// watch_display_loss); the show's thread ends the show in order, with status 1.
void on_display_lost() {
    if (g_win.lost.exchange(true) || std::this_thread::get_id() != g_win.thread_id) {
        // Only the window thread talks to the display; any other thread cannot be
        // parked without stopping the show.
        std::fprintf(stderr, "tarni: lost the connection to the display\n");
        record_failure();
        end_without_display_cleanup();
    }
    g_win.running = false;
    std::fprintf(stderr, "tarni: lost the connection to the display; ending the show\n");
    record_failure();
    request_quit();
    std::atexit(end_without_display_cleanup);
    set_ready(false);
}

// SDL falls back to an off-screen driver when it finds no display: the show would
// play unseen. Such a driver counts as a display only when asked for by name.
bool start_video() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool unseen =
        driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
    if (unseen && !(asked && std::strstr(asked, driver))) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    watch_display_loss(on_display_lost);
    return true;
}

void window_thread() {
    const bool ok = start_video();
    {
        std::unique_lock<std::mutex> lock(g_win.m);
        g_win.probed = true;
        g_win.video_ok = ok;
        g_win.cv.notify_all();
        if (!ok) return;
        g_win.cv.wait(lock, [] { return g_win.create_wanted || g_win.stop.load(); });
    }
    video v;
    if (g_win.stop.load() || !open_window(v)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        set_ready(false);
        return;
    }
    g_win.overlay_on = current_options().overlay;
    g_win.running = true;
    set_ready(true);

    uint64_t shown_serial = 0, reported_serial = 0;
    uint64_t handed_show_ns = 0;
    std::chrono::steady_clock::time_point handed_at;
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
                        viewer::paused = !viewer::paused.load();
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
            // Sleep until the show hands over a frame; wake now and then for events.
            std::unique_lock<std::mutex> lock(g_win.m);
            if (!dirty)
                g_win.cv.wait_for(lock, std::chrono::milliseconds(8), [&] {
                    return g_win.frame.serial != shown_serial || g_win.stop.load();
                });
            if (g_win.frame.serial != shown_serial) {
                shown_serial = g_win.frame.serial;
                v.rgb.swap(g_win.frame.rgb);
                w = g_win.frame.w;
                h = g_win.frame.h;
                handed_show_ns = g_win.frame.handed_show_ns;
                handed_at = g_win.frame.handed_at;
                dirty = true;
            }
            std::string ov =
                g_win.overlay_on || viewer::paused ? g_win.frame.overlay : std::string();
            if (ov != v.overlay) {
                v.overlay = ov;
                dirty = true;
            }
        }
        if (dirty && !v.rgb.empty() && !g_win.stop.load()) {
            draw(v, w, h);  // with vsync, waits for the monitor's refresh
            dirty = false;
            if (shown_serial != reported_serial) {
                reported_serial = shown_serial;
                const auto took = std::chrono::steady_clock::now() - handed_at;
                av_frame_shown(
                    shown_serial,
                    handed_show_ns +
                        uint64_t(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
            }
        }
    }
    close_window(v);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_win.running = false;
}

// F12: the screen as a paletted PNG at its native size.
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
    if (!viewer::paused.load()) return;
    if (clock_is_virtual()) {
        viewer::paused = false;  // nothing to freeze: virtual time moves only when the show waits
        return;
    }
    auto start = std::chrono::steady_clock::now();
    if (viewer::pause_hook) viewer::pause_hook(true);
    // The label stays while paused; Tab adds or removes the viewer overlay below it.
    std::string shown;
    auto show_paused = [&shown] {
        std::string text = "PAUSED";
        if (g_win.overlay_on.load() && viewer::overlay_source)
            text += "\n\n" + viewer::overlay_source();
        if (text == shown) return;
        shown = text;
        std::lock_guard<std::mutex> lock(g_win.m);
        g_win.frame.overlay = text;
        ++g_win.frame.serial;
        g_win.cv.notify_all();
    };
    show_paused();
    // Escape ends the show from a pause: resume, and the show's next poll reads it.
    while (viewer::paused.load() && !quit_was_requested() && !escape_pending()) {
        show_paused();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    viewer::paused = false;
    add_paused_ns(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count()));
    if (viewer::pause_hook) viewer::pause_hook(false);
}

}  // namespace

// Starts the window thread and its video subsystem (once); false without a display.
bool window_start() {
    std::unique_lock<std::mutex> lock(g_win.m);
    if (!g_win.started) {
        g_win.started = true;
        g_win.thread = std::thread(window_thread);
        g_win.thread_id = g_win.thread.get_id();
        // A display that never answers counts as none (its thread is left to it).
        if (!g_win.cv.wait_for(lock, std::chrono::seconds(10), [] { return g_win.probed; })) {
            g_win.thread.detach();
            return false;
        }
        if (!g_win.video_ok) {
            lock.unlock();
            g_win.thread.join();
            return false;
        }
    }
    return g_win.video_ok;
}

bool window_open() {
    return g_win.running.load();
}

void window_create() {
    if (headless() || g_win.lost.load()) return;
    {
        std::lock_guard<std::mutex> lock(g_win.m);
        if (g_win.create_wanted) return;
    }
    if (!window_start()) {
        // Normally found at start-up (platform_start); here only if that was skipped.
        std::fprintf(stderr, "tarni: no display: use --headless or --render\n");
        record_failure();
        request_quit();
        return;
    }
    std::unique_lock<std::mutex> lock(g_win.m);
    g_win.create_wanted = true;
    g_win.cv.notify_all();
    g_win.cv.wait_for(lock, std::chrono::seconds(10), [] { return g_win.ready; });
}

void window_destroy() {
    if (!g_win.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(g_win.m);
        g_win.stop = true;
        g_win.cv.notify_all();
    }
    if (g_win.lost.load())
        g_win.thread.detach();  // it stays where the lost display left it
    else
        g_win.thread.join();
}

void window_pump_events() {
    // Called at every wait and poll: a plain load first, the exchange only when set.
    if (g_win.screenshot_wanted.load(std::memory_order_relaxed) &&
        g_win.screenshot_wanted.exchange(false))
        screenshot();
    hold_while_paused();
}

// Hands the window the image of the refresh just taken (called at its sample point,
// before anything visible changes), so it shows what the frame log and the offline
// renderer show for that refresh; a refresh equal to the last one is not copied again.
void window_draw() {
    if (!g_win.running.load()) return;
    uint64_t gen = visible_generation();
    std::string ov;
    if (g_win.overlay_on && viewer::overlay_source) ov = viewer::overlay_source();
    std::lock_guard<std::mutex> lock(g_win.m);
    if (ov != g_win.frame.overlay) {
        g_win.frame.overlay = ov;
        g_win.cv.notify_all();
    }
    if (gen == g_win.handed_generation) return;
    g_win.handed_generation = gen;
    g_win.frame.w = screen_width();
    g_win.frame.h = screen_height();
    g_win.frame.rgb.resize(size_t(g_win.frame.w) * g_win.frame.h * 3);
    visible_rgb(g_win.frame.rgb.data());
    ++g_win.frame.serial;
    g_win.frame.handed_show_ns = now_ns();
    g_win.frame.handed_at = std::chrono::steady_clock::now();
    // The refresh just taken: the last one whose sample point has passed.
    uint64_t k = refresh_index_at(g_win.frame.handed_show_ns);
    if (k > 0 && refresh_sample_ns(k) > g_win.frame.handed_show_ns) --k;
    av_frame_handed(g_win.frame.serial, k);
    g_win.cv.notify_all();
}

}  // namespace vpc::detail
