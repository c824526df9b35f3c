// The virtual VGA: video memory, DAC, modes, keyboard port.
#include "vpc/vpc.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vpc/clock.h"
#include "vpc/events.h"
#include "vpc/internal.h"

namespace vpc {
namespace {

// The show's frame-log fields (set_frame_fields).
void (*g_fields)(int32_t[6]) = nullptr;

constexpr size_t vram_size = 5 * 65536;  // 640x480 through five 64 KiB banks

struct vga {
    video_mode mode = video_mode::text;
    uint8_t vram[vram_size] = {};
    int bank = 0;
    int scan_line = 640;
    uint8_t dac[256][3] = {};
    int dac_bits = 6;
    int write_index = 0, write_component = 0;
    int read_index = 0, read_component = 0;
};

vga g_vga;
// DAC data writes since the clock was last read for one (see port 0x3C9).
uint32_t g_dac_writes_unchecked = 0;
std::atomic<uint8_t> g_key{0};
// An Escape make code not yet read by a poll: a press and release between two polls
// (a key tapped by an automation tool in a few ms) would otherwise be lost.
std::atomic<bool> g_escape_latched{false};
std::atomic<bool> g_quit{false};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_bad_command_line{false};
std::atomic<int> g_signal{0};
std::atomic<uint64_t> g_generation{1};
std::string g_data_dir = ".";
void (*g_fatal_cleanup)() = nullptr;
bool g_fatal_seen = false;


// The mode 0x13 power-on palette: 16 CGA colours, 16 greys, a 24-hue wheel at three
// saturations and three intensities, then black.
void load_default_palette() {
    static const uint8_t cga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) std::memcpy(g_vga.dac[i], cga[i], 3);
    for (int i = 0; i < 16; ++i)
        g_vga.dac[16 + i][0] = g_vga.dac[16 + i][1] = g_vga.dac[16 + i][2] = greys[i];
    int n = 32;
    const int highs[3] = {63, 28, 16};
    for (int intensity = 0; intensity < 3; ++intensity) {
        for (int sat = 0; sat < 3; ++sat) {
            int hi = highs[intensity];
            int lo = hi * sat / 4;
            int mid_steps[4];
            for (int s = 0; s < 4; ++s) mid_steps[s] = lo + (hi - lo) * s / 4;
            for (int h = 0; h < 24; ++h) {
                int seg = h / 4, s = h % 4;
                int up = mid_steps[s], down = hi - (up - lo);
                int r, gr, b;
                switch (seg) {
                    case 0:
                        r = lo, gr = lo, b = hi;
                        r = up;
                        break;  // blue -> magenta
                    case 1:
                        r = hi, gr = lo, b = down;
                        break;  // magenta -> red
                    case 2:
                        r = hi, gr = up, b = lo;
                        break;  // red -> yellow
                    case 3:
                        r = down, gr = hi, b = lo;
                        break;  // yellow -> green
                    case 4:
                        r = lo, gr = hi, b = up;
                        break;  // green -> cyan
                    default:
                        r = lo, gr = down, b = hi;
                        break;  // cyan -> blue
                }
                if (n < 248) {
                    g_vga.dac[n][0] = static_cast<uint8_t>(r);
                    g_vga.dac[n][1] = static_cast<uint8_t>(gr);
                    g_vga.dac[n][2] = static_cast<uint8_t>(b);
                }
                ++n;
            }
        }
    }
    for (int i = 248; i < 256; ++i) g_vga.dac[i][0] = g_vga.dac[i][1] = g_vga.dac[i][2] = 0;
}

uint8_t to_screen(uint8_t v) {
    if (g_vga.dac_bits == 8) return v;
    v &= 63;
    return static_cast<uint8_t>((v * 255 + 31) / 63);  // round(v * 255 / 63)
}

void set_mode(video_mode m) {
    detail::before_visible_change();
    g_vga.mode = m;
    std::memset(g_vga.vram, 0, sizeof g_vga.vram);
    g_vga.bank = 0;
    g_vga.dac_bits = 6;
    g_vga.write_index = g_vga.write_component = 0;
    g_vga.read_index = g_vga.read_component = 0;
    g_dac_writes_unchecked = 0;
    load_default_palette();
    detail::mark_visible_changed();
    detail::set_refresh_rate_for_mode(m == video_mode::vesa101);
    detail::publish_mode_set(m);
}

}  // namespace

namespace detail {
void reset_video() {
    detail::before_visible_change();
    g_vga = vga{};
    g_dac_writes_unchecked = 0;
    detail::mark_visible_changed();
}
}  // namespace detail

void bios_set_mode(uint8_t mode) {
    set_mode(mode == 0x13 ? video_mode::mode13 : video_mode::text);
}

void vesa_set_mode(uint16_t mode) {
    (void)mode;  // only 0x101 exists on this card
    set_mode(video_mode::vesa101);
}

void vesa_set_scan_line(int pixels) {
    g_vga.scan_line = pixels;
}

void vesa_select_bank(int window, int bank) {
    if (window == 0) g_vga.bank = std::clamp(bank, 0, 4);
}

void vesa_set_dac_width(int bits) {
    detail::before_visible_change();
    g_vga.dac_bits = bits == 8 ? 8 : 6;
    detail::mark_visible_changed();
}

uint8_t* video_window() {
    if (g_vga.mode == video_mode::vesa101) return g_vga.vram + size_t(g_vga.bank) * 65536;
    return g_vga.vram;
}

void port_write(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3C8:
            g_vga.write_index = value;
            g_vga.write_component = 0;
            g_dac_writes_unchecked = 0;
            break;
        case 0x3C7:
            g_vga.read_index = value;
            g_vga.read_component = 0;
            break;
        case 0x3C9: {
            // A palette upload is a tight loop of a few microseconds: in real time one
            // clock reading per 32 bytes of it is as exact as the scheduler allows, and
            // a reading per byte was a twentieth of the playback's time.
            if (g_dac_writes_unchecked == 0) detail::before_visible_change();
            g_dac_writes_unchecked = (g_dac_writes_unchecked + 1) % 32;
            uint8_t v = g_vga.dac_bits == 8 ? value : uint8_t(value & 63);
            uint8_t& entry = g_vga.dac[g_vga.write_index][g_vga.write_component];
            // A fade that has reached its end rewrites the same values every frame:
            // the screen has not changed, so its captured hash can be reused.
            if (entry != v) {
                entry = v;
                detail::mark_visible_changed();
            }
            if (++g_vga.write_component == 3) {
                g_vga.write_component = 0;
                g_vga.write_index = (g_vga.write_index + 1) & 255;
            }
            break;
        }
        default:
            break;
    }
}

uint8_t port_read(uint16_t port) {
    switch (port) {
        case 0x3C9: {
            uint8_t v = g_vga.dac[g_vga.read_index][g_vga.read_component];
            if (++g_vga.read_component == 3) {
                g_vga.read_component = 0;
                g_vga.read_index = (g_vga.read_index + 1) & 255;
            }
            return v;
        }
        case 0x3DA: {
            // Bit 3 is set during the first 64 microseconds (two lines) of each refresh.
            detail::settle_owed_time();
            uint64_t t = now_ns();
            uint64_t k = detail::refresh_index_at(t);
            bool retrace = t - detail::refresh_start_ns(k) < 64000;
            if (!clock_is_virtual())
                detail::service_realtime();
            else
                wait_until_ns(t + 1000);  // a port read takes time, so polling ends
            return retrace ? 0x08 : 0x00;
        }
        case 0x60: {
            // A keyboard poll: let about a millisecond pass and pump window events. In real
            // time the wait services the window (and the due refreshes), and sleeps only
            // when something the show can see may change in that millisecond (poll_wait),
            // so the poll itself only reads the terminal's keys and, as it returns, notes
            // the counters for the sound's delay: the part tests them next, so a tick run
            // during the wait is already in the frame it draws.
            const bool live = !clock_is_virtual();
            if (live) detail::publish_keyboard_poll();
            detail::poll_wait(1000000);
            if (live && !clock_is_virtual()) detail::publish_poll_returned();
            if (g_quit.load(std::memory_order_relaxed)) return 1;
            if (g_escape_latched.exchange(false, std::memory_order_relaxed)) return 1;
            return g_key.load(std::memory_order_relaxed);
        }
        default:
            return 0xFF;
    }
}

video_mode current_mode() {
    return g_vga.mode;
}
int screen_width() {
    return g_vga.mode == video_mode::vesa101 ? 640 : 320;
}
int screen_height() {
    return g_vga.mode == video_mode::vesa101 ? 480 : 200;
}

void dac_rgb8(int index, uint8_t out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = to_screen(g_vga.dac[index & 255][c]);
}

void dac_raw(int index, uint8_t out[3]) {
    std::memcpy(out, g_vga.dac[index & 255], 3);
}

void visible_indexed(uint8_t* indices, uint8_t* rgb_palette) {
    detail::visible_frame f;
    detail::visible_snapshot(f);
    std::memcpy(indices, f.indices, size_t(f.width) * size_t(f.height));
    std::memcpy(rgb_palette, f.palette, 768);
}

void visible_rgb(uint8_t* out) {
    detail::visible_frame f;
    detail::visible_snapshot(f);
    detail::frame_rgb(f, out);
}

void key_event(uint8_t scan_code) {
    if (scan_code == 0x01) g_escape_latched.store(true, std::memory_order_relaxed);
    g_key.store(scan_code, std::memory_order_relaxed);
}

bool escape_pending() {
    return g_escape_latched.load(std::memory_order_relaxed) ||
           g_key.load(std::memory_order_relaxed) == 0x01;
}

void request_quit() {
    g_quit.store(true, std::memory_order_relaxed);
}
bool quit_was_requested() {
    return g_quit.load(std::memory_order_relaxed);
}

void record_failure() {
    g_failed.store(true, std::memory_order_relaxed);
}
void record_bad_command_line() {
    g_bad_command_line.store(true, std::memory_order_relaxed);
}
void record_signal(int sig) {
    int none = 0;
    g_signal.compare_exchange_strong(none, sig, std::memory_order_relaxed);
}
int run_exit_status() {
    if (int sig = g_signal.load(std::memory_order_relaxed)) return 128 + sig;
    // Only recorded while nothing had failed: what fails after it (an empty video) is
    // its consequence.
    if (g_bad_command_line.load(std::memory_order_relaxed)) return 2;
    return g_failed.load(std::memory_order_relaxed) ? 1 : 0;
}

std::string data_path(const char* name) {
    if (g_data_dir.empty() || g_data_dir == ".") return name;
    std::string p = g_data_dir;
    if (p.back() != '/') p += '/';
    return p + name;
}

void set_data_dir(const std::string& dir) {
    g_data_dir = dir;
}

void set_fatal_cleanup(void (*cleanup)()) {
    g_fatal_cleanup = cleanup;
}

void fatal(const char* fmt, ...) {
    // The clean-up runs once even if it ends in another fatal error; a clean-up that
    // throws (tests, fuzzing) leaves the next fatal error free to run it again.
    static bool in_fatal = false;
    g_fatal_seen = true;
    if (!in_fatal) {
        in_fatal = true;
        struct reset {
            ~reset() { in_fatal = false; }
        } on_exit_or_throw;
        if (g_fatal_cleanup) g_fatal_cleanup();
    }
    std::fflush(stdout);
    std::fputs("tarni: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(1);
}

void set_frame_fields(void (*fields)(int32_t[6])) {
    g_fields = fields;
}

namespace detail {
void visible_snapshot(visible_frame& f) {
    static const uint8_t text_screen[320 * 200] = {};  // text mode shows as black
    f.mode = g_vga.mode;
    f.width = screen_width();
    f.height = screen_height();
    if (g_vga.mode == video_mode::text) {
        f.indices = text_screen;
        std::memset(f.palette, 0, sizeof f.palette);
        return;
    }
    f.indices = g_vga.vram;
    for (int i = 0; i < 256; ++i) dac_rgb8(i, f.palette + 3 * i);
}

bool read_frame_fields(int32_t out[6]) {
    if (!g_fields) return false;
    g_fields(out);
    return true;
}

bool fatal_in_progress() {
    return g_fatal_seen;
}
uint64_t visible_generation() {
    return g_generation.load(std::memory_order_relaxed);
}
void mark_visible_changed() {
    // Only the show's thread writes it, so no locked read-modify-write is needed.
    g_generation.store(g_generation.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
void reset_keyboard_for_tests() {
    g_key.store(0);
    g_escape_latched.store(false);
    g_quit.store(false);
    g_failed.store(false);
    g_bad_command_line.store(false);
    g_signal.store(0);
}
}  // namespace detail

}  // namespace vpc
