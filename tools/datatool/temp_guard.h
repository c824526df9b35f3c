// Files being written under temporary names: removed when the program is ended by
// a signal (SIGINT, SIGTERM, SIGHUP), so an interrupted unpack or pack leaves no
// half-written file behind.
#pragma once
#include <functional>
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
// Forgets one registered path (it was renamed or removed).
void release_temp_path(const std::string& path);
// Forgets every registered path (they were renamed or removed).
void clear_temp_paths();

// Writes path whole or not at all: `write` is given a new temporary file beside it
// and returns "" or the problem; the temporary then replaces path by a rename. On a
// problem, or a signal meanwhile, the temporary is removed and path stays as it was.
std::string write_via_temporary(const std::string& path,
                                const std::function<std::string(const std::string&)>& write);

}  // namespace datatool
