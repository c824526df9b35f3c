// A host's window (the SDL2 window natively, the canvas on the web): all no-ops when
// headless. The host registers these as listeners of the virtual PC (host_start).
#pragma once

namespace vpc::detail {

// Starts the window's thread and video subsystem; false when there is no display.
bool window_start();
bool window_open();
// Opens the window (at the first graphics mode).
void window_create();
void window_destroy();
// The window's events: keys, pause, screenshot (at every real-time wait and poll).
void window_pump_events();
// Hands the window the refresh just taken.
void window_draw();

}  // namespace vpc::detail
