// Loads SDL2 with dlopen when the window or the sound device first needs it.
#define TARNI_SDL_LIBRARY_ITSELF
#include "host/native/sdl_library.h"

#include <dlfcn.h>

#include "vpc/vpc.h"

namespace vpc::sdl_library {
namespace {

constexpr const char* library_name = "libSDL2-2.0.so.0";

functions load() {
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!library) fatal("cannot load the SDL2 library: %s", dlerror());
    functions f;
    auto find = [library](const char* name) {
        void* p = dlsym(library, name);
        if (!p) fatal("the SDL2 library %s has no %s", library_name, name);
        return p;
    };
#define TARNI_SDL_FIND(name) f.p_##name = reinterpret_cast<decltype(&::name)>(find(#name));
    TARNI_SDL_FUNCTIONS(TARNI_SDL_FIND)
    TARNI_SDL_LATE_FUNCTIONS(TARNI_SDL_FIND)
#undef TARNI_SDL_FIND
    return f;
}

}  // namespace

const functions& get() {
    static const functions f = load();  // the library stays loaded until exit
    return f;
}

}  // namespace vpc::sdl_library
