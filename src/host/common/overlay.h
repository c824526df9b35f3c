// The viewer overlay's look, the same in the window and in a render's PNG frames: a
// dark box in the top left corner and the text's dots, in pixels of the size given.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vpc::detail {

struct overlay_rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The text's colour, and how much of black the box mixes in (of 256).
constexpr uint8_t overlay_ink[3] = {255, 255, 120};
constexpr uint32_t overlay_shade = 171;

// The box and the dots of `text` (lines split at '\n'), each dot px by px.
void overlay_layout(const std::string& text, int px, overlay_rect& box,
                    std::vector<overlay_rect>& dots);

// The overlay drawn into an RGB picture (3 bytes a pixel, rows without gaps), clipped
// to it: the box darkened, then the dots. Returns the box as drawn (w = 0: nothing).
overlay_rect draw_overlay_rgb(uint8_t* rgb, int width, int height, const std::string& text, int px);

}  // namespace vpc::detail
