// The kit's setup screen: output device, mixing rate, output mode, chosen with the
// arrow keys and Enter on a terminal (or the same keys from a pipe).
#pragma once
#include <string>
#include <vector>

#include "musickit/kit_offline.h"

namespace tarni::kit_detail {

enum class setup_outcome { chosen, cancelled, interrupted };
enum class setup_device { autodetect, sdl, none };

struct setup_selection {
    setup_outcome outcome = setup_outcome::cancelled;
    setup_device device = setup_device::none;
    int sdl_index = -1;  // -1: the default device, else an index into the device list
    kit_format format;
    int signal = 0;  // the signal that interrupted the menu
};

// Runs the menus reading keys from in_fd and drawing on out_fd. On a terminal it
// switches to raw input and the alternate screen and restores both on every exit
// path; SIGINT/SIGTERM during the menu end it as `interrupted`. End of input cancels.
setup_selection run_setup_menu(const std::vector<std::string>& sdl_devices, int in_fd, int out_fd);

}  // namespace tarni::kit_detail
