#include "host/native/display_loss.h"

#ifdef TARNI_HAVE_X11
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace vpc::detail {

#ifdef TARNI_HAVE_X11
namespace {

// The X library SDL2 talks to the X server through.
constexpr const char* x11_library = "libX11.so.6";

void (*g_on_lost)() = nullptr;

// Xlib ends the process when this handler returns, so it never does.
int on_io_error(Display*) {
    if (g_on_lost) g_on_lost();
    for (;;) pause();
}

}  // namespace

// Not linked: like SDL2 itself (host/native/sdl_library.h), Xlib would be mapped at every
// start, renders included. The handler belongs in the copy SDL2's video subsystem has
// already brought in; none loaded means no X connection to watch.
void watch_display_loss(void (*on_lost)()) {
    void* x11 = dlopen(x11_library, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!x11) return;
    auto set_handler =
        reinterpret_cast<decltype(&XSetIOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (!set_handler) return;  // the library stays loaded: SDL2 holds it anyway
    g_on_lost = on_lost;
    set_handler(on_io_error);
}
#else
void watch_display_loss(void (*)()) {}
#endif

}  // namespace vpc::detail
