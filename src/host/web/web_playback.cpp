// The page's playback clock and the soundtrack's Web Audio output (the page script
// holds the decoded soundtrack; see web/tarni-page.js), and the pacing of the show's
// virtual clock to it. Asyncify turns each emscripten_sleep into a return to the
// browser's event loop, so the show's blocking loops run unchanged.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>

#include "host/web/web_platform.h"
#include "host/window.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

// clang-format off
EM_JS(int, tarni_js_in_browser, (), {
    return (typeof window !== 'undefined' && typeof document !== 'undefined' && Module.tarniPage) ? 1 : 0;
});
EM_JS(int, tarni_js_sound_available, (), {
    return Module.tarniPage && Module.tarniPage.soundReady() ? 1 : 0;
});
EM_JS(void, tarni_js_playback_start, (int sound, double from_s), {
    Module.tarniPage.playbackStart(sound != 0, from_s);
});
EM_JS(void, tarni_js_playback_pause, (int paused), { Module.tarniPage.playbackPause(paused != 0); });
EM_JS(void, tarni_js_playback_stop, (), { Module.tarniPage.playbackStop(); });
EM_JS(double, tarni_js_playback_ms, (), { return Module.tarniPage.playbackMs(); });
// clang-format on

namespace vpc::web {
namespace {

bool g_playing = false;
uint64_t g_last = 0;
double g_last_yield_ms = 0;  // emscripten_get_now() at the last return to the browser

}  // namespace

bool in_browser() {
    static const bool browser = tarni_js_in_browser() != 0;
    return browser;
}

bool sound_available() {
    return in_browser() && tarni_js_sound_available() != 0;
}

void playback_start(bool with_sound, uint64_t from_sample, int rate) {
    if (!in_browser()) return;
    g_playing = true;
    g_last = 0;
    tarni_js_playback_start(with_sound ? 1 : 0, double(from_sample) / double(rate > 0 ? rate : 1));
}

void playback_pause(bool paused) {
    if (g_playing) tarni_js_playback_pause(paused ? 1 : 0);
}

void playback_stop() {
    if (!g_playing) return;
    g_playing = false;
    tarni_js_playback_stop();
}

uint64_t playback_ns() {
    if (!g_playing) return g_last;
    const double ms = tarni_js_playback_ms();
    const uint64_t ns = ms > 0 ? uint64_t(ms * 1e6) : 0;
    g_last = std::max(g_last, ns);
    return g_last;
}

void pace_until(uint64_t t) {
    for (;;) {
        detail::window_pump_events();  // keys; holds here while paused
        detail::window_draw();
        const uint64_t now = playback_ns();
        if (now >= t || !g_playing) {
            // Behind the sound (a machine slower than real time): still let the browser
            // show the canvas and deliver the keys now and then.
            if (emscripten_get_now() - g_last_yield_ms > 50) {
                g_last_yield_ms = emscripten_get_now();
                emscripten_sleep(0);
            }
            return;
        }
        // Sleep at most a few ms so the keys and the canvas stay responsive; browsers
        // round short timeouts up to about 4 ms anyway.
        const uint64_t ms = std::clamp<uint64_t>((t - now) / 1000000, 1, 8);
        emscripten_sleep(unsigned(ms));
        g_last_yield_ms = emscripten_get_now();
    }
}

void keep_alive() {
    if (emscripten_get_now() - g_last_yield_ms < 50) return;
    detail::window_pump_events();
    detail::window_draw();  // the notice only: the picture waits for the seek's end
    emscripten_sleep(0);
    g_last_yield_ms = emscripten_get_now();
}

}  // namespace vpc::web
