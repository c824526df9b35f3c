// The run's options, as the virtual PC, its hosts and outputs read them.
#include "vpc/options.h"

namespace vpc {
namespace {

options g_options;

}  // namespace

const options& current_options() {
    return g_options;
}

bool window_wanted(const options& o) {
    return !o.headless && o.render_out.empty() && !o.check_data && o.export_web.empty();
}

bool frame_selected(const options& o, int64_t k) {
    if (o.frames_none) return false;
    for (const auto& r : o.frames)
        if (k >= r.first && (r.last < 0 || k <= r.last) && (k - r.first) % o.every == 0)
            return true;
    return false;
}
options& mutable_options() {
    return g_options;
}

}  // namespace vpc
