// The host: what shows the virtual PC's screen, plays its sound and feeds its keys.
// The native program (SDL2 window and audio, the terminal) and the web page each
// implement these; the program shell calls them, the virtual PC never does (a host
// hears from it through the listeners it registers, see events.h).
#pragma once
#include <string>
#include <vector>

namespace vpc {

// Registers the host's listeners for this run (after the outputs' own) and starts
// what the run's options ask for, short of opening a window.
void host_start();
// --watch: the data files to watch; a change to one presses the reload key (F5). The
// web page has no files of its own to watch.
void host_watch_files(const std::vector<std::string>& paths);
// Whether the window the run's options ask for can be shown (true when none is).
bool host_display_available();
// Gives the keyboard back (the terminal's settings); safe in a signal handler.
void host_release_input();
// Ends what host_start began: the window closes, the sync summary is printed.
void host_finish();

}  // namespace vpc
