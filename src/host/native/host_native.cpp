// The native host: the SDL2 window (with its picture-and-sound monitor), the terminal's
// keys for a headless show.
#include "host/host.h"
#include "host/native/av_sync.h"
#include "host/native/data_watch.h"
#include "host/native/terminal_keys.h"
#include "host/window.h"
#include "vpc/events.h"
#include "vpc/internal.h"
#include "vpc/options.h"

namespace vpc {
namespace {

void window_mode_set(video_mode m) {
    if (m != video_mode::text && !detail::window_open()) detail::window_create();
}

}  // namespace

void host_start() {
    detail::av_start();
    listener window;
    window.refreshes_shown = detail::window_draw;
    window.mode_set = window_mode_set;
    window.service = detail::window_pump_events;
    window.watching = detail::window_open;
    // The jump's notice at once: its seek shows no refresh until it ends.
    window.timeline_restarted = [](int32_t) { detail::window_draw(); };
    add_listener(window);
    listener keys;
    keys.keyboard_poll = detail::terminal_keys_poll;
    add_listener(keys);
    listener sync;
    sync.visible_change = detail::av_visible_change;
    sync.poll_returned = detail::av_loop_top;
    add_listener(sync);
}

void host_watch_files(const std::vector<std::string>& paths) {
    detail::data_watch_start(paths);
    listener watch;
    watch.service = detail::data_watch_poll;
    add_listener(watch);
}

bool host_display_available() {
    return !window_wanted(current_options()) || detail::window_start();
}

void host_release_input() {
    detail::terminal_keys_restore();
}

void host_finish() {
    detail::av_finish();
    detail::window_destroy();
}

}  // namespace vpc
