// The web page's screen and keyboard: the visible image goes to the page's canvas
// (the page scales it to 4:3 with a sharp integer prescale, see web/tarni-page.js),
// keys come from the page's queue. Escape, Space, Pause, Tab and the jump keys act as
// in the native window; F11, a double click and F12 (screenshot) are handled by the
// page itself, which also draws the stage bar from what this reports.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/common/viewer.h"
#include "host/host.h"
#include "host/web/web_platform.h"
#include "host/window.h"
#include "vpc/clock.h"
#include "vpc/events.h"
#include "vpc/internal.h"
#include "vpc/jump.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

// clang-format off
EM_JS(void, tarni_js_present, (const uint8_t* rgba, int w, int h), {
    Module.tarniPage.present(HEAPU8.subarray(rgba, rgba + w * h * 4), w, h);
});
EM_JS(void, tarni_js_overlay, (const char* text), { Module.tarniPage.overlay(UTF8ToString(text)); });
EM_JS(int, tarni_js_next_key, (), { return Module.tarniPage.nextKey(); });
EM_JS(int, tarni_js_page_hidden, (), { return document.hidden ? 1 : 0; });
EM_JS(void, tarni_js_stage, (int stage, int target), { Module.tarniPage.stage(stage, target); });
// clang-format on

namespace vpc {
namespace {

// Page key codes beside the PC scan codes (Escape 0x01, Enter 0x1C, +0x80 on release):
// the viewer's keys, and a click on the stage bar (key_stage + the stage).
constexpr int key_pause = 1000, key_overlay = 1001, key_next = 1002, key_back = 1003,
              key_home = 1004, key_stage = 1100, key_stage_last = 1199;

struct page_screen {
    bool open = false;
    uint64_t drawn_generation = 0;
    std::vector<uint8_t> rgb, rgba;
    bool overlay_on = false;
    std::string overlay_shown;
    bool paused_by_hiding = false;
    int stage_shown = -2, target_shown = -2;  // what the page's stage bar was told
};

page_screen g_screen;

// At most one scan code per call: the show polls the port between two calls, so a
// press and its release that arrive together are both seen, as they were typed.
void read_keys() {
    for (int k; (k = tarni_js_next_key()) >= 0;) {
        if (k == key_pause) {
            viewer::paused = !viewer::paused;
            g_screen.paused_by_hiding = false;
        } else if (k == key_overlay) {
            g_screen.overlay_on = !g_screen.overlay_on;
        } else if (k == key_next) {
            press_jump_key(jump_key::next);
        } else if (k == key_back) {
            press_jump_key(jump_key::back);
        } else if (k == key_home) {
            press_jump_key(jump_key::home);
        } else if (k >= key_stage && k <= key_stage_last) {
            press_jump_to_stage(k - key_stage);
        } else {
            key_event(uint8_t(k));
            break;
        }
    }
    // A hidden tab pauses the show, and showing it again resumes what hiding paused.
    const bool hidden = tarni_js_page_hidden() != 0;
    if (hidden && !viewer::paused) {
        viewer::paused = true;
        g_screen.paused_by_hiding = true;
    } else if (!hidden && viewer::paused && g_screen.paused_by_hiding) {
        viewer::paused = false;
        g_screen.paused_by_hiding = false;
    }
}

void show_overlay(const std::string& text) {
    if (text == g_screen.overlay_shown) return;
    g_screen.overlay_shown = text;
    tarni_js_overlay(text.c_str());
}

// What the overlay box shows: where a jump goes (or what it did), then the viewer's
// overlay when it is on.
std::string overlay_text() {
    std::string text = jump_notice();
    if (g_screen.overlay_on && viewer::overlay_source) {
        if (!text.empty()) text += "\n\n";
        text += viewer::overlay_source();
    }
    return text;
}

// The playback clock and the soundtrack stand still meanwhile, so the show resumes
// exactly where it stopped. A jump key ends the hold but not the pause: the show's next
// poll takes the jump, which pauses again at its first refresh.
void hold_while_paused() {
    if (!viewer::paused || jump_pending()) return;
    if (viewer::pause_hook) viewer::pause_hook(true);
    show_overlay("PAUSED");
    while (viewer::paused && !quit_was_requested() && !jump_pending()) {
        emscripten_sleep(50);
        read_keys();
    }
    if (!jump_pending()) viewer::paused = false;
    show_overlay("");
    if (viewer::pause_hook) viewer::pause_hook(false);
}

// The page's stage bar: the stage shown and the one a jump goes to (-1 none).
void report_stage() {
    const int stage = detail::seek_stage_now(), target = jump_target();
    if (stage == g_screen.stage_shown && target == g_screen.target_shown) return;
    g_screen.stage_shown = stage;
    g_screen.target_shown = target;
    tarni_js_stage(stage, target);
}

}  // namespace

namespace detail {

bool window_open() {
    return g_screen.open;
}

void window_create() {
    if (!web::in_browser()) return;
    g_screen.open = true;
    g_screen.overlay_on = current_options().overlay;
}

void window_destroy() {
    g_screen.open = false;
}

void window_pump_events() {
    if (!g_screen.open) return;
    read_keys();
    hold_while_paused();
}

void window_draw() {
    if (!g_screen.open) return;
    show_overlay(overlay_text());
    report_stage();
    if (seeking()) return;  // a seek's frames are unseen: the last picture stays
    const uint64_t gen = visible_generation();
    if (gen == g_screen.drawn_generation) return;
    g_screen.drawn_generation = gen;
    const int w = screen_width(), h = screen_height();
    const size_t n = size_t(w) * size_t(h);
    g_screen.rgb.resize(n * 3);
    g_screen.rgba.resize(n * 4);
    visible_rgb(g_screen.rgb.data());
    for (size_t i = 0; i < n; ++i) {
        g_screen.rgba[4 * i] = g_screen.rgb[3 * i];
        g_screen.rgba[4 * i + 1] = g_screen.rgb[3 * i + 1];
        g_screen.rgba[4 * i + 2] = g_screen.rgb[3 * i + 2];
        g_screen.rgba[4 * i + 3] = 255;
    }
    tarni_js_present(g_screen.rgba.data(), w, h);
}

}  // namespace detail

// The page's host: the canvas and the page's keys. The page's sound is scheduled by
// its own clock (no device delay to measure or set), so there is no sync monitor.
namespace {
void page_mode_set(video_mode m) {
    if (m != video_mode::text && !detail::window_open()) detail::window_create();
}
}  // namespace

void host_start() {
    listener page;
    page.mode_set = page_mode_set;
    page.service = detail::window_pump_events;
    page.watching = detail::window_open;
    add_listener(page);
}
void host_watch_files(const std::vector<std::string>&) {}  // the page's set is baked in
bool host_display_available() {
    return true;
}
void host_release_input() {}
void host_finish() {
    detail::window_destroy();
}

}  // namespace vpc
