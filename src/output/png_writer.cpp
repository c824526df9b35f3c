// PNG files of the screen (render frames, F12 screenshots): paletted, or RGB for a
// render's frames with the overlay drawn in.
#include "output/png_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "output/png_file.h"
#include "vpc/internal.h"

namespace vpc::detail {
namespace {

// One image and the files that show it.
struct png_job {
    int width = 0, height = 0;
    bool rgb = false;              // pixels are RGB triples (the overlay drawn in), no palette
    std::vector<uint8_t> indices;  // or the RGB pixels
    uint8_t palette[768];
    std::vector<std::string> paths;
};

struct png_pool {
    std::mutex lock;
    std::condition_variable work, room;
    std::deque<std::unique_ptr<png_job>> queue;
    std::vector<std::thread> workers;
    std::unique_ptr<png_job> pending;  // still collecting repeats of its image
    size_t max_queue = 16;
    bool closing = false;
    std::string error;                // the first failure
    std::vector<std::string> failed;  // every file not written
};

png_pool g_pool;

void worker_main() {
    for (;;) {
        std::unique_ptr<png_job> job;
        {
            std::unique_lock<std::mutex> l(g_pool.lock);
            g_pool.work.wait(l, [] { return g_pool.closing || !g_pool.queue.empty(); });
            if (g_pool.queue.empty()) return;
            job = std::move(g_pool.queue.front());
            g_pool.queue.pop_front();
        }
        g_pool.room.notify_one();
        const std::vector<uint8_t> bytes =
            job->rgb
                ? encode_png_rgb(job->width, job->height, job->indices.data())
                : encode_png_indexed(job->width, job->height, job->indices.data(), job->palette);
        for (const std::string& path : job->paths) {
            // An empty encoding: the encoder ran out of memory. A file that could not be
            // written in full is removed, so every PNG left is whole.
            const std::string error = bytes.empty() ? "cannot write " + path + ": out of memory"
                                                    : png::write_file(path, bytes);
            if (error.empty()) continue;
            std::lock_guard<std::mutex> l(g_pool.lock);
            if (g_pool.error.empty()) g_pool.error = error;
            g_pool.failed.push_back(path);
        }
    }
}

void submit_pending() {
    if (!g_pool.pending) return;
    if (g_pool.workers.empty()) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // The show's own thread keeps one core; the encoding scales well up to eight.
        const unsigned n = std::clamp(cores - 1, 1u, 8u);
        g_pool.max_queue = 2 * n;
        for (unsigned i = 0; i < n; ++i) g_pool.workers.emplace_back(worker_main);
    }
    {
        std::unique_lock<std::mutex> l(g_pool.lock);
        g_pool.room.wait(l, [] { return g_pool.queue.size() < g_pool.max_queue; });
        g_pool.queue.push_back(std::move(g_pool.pending));
    }
    g_pool.work.notify_one();
}

}  // namespace

std::vector<uint8_t> encode_png_indexed(int width, int height, const uint8_t* indices,
                                        const uint8_t* rgb_palette) {
    png::image im;
    im.width = uint32_t(width);
    im.height = uint32_t(height);
    im.pixels = indices;
    im.palette = rgb_palette;
    // Speed first: level 1 and no row filters (filters rarely help paletted pixels)
    // cost a few percent in size against level 3 and run about twice as fast.
    return png::encode(im, {1, false});
}

std::vector<uint8_t> encode_png_rgb(int width, int height, const uint8_t* rgb) {
    png::image im;
    im.width = uint32_t(width);
    im.height = uint32_t(height);
    im.type = png::colour::rgb;
    im.pixels = rgb;
    // The row filters pay for themselves on RGB pixels.
    return png::encode(im, {1, true});
}

bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* indices,
                       const uint8_t* rgb_palette) {
    const std::vector<uint8_t> bytes = encode_png_indexed(width, height, indices, rgb_palette);
    return !bytes.empty() && png::write_file(path, bytes).empty();
}

void png_frames_begin() {
    std::lock_guard<std::mutex> l(g_pool.lock);
    g_pool.closing = false;
    g_pool.error.clear();
    g_pool.failed.clear();
}

bool png_frames_add(const std::string& path, int width, int height, const uint8_t* indices,
                    const uint8_t* rgb_palette, bool same_as_last) {
    if (!(same_as_last && g_pool.pending && !g_pool.pending->rgb)) {
        submit_pending();
        auto job = std::make_unique<png_job>();
        job->width = width;
        job->height = height;
        job->indices.assign(indices, indices + size_t(width) * size_t(height));
        std::memcpy(job->palette, rgb_palette, 768);
        g_pool.pending = std::move(job);
    }
    g_pool.pending->paths.push_back(path);
    std::lock_guard<std::mutex> l(g_pool.lock);
    return g_pool.error.empty();
}

bool png_frames_add_rgb(const std::string& path, int width, int height, const uint8_t* rgb) {
    submit_pending();
    auto job = std::make_unique<png_job>();
    job->width = width;
    job->height = height;
    job->rgb = true;
    job->indices.assign(rgb, rgb + size_t(width) * size_t(height) * 3);
    job->paths.push_back(path);
    g_pool.pending = std::move(job);
    std::lock_guard<std::mutex> l(g_pool.lock);
    return g_pool.error.empty();
}

bool png_frames_end() {
    submit_pending();
    {
        std::lock_guard<std::mutex> l(g_pool.lock);
        g_pool.closing = true;
    }
    g_pool.work.notify_all();
    for (std::thread& t : g_pool.workers) t.join();
    g_pool.workers.clear();
    std::lock_guard<std::mutex> l(g_pool.lock);
    return g_pool.error.empty();
}

std::string png_frames_error() {
    std::lock_guard<std::mutex> l(g_pool.lock);
    return g_pool.error;
}

std::vector<std::string> png_frames_failed() {
    std::lock_guard<std::mutex> l(g_pool.lock);
    return g_pool.failed;
}

}  // namespace vpc::detail
