// The video's encoders, a segment each, several at once (see video_encoders.h).
#include "output/video_encoders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "output/process.h"

namespace vpc::detail {
namespace {

// An encoder that takes no frame for this long is taken for hung.
constexpr int stall_limit_ms = 60000;
// How far ahead the show may run (besides the plan's frame count): at most this many
// bytes of images (the 640x480 credits are 300 KB an
// image, nearly every one new).
constexpr size_t queued_bytes_limit = size_t(160) << 20;

// Frames showing one image.
struct run {
    std::shared_ptr<const screen_image> image;
    uint64_t count = 0;
};

struct segment {
    uint64_t index = 0;
    std::vector<run> runs;
    uint64_t frames = 0;   // added
    uint64_t written = 0;  // taken by its encoder
    bool closed = false;   // all its frames are added
    bool claimed = false;  // a feeder has it
    bool done = false;     // its encoder has ended
    std::string error;     // why it failed ("" when it did not)
    temp_file file;
};

struct encoders_state {
    encoder_plan plan;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<segment>> segments;  // in order, until abandoned
    size_t next_unclaimed = 0;
    std::shared_ptr<const screen_image> image;
    uint64_t queued = 0;  // frames added and not yet written
    size_t queued_bytes = 0;
    bool ending = false;       // no frames will be added
    bool interrupted = false;  // stop writing; the encoders finish what they have
    bool abandoned = false;    // stop everything now
    std::string error;         // the first failure
    std::vector<std::thread> feeders;
};

// Never destroyed: an exit on any path may still come through encoders_abandon.
encoders_state& g = *new encoders_state;

size_t image_bytes(const screen_image& image) {
    return image.indices.size() + sizeof image.palette;
}

bool stop_writing() {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.interrupted || g.abandoned;
}

void fail(segment& seg, const std::string& why) {
    std::lock_guard<std::mutex> hold(g.lock);
    seg.error = why;
    if (g.error.empty()) g.error = why;
    g.changed.notify_all();
}

segment* claim() {
    std::unique_lock<std::mutex> hold(g.lock);
    for (;;) {
        if (g.abandoned || g.interrupted || !g.error.empty()) return nullptr;
        if (g.next_unclaimed < g.segments.size()) {
            segment* seg = g.segments[g.next_unclaimed++].get();
            seg->claimed = true;
            return seg;
        }
        if (g.ending) return nullptr;
        g.changed.wait(hold);
    }
}

// The image of the segment's next frame, waiting for it to be added; null at the
// segment's end or when writing stops. Called with the lock held.
std::shared_ptr<const screen_image> next_image(std::unique_lock<std::mutex>& hold, segment& seg,
                                               size_t& at, uint64_t written_of_run) {
    for (;;) {
        if (g.abandoned || g.interrupted) return nullptr;
        if (at < seg.runs.size() && written_of_run < seg.runs[at].count) return seg.runs[at].image;
        if (at + 1 < seg.runs.size()) return nullptr;  // the caller moves on
        if (seg.closed) return nullptr;
        g.changed.wait(hold);
    }
}

// The run's frames are all written: its image is no longer held for it.
void release(segment& seg, size_t at) {
    if (at >= seg.runs.size() || !seg.runs[at].image) return;
    g.queued_bytes -= image_bytes(*seg.runs[at].image);
    seg.runs[at].image.reset();
}

// Waits up to timeout_ms for the encoder to end, in slices, so that encoders_abandon
// does not wait for it. False: it still runs.
bool wait_unless_abandoned(pid_t pid, int timeout_ms, int* status) {
    for (int waited = 0;; waited += 100) {
        if (wait_for_within(pid, std::min(100, timeout_ms - waited), status)) return true;
        if (waited + 100 >= timeout_ms) return false;
        std::lock_guard<std::mutex> hold(g.lock);
        if (g.abandoned) return false;
    }
}

// Writes the segment's frames to an encoder of its own and waits for it to end.
void encode_segment(segment& seg, std::vector<uint8_t>& frame,
                    std::shared_ptr<const screen_image>& made) {
    const encoder_plan& plan = g.plan;
    if (!seg.file.create(plan.dir, "segment-" + std::to_string(seg.index))) {
        fail(seg, "cannot write in " + plan.dir + ": " + std::strerror(errno));
        return;
    }
    std::vector<int> pass;
    if (seg.file.named.empty()) pass.push_back(seg.file.fd);
    int pipe_fd = -1;
    const pid_t pid = spawn(plan.command(seg.file.child_path(3)), &pipe_fd, pass, plan.environment);
    if (pid < 0) {
        fail(seg, "cannot start ffmpeg");
        return;
    }
    // A frame is 1.8 MB: a larger pipe takes it in fewer wake-ups of both sides (the
    // system's limit may refuse it; the default works too, only slower).
    fcntl(pipe_fd, F_SETPIPE_SZ, 1 << 20);
    size_t at = 0;
    uint64_t written_of_run = 0;
    enum class outcome { ended, stalled, closed, unfinished } how = outcome::ended;
    for (;;) {
        std::shared_ptr<const screen_image> image;
        {
            std::unique_lock<std::mutex> hold(g.lock);
            image = next_image(hold, seg, at, written_of_run);
            if (!image && at + 1 < seg.runs.size() && !g.abandoned && !g.interrupted) {
                release(seg, at);
                ++at;
                written_of_run = 0;
                continue;
            }
        }
        if (!image) break;
        if (image != made) {
            plan.make_frame(frame, *image);
            made = image;
        }
        size_t sent = 0;
        write_result r =
            write_all(pipe_fd, frame.data(), frame.size(), stall_limit_ms, stop_writing, &sent);
        // A frame begun is finished, so the encoder gets whole frames only; one that
        // does not take it within seconds is not finishing either.
        if (r == write_result::stopped && sent > 0) {
            r = write_all(pipe_fd, frame.data() + sent, frame.size() - sent, 2000, nullptr);
            if (r == write_result::stalled) how = outcome::unfinished;
        }
        if (r == write_result::ok) {
            std::lock_guard<std::mutex> hold(g.lock);
            ++written_of_run;
            ++seg.written;
            --g.queued;
            g.changed.notify_all();
            continue;
        }
        if (r == write_result::stalled && how != outcome::unfinished) how = outcome::stalled;
        if (r == write_result::closed) how = outcome::closed;
        break;
    }
    close(pipe_fd);
    bool abandoned, interrupted;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        for (size_t i = 0; i < seg.runs.size(); ++i) release(seg, i);
        abandoned = g.abandoned;
        interrupted = g.interrupted;
    }
    // After a signal the user is waiting: an encoder that does not finish its last
    // frames within seconds is stopped.
    int status = 0;
    const int wait_ms = how == outcome::ended && !interrupted ? 120000 : 5000;
    if (abandoned || how == outcome::stalled || how == outcome::unfinished) {
        kill_and_reap(pid);
        status = 128 + SIGKILL;
    } else if (!wait_unless_abandoned(pid, wait_ms, &status)) {
        how = outcome::unfinished;
        kill_and_reap(pid);
        status = 128 + SIGKILL;
    }
    const std::string exit_status = " (exit status " + std::to_string(status) + ")";
    std::string why;
    if (how == outcome::stalled)
        why = "ffmpeg took no frame for " + std::to_string(stall_limit_ms / 1000) +
              " s and was stopped";
    else if (how == outcome::closed)
        why = "ffmpeg stopped taking frames" + exit_status;
    else if (how == outcome::unfinished)
        why = "ffmpeg did not finish the encoding in time" + exit_status;
    else if (status != 0)
        why = "ffmpeg failed encoding" + exit_status;
    if (!why.empty() && !abandoned) fail(seg, why);
    std::lock_guard<std::mutex> hold(g.lock);
    seg.done = true;
    g.changed.notify_all();
}

void feeder_main() {
    std::vector<uint8_t> frame;
    std::shared_ptr<const screen_image> made;  // the image frame was made from
    while (segment* seg = claim()) encode_segment(*seg, frame, made);
}

void join_feeders() {
    for (std::thread& t : g.feeders)
        if (t.joinable()) t.join();
    g.feeders.clear();
}

}  // namespace

void encoders_start(const encoder_plan& plan) {
    encoders_abandon();
    std::lock_guard<std::mutex> hold(g.lock);
    g.plan = plan;
    g.segments.clear();
    g.next_unclaimed = 0;
    g.image.reset();
    g.queued = 0;
    g.queued_bytes = 0;
    g.ending = g.interrupted = g.abandoned = false;
    g.error.clear();
    for (int i = 0; i < std::max(1, plan.encoders); ++i) g.feeders.emplace_back(feeder_main);
}

void encoders_set_image(std::shared_ptr<const screen_image> image) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.image = std::move(image);
}

add_result encoders_add_frame(bool (*stop)()) {
    std::unique_lock<std::mutex> hold(g.lock);
    const uint64_t limit = std::max<uint64_t>(1, g.plan.queue_frames);
    while (g.error.empty() && (g.queued >= limit || g.queued_bytes > queued_bytes_limit)) {
        if (stop && stop()) return add_result::stopped;
        g.changed.wait_for(hold, std::chrono::milliseconds(100));
    }
    if (!g.error.empty()) return add_result::failed;
    if (g.segments.empty() || g.segments.back()->closed) {
        auto seg = std::make_unique<segment>();
        seg->index = g.segments.size();
        g.segments.push_back(std::move(seg));
    }
    segment& seg = *g.segments.back();
    if (seg.runs.empty() || seg.runs.back().image != g.image) {
        seg.runs.push_back({g.image, 0});
        g.queued_bytes += image_bytes(*g.image);
    }
    ++seg.runs.back().count;
    ++seg.frames;
    ++g.queued;
    if (seg.frames == g.plan.segment_frames) seg.closed = true;
    g.changed.notify_all();
    return add_result::ok;
}

std::string encoders_error() {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.error;
}

encoded_video encoders_finish(bool interrupted) {
    {
        std::lock_guard<std::mutex> hold(g.lock);
        if (!g.segments.empty()) g.segments.back()->closed = true;
        g.ending = true;
        g.interrupted = interrupted;
        g.changed.notify_all();
    }
    join_feeders();
    encoded_video v;
    std::lock_guard<std::mutex> hold(g.lock);
    // The segments up to the first that is missing, failed or cut short.
    for (auto& seg : g.segments) {
        if (!seg->error.empty()) {
            if (!interrupted || v.segments.empty()) v.error = seg->error;
            break;
        }
        if (!seg->claimed || seg->written == 0) break;
        v.segments.push_back(&seg->file);
        v.frames.push_back(seg->written);
        v.total += seg->written;
        if (seg->written < seg->frames) break;
    }
    if (!interrupted && v.error.empty() && !g.error.empty()) v.error = g.error;
    if (!v.error.empty()) {
        v.segments.clear();
        v.frames.clear();
        v.total = 0;
    }
    return v;
}

void encoders_abandon() {
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.abandoned = true;
        g.changed.notify_all();
    }
    join_feeders();
    std::lock_guard<std::mutex> hold(g.lock);
    for (auto& seg : g.segments) seg->file.discard();
    g.segments.clear();
    g.next_unclaimed = 0;
    g.image.reset();
}

}  // namespace vpc::detail
