#include "host/native/terminal_keys.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include "host/window.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/jump.h"
#include "vpc/vpc.h"

namespace vpc::detail {
namespace {

enum : int { undecided, active, unused };
std::atomic<int> g_state{undecided};
struct termios g_saved {};
struct termios g_raw {};

// After a stop (Ctrl+Z) the shell has put its own terminal settings back.
extern "C" void on_continue(int) {
    if (g_state.load(std::memory_order_relaxed) == active) tcsetattr(STDIN_FILENO, TCSANOW, &g_raw);
}

bool terminal_in_foreground() {
    return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void start() {
    // A background job that touched the terminal would be stopped by SIGTTOU/SIGTTIN.
    if (!terminal_in_foreground() || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        g_state = unused;
        return;
    }
    g_raw = g_saved;
    g_raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    g_raw.c_cc[VMIN] = 0;  // reads return at once
    g_raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &g_raw) != 0) {
        g_state = unused;
        return;
    }
    g_state = active;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(terminal_keys_restore);
        struct sigaction sa {};
        sa.sa_handler = on_continue;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGCONT, &sa, nullptr);
    }
}

// The jump key of a terminal's key sequence (what follows Escape and '[' or 'O', up to
// and including its final byte): arrows, Page Up/Down, Home, F5.
jump_key sequence_key(const unsigned char* seq, ssize_t n) {
    const std::string s(reinterpret_cast<const char*>(seq), size_t(n));
    if (s == "C" || s == "6~") return jump_key::next;
    if (s == "D" || s == "5~") return jump_key::back;
    if (s == "H" || s == "1~" || s == "7~") return jump_key::home;
    if (s == "15~") return jump_key::reload;
    return jump_key::none;
}

// Escape alone is the key; Escape followed by '[' or 'O' starts the sequence of
// another key (arrows, function keys): the jump keys are taken, the rest skipped.
void read_keys() {
    unsigned char buf[64];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != 27) continue;
        if (i + 1 < n && (buf[i + 1] == '[' || buf[i + 1] == 'O')) {
            i += 2;
            const ssize_t from = i;
            while (i < n && !(buf[i] >= 0x40 && buf[i] <= 0x7E)) ++i;
            if (i < n) press_jump_key(sequence_key(buf + from, i - from + 1));
            continue;
        }
        key_event(0x01);
        key_event(0x81);
    }
}

}  // namespace

void terminal_keys_poll() {
    int s = g_state.load(std::memory_order_relaxed);
    if (s == undecided) {
        if (clock_is_virtual()) return;  // a seek or a render: decided once in real time
        if (window_open() || !terminal_in_foreground())
            g_state = unused;
        else
            start();
        s = g_state.load(std::memory_order_relaxed);
    }
    if (s == active) read_keys();
}

void terminal_keys_restore() {
    int expected = active;
    if (g_state.compare_exchange_strong(expected, unused))
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

}  // namespace vpc::detail
