// The three 640x480 parts: two still pictures, and the closing picture with the
// credits scrolling over it.
#pragma once
#include <cstdint>

namespace tarni {

// Part 6: large picture 5 until stage 17; returns in mode 0x13.
void show_still_one();
// Part 10: large picture 7 until stage 24; returns in mode 0x13.
void show_still_two();
// Part 15: large picture 3 with the credits until stage 34; returns in VESA mode 0x101.
void show_still_three();

// The credits and the closing picture (sprite pictures 8..27, then 30) drawn as colour
// 255 into a 640x480 frame at the given scroll position; only screen rows 10..469
// are written. Used by show_still_three for every frame.
void draw_credits(int32_t scroll, uint8_t* frame);

}  // namespace tarni
