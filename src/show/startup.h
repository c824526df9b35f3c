// Start-up, loading and shut-down of the show.
#pragma once
#include <string>

#include "musickit/kit_offline.h"

namespace tarni {

// What the show hands the virtual PC before anything runs: the frame log's cue columns
// and stage, the overlay's text, the music's pause and seek hooks, and the module-end
// check of an offline render.
void install_show_hooks();
// The show itself, once the platform has started: music kit, banner, loading, the part
// sequence and shut-down. A bad data file or module is left in problem (recorded as a
// failure), to be reported once the window has closed. Returns -1 when the run's status
// says how it ended, or the exit status to end with (the setup screen's).
int run_show(std::string& problem);
// Stops the music if it plays (a fatal error's cleanup).
void stop_show_music();

// Start-up's loading phase, from "Loadin gfx." to the credit layout: every data file
// read and checked (tarni.3d only checked), the glow sprites, flares and start-up
// tables built. Prints the progress lines when console is true. The buffers must be
// allocated; a bad file is fatal with its message.
void load_show_data(bool console);
// The colour-mix tables of the two logo parts, from their palettes.
void build_mix_tables();
// What keeps the show from playing a module the kit loaded (pattern data it could not
// read in full, no sync commands), or "".
std::string module_play_problem(const kit_module_facts& facts);
// F5's check before the show lets go of anything: every data file read through the
// show's loaders and checks, and the module through the kit's load, leaving the
// running show's values, pictures and music as they were. The first problem found
// ("tarni.gen: lookup table: ..."), or "" when the data set can be started.
std::string data_set_problem();
// --check-data's report line for tarni.XM (the kit's own load and pattern scan);
// returns 0 when the module passes, 1 otherwise.
int check_module_file();

}  // namespace tarni
