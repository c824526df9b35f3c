// Moving through the show like a video: the viewer's jump keys (next stage, start of
// this or the previous stage, start of the show, the data set read again) and the
// scripted keys of a test run. A jump restarts the show's timeline from its start and
// seeks, as --start-stage does, so what follows a jump is exactly that run's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

enum class jump_key : uint8_t { none, next, back, home, reload, stage };

// Whether the running program can jump (the show can; the test pattern cannot): keys
// pressed while not are dropped.
void accept_jumps(bool on);
// Any thread (window, terminal, script): the show's next keyboard poll takes it.
void press_jump_key(jump_key key);
// A jump straight to `stage` (0 to the last stage), as the web page's stage bar asks.
void press_jump_to_stage(int32_t stage);
bool jump_pending();
// Whether a jump can come in this run: the viewer's keys in real time (and on the web
// page), a script of keys offline; an offline render without --keys never jumps.
bool jumps_can_come();

// Step while paused (the '.' key): the show runs on to its next refresh, the music
// advanced silently by the same time, and stays paused; resuming then plays on as if
// it had never paused. A press while not paused is dropped.
void press_step_key();
bool step_pending();
// The music's side of a step: called with true as the step starts (from here its sound
// is not heard, but it plays on), with false once the step's refresh has been taken.
void set_step_hook(void (*hook)(bool stepping));

// What the show does with the key pressed: the stage to start from (the stage now plus
// one for next; for back the stage now, or the one before when pressed within the
// first second of a stage; 0 for home; the stage now for reload; the stage asked for
// by press_jump_to_stage), whether the data set
// is read again, and whether the viewer was paused (it stays paused after the jump).
struct jump_order {
    int32_t stage = 0;
    bool reload = false;
    bool paused = false;
};
// The show's thread, at a poll: takes the pending key (false: none, or a next from the
// last stage, which is dropped).
bool take_jump(jump_order& order);

// The show's thread, as a jump begins, before the show lets go of anything: the
// refreshes whose sample point has passed are taken from the show as it stands, and no
// later one of this timeline is (its show is being let go of), so every frame-log line
// after the jump's note is the new timeline's.
void end_timeline();
// The show's timeline starts again at time 0 and seeks to `stage` as --start-stage
// does (unseen, silent); the refreshes shown after it continue the run's numbering.
// Listeners hear timeline_restarted first. Call before the show's start-up runs again.
void restart_timeline(const jump_order& order);
// After a jump that kept the data set (or after one that failed to read it): a line
// for the viewer (the overlay's message, "" none), shown for a few seconds.
void set_jump_message(const std::string& text);
std::string jump_message();

// The stage a jump in progress is going to (-1: none, or its first refresh is shown).
int32_t jump_target();
// What the window shows over the picture for a jump: "JUMP TO STAGE N" while it runs,
// then the message of set_jump_message for a few seconds; "" none.
std::string jump_notice();

// Scripted keys (--keys): each entry presses its key once the run's refresh `refresh`
// has been taken, in the order given.
struct scripted_key {
    int64_t refresh = 0;
    char key = 0;  // 'n' next, 'b' back, 'h' home, 'r' reload, 'p' pause/resume, 's' step
};
// Parses "REFRESH:KEY[,REFRESH:KEY...]" with KEY one of next, back, home, reload, pause,
// step; refreshes must not decrease. False with `error` set on a bad script.
// An offline render has no wall time to stand still in: there a pause holds the show
// until the next scripted key, which is taken at once (a step then shows the next
// refresh, and the key after it is taken once that refresh has been); a pause with no
// key left to end it ends.
bool parse_key_script(const std::string& text, std::vector<scripted_key>& out, std::string& error);

namespace detail {
// The viewer's pause, as the hosts keep it (host/common/viewer.cpp hands it over).
void set_pause_access(bool (*get)(), void (*set)(bool));
// The clock, for each refresh taken: the run's number of the refresh and its start.
void jump_note_refresh(uint64_t run_refresh, uint64_t start_ns);
// A host holding the show while paused: takes a pending step (false: none).
bool take_step();
}  // namespace detail

}  // namespace vpc
