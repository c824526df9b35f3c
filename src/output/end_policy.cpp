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
std::string (*g_show_place)() = nullptr;
std::string (*g_stage_misfit)(int32_t) = nullptr;
bool g_module_end_reported = false;
int64_t g_module_end_seen = -1;  // the first refresh at which the module had ended
int64_t g_end_refresh = -1;      // the last refresh of the show when the module ended early
bool g_was_seeking = false;
std::string g_end_message;

// After the module's end a show at its last stage may still need a moment to finish:
// about half a second of refreshes.
constexpr int64_t end_grace_refreshes = 35;
constexpr int32_t show_end_stage = 34;  // the part sequence returns when it begins

void say(const char* text, bool rendering) {
    if (rendering)
        g_end_message += text;  // after the render's last progress line
    else
        std::fputs(text, stderr);
}

// With virtual time, a module that has played to its end while the show has not ended
// would keep the show where it is for ever (no more cues come, or they only repeat and
// count the stages on while the part waits for another cue): the render, or the seek,
// ends here as a failure.
void check_module_end(uint64_t k, bool rendering) {
    if (g_module_end_reported || !g_module_ended || !g_stage || !clock_is_virtual()) return;
    const options& o = current_options();
    const int32_t stage = g_stage();
    const bool seek_short = seeking() && stage < o.start_stage;
    const std::string place = g_show_place ? g_show_place() : std::string();
    if (!seek_short && place.empty()) return;
    if (!g_module_ended()) return;
    // At the show's last stage the part sequence is about to return; a show held in an
    // earlier part while a looping module counts the stages on gets the same time.
    if (g_module_end_seen < 0) g_module_end_seen = int64_t(k);
    if (!seek_short && stage >= show_end_stage &&
        int64_t(k) < g_module_end_seen + end_grace_refreshes)
        return;
    g_module_end_reported = true;
    g_end_refresh = int64_t(k);
    char text[512];
    if (seek_short)
        std::snprintf(text, sizeof text,
                      "tarni: the module played to its end at stage %d, before stage %d of "
                      "--start-stage (the show is in %s); stopping\n",
                      int(stage), o.start_stage, place.c_str());
    else
        std::snprintf(text, sizeof text,
                      "tarni: the module played to its end, and the show cannot: it is at stage "
                      "%d in %s; the render stops here (tarni-data cues DATADIR shows the "
                      "module's cue timeline)\n",
                      int(stage), place.c_str());
    say(text, rendering);
    record_failure();
    request_quit();
}

// A --start-stage seek that lands in a stage whose part has not begun (the module's
// cues for the part before it never came) shows that earlier part, labelled with the
// stage: said once.
void check_seek_landing(bool rendering) {
    const bool was = std::exchange(g_was_seeking, seeking());
    if (!was || seeking() || !g_stage_misfit || !g_stage) return;
    const std::string misfit = g_stage_misfit(g_stage());
    if (misfit.empty()) return;
    const std::string text = "tarni: warning: --start-stage " +
                             std::to_string(current_options().start_stage) + ": " + misfit +
                             " (tarni-data cues DATADIR shows the module's cue timeline)\n";
    // A warning goes out at once, before the render's progress lines.
    (void)rendering;
    std::fputs(text.c_str(), stderr);
}

}  // namespace

void set_stage_reader(int32_t (*stage)()) {
    g_stage = stage;
    detail::start_seek(current_options().start_stage, stage);
    g_was_seeking = seeking();
}

void set_module_end_check(bool (*ended)(), std::string (*place)()) {
    g_module_ended = ended;
    g_show_place = place;
}

void set_stage_fit_check(std::string (*misfit)(int32_t stage)) {
    g_stage_misfit = misfit;
}

namespace detail {

int32_t current_stage() {
    return g_stage ? g_stage() : 0;
}

void end_policy_refresh(uint64_t k, bool rendering) {
    check_seek_landing(rendering);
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
