// A 5x7 bitmap font for the viewer overlay: digits, capitals and a few signs.
#pragma once
#include <cstdint>

namespace vpc::detail {

// Seven rows of five bits (bit 4 = leftmost) for c, or null for an unknown character.
const uint8_t* glyph5x7(char c);

}  // namespace vpc::detail
