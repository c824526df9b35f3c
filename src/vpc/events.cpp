/*
 * Keeps one list of listeners and hands each event to them on the caller's own thread, before the
 * publish call returns. Every publish function walks the list in the order of registration and
 * skips a listener that left the pointer for that event null. The list has no lock, and a callback
 * must not add or clear listeners, since that would invalidate the loop that is calling it.
 */
#include "vpc/events.h"

#include <vector>

namespace vpc {
namespace {

std::vector<listener> g_listeners;

}  // namespace

void add_listener(const listener& l) {
    g_listeners.push_back(l);
}

void clear_listeners() {
    g_listeners.clear();
}

namespace detail {

void publish_refresh_taken(uint64_t k, uint64_t start_ns) {
    for (const listener& l : g_listeners)
        if (l.refresh_taken) l.refresh_taken(k, start_ns);
}
void publish_refreshes_shown() {
    for (const listener& l : g_listeners)
        if (l.refreshes_shown) l.refreshes_shown();
}
void publish_visible_change() {
    for (const listener& l : g_listeners)
        if (l.visible_change) l.visible_change();
}
void publish_mode_set(video_mode m) {
    for (const listener& l : g_listeners)
        if (l.mode_set) l.mode_set(m);
}
void publish_service() {
    for (const listener& l : g_listeners)
        if (l.service) l.service();
}
void publish_keyboard_poll() {
    for (const listener& l : g_listeners)
        if (l.keyboard_poll) l.keyboard_poll();
}
void publish_poll_returned() {
    for (const listener& l : g_listeners)
        if (l.poll_returned) l.poll_returned();
}
void publish_data_loaded() {
    for (const listener& l : g_listeners)
        if (l.data_loaded) l.data_loaded();
}
void publish_timeline_restarted(int32_t stage) {
    for (const listener& l : g_listeners)
        if (l.timeline_restarted) l.timeline_restarted(stage);
}
// Stops at the first listener that answers true, so later ones may not be asked; an empty list
// gives false.
bool any_listener_watching() {
    for (const listener& l : g_listeners)
        if (l.watching && l.watching()) return true;
    return false;
}

}  // namespace detail

void start_outputs() {
    detail::publish_data_loaded();
}

}  // namespace vpc
