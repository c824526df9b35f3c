// Versions of the libraries the program runs on, for --version.
#pragma once
#include <string>

namespace vpc {

// "SDL2 <linked version>" (the version loaded at run time, which may be newer than the
// headers the program was built with; both are shown when they differ).
std::string sdl_version_text();

}  // namespace vpc
