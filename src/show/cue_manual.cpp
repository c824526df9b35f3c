#include "show/cue_manual.h"

#include "show/cue_rules.h"

namespace tarni {
namespace {

// The first stage of part p in the sequence's order: the stage that ended the part
// before it, or that part's own first stage when another cue ended it.
int32_t part_first_stage(int part) {
    if (part == 1) return 0;
    if (part_end_cue(part - 1) == 0) return part_end_count(part - 1);
    return part_first_stage(part - 1);
}

// The last stage in which the part runs by the sequence's order: a part that another
// cue ends is listed in its first stage only (where the default soundtrack ends it).
int32_t part_nominal_last_stage(int part) {
    return part_end_cue(part) == 0 ? part_end_count(part) - 1 : part_first_stage(part);
}

std::string stage_range(int32_t a, int32_t b) {
    return a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b);
}

// What part p shows in stage s: the waits that fall in it.
std::string part_doing(int part, int32_t stage) {
    const part_rule& p = part_rules[size_t(part - 1)];
    std::string out;
    int32_t bound = part_first_stage(part);  // the stage the next wait starts in
    for (int i = 0; i < p.waits; ++i) {
        const cue_wait& w = p.wait[size_t(i)];
        const int32_t last = w.cue == 0 ? w.count - 1 : bound;
        if (bound <= stage && stage <= last) {
            if (!out.empty()) out += "; ";
            out += w.doing;
            if (w.cue != 0) out += " until " + cue_event_name(w.cue, w.count);
        }
        if (w.cue == 0) bound = w.count;
    }
    return out;
}

}  // namespace

std::string part_table_markdown() {
    std::string out =
        "| part | name | stages | ends on | what it does with other cues |\n"
        "|---|---|---|---|---|\n";
    for (int p = 1; p <= part_count; ++p) {
        const part_rule& r = part_rules[size_t(p - 1)];
        out += "| " + std::to_string(p) + " | " + r.name + " | " +
               stage_range(part_first_stage(p), part_nominal_last_stage(p)) + " | " +
               cue_event_name(part_end_cue(p), part_end_count(p)) + " | " +
               (r.other_cues[0] ? r.other_cues : "-") + " |\n";
    }
    return out;
}

std::string stage_table_markdown() {
    std::string out = "| stage | ended by | part: what it shows |\n|---|---|---|\n";
    for (int32_t s = 0; s < show_end_stage; ++s) {
        std::string shown;
        for (int p = 1; p <= part_count; ++p) {
            if (s < part_first_stage(p) || s > part_nominal_last_stage(p)) continue;
            if (!shown.empty()) shown += "; then ";
            shown +=
                std::to_string(p) + " " + part_rules[size_t(p - 1)].name + ": " + part_doing(p, s);
        }
        out += "| " + std::to_string(s) + " | " + cue_event_name(0, s + 1) +
               (s + 1 == show_end_stage ? " (the show ends)" : "") + " | " + shown + " |\n";
    }
    return out;
}

}  // namespace tarni
