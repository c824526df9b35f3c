// The show's static state at the program's start. A jump frees what the show holds,
// puts every value back as it was when the program started and runs the start-up
// again, so the show then plays exactly as in a run started with --start-stage.
#pragma once

namespace tarni {

// Takes the image (once, before the show first runs).
void keep_start_state();
// Puts it back; the buffers, pictures and blob sprites must have been freed.
void restore_start_state();

}  // namespace tarni
