// The soundtrack encoded while the show renders (see early_audio.h).
#include "output/early_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "output/process.h"

namespace vpc::detail {
namespace {

constexpr size_t wav_header_bytes = 44;
// The encoder takes the sound at many times the speed the show makes it; one this far
// behind is not catching up, and the mux encodes the WAV instead.
constexpr size_t queue_limit_bytes = size_t(64) << 20;
// An encoder that takes nothing for this long, or does not end this long after its
// input did, is stopped.
constexpr int stall_limit_ms = 60000;
// The sound kept back from the encoder until the export's end says where the picture
// ends (it ends a few tenths of a second before the sound at most).
constexpr int hold_back_s = 2;

struct early_state {
    // The WAV, as the stream's cookie sees it.
    int fd = -1;
    off64_t pos = 0, size = 0;
    uint64_t forwarded = 0;  // bytes of the WAV handed on, from its start
    uint8_t header[wav_header_bytes] = {};

    // The encoder.
    temp_file file;
    pid_t pid = -1;
    int pipe_fd = -1;
    std::thread feeder;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> queue;
    size_t queued_bytes = 0;
    bool ending = false;  // no more input
    bool stopping = false;
    bool broken = false;  // the encoding will not be whole: not used
};

// Never destroyed: an exit on any path may still come through early_audio_discard.
early_state& g = *new early_state;

void give_up() {
    std::lock_guard<std::mutex> hold(g.lock);
    g.broken = true;
    g.queue.clear();
    g.queued_bytes = 0;
    g.changed.notify_all();
}

bool stop_feeding() {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.stopping || g.broken;
}

void feeder_main() {
    for (;;) {
        std::vector<uint8_t> chunk;
        {
            std::unique_lock<std::mutex> hold(g.lock);
            g.changed.wait(hold,
                           [] { return !g.queue.empty() || g.ending || g.stopping || g.broken; });
            if (g.stopping || g.broken || g.queue.empty()) break;
            chunk = std::move(g.queue.front());
            g.queue.pop_front();
            g.queued_bytes -= chunk.size();
        }
        if (write_all(g.pipe_fd, chunk.data(), chunk.size(), stall_limit_ms, stop_feeding) !=
            write_result::ok) {
            give_up();
            break;
        }
    }
    close(g.pipe_fd);
    g.pipe_fd = -1;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes a second of the WAV's sound, from its header (0 before the header is known).
uint32_t byte_rate() {
    return g.forwarded >= wav_header_bytes ? le32(g.header + 28) : 0;
}

// Hands the WAV's bytes up to `limit` on to the encoder, read back from the file.
void pump(uint64_t limit) {
    while (g.forwarded < limit) {
        const size_t n = size_t(std::min<uint64_t>(limit - g.forwarded, 1 << 20));
        std::vector<uint8_t> chunk(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = pread(g.fd, chunk.data() + got, n - got, off64_t(g.forwarded + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return give_up();
            got += size_t(r);
        }
        if (g.forwarded < wav_header_bytes)
            std::memcpy(g.header + g.forwarded, chunk.data(),
                        std::min<size_t>(n, wav_header_bytes - size_t(g.forwarded)));
        g.forwarded += n;
        std::lock_guard<std::mutex> hold(g.lock);
        if (g.broken || g.pid < 0) return;
        if (g.queued_bytes + n > queue_limit_bytes) {
            g.broken = true;
            g.queue.clear();
            g.queued_bytes = 0;
        } else {
            g.queue.push_back(std::move(chunk));
            g.queued_bytes += n;
        }
        g.changed.notify_all();
    }
}

// After a write of [at, end): the sound more than hold_back_s behind the WAV's end
// is handed on. The rest waits, as the picture may end before the sound (the show's
// sound is mixed a little ahead): only the end of the export knows where to cut.
void written(off64_t at, off64_t end) {
    if (g.pid < 0) return;  // no encoder: a plain stream
    // The header's sizes, written again at the end, are of no matter (the encoder reads
    // to the end of its input); the sound itself, written again, would be.
    if (uint64_t(at) < g.forwarded && uint64_t(end) > wav_header_bytes) return give_up();
    if (g.forwarded < wav_header_bytes)
        pump(std::min<uint64_t>(uint64_t(g.size), wav_header_bytes));
    const uint64_t hold_back = uint64_t(hold_back_s) * byte_rate();
    if (byte_rate() > 0 && uint64_t(g.size) > g.forwarded + hold_back)
        pump(uint64_t(g.size) - hold_back);
}

ssize_t stream_write(void*, const char* buf, size_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(g.fd, p + done, n - done, g.pos + off64_t(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    if (done > 0) {
        const off64_t at = g.pos;
        g.pos += off64_t(done);
        if (g.pos > g.size) g.size = g.pos;
        written(at, g.pos);
    }
    return done == n ? ssize_t(n) : (done > 0 ? ssize_t(done) : -1);
}

int stream_seek(void*, off64_t* offset, int whence) {
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? g.pos : g.size;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        errno = EINVAL;
        return -1;
    }
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    g.pos = base + *offset;
    *offset = g.pos;
    return 0;
}

int stream_close(void*) {
    const int r = close(g.fd);
    g.fd = -1;
    return r;
}

}  // namespace

FILE* early_audio_open(int fd, const std::string& dir, const std::vector<std::string>& output) {
    early_audio_discard();
    g.fd = fd;
    g.pos = g.size = 0;
    g.forwarded = 0;
    std::memset(g.header, 0, sizeof g.header);
    g.queue.clear();
    g.queued_bytes = 0;
    g.ending = g.stopping = g.broken = false;
    cookie_io_functions_t io = {nullptr, stream_write, stream_seek, stream_close};
    FILE* f = fopencookie(nullptr, "w+", io);
    if (!f) return nullptr;
    // Whole blocks of sound per write, not stdio's few kilobytes.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    if (!g.file.create(dir, "early-audio")) return f;
    // The header's sizes are those of no sound yet: the encoder reads to the end.
    std::vector<std::string> args = {"ffmpeg",         "-nostdin", "-hide_banner", "-loglevel",
                                     "error",          "-y",       "-f",           "wav",
                                     "-ignore_length", "1",        "-i",           "-"};
    args.insert(args.end(), output.begin(), output.end());
    args.push_back(g.file.child_path(3));
    std::vector<int> pass;
    if (g.file.named.empty()) pass.push_back(g.file.fd);
    g.pid = spawn(args, &g.pipe_fd, pass);
    if (g.pid < 0) {
        g.file.discard();
        return f;
    }
    g.feeder = std::thread(feeder_main);
    return f;
}

bool early_audio_finish(double seconds, double slack) {
    if (g.pid < 0) return false;
    // The sound is cut where the picture ends, to the sample, as the mux would cut it.
    const uint32_t rate = g.forwarded >= wav_header_bytes ? le32(g.header + 24) : 0;
    const uint32_t frame_bytes = uint32_t(g.header[32]) | uint32_t(g.header[33]) << 8;
    uint64_t end = uint64_t(g.size);
    bool usable = rate > 0 && frame_bytes > 0;
    if (usable) {
        const uint64_t picture =
            wav_header_bytes + uint64_t(std::llround(seconds * double(rate))) * frame_bytes;
        end = std::min(end, picture);
        usable = g.forwarded <= end;
    }
    if (usable) pump(end);
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.ending = true;
        if (!usable) g.stopping = true;
        g.changed.notify_all();
    }
    if (g.feeder.joinable()) g.feeder.join();
    int status = 0;
    if (!usable) {
        kill_and_reap(g.pid);
        status = 128 + SIGKILL;
    } else if (!wait_for_within(g.pid, stall_limit_ms, &status)) {
        kill_and_reap(g.pid);
        status = 128 + SIGKILL;
    }
    g.pid = -1;
    std::lock_guard<std::mutex> hold(g.lock);
    if (!usable || g.broken || status != 0 || g.forwarded != end) return false;
    const double sound_seconds = double((end - wav_header_bytes) / frame_bytes) / double(rate);
    return sound_seconds >= seconds - slack && sound_seconds <= seconds + slack;
}

const temp_file& early_audio_file() {
    return g.file;
}

void early_audio_discard() {
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.stopping = true;
        g.changed.notify_all();
    }
    if (g.feeder.joinable()) g.feeder.join();
    if (g.pid >= 0) kill_and_reap(g.pid);
    g.pid = -1;
    if (g.pipe_fd >= 0) close(g.pipe_fd);
    g.pipe_fd = -1;
    g.file.discard();
    std::lock_guard<std::mutex> hold(g.lock);
    g.queue.clear();
    g.queued_bytes = 0;
}

}  // namespace vpc::detail
