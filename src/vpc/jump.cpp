// The viewer's jump keys and the scripted keys of a test run (see jump.h).
#include "vpc/jump.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "vpc/clock.h"
#include "vpc/events.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

constexpr int32_t last_stage = 33;  // as --start-stage: stage 34 is the show's end
constexpr uint64_t back_grace_ns = 1000000000;

// A single slot, not a queue: a second key pressed before take_jump runs replaces the first.
std::atomic<jump_key> g_pending{jump_key::none};
std::atomic<bool> g_accepting{false};
std::atomic<int32_t> g_target{-1};
std::atomic<bool> g_step{false};
std::atomic<int32_t> g_pressed_stage{0};  // for jump_key::stage
// The stage the latest refresh showed and the show time at which it began.
int32_t g_stage_seen = -1;
uint64_t g_stage_began_ns = 0;
bool g_pause_after = false;  // pause again once the jump's first refresh is shown
size_t g_next_script = 0;
std::mutex g_message_lock;
std::string g_message;
uint64_t g_message_until_ns = 0;  // real elapsed time (the message outlives a restart)

// The viewer's pause lives with the hosts (host/common/viewer.cpp), which hand it over.
bool (*g_get_paused)() = nullptr;
void (*g_set_paused)(bool) = nullptr;
bool viewer_paused() {
    return g_get_paused && g_get_paused();
}
void set_viewer_paused(bool p) {
    if (g_set_paused) g_set_paused(p);
}

uint64_t steady_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Letters without a jump key become none, which press_jump_key ignores.
jump_key key_of(char c) {
    switch (c) {
        case 'n':
            return jump_key::next;
        case 'b':
            return jump_key::back;
        case 'h':
            return jump_key::home;
        case 'r':
            return jump_key::reload;
        default:
            return jump_key::none;
    }
}

void press_scripted(char c) {
    if (c == 'p')
        set_viewer_paused(!viewer_paused());
    else if (c == 's')
        press_step_key();
    else
        press_jump_key(key_of(c));
}

void run_script(uint64_t run_refresh) {
    const std::vector<scripted_key>& script = current_options().keys;
    // Presses every entry that is due, not just one. With 10:next,10:back both are pressed at
    // refresh 10, and only back is left in the pending slot.
    while (g_next_script < script.size() && script[g_next_script].refresh <= int64_t(run_refresh))
        press_scripted(script[g_next_script++].key);
    // Offline no wall time passes: a pause lasts until the next scripted key (see jump.h).
    if (current_options().render_out.empty() || !viewer_paused()) return;
    // With 100:pause,500:next in an offline render, the pause at refresh 100 makes this loop press
    // next at once, without waiting for refresh 500. The loop ends as soon as something can move
    // the show on: a resume, a step or a jump.
    while (viewer_paused() && !step_pending() && !jump_pending() && g_next_script < script.size())
        press_scripted(script[g_next_script++].key);
    // A pending jump leaves the pause standing, so that take_jump can still read it into
    // order.paused.
    if (detail::take_step())
        detail::start_step();
    else if (!jump_pending())
        set_viewer_paused(false);  // no key left that could end it
}

}  // namespace

bool jumps_can_come() {
    return current_options().render_out.empty() || !current_options().keys.empty();
}

void accept_jumps(bool on) {
    g_accepting = on;
    if (!on) g_pending = jump_key::none;
}

void press_jump_key(jump_key key) {
    if (key != jump_key::none && g_accepting.load(std::memory_order_relaxed))
        g_pending.store(key, std::memory_order_relaxed);
}

void press_jump_to_stage(int32_t stage) {
    // A stage out of range is dropped here and leaves a key already pending as it was.
    if (stage < 0 || stage > last_stage) return;
    g_pressed_stage.store(stage, std::memory_order_relaxed);
    press_jump_key(jump_key::stage);
}

bool jump_pending() {
    return g_pending.load(std::memory_order_relaxed) != jump_key::none;
}

void press_step_key() {
    if (g_accepting.load(std::memory_order_relaxed) && viewer_paused()) g_step = true;
}

bool step_pending() {
    return g_step.load(std::memory_order_relaxed);
}

bool take_jump(jump_order& order) {
    // The exchange empties the slot first, so a request refused further down is used up and not
    // tried again at the next poll.
    const jump_key key = g_pending.exchange(jump_key::none, std::memory_order_relaxed);
    if (key == jump_key::none) return false;
    // A key pressed while a jump still seeks counts from where that jump goes, at its
    // very start (the seek's own stage is none the viewer has seen).
    const int32_t going = g_target.load(std::memory_order_relaxed);
    const int32_t stage = going >= 0 ? going : detail::seek_stage_now();
    order = jump_order{};
    // restart_timeline lifts the viewer's pause for the seek, so while one runs g_pause_after
    // stands in for it; without this a second jump would lose the pause.
    order.paused = viewer_paused() || (going >= 0 && g_pause_after);
    switch (key) {
        case jump_key::next:
            if (stage >= last_stage) return false;
            order.stage = stage + 1;
            break;
        case jump_key::back: {
            // If stage 7 began at 20 s, back at 20.4 s goes to stage 6 and back at 21 s or later
            // to the start of stage 7. During a seek to 7 it goes to 6 whatever the time, and
            // stage 0 stays 0.
            const bool early = going >= 0 || now_ns() - g_stage_began_ns < back_grace_ns;
            order.stage = early && stage > 0 ? stage - 1 : stage;
            break;
        }
        case jump_key::home:
            order.stage = 0;
            break;
        case jump_key::stage:
            order.stage = g_pressed_stage.load(std::memory_order_relaxed);
            break;
        default:
            order.stage = stage > last_stage ? last_stage : stage;
            order.reload = true;
            break;
    }
    // Needed for back as well: pressed a second or more into stage 34 it yields 34, which is cut
    // to 33.
    if (order.stage > last_stage) order.stage = last_stage;
    return true;
}

void end_timeline() {
    detail::end_timeline();
}

void restart_timeline(const jump_order& order) {
    g_target = order.stage;
    g_step = false;
    // No stage matches -1 at first, so the first refresh records its start time even if the jump
    // returns to the same stage. Otherwise back would measure from a time of the old timeline.
    g_stage_seen = -1;
    g_pause_after = order.paused;
    set_viewer_paused(false);  // the seek runs; the pause comes back with its first refresh
    detail::publish_timeline_restarted(order.stage);
    detail::reset_video();
    detail::restart_clock(order.stage);
}

void set_jump_message(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_message_lock);
    g_message = text;
    g_message_until_ns = steady_ns() + 4000000000ull;
}

std::string jump_message() {
    std::lock_guard<std::mutex> lock(g_message_lock);
    // The text expires only when it is read; no timer clears it.
    if (steady_ns() > g_message_until_ns) g_message.clear();
    return g_message;
}

int32_t jump_target() {
    return g_target.load(std::memory_order_relaxed);
}

std::string jump_notice() {
    const int32_t target = jump_target();
    if (target >= 0) return "JUMP TO STAGE " + std::to_string(target);
    return jump_message();
}

bool parse_key_script(const std::string& text, std::vector<scripted_key>& out, std::string& error) {
    static const struct {
        const char* name;
        char key;
    } names[] = {{"next", 'n'},   {"back", 'b'},  {"home", 'h'},
                 {"reload", 'r'}, {"pause", 'p'}, {"step", 's'}};
    out.clear();
    size_t at = 0;
    // The <= lets an empty item at the end be seen, so an empty text or a trailing comma, as in
    // 5:next, is refused.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        const size_t colon = item.find(':');
        char* stop = nullptr;
        const long long n = colon == std::string::npos ? -1 : std::strtoll(item.c_str(), &stop, 10);
        // The number must end exactly at the colon, which refuses 12x:next. The test for colon 0
        // is separate because strtoll would read :next as 0 and stop at that same colon.
        if (colon == std::string::npos || colon == 0 || stop != item.c_str() + colon || n < 0) {
            error = "'" + item + "' is not REFRESH:KEY";
            return false;
        }
        const std::string name = item.substr(colon + 1);
        char key = 0;
        for (const auto& k : names)
            if (name == k.name) key = k.key;
        if (!key) {
            error = "unknown key '" + name + "' (next, back, home, reload, pause, step)";
            return false;
        }
        // run_script looks only at the front entry, so a smaller number behind a larger one would
        // be pressed late. Equal numbers are allowed.
        if (!out.empty() && n < out.back().refresh) {
            error = "refresh " + std::to_string(n) + " comes before " +
                    std::to_string(out.back().refresh);
            return false;
        }
        out.push_back({int64_t(n), key});
        at = end + 1;
    }
    return true;
}

namespace detail {

void set_pause_access(bool (*get)(), void (*set)(bool)) {
    g_get_paused = get;
    g_set_paused = set;
}

void jump_note_refresh(uint64_t run_refresh, uint64_t start_ns) {
    const int32_t stage = seek_stage_now();
    if (stage != g_stage_seen) {
        g_stage_seen = stage;
        g_stage_began_ns = start_ns;
    }
    // The first refresh taken after a restart ends the jump: from here keys count from the stage
    // shown, and jump_notice falls back to the message.
    g_target = -1;
    // The pause returns before the script runs, so a scripted pause key due at this same refresh
    // toggles it off again.
    if (g_pause_after) {
        g_pause_after = false;
        set_viewer_paused(true);
    }
    run_script(run_refresh);
}

bool take_step() {
    // The request is cleared even if the viewer has resumed meanwhile, so an old step cannot fire
    // at a later pause.
    return g_step.exchange(false, std::memory_order_relaxed) && viewer_paused();
}

}  // namespace detail
}  // namespace vpc
