// What the music kit tells those who watch it play: every row event, the audio
// handed on, the timeline's position and the module's end.
#include <algorithm>
#include <cstdint>

#include "host/native/av_sync.h"
#include "musickit/kit.h"
#include "musickit/kit_internal.h"
#include "musickit/kit_offline.h"

namespace tarni {

using namespace kit_detail;

namespace {

// A sync row on the sound device: the show time its sound is heard, for the platform's
// picture and sound alignment (the dispatch runs a little after that instant).
void note_sync_heard(const kit_row_event& e) {
    kit_state& s = state();
    if (e.sync < 0 || s.mode != run_mode::device) return;
    const uint64_t row_frame = e.sample - std::min(e.sample, s.device_base_sample);
    const uint64_t late = s.dispatch_heard > row_frame ? s.dispatch_heard - row_frame : 0;
    const uint64_t late_ns = late * 1000000000 / uint64_t(s.line.format().rate);
    vpc::av_note_sync_heard(e.sync, s.dispatch_ns - std::min(s.dispatch_ns, late_ns));
}

}  // namespace

void kit_set_row_observer(kit_row_observer observer) {
    kit_state& s = state();
    guard g(s.lock);
    s.line.row_observer = [observer = std::move(observer)](const kit_row_event& e) {
        note_sync_heard(e);
        if (observer) observer(e);
    };
}

void kit_set_audio_observer(kit_audio_observer observer) {
    kit_state& s = state();
    guard g(s.lock);
    s.audio_observer = std::move(observer);
}

uint64_t kit_timeline_sample() {
    kit_state& s = state();
    guard g(s.lock);
    return s.line.running() ? s.line.position() / s.line.units_per_sample() : 0;
}

bool kit_module_ended() {
    kit_state& s = state();
    guard g(s.lock);
    return s.line.running() && s.line.module_ended();
}

}  // namespace tarni
