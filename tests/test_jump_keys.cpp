// What a jump key asks for (vpc/jump.h): the stage bar's jump to a stage, and keys
// pressed while an earlier jump still seeks, which count from where that jump goes.
#include <gtest/gtest.h>

#include "support/virtual_pc.h"
#include "vpc/jump.h"
#include "vpc/vpc.h"

namespace {

// A jump to `stage` that has not shown its first refresh yet (its seek runs).
void jump_in_progress(int32_t stage, bool paused) {
    tarni_test::reset_virtual_pc();
    vpc::jump_order o;
    o.stage = stage;
    o.paused = paused;
    vpc::restart_timeline(o);
    ASSERT_EQ(vpc::jump_target(), stage);
}

}  // namespace

TEST(JumpKeys, KeysDuringAJumpCountFromItsStage) {
    struct case_t {
        const char* what;
        vpc::jump_key key;
        int32_t pressed_stage;  // jump_key::stage only
        int32_t going_to;       // the jump in progress
        int32_t expected;       // -1: dropped
    };
    const case_t cases[] = {
        {"next", vpc::jump_key::next, 0, 5, 6},
        {"back: the stage before, as within a stage's first second", vpc::jump_key::back, 0, 5, 4},
        {"back from stage 0 stays there", vpc::jump_key::back, 0, 0, 0},
        {"home", vpc::jump_key::home, 0, 20, 0},
        {"next from the last stage is dropped", vpc::jump_key::next, 0, 33, -1},
        {"a stage from the bar", vpc::jump_key::stage, 12, 5, 12},
        {"the last stage from the bar", vpc::jump_key::stage, 33, 5, 33},
        {"a stage past the last is dropped", vpc::jump_key::stage, 34, 5, -1},
        {"a stage before the first is dropped", vpc::jump_key::stage, -1, 5, -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        jump_in_progress(c.going_to, false);
        vpc::accept_jumps(true);
        if (c.key == vpc::jump_key::stage)
            vpc::press_jump_to_stage(c.pressed_stage);
        else
            vpc::press_jump_key(c.key);
        vpc::jump_order order;
        const bool taken = vpc::take_jump(order);
        EXPECT_EQ(taken, c.expected >= 0);
        if (taken) {
            EXPECT_EQ(order.stage, c.expected);
        }
        EXPECT_FALSE(vpc::jump_pending());
        vpc::accept_jumps(false);
    }
}

TEST(JumpKeys, AJumpFromAPausedJumpStaysPaused) {
    jump_in_progress(7, true);  // the viewer's pause comes back at its first refresh
    vpc::accept_jumps(true);
    vpc::press_jump_key(vpc::jump_key::next);
    vpc::jump_order order;
    ASSERT_TRUE(vpc::take_jump(order));
    EXPECT_EQ(order.stage, 8);
    EXPECT_TRUE(order.paused);
    vpc::accept_jumps(false);
}

TEST(JumpKeys, KeysAreDroppedWhenJumpsAreNotAccepted) {
    tarni_test::reset_virtual_pc();
    vpc::accept_jumps(false);
    vpc::press_jump_to_stage(3);
    vpc::press_jump_key(vpc::jump_key::next);
    EXPECT_FALSE(vpc::jump_pending());
}
