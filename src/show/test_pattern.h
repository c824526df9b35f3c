// A test pattern drawn through the show's own display routines (tarni --test-pattern):
// checks a window, a capture or a display set-up without the data files.
#pragma once

namespace tarni {

// Runs until Escape (or --until): a palette ramp with moving bars in mode 0x13,
// palette cycling without presents, then a 640x480 picture, in a loop.
void run_test_pattern();

}  // namespace tarni
