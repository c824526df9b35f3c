// The show's static state at the program's start. A jump frees what the show holds,
// puts every value back as it was when the program started and runs the start-up
// again, so the show then plays exactly as in a run started with --start-stage.
#pragma once
#include <functional>

namespace tarni {

// Takes the image (once, before the show first runs).
void keep_start_state();
// Puts it back; the buffers, pictures and blob sprites must have been freed.
void restore_start_state();
// Runs `work` with the kept values at their program-start state (the pictures' and
// blob sprites' pointers null), then puts the show's own values back, whether work
// returned or threw: a check that reads the data set through the show's loaders
// leaves the running show as it was. Work must free what it allocates there.
void with_start_state(const std::function<void()>& work);

}  // namespace tarni
