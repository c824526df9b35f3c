// The version of the module player under the music kit, for --version.
#pragma once
#include <string>

namespace tarni {

// "libxmp <version>", as reported by the library loaded at run time.
std::string kit_player_version();

}  // namespace tarni
