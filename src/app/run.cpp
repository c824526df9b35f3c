// Platform start and finish: options applied, signal handlers, captures, window.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/data_search.h"
#include "host/host.h"
#include "output/capture.h"
#include "vpc/clock.h"
#include "vpc/events.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

volatile std::sig_atomic_t g_signals_seen = 0;

// The first SIGINT, SIGTERM or SIGHUP ends the show through its normal shut-down (the
// exit status then says which signal); a second one, if that shut-down is stuck or
// the user insists, ends the program at once by the signal's default action.
void on_signal(int sig) {
    if (g_signals_seen) {
        host_release_input();
        signal(sig, SIG_DFL);
        raise(sig);  // delivered when this handler returns
        return;
    }
    g_signals_seen = 1;
    record_signal(sig);
    request_quit();
}

// --until counts refreshes and --start-stage stages, so only the run can tell that the
// show ended before the seek did: nothing was shown, sounded or written. That is the
// command line's doing, not a failure of the data or the machine, so its status is 2.
void report_until_before_seek() {
    const options& o = current_options();
    if (!seeking() || o.until < 0 || run_exit_status() != 0) return;
    if (int64_t(detail::refresh_index_at(now_ns())) < o.until) return;  // Escape came first
    std::fprintf(stderr,
                 "tarni: --until %lld ends the show before stage %d is reached (it was at "
                 "stage %d), so nothing was played; give a later --until or an earlier "
                 "--start-stage\n",
                 (long long)o.until, o.start_stage, int(detail::seek_stage_now()));
    record_bad_command_line();
}

}  // namespace

void platform_start() {
    const options& o = current_options();
    set_data_dir(o.data_dir);
    // Ctrl+C, SIGTERM and SIGHUP end the show through its own shut-down; SDL must not
    // take the signals over when the music kit or the window starts it. Interrupted
    // system calls restart: stdio writes of the captures must not fail on a signal
    // (waits that must notice one poll the quit request instead).
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A closed pipe on stdout or stderr (the progress read by `| head`) must not kill
    // the run with its files half-made: the writes fail with EPIPE instead, and the
    // progress stops while the render goes on.
    signal(SIGPIPE, SIG_IGN);
    // The run's own policy (--until, a module that ends early) and its outputs see each
    // refresh first; then the host.
    clear_listeners();
    listener outputs;
    outputs.refresh_taken = detail::capture_refresh;
    outputs.watching = detail::capture_active;
    outputs.data_loaded = detail::capture_prepare_outputs;
    outputs.timeline_restarted = detail::capture_timeline_restarted;
    add_listener(outputs);
    host_start();
    if (o.watch) {
        std::vector<std::string> paths;
        for (const char* name : data_set_files) paths.push_back(data_path(name));
        host_watch_files(paths);
    }
    if (!o.render_out.empty()) {
        use_virtual_clock(true);
        detail::capture_start();
    } else if (!o.frame_log.empty()) {
        detail::capture_start();
    }
}

void require_display() {
    if (!host_display_available()) fatal("no display: use --headless or --render");
}

void platform_finish() {
    host_release_input();
    report_until_before_seek();
    detail::capture_finish();
    host_finish();
}

}  // namespace vpc
