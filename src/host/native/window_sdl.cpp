// The SDL window's life and its thread: start, creation, stop, a lost display, the
// thread's loop, and the frames the show's thread hands over.
//
// The window shows the virtual screen scaled to a 4:3 picture, letterboxed and sharp.
// A thread of its own owns every SDL video call (window, events, renderer) and shows
// each new finished frame of the show as soon as it is handed over (with a GPU:
// vsync where the driver has it), so the show's 70 Hz clock never waits for the
// monitor. The show's thread only hands over a converted copy of the visible screen
// when it has changed.
//
// Without a GPU (an X server with Mesa's software GL, as under Xvfb, or SDL's own
// software renderer) every GL draw costs a software rasteriser's threads their
// share of the frame, so the picture is scaled once on the CPU straight into the
// window's surface instead (window_draw_cpu.cpp).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/common/viewer.h"
#include "host/native/av_sync.h"
#include "host/native/display_loss.h"
#include "host/native/sdl_library.h"
#include "host/native/window_internal.h"
#include "host/window.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/jump.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc::detail {

namespace win {

// Never destroyed: a window thread that lost its display sleeps until the process
// ends, and must not meet a destroyed std::thread on the way out.
window_state& g_win = *new window_state;

}  // namespace win

namespace {

using win::g_win;
using win::video;

bool headless() {
    return !window_wanted(current_options());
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

// The video subsystem tried and the answer given; then, with a display, the wait for
// the show's first graphics mode (or the stop). False without a display.
bool wait_for_create() {
    const bool ok = start_video();
    std::unique_lock<std::mutex> lock(g_win.m);
    g_win.probed = true;
    g_win.video_ok = ok;
    g_win.cv.notify_all();
    if (!ok) return false;
    g_win.cv.wait(lock, [] { return g_win.create_wanted || g_win.stop.load(); });
    return true;
}

// What the window thread took over last, and what it has drawn and reported.
struct shown_frame {
    uint64_t serial = 0, reported_serial = 0;
    uint64_t handed_show_ns = 0;
    std::chrono::steady_clock::time_point handed_at;
    int w = 320, h = 200;
    bool dirty = true;
};

void poll_events(video& v, shown_frame& f) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (win::handle_event(v, e)) f.dirty = true;
}

// Sleeps until the show hands over a frame (waking now and then for events), then
// takes the new frame and the overlay's text.
void take_handover(video& v, shown_frame& f) {
    std::unique_lock<std::mutex> lock(g_win.m);
    if (!f.dirty)
        g_win.cv.wait_for(lock, std::chrono::milliseconds(8),
                          [&] { return g_win.frame.serial != f.serial || g_win.stop.load(); });
    if (g_win.frame.serial != f.serial) {
        f.serial = g_win.frame.serial;
        v.rgb.swap(g_win.frame.rgb);
        f.w = g_win.frame.w;
        f.h = g_win.frame.h;
        f.handed_show_ns = g_win.frame.handed_show_ns;
        f.handed_at = g_win.frame.handed_at;
        f.dirty = true;
    }
    const bool shown = g_win.overlay_on || viewer::paused || g_win.notice_on;
    std::string ov = shown ? g_win.frame.overlay : std::string();
    if (ov != v.overlay) {
        v.overlay = ov;
        f.dirty = true;
    }
}

// Draws what changed, and tells the picture-and-sound monitor when a new frame is up.
void present(video& v, shown_frame& f) {
    if (!f.dirty || v.rgb.empty() || g_win.stop.load()) return;
    // With vsync, the GPU path waits for the monitor's refresh.
    if (v.renderer)
        win::draw_gpu(v, f.w, f.h);
    else
        win::draw_cpu(v, f.w, f.h);
    f.dirty = false;
    if (f.serial == f.reported_serial) return;
    f.reported_serial = f.serial;
    const auto took = std::chrono::steady_clock::now() - f.handed_at;
    av_frame_shown(
        f.serial, f.handed_show_ns +
                      uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
}

void window_thread() {
    if (!wait_for_create()) return;
    video v;
    if (g_win.stop.load() || !win::open_window(v)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        set_ready(false);
        return;
    }
    g_win.overlay_on = current_options().overlay;
    g_win.running = true;
    set_ready(true);
    shown_frame f;
    while (!g_win.stop.load()) {
        poll_events(v, f);
        take_handover(v, f);
        present(v, f);
    }
    win::close_window(v);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_win.running = false;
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
    // Called at every wait and poll.
    win::screenshot_if_wanted();
    win::hold_while_paused();
}

// Hands the window the image of the refresh just taken (called at its sample point,
// before anything visible changes), so it shows what the frame log and the offline
// renderer show for that refresh; a refresh equal to the last one is not copied again.
void window_draw() {
    if (!g_win.running.load()) return;
    uint64_t gen = visible_generation();
    std::string ov;
    if (g_win.overlay_on && viewer::overlay_source) ov = viewer::overlay_source();
    // Where a jump goes, or what F5 did: shown with or without the overlay.
    const std::string notice = jump_notice();
    g_win.notice_on = !notice.empty();
    if (!notice.empty()) ov = ov.empty() ? notice : notice + "\n\n" + ov;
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
    g_win.shown_w = g_win.frame.w;
    g_win.shown_h = g_win.frame.h;
    g_win.shown_indices.resize(size_t(g_win.shown_w) * size_t(g_win.shown_h));
    visible_indexed(g_win.shown_indices.data(), g_win.shown_palette);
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
