/*
 * Cycles through a moving 320x200 picture, a palette-only animation and a 640x480 still until
 * Escape, which is polled once per frame in each phase.
 */
#include "show/test_pattern.h"

#include <vector>

#include "display/display.h"
#include "show/state.h"

namespace tarni {

namespace {

// Red, green and blue each rise to 63 and fall back in overlapping bands, so neighbours
// cross-fade: v = 100 gives red 27, green 36, blue 0. The mask wraps any shift.
void ramp_palette(int shift) {
    dac_write_start(0);
    for (int i = 0; i < 256; ++i) {
        int v = (i + shift) & 255;
        dac_write_byte(uint8_t(v < 64 ? v : v < 128 ? 127 - v : 0));
        dac_write_byte(uint8_t(v >= 64 && v < 128 ? v - 64 : v >= 128 && v < 192 ? 191 - v : 0));
        dac_write_byte(uint8_t(v >= 128 && v < 192 ? v - 128 : v >= 192 ? 255 - v : 0));
    }
}

}  // namespace

void run_test_pattern() {
    std::vector<uint8_t> frame(64000);
    std::vector<uint8_t> hires(hires_size);
    for (;;) {
        set_bios_mode(0x13);
        ramp_palette(0);
        for (int f = 0; f < 140; ++f) {
            if (key_escape_pressed()) return;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) {
                    uint8_t c = uint8_t((x * 256) / 320);
                    // The bottom 50 rows are a checkerboard of 20x10 cells, black (255) and full
                    // red (64) under the unshifted ramp.
                    if (y >= 150) c = uint8_t(((x / 20) + (y / 10)) & 1 ? 255 : 64);
                    // Drawn last, so the bar covers both backgrounds; it ends at x = 278 and never
                    // wraps.
                    if (x >= (f * 2) % 320 && x < (f * 2) % 320 + 12) c = 200;
                    frame[size_t(y) * 320 + size_t(x)] = c;
                }
            wait_vretrace();
            present_frame(frame.data());
        }
        // Palette cycling alone: the picture on screen changes without a present.
        for (int f = 0; f < 70; ++f) {
            if (key_escape_pressed()) return;
            wait_vretrace();
            ramp_palette(f * 3);
        }
        set_vesa_mode(0x101);
        // Undoes the cycling's final shift of 207.
        ramp_palette(0);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                hires[size_t(y) * 640 + size_t(x)] = uint8_t((x ^ y) & 1 ? (x / 3) : (y / 2));
        for (int f = 0; f < 60; ++f) {
            if (key_escape_pressed()) return;
            show_vesa_picture(hires.data());
        }
    }
}

}  // namespace tarni
