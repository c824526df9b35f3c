// Files being written under temporary names: removed when the program is ended by
// a signal (SIGINT, SIGTERM, SIGHUP), so an interrupted unpack or pack leaves no
// half-written file behind.
#pragma once
#include <string>

namespace datatool {

// Installs the signal handlers (once, from main). A signal removes the registered
// paths and ends the program with status 128 + the signal.
void install_temp_cleanup();
// Holds back SIGINT, SIGTERM and SIGHUP (true) until released (false): for steps that
// must not be cut in two, such as putting a set of files in place.
void hold_signals(bool hold);
// Registers a file or (last) its directory; false when the table is full.
bool guard_temp_path(const std::string& path);
// Registers a directory that is removed with everything in it, two levels deep (a
// temporary tree such as an unpacked set being written); false when the table is full.
bool guard_temp_tree(const std::string& path);
// Forgets every registered path (they were renamed or removed).
void clear_temp_paths();

// Removes dir and everything in it, two levels deep, without following links: what
// the signal handler does for a tree, for the program's own clean-up too.
void remove_temp_tree(const std::string& dir);

}  // namespace datatool
