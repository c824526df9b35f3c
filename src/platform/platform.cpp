// Platform start and finish: options applied, signal handlers, captures, window.
#include <csignal>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/options.h"
#include "platform/vpc.h"
#include "platform/vpc_internal.h"

namespace vpc {
namespace {

void on_signal(int sig) {
    record_signal(sig);
    request_quit();
}

}  // namespace

void platform_start() {
    const options& o = current_options();
    set_data_dir(o.data_dir);
    // Ctrl+C and SIGTERM end the show through its own shut-down; SDL must not take
    // the signals over when the music kit or the window starts it.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (!o.render_out.empty()) {
        use_virtual_clock(true);
        detail::capture_start();
    } else if (!o.frame_log.empty()) {
        detail::capture_start();
    }
}

void platform_finish() {
    detail::capture_finish();
    detail::window_destroy();
}

}  // namespace vpc
