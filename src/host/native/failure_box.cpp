/*
 * Puts a start-up failure on standard error first and then, when that line would probably go
 * unread, into a message box. The line is flushed before SDL2 is touched, since loading the
 * library can end the program and the box waits for the user. Wrapping changes only the box's
 * copy.
 */
#include "host/native/failure_box.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/native/sdl_library.h"
#include "vpc/options.h"

namespace vpc {

namespace {

bool set_and_not_empty(const char* name) {
    // A variable set to an empty value counts as not set.
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

std::string wrap_for_box(const std::string& text, size_t width) {
    std::string out;
    size_t line_start = 0;  // in out
    for (char c : text) {
        out += c;
        if (c == '\n') {
            line_start = out.size();
            continue;
        }
        if (out.size() - line_start <= width) continue;
        // The character just added may itself be the space: at width 5, "ab cd ef" is one over at
        // its second space, which becomes the line break.
        const size_t space = out.rfind(' ', out.size() - 1);
        if (space == std::string::npos || space < line_start) continue;  // one long word
        out[space] = '\n';
        line_start = space + 1;
    }
    return out;
}

bool failure_box_wanted(bool window_run, bool stderr_is_terminal, bool display_named) {
    return window_run && !stderr_is_terminal && display_named;
}

bool failure_box_wanted_now() {
    return failure_box_wanted(window_wanted(current_options()), isatty(2) == 1,
                              set_and_not_empty("DISPLAY") || set_and_not_empty("WAYLAND_DISPLAY"));
}

void report_startup_failure(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarni: %s\n", text.c_str());
    std::fflush(stderr);
    if (!failure_box_wanted_now()) return;
    // May be called before SDL is initialised; fails (and shows nothing) when the
    // display named cannot be reached.
    const std::string shown = wrap_for_box(text, 100);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "tarni", shown.c_str(), nullptr);
}

}  // namespace vpc
