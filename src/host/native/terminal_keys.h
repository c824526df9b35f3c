// The terminal as a keyboard when there is no window: a headless show in real time
// reads the Escape key from the terminal it was started in.
#pragma once

namespace vpc::detail {

// Called from every keyboard poll. The first poll in real time without a window, with
// standard input a terminal in the foreground, switches the terminal to unbuffered
// input without echo (Ctrl+C and Ctrl+Z stay signals); every poll then turns an
// Escape typed there into the Escape key's make and break codes.
void terminal_keys_poll();
// Puts the terminal back as it was (any exit path; async-signal-safe). Idempotent.
void terminal_keys_restore();

}  // namespace vpc::detail
