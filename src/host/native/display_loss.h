// A display connection that breaks (the X server ends, an ssh forwarding drops):
// Xlib's own answer is to end the process from whichever thread noticed, in the
// middle of everything. The window asks to be told instead.
#pragma once

namespace vpc::detail {

// From now on a broken connection to the X server calls `on_lost` on the thread that
// noticed it; that thread then never returns into Xlib (it sleeps until the process
// ends), so nothing touches the dead connection again. Call it once the video
// subsystem is up: it hooks the X library SDL2 loaded. No-op without X11.
void watch_display_loss(void (*on_lost)());

}  // namespace vpc::detail
