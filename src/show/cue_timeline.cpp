#include "show/cue_timeline.h"

#include <cstdio>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "show/clock.h"
#include "show/cue_rules.h"

namespace tarni {
namespace {

// The cues the clock counts, and their counters.
constexpr uint8_t counted_cues[] = {0, 1, 2, 3, 5, 7};

// After the module's end the show gets this long to finish, as an offline render does
// (end_policy): the module plays on meanwhile.
constexpr int32_t end_grace_ticks = 35;
// A module that neither ends nor loops within this much music is followed no further.
constexpr uint64_t longest_music_ns = 60ull * 60 * 1000000000;

struct follower {
    cue_timeline t;
    int part = 1;
    int wait = 0;
    int32_t seen[8] = {};
    bool done = false;

    void tick() {
        if (done) return;
        sync_clock();
        const int32_t now = tick_count;
        if (t.show_end < 0) follow(now);
        // As an offline render does (end_policy): the clock takes one tick after the
        // module's end; then a show short of its last stage is held there, one at it
        // gets a moment to return. Past the show's end only the module's end is looked for.
        const int32_t end = t.module_end;
        done = end >= 0 && now > end &&
               (t.show_end >= 0 || cue0_count < show_end_stage || now > end + end_grace_ticks);
    }

    // The events the clock took at tick `now`, and the part sequence's waits they meet.
    void follow(int32_t now) {
        for (uint8_t c : counted_cues) {
            const int32_t n = cue_count_now(c);
            while (seen[c] < n) {
                ++seen[c];
                t.events.push_back({c, seen[c], now});
                if (c == 0 && seen[c] <= show_end_stage) t.stage_start[size_t(seen[c])] = now;
            }
        }
        while (part <= part_count) {
            const part_rule& p = part_rules[size_t(part - 1)];
            const cue_wait& w = p.wait[size_t(wait)];
            if (cue_count_now(w.cue) < w.count) break;
            if (++wait < p.waits) continue;
            t.parts[size_t(part - 1)].end = now;
            wait = 0;
            if (++part <= part_count)
                t.parts[size_t(part - 1)].start = now;
            else
                t.show_end = now;
        }
    }
};

follower* g_follower = nullptr;

void follower_tick() {
    if (g_follower) g_follower->tick();
}

int32_t event_tick(const cue_timeline& t, uint8_t cue, int32_t count) {
    for (const cue_event& e : t.events)
        if (e.cue == cue && e.count == count) return e.tick;
    return -1;
}

int32_t total(const cue_timeline& t, uint8_t cue) {
    int32_t n = 0;
    for (const cue_event& e : t.events)
        if (e.cue == cue) n = e.count;
    return n;
}

// The part running at tick `at` (the one that started last at or before it).
int part_at(const cue_timeline& t, int32_t at) {
    int p = 1;
    for (int i = 1; i <= part_count; ++i)
        if (t.parts[size_t(i - 1)].start >= 0 && t.parts[size_t(i - 1)].start <= at) p = i;
    return p;
}

int32_t cue0_count_at_end(const cue_timeline& t) {
    return total(t, 0);
}

std::string end_words(const cue_timeline& t) {
    if (t.module_end < 0) return "plays on past an hour";
    return std::string(t.module_loops ? "loops back" : "ends") + " at " + cue_time(t.module_end);
}

void judge(cue_timeline& t, int64_t credit_rows) {
    // The show cannot reach its end.
    if (t.show_end < 0) {
        const auto stage_at = [&t](int32_t tick) {
            int32_t stage = 0;
            for (int32_t s = 0; s <= show_end_stage; ++s)
                if (t.stage_start[size_t(s)] >= 0 && t.stage_start[size_t(s)] <= tick) stage = s;
            return stage;
        };
        const cue_wait& w = t.stuck_wait;
        const int32_t since = t.parts[size_t(t.stuck_part - 1)].start;
        t.failure = "the show cannot reach its end: from stage " + std::to_string(stage_at(since)) +
                    " (" + cue_time(since) + ") " + part_label(t.stuck_part) +
                    " waits for ever for " + cue_event_name(w.cue, w.count) + " (" + w.doing +
                    "), but the module " + end_words(t) + " after " +
                    std::to_string(total(t, w.cue)) + " " + cue_name(w.cue) + ", at stage " +
                    std::to_string(int32_t(cue0_count_at_end(t)));
    }
    // Parts that never show, and stages that show an earlier part.
    for (int p = 1; p <= part_count; ++p) {
        const cue_part_span& s = t.parts[size_t(p - 1)];
        if (s.start >= 0 && s.start == s.end && p > 1)
            t.warnings.push_back(part_label(p) + " is never shown: " +
                                 cue_event_name(part_end_cue(p), part_end_count(p)) +
                                 ", which ends it, came before it began at " + cue_time(s.start));
    }
    int last_misfit = 0;
    for (int32_t s = 1; s < show_end_stage; ++s) {
        const int32_t at = t.stage_start[size_t(s)];
        if (at < 0) continue;
        const int p = part_at(t, at);
        if (s <= part_last_stage(p) || p == last_misfit) continue;
        last_misfit = p;
        const part_rule& r = part_rules[size_t(p - 1)];
        t.warnings.push_back("stage " + std::to_string(s) + " begins at " + cue_time(at) +
                             " while " + part_label(p) + " still runs (it ends on " +
                             cue_event_name(r.wait[size_t(r.waits - 1)].cue, part_end_count(p)) +
                             "): the stage shows " + r.name);
    }
    // Stages and phases shorter than their part needs.
    for (const cue_need& n : cue_needs) {
        const int32_t from = event_tick(t, n.from_cue, n.from_count);
        const int32_t to = event_tick(t, n.to_cue, n.to_count);
        if (from < 0 || to < from) continue;  // a part that skips the phase is told apart
        const int64_t need = n.ticks > 0 ? n.ticks : credit_rows;
        if (need <= 0 || to - from >= need) continue;
        std::string text = "stage " + std::to_string(n.to_cue == 0 ? n.to_count - 1 : 0);
        for (int32_t s = show_end_stage; s >= 0; --s)
            if (t.stage_start[size_t(s)] >= 0 && t.stage_start[size_t(s)] <= from) {
                text = "stage " + std::to_string(s);
                break;
            }
        text += " is too short: " + std::string(n.what) + ", but " +
                cue_event_name(n.from_cue, n.from_count) + " at " + cue_time(from) + " and " +
                cue_event_name(n.to_cue, n.to_count) + " at " + cue_time(to) + " are " +
                std::to_string(to - from) + " ticks apart (it needs " + std::to_string(need) + ")";
        if (n.ticks == 0)
            text +=
                ": the credit pictures (sprite pictures 8-27 and 30) are too tall for it; "
                "the scroll is cut before the closing picture";
        t.warnings.push_back(text);
    }
}

}  // namespace

std::string cue_time(int32_t tick) {
    // 17045 PIT counts a tick, 1,193,182 counts a second.
    const int64_t cs = int64_t(tick) * 17045 * 100 / 1193182;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", (long long)(cs / 6000),
                  (long long)(cs / 100 % 60), (long long)(cs % 100));
    return text;
}

cue_timeline follow_cues(kit_module* module, int64_t credit_rows) {
    follower f;
    f.t.stage_start.fill(-1);
    f.t.stage_start[0] = 0;
    f.t.parts[0].start = 0;
    reset_clock_values();
    // Mono without interpolation: the rows fall on the same samples as in the show (a
    // tick's length depends on the rate and tempo alone), for half the mixing.
    kit_start_offline(module, kit_format{44100, false, false});
    if (kit_error != kit_ok) {
        f.t.failure = kit_take_error_message(kit_error);
        return f.t;
    }
    g_follower = &f;
    kit_add_timer(follower_tick, 17045);
    kit_set_row_observer([&f](const kit_row_event& e) {
        if (e.loop > 0 && f.t.module_end < 0) {
            f.t.module_end = tick_count;
            f.t.module_loops = true;
        }
    });
    constexpr uint64_t step_ns = 20000000;  // 20 ms
    for (uint64_t t = step_ns; t <= longest_music_ns; t += step_ns) {
        kit_advance_to_ns(t);
        if (f.t.module_end < 0 && kit_module_ended()) f.t.module_end = tick_count;
        if (f.done) break;
    }
    kit_remove_timer(follower_tick);
    kit_set_row_observer(nullptr);
    kit_stop();
    g_follower = nullptr;
    if (f.t.show_end < 0) {
        f.t.stuck_part = f.part;
        f.t.stuck_wait = part_rules[size_t(f.part - 1)].wait[size_t(f.wait)];
    }
    reset_clock_values();
    judge(f.t, credit_rows);
    return f.t;
}

std::string cue_report(const cue_timeline& t) {
    std::string out =
        "stage  starts    ended by            part (70 ticks a second; times from the "
        "module's start)\n";
    char line[160];
    int shown_part = 0;
    for (int32_t s = 0; s < show_end_stage; ++s) {
        const int32_t at = t.stage_start[size_t(s)];
        if (at < 0) {
            std::snprintf(line, sizeof line, "%5d  never reached: the module %s\n", int(s),
                          end_words(t).c_str());
            out += line;
            break;
        }
        const int32_t next = t.stage_start[size_t(s + 1)];
        const std::string ender =
            next >= 0 ? cue_event_name(0, s + 1) + " at " + cue_time(next) : "nothing (never ends)";
        // The part at the stage's start, and every part that begins inside the stage.
        std::string parts;
        const int first = part_at(t, at);
        parts = std::to_string(first) + " " + part_rules[size_t(first - 1)].name;
        shown_part = first;
        for (int p = first + 1; p <= part_count; ++p) {
            const int32_t ps = t.parts[size_t(p - 1)].start;
            if (ps < 0 || (next >= 0 && ps >= next)) break;
            if (ps <= at) continue;
            parts += "; " + std::to_string(p) + " " + part_rules[size_t(p - 1)].name + " from " +
                     cue_time(ps) + " (" +
                     cue_event_name(part_end_cue(p - 1), part_end_count(p - 1)) + ")";
            shown_part = p;
        }
        std::snprintf(line, sizeof line, "%5d  %-8s  %-18s  %s\n", int(s), cue_time(at).c_str(),
                      ender.c_str(), parts.c_str());
        out += line;
    }
    (void)shown_part;
    if (t.show_end >= 0) out += "   34  " + cue_time(t.show_end) + "  the show ends\n";
    out += "the module " + end_words(t) + "\n";
    for (const std::string& w : t.warnings) out += "warning: " + w + "\n";
    if (!t.failure.empty()) out += "problem: " + t.failure + "\n";
    return out;
}

std::string cue_summary(const cue_timeline& t) {
    std::string s = "the show ends at ";
    s += t.show_end >= 0 ? cue_time(t.show_end) : std::string("no time");
    s += ", the module " + end_words(t);
    if (!t.failure.empty()) return s + ": " + t.failure;
    if (!t.warnings.empty())
        return s + ": " + std::to_string(t.warnings.size()) + " warning" +
               (t.warnings.size() == 1 ? "" : "s") + " (tarni-data cues DIR lists them)";
    return s + ": OK";
}

}  // namespace tarni
