// Files being written under temporary names: removed when the program is ended by
// a signal (SIGINT, SIGTERM, SIGHUP), so an interrupted pack leaves nothing behind.
#pragma once
#include <string>

namespace datatool {

// Installs the signal handlers (once, from main).
void install_temp_cleanup();
// Registers a file or (last) its directory; false when the table is full.
bool guard_temp_path(const std::string& path);
// Forgets every registered path (they were renamed or removed).
void clear_temp_paths();

}  // namespace datatool
