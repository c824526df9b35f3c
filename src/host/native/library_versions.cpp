/*
 * Compares the SDL2 version of the build's headers with the one the library reports. Asking the
 * library loads it, so the program ends here if SDL2 cannot be loaded.
 */
#include "host/native/library_versions.h"

#include <cstdio>

#include "host/native/sdl_library.h"

namespace vpc {

std::string sdl_version_text() {
    SDL_version built, linked;
    SDL_VERSION(&built);
    SDL_GetVersion(&linked);
    char text[96];
    int n =
        std::snprintf(text, sizeof text, "SDL2 %d.%d.%d", linked.major, linked.minor, linked.patch);
    if (built.major != linked.major || built.minor != linked.minor || built.patch != linked.patch)
        std::snprintf(text + n, sizeof text - size_t(n), " (built with %d.%d.%d)", built.major,
                      built.minor, built.patch);
    return text;
}

}  // namespace vpc
