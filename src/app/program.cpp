#include "app/program.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/data_search.h"
#include "app/web_page_export.h"
#include "data/checks.h"
#include "display/display.h"
#include "host/native/failure_box.h"
#include "host/native/library_versions.h"
#include "output/video_export.h"
#include "show/startup.h"
#include "show/test_pattern.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

void fatal_cleanup() {
    tarni::stop_show_music();
    platform_finish();
}

// Whether fd is a pipe or socket whose reader has gone (an earlier write's EPIPE, whose
// errno stdio does not keep).
bool reader_gone(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
    pollfd p = {fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// What stdout took is checked at the end: output lost to a full disk or a failing
// device is a failure (status 1), not a quiet success. A pipe whose reader has gone
// (EPIPE, SIGPIPE being ignored during a run) lost only what nobody was reading.
int finish_stdout(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const int err = errno;
    if (err == EPIPE || reader_gone(STDOUT_FILENO)) return status;
    std::fprintf(stderr, "tarni: cannot write standard output: %s\n",
                 err ? std::strerror(err) : "the output was lost");
    return status == 0 ? 1 : status;
}

int run_program(int argc, char** argv, const shell& s);

}  // namespace

const shell& native_shell() {
    static const shell s = {select_data_dir, report_startup_failure, export_web_page,
                            sdl_version_text, &detail::ffmpeg_video_sink()};
    return s;
}

int program_main(int argc, char** argv, const shell& s) {
#ifdef SIGXFSZ
    // Past a file size limit (ulimit -f) a write fails with EFBIG and the run reports
    // it like any failed write, instead of being killed with its files half-made.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return finish_stdout(run_program(argc, argv, s));
}

namespace {

int run_program(int argc, char** argv, const shell& s) {
    const int status = parse_options(argc, argv, s.host_version);
    if (status >= 0) return status;
    const options& opt = current_options();
    // The data set is found (or its absence reported) before any question is asked, and
    // before a render prepares its output, which removes the files of an earlier render.
    if (!opt.test_pattern || opt.check_data) {
        std::string error;
        if (!s.select_data(error)) {
            s.report_failure(error);
            return 1;
        }
    }
    // A check reads the files and writes nothing: no render output, window or sound.
    if (opt.check_data) return tarni::check_data_set(tarni::check_module_file);

    detail::set_video_sink(s.video);
    platform_start();
    set_fatal_cleanup(fatal_cleanup);
    tarni::install_show_hooks();
    require_display();
    if (!opt.export_web.empty() && s.export_web) {
        const int exported = s.export_web();
        platform_finish();
        return exported;
    }
    if (opt.test_pattern) {
        start_outputs();
        tarni::run_test_pattern();
        tarni::set_bios_mode(3);
        platform_finish();
        return run_exit_status();
    }
    std::string problem;
    const int status_now = tarni::run_show(problem);
    platform_finish();
    if (!problem.empty()) s.report_failure(problem);
    return status_now >= 0 ? status_now : run_exit_status();
}

}  // namespace

}  // namespace vpc
