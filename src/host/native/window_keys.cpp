// The window's events: the viewer's keys, the show's keys for its keyboard port, and
// what makes the picture be drawn again.
#include <cstdint>

#include "host/common/viewer.h"
#include "host/native/sdl_library.h"
#include "host/native/window_internal.h"
#include "vpc/jump.h"
#include "vpc/vpc.h"

namespace vpc::detail::win {

namespace {

// The PC set-1 scan code of a key, for the keyboard port (only Escape matters to the show).
uint8_t scan_code(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_ESCAPE:
            return 0x01;
        case SDL_SCANCODE_RETURN:
            return 0x1C;
        default:
            return 0x00;
    }
}

// The keys that move through the show as in a video player.
jump_key jump_key_of(SDL_Keycode k) {
    switch (k) {
        case SDLK_PAGEDOWN:
        case SDLK_RIGHT:
            return jump_key::next;
        case SDLK_PAGEUP:
        case SDLK_LEFT:
            return jump_key::back;
        case SDLK_HOME:
            return jump_key::home;
        case SDLK_F5:
            return jump_key::reload;
        default:
            return jump_key::none;
    }
}

bool handle_key_down(video& v, const SDL_KeyboardEvent& key) {
    SDL_Keycode k = key.keysym.sym;
    bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (key.repeat && k != SDLK_ESCAPE) return false;
    if ((k == SDLK_RETURN && alt) || k == SDLK_F11) {
        toggle_fullscreen(v);
        return true;
    }
    if (k == SDLK_F12) {
        g_win.screenshot_wanted = true;
    } else if (k == SDLK_PAUSE || k == SDLK_SPACE) {
        viewer::paused = !viewer::paused.load();
    } else if (k == SDLK_PERIOD) {
        press_step_key();
    } else if (jump_key j = jump_key_of(k); j != jump_key::none) {
        press_jump_key(j);
    } else if (k == SDLK_TAB) {
        g_win.overlay_on = !g_win.overlay_on.load();
        return true;
    } else if (uint8_t sc = scan_code(key.keysym.scancode)) {
        key_event(sc);
    }
    return false;
}

}  // namespace

bool handle_event(video& v, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            request_quit();
            return false;
        case SDL_KEYDOWN:
            return handle_key_down(v, e.key);
        case SDL_KEYUP:
            if (uint8_t sc = scan_code(e.key.keysym.scancode)) key_event(uint8_t(sc | 0x80));
            return false;
        case SDL_WINDOWEVENT:
            return true;
        default:
            return false;
    }
}

}  // namespace vpc::detail::win
