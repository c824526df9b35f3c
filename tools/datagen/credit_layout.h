// The credits of the closing still: the text and height of sprite pictures 8-27 and
// of the closing picture 30. The soundtrack sizes the credit scroll (stage 31) from
// these heights (tools/musicgen/stage_plan.h includes this file), so they are fixed
// here and every credit picture is made exactly this tall.
#pragma once

namespace datagen {

struct credit_line {
    const char* text;
    const char* font;  // DejaVu font file
    int size;          // pixel size of the lettering
};

// Pictures 8-27, then picture 30. Layout gaps of 30 rows fall before 10 and 16.
constexpr int credit_heights[21] = {72, 28,                          // title
                                    22, 30, 22, 30, 22, 30,          // who made what
                                    22, 26, 26, 26, 26, 22, 24, 24,  // made with, thanks
                                    36, 24, 24, 24,                  //
                                    96};                             // closing picture

// Sum of the heights of pictures 8-27.
constexpr int credit_rows() {
    int s = 0;
    for (int i = 0; i < 20; ++i) s += credit_heights[i];
    return s;
}
constexpr int credit_rows_total() {
    return credit_rows();
}

}  // namespace datagen
