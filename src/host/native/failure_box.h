// A start-up failure the user must see (no data set, a bad data file or module) when
// nobody reads standard error: a run started from a desktop entry or a file manager
// would otherwise just not appear.
#pragma once
#include <cstddef>
#include <string>

namespace vpc {

// Whether the failure also goes into a message box: the run would have opened a window
// (so it was meant to be seen), standard error is not a terminal (its lines go to a log
// or nowhere) and a display is named in the environment ($DISPLAY or $WAYLAND_DISPLAY).
bool failure_box_wanted(bool window_run, bool stderr_is_terminal, bool display_named);
// The same decision for this run: its options, its standard error and environment.
bool failure_box_wanted_now();
// The text with each line longer than width broken at its last space before width
// (a word longer than that stays whole): a message box does not wrap its text, and a
// line wider than the screen would be cut off.
std::string wrap_for_box(const std::string& text, size_t width);
// Prints "tarni: <text>" on standard error and, when failure_box_wanted_now, shows the
// text in an error box titled "tarni" until the user closes it. A display that cannot
// be reached after all shows no box; the printed line is always there.
void report_startup_failure(const std::string& text);

}  // namespace vpc
