#include "app/web_page_export.h"

#include <cstdint>
#include <vector>

#include "musickit/kit.h"
#include "output/export_web.h"
#include "show/cue_timeline.h"

namespace vpc {
namespace {

constexpr int32_t last_stage = 33;                          // as --start-stage
constexpr uint64_t pit_hz = 1193182, clock_counts = 17045;  // the show's sync clock

// Where each stage starts, in ms from the module's first sample (-1: never), by the
// show's own cue rules on the module's rows. Only the page's bar uses these: a stage
// the rules cannot place just has no mark.
std::vector<int64_t> stage_start_ms() {
    std::vector<int64_t> ms(size_t(last_stage) + 1, -1);
    tarni::kit_init();
    tarni::kit_module* m = tarni::kit_load_module(0x02020202, 0, "tarni.XM");
    if (!m) {
        (void)tarni::kit_take_error_message(tarni::kit_error);  // the export reports it
        return ms;
    }
    const tarni::cue_timeline t = tarni::follow_cues(m, -1);
    tarni::kit_free_module(m);
    for (int32_t s = 0; s <= last_stage; ++s) {
        const int32_t tick = t.stage_start[size_t(s)];
        if (tick >= 0) ms[size_t(s)] = int64_t(uint64_t(tick) * clock_counts * 1000 / pit_hz);
    }
    return ms;
}

}  // namespace

int export_web_page() {
    return export_web(stage_start_ms);
}

}  // namespace vpc
