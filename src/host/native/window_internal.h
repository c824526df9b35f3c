// What the SDL window's files share: the state between the show's thread and the
// window thread, the window's video objects, and the steps that draw into them.
// Only the window thread calls into SDL's video (see window_sdl.cpp).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/common/sharp_scale.h"
#include "host/native/sdl_library.h"

namespace vpc::detail::win {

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
    std::atomic<bool> notice_on{false};  // a jump's notice is in frame.overlay
    std::atomic<bool> screenshot_wanted{false};
    // The refresh last handed to the window as the show left it (palette indices and the
    // DAC's colours, w x h): the screen shown, which F12 saves. The show's thread only.
    std::vector<uint8_t> shown_indices;
    uint8_t shown_palette[768] = {};
    int shown_w = 0, shown_h = 0;
};

extern window_state& g_win;

// A texture and the size it was made for.
struct sized_texture {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
};

// The window thread's own: the window, how it draws, and the frame it shows.
struct video {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: the CPU path into the window surface
    sized_texture screen;              // the frame as it is
    sized_texture prescaled;           // the frame at an integer multiple of its size
    bool vsync = false;
    bool fullscreen = false;
    std::vector<uint8_t> rgb;
    std::string overlay;
    // The CPU path.
    sharp_scaler scaler;
    std::vector<uint32_t> packed;  // the frame in the surface's pixel format
    std::vector<uint32_t> scaled;  // the picture, for surfaces that are not 32-bit
};

// The picture is 4:3 in every mode (320x200 pixels are 1.2 times taller than wide),
// centred in the output with black bars.
inline SDL_Rect picture_rect(int out_w, int out_h) {
    int pic_w = out_w, pic_h = out_w * 3 / 4;
    if (pic_h > out_h) {
        pic_h = out_h;
        pic_w = out_h * 4 / 3;
    }
    return SDL_Rect{(out_w - pic_w) / 2, (out_h - pic_h) / 2, pic_w, pic_h};
}

// window_open.cpp: the window and its renderer.
bool open_window(video& v);
void close_window(video& v);
void toggle_fullscreen(video& v);

// window_keys.cpp: one event from the window; true if the picture must be drawn again.
bool handle_event(video& v, const SDL_Event& e);

// window_draw_gpu.cpp and window_draw_cpu.cpp: the frame in `v.rgb` (w x h) and the
// overlay on the window; the CPU path is false if there is no surface.
void draw_gpu(video& v, int w, int h);
bool draw_cpu(video& v, int w, int h);

// window_overlay.cpp: the viewer overlay's text over the picture, on either path
// (`black` is the surface's black, opaque).
void draw_overlay_gpu(video& v, int out_h);
void draw_overlay_cpu(video& v, SDL_Surface* s, bool direct, uint32_t black);

// window_screenshot.cpp: F12, the screen shown as a PNG in the working directory, once
// the key has been pressed (the show's thread, at its service points and while paused).
void screenshot_if_wanted();

// window_pause.cpp: blocks the show's thread while paused.
void hold_while_paused();

}  // namespace vpc::detail::win
