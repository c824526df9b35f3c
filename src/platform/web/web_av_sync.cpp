// The native window's display check and its picture-and-sound alignment, as the web
// page has them: the canvas is always there, and the page's sound is scheduled by its
// own clock (no device delay to measure or set), so the frame log keeps its columns.
#include "platform/av_sync.h"
#include "platform/vpc_internal.h"

namespace vpc {

void av_note_sync_heard(int, uint64_t) {}

namespace detail {

bool window_start() {
    return true;
}

void av_start() {}
void av_loop_top() {}
void av_visible_change() {}
void av_frame_handed(uint64_t, uint64_t) {}
void av_frame_shown(uint64_t, uint64_t) {}
bool av_log_columns_wanted() {
    return false;
}
std::string av_log_columns(uint64_t) {
    return std::string();
}
void av_finish() {}

}  // namespace detail
}  // namespace vpc
