// What the viewer controls beside the show, the same in every host: whether the show
// is paused, where the overlay's text comes from, and the hook the music kit pauses
// with. vpc.h's setters (set_paused, set_overlay_source, set_pause_hook) are defined
// once, in viewer.cpp; a host reads these as it holds the show or draws the overlay.
#pragma once
#include <atomic>
#include <string>

namespace vpc::viewer {

extern std::atomic<bool> paused;
extern std::string (*overlay_source)();  // nullptr: no overlay text
extern void (*pause_hook)(bool paused);  // nullptr: none

}  // namespace vpc::viewer
