#include "output/end_policy.h"

#include <cstdio>
#include <string>
#include <utility>

#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

int32_t (*g_stage)() = nullptr;
bool (*g_module_ended)() = nullptr;
int32_t g_last_stage = 0;
bool g_module_end_reported = false;
int64_t g_end_refresh = -1;  // the last refresh of the show when the module ended early
std::string g_end_message;

// With virtual time, a module that has played to its end while the show has not reached
// its last stage would keep the show where it is for ever (no more cues come, or they
// only repeat): the render, or the seek, ends here as a failure.
void check_module_end(uint64_t k, bool rendering) {
    if (g_module_end_reported || !g_module_ended || !g_stage || !clock_is_virtual()) return;
    const options& o = current_options();
    const int32_t stage = g_stage();
    const bool seek_short = seeking() && stage < o.start_stage;
    if (!seek_short && stage >= g_last_stage) return;
    if (!g_module_ended()) return;
    g_module_end_reported = true;
    g_end_refresh = int64_t(k);
    char text[256];
    if (seek_short)
        std::snprintf(text, sizeof text,
                      "tarni: the module played to its end at stage %d, before stage %d of "
                      "--start-stage; stopping\n",
                      int(stage), o.start_stage);
    else
        std::snprintf(text, sizeof text,
                      "tarni: the module played to its end at stage %d, before the show's last "
                      "stage %d (its sync commands never get there); the render stops here\n",
                      int(stage), int(g_last_stage));
    if (rendering)
        g_end_message = text;  // after the render's last progress line
    else
        std::fputs(text, stderr);
    record_failure();
    request_quit();
}

}  // namespace

void set_stage_reader(int32_t (*stage)()) {
    g_stage = stage;
    detail::start_seek(current_options().start_stage, stage);
}

void set_module_end_check(bool (*ended)(), int32_t last_stage) {
    g_module_ended = ended;
    g_last_stage = last_stage;
}

namespace detail {

int32_t current_stage() {
    return g_stage ? g_stage() : 0;
}

void end_policy_refresh(uint64_t k, bool rendering) {
    check_module_end(k, rendering);
    const int64_t until = current_options().until;
    if (until >= 0 && int64_t(k) >= until) request_quit();
}

bool past_run_end(uint64_t k) {
    const int64_t until = current_options().until;
    return (until >= 0 && int64_t(k) > until) || (g_end_refresh >= 0 && int64_t(k) > g_end_refresh);
}

std::string end_policy_take_message() {
    return std::exchange(g_end_message, std::string());
}

}  // namespace detail
}  // namespace vpc
