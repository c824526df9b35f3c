// Paletted PNG files of the screen (render frames, F12 screenshots).
#include "output/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "vpc/internal.h"

namespace vpc::detail {
namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

// A file is whole or not there: one that could not be written in full is removed.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, int* error) {
    if (bytes.empty()) {  // the encoder failed (out of memory)
        *error = ENOMEM;
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n) {
        ssize_t r = write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *error = r < 0 ? errno : ENOSPC;
            close(fd);
            unlink(path.c_str());
            return false;
        }
        p += r;
        n -= size_t(r);
    }
    if (close(fd) != 0) {
        *error = errno;
        unlink(path.c_str());
        return false;
    }
    return true;
}

// One image and the files that show it.
struct png_job {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;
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
            encode_png_indexed(job->width, job->height, job->indices.data(), job->palette);
        for (const std::string& path : job->paths) {
            int err = 0;
            if (write_file(path, bytes, &err)) continue;
            std::lock_guard<std::mutex> l(g_pool.lock);
            if (g_pool.error.empty())
                g_pool.error = "cannot write " + path + ": " + std::strerror(err);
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
    std::vector<uint8_t> out;
    out.reserve(size_t(width) * size_t(height) / 2 + 2048);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    // Speed first: level 1 and no row filters (filters rarely help paletted pixels)
    // cost a few percent in size against level 3 and run about twice as fast.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; ++i) {
        pal[i].red = rgb_palette[3 * i];
        pal[i].green = rgb_palette[3 * i + 1];
        pal[i].blue = rgb_palette[3 * i + 2];
    }
    png_set_PLTE(png, info, pal, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(indices + size_t(y) * size_t(width)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* indices,
                       const uint8_t* rgb_palette) {
    const std::vector<uint8_t> bytes = encode_png_indexed(width, height, indices, rgb_palette);
    int err = 0;
    return !bytes.empty() && write_file(path, bytes, &err);
}

void png_frames_begin() {
    std::lock_guard<std::mutex> l(g_pool.lock);
    g_pool.closing = false;
    g_pool.error.clear();
    g_pool.failed.clear();
}

bool png_frames_add(const std::string& path, int width, int height, const uint8_t* indices,
                    const uint8_t* rgb_palette, bool same_as_last) {
    if (!(same_as_last && g_pool.pending)) {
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
