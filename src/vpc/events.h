// What the virtual PC tells the hosts and outputs around it. A window, a capture or a
// picture-and-sound monitor registers a listener at start with the events it wants;
// the virtual PC calls each registered listener in the order registered and names
// none of them. All events arrive on the show's thread.
#pragma once
#include <cstdint>

#include "vpc/vpc.h"

namespace vpc {

struct listener {
    // Refresh k has been taken from the state now; start_ns is its start, the time the
    // frame log shows. Offline and in real time alike.
    void (*refresh_taken)(uint64_t k, uint64_t start_ns) = nullptr;
    // Real time: one or more refreshes have just been taken (the newest is visible).
    void (*refreshes_shown)() = nullptr;
    // Something visible is about to change: video memory, the DAC or a present.
    void (*visible_change)() = nullptr;
    // A video mode has been set (video memory cleared, the default DAC loaded).
    void (*mode_set)(video_mode m) = nullptr;
    // Real time: the show polls or waits; a host handles its events (pause included).
    void (*service)() = nullptr;
    // Real time: a keyboard poll reads the port; a host feeds it its keys.
    void (*keyboard_poll)() = nullptr;
    // Real time: a keyboard poll returns, and the part tests its counters next.
    void (*poll_returned)() = nullptr;
    // The show has read its data and module (vpc::start_outputs): outputs may be made
    // now, and an earlier run's files removed.
    void (*data_loaded)() = nullptr;
    // A jump: the show's timeline starts again (its time and refresh indices from 0)
    // and seeks to `stage`; the next refresh taken is the first of the new timeline.
    void (*timeline_restarted)(int32_t stage) = nullptr;
    // Whether the listener takes the refreshes as they come (a window on screen, a frame
    // log): the clock then wakes at each sample point in real time.
    bool (*watching)() = nullptr;
};

// Adds a listener (a copy is kept); once per listener, before the show starts.
void add_listener(const listener& l);
// Removes every listener (tests, and a host's shut-down).
void clear_listeners();

namespace detail {
void publish_refresh_taken(uint64_t k, uint64_t start_ns);
void publish_refreshes_shown();
void publish_visible_change();
void publish_mode_set(video_mode m);
void publish_service();
void publish_keyboard_poll();
void publish_poll_returned();
void publish_data_loaded();
void publish_timeline_restarted(int32_t stage);
bool any_listener_watching();
}  // namespace detail
}  // namespace vpc
