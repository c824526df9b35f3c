// A start-up failure goes into a message box only where nobody would read it on
// standard error and a box can be seen; its text is wrapped to fit a screen.
#include <gtest/gtest.h>

#include <string>

#include "host/native/failure_box.h"

namespace {

TEST(FailureBox, OnlyForAWindowRunWithoutATerminalAndWithADisplay) {
    const struct {
        bool window, terminal, display, box;
    } cases[] = {
        {true, false, true, true},    // started from a desktop entry
        {true, true, true, false},    // from a terminal: the message is read there
        {true, false, false, false},  // no display: no box can be seen
        {false, false, true, false},  // headless, a render, a check: no window meant
        {false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " terminal " << c.terminal
                                        << " display " << c.display);
        EXPECT_EQ(vpc::failure_box_wanted(c.window, c.terminal, c.display), c.box);
    }
}

TEST(FailureBox, LongLinesAreBrokenAtSpacesAndShortOnesKept) {
    EXPECT_EQ(vpc::wrap_for_box("short line\nnext", 20), "short line\nnext");
    EXPECT_EQ(vpc::wrap_for_box("tarni.dat: large picture 5: file ends", 20),
              "tarni.dat: large\npicture 5: file ends");
    EXPECT_EQ(vpc::wrap_for_box("a /very/long/path/without/spaces/at/all b", 10),
              "a\n/very/long/path/without/spaces/at/all\nb");
    EXPECT_EQ(vpc::wrap_for_box("exactly ten", 11), "exactly ten");
}

}  // namespace
