// The sync clock driven tick by tick: event consumption, cue counters and ramps.
#include <gtest/gtest.h>

#include <climits>

#include "musickit/kit.h"
#include "show/clock.h"

using namespace tarni;

namespace {

// Checks the sync clock by running it one tick at a time and comparing the shared counters and
// ramps with values worked out by hand. The state is global, so SetUp resets it before each test,
// and tests that loop over several cases reset it again inside the loop. An event is a value
// placed in sync_byte before a tick; the clock counts it and puts the byte back to 255. Tests
// reach a late stage by writing cue0_count directly, which raises no event and so leaves mark_tick
// as it was.
class SyncClock : public ::testing::Test {
  protected:
    void SetUp() override { reset_clock_values(); }
    // Puts a sync value in the player's byte and runs one tick.
    static void tick_with(uint8_t value) {
        sync_byte = value;
        sync_clock();
    }
    // Leaves sync_byte alone, so a value the clock did not consume is still pending on each of
    // these ticks.
    static void ticks(int n) {
        for (int i = 0; i < n; ++i) sync_clock();
    }
};

TEST_F(SyncClock, IdleTickChangesOnlyTickCount) {
    ticks(3);
    EXPECT_EQ(tick_count, 3);
    EXPECT_EQ(sync_byte, 255);
    for (const shared_i32* v :
         {&cue0_count, &cue1_count, &cue2_count, &cue3_count, &cue5_count, &cue7_count, &mark_tick,
          &event_ramp, &stage15_ticks, &scene_time, &finale_ticks, &cue7_fade})
        EXPECT_EQ(*v, 0);
}

TEST_F(SyncClock, EachValueAdvancesItsCounterAndIsConsumed) {
    struct row {
        uint8_t value;
        const shared_i32* counter;
    };
    const row rows[] = {{0, &cue0_count}, {1, &cue1_count}, {2, &cue2_count},
                        {3, &cue3_count}, {5, &cue5_count}, {7, &cue7_count}};
    for (const row& r : rows) {
        // Without this, tick_count and any ramps from the previous row would carry over into the
        // next one.
        reset_clock_values();
        tick_with(r.value);
        // The cast makes gtest print a number; a bare uint8_t would stream as a character.
        EXPECT_EQ(*r.counter, 1) << "value " << int(r.value);
        EXPECT_EQ(sync_byte, 255) << "value " << int(r.value);
    }
}

TEST_F(SyncClock, UnlistedValuesStayPendingUntilOverwritten) {
    for (uint8_t v : {4, 6, 8, 254}) {
        reset_clock_values();
        tick_with(v);
        ticks(5);
        EXPECT_EQ(sync_byte, v);
        EXPECT_EQ(cue0_count + cue1_count + cue2_count + cue3_count + cue5_count + cue7_count, 0);
        tick_with(1);  // the kit writes a new value: it is seen at once
        EXPECT_EQ(cue1_count, 1);
        EXPECT_EQ(sync_byte, 255);
    }
}

TEST_F(SyncClock, Stage17StartsItsRampAtZeroOnTheEventTick) {
    // One short of the stage under test, so that the next 0 event raises the count to 17 through
    // the normal event path and sets the mark.
    cue0_count = 16;
    ticks(10);
    tick_with(0);
    EXPECT_EQ(cue0_count, 17);
    EXPECT_EQ(mark_tick, 11);
    EXPECT_EQ(stage17_ramp, 0);
    // The ramp is (tick_count - mark_tick) * 2560 / 1052, so 1052 ticks after the mark it stands
    // at exactly 2560.
    ticks(1052);
    EXPECT_EQ(stage17_ramp, 2560);
}

TEST_F(SyncClock, Cue5PhaseIsTheNewCountModuloFour) {
    const int expected[] = {1, 2, 3, 0, 1, 2};
    for (int i = 0; i < 6; ++i) {
        tick_with(5);
        EXPECT_EQ(cue5_phase, expected[i]) << "event " << i + 1;
    }
    EXPECT_EQ(cue5_count, 6);
}

TEST_F(SyncClock, FirstSync2RampClampsAt255AndStopsAfterTheSecond) {
    ticks(4);
    tick_with(2);  // tick 5: mark_tick = 5
    EXPECT_EQ(mark_tick, 5);
    EXPECT_EQ(event_ramp, 0);
    ticks(139);  // tick 144: 139 * 255 / 140 = 253
    EXPECT_EQ(event_ramp, 253);
    ticks(1);  // 140 ticks after the event: exactly 255
    EXPECT_EQ(event_ramp, 255);
    ticks(1);  // 141: 256 clamps to 255
    EXPECT_EQ(event_ramp, 255);
    ticks(1000);
    EXPECT_EQ(event_ramp, 255);
    tick_with(2);  // second event: reset to 0, rule 1 no longer applies
    EXPECT_EQ(event_ramp, 0);
    ticks(50);
    EXPECT_EQ(event_ramp, 0);
}

TEST_F(SyncClock, Rule1OnlyClampsFromAbove) {
    cue2_count = 1;
    mark_tick = 100;  // a part set mark_tick ahead of the clock
    ticks(1);
    // -99 * 255 / 140 truncates toward zero to -180; a lower clamp would show up here as 0.
    EXPECT_EQ(event_ramp, (1 - 100) * 255 / 140);
}

TEST_F(SyncClock, Stage12MarkTickClimbsByTwo) {
    cue0_count = 12;
    ticks(3);
    EXPECT_EQ(mark_tick, 6);
    tick_count = 0;  // what the explosion part does when it starts
    ticks(1);
    // The mark follows tick_count rather than adding 2 to itself: tick 1 gives 2, where
    // accumulation would have given 8.
    EXPECT_EQ(mark_tick, 2);
}

TEST_F(SyncClock, PlainCountingRamps) {
    struct row {
        int32_t stage;
        const shared_i32* ramp;
        int32_t per_tick;
    };
    const row rows[] = {{15, &stage15_ticks, 1},
                        {18, &stage18_ramp, 2},
                        {26, &stage26_ramp, 4},
                        {30, &finale_ticks, 1}};
    for (const row& r : rows) {
        reset_clock_values();
        cue0_count = r.stage;
        ticks(7);
        EXPECT_EQ(*r.ramp, 7 * r.per_tick) << "stage " << r.stage;
    }
}

TEST_F(SyncClock, Stage30CountsFinaleTicksOnlyAndStage31AlsoEventRamp) {
    cue0_count = 30;
    ticks(4);
    EXPECT_EQ(finale_ticks, 4);
    EXPECT_EQ(event_ramp, 0);
    tick_with(0);
    EXPECT_EQ(cue0_count, 31);
    // The event is counted before the ramps run, so this one tick moves finale_ticks from 4 to 5
    // and also gives event_ramp its first step.
    EXPECT_EQ(finale_ticks, 5);
    EXPECT_EQ(event_ramp, 1);
    ticks(3);
    EXPECT_EQ(finale_ticks, 8);
    EXPECT_EQ(event_ramp, 4);
}

TEST_F(SyncClock, SceneTimeExcessGrowsOnlyAbove10240AfterTheStep) {
    cue0_count = 21;
    // One 13-unit step below the threshold, so the next tick lands exactly on 10240 and tests the
    // boundary itself.
    scene_time = 10227;
    ticks(1);  // 10240: not above
    EXPECT_EQ(scene_time, 10240);
    EXPECT_EQ(scene_time_excess, 0);
    ticks(1);  // 10253
    EXPECT_EQ(scene_time_excess, 13);
    ticks(2);
    EXPECT_EQ(scene_time, 10279);
    // Equals 10279 - 10240.
    EXPECT_EQ(scene_time_excess, 39);
    cue0_count = 22;  // outside stages 19..21 nothing moves
    ticks(3);
    EXPECT_EQ(scene_time, 10279);
}

TEST_F(SyncClock, SceneTimeRunsInStages19To21) {
    for (int32_t stage : {18, 19, 20, 21, 22}) {
        reset_clock_values();
        cue0_count = stage;
        ticks(2);
        EXPECT_EQ(scene_time, stage >= 19 && stage <= 21 ? 26 : 0) << "stage " << stage;
    }
}

TEST_F(SyncClock, FinaleFadesCountFromTheStageEvent) {
    cue0_count = 31;
    ticks(99);
    tick_with(0);  // tick 100 starts stage 32
    EXPECT_EQ(finale_mark_tick, 100);
    EXPECT_EQ(finale_fade, 0);
    ticks(210);
    // 210 * 256 / 210. The fade has no upper clamp, as the next check shows by going past 256.
    EXPECT_EQ(finale_fade, 256);
    ticks(9);  // 219 * 256 / 210 = 266
    EXPECT_EQ(finale_fade, 266);
    tick_with(0);  // tick 320 starts stage 33
    EXPECT_EQ(finale_mark_tick, 320);
    EXPECT_EQ(finale_fade, 0);
    ticks(180);
    EXPECT_EQ(finale_fade, 63);
    ticks(2);  // 182 * 63 / 180 = 63 (truncated)
    EXPECT_EQ(finale_fade, 63);
}

TEST_F(SyncClock, Cue7FadeRunsWhileCountIsTwo) {
    tick_with(7);
    ticks(2);
    EXPECT_EQ(cue7_fade, 0);
    tick_with(7);
    // The event tick already adds the first 3, because the count is 2 by the time the fade rule
    // runs.
    EXPECT_EQ(cue7_fade, 3);
    ticks(2);
    EXPECT_EQ(cue7_fade, 9);
    tick_with(7);
    ticks(2);
    // The third event stops the fade but does not clear it, so the value reached is held.
    EXPECT_EQ(cue7_fade, 9);
}

TEST_F(SyncClock, Stage34OnlyFinaleRulesRemain) {
    cue0_count = 33;
    ticks(5);
    const int32_t fade = finale_fade;
    tick_with(0);
    ticks(5);
    EXPECT_EQ(cue0_count, 34);
    EXPECT_EQ(finale_fade, fade);  // rules 10 and 11 no longer apply
    // 5 ticks at stage 33, the event tick and 5 more at stage 34 make 11.
    EXPECT_EQ(finale_ticks, 11);
    EXPECT_EQ(event_ramp, 11);
}

// Far-apart marks wrap as the original's 32-bit registers did; no overflow trap.
TEST_F(SyncClock, RampProductsWrapInsteadOfOverflowing) {
    cue0_count = 17;
    tick_count = INT32_MAX - 1;
    mark_tick = INT32_MIN + 5;
    ticks(1);  // tick INT32_MAX; tick - mark wraps to -6, times 2560 = -15360
    EXPECT_EQ(tick_count, INT32_MAX);
    // Division truncates toward zero, so this is -14.
    EXPECT_EQ(stage17_ramp, -15360 / 1052);
    cue0_count = 12;
    ticks(1);  // tick wraps to INT32_MIN; times 2 wraps to 0
    EXPECT_EQ(tick_count, INT32_MIN);
    EXPECT_EQ(mark_tick, 0);
}

}  // namespace
