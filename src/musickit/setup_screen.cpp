/*
 * Runs up to three menus in turn and turns the picked indices into a setup_selection. A console
 * object takes over the signals and the terminal for as long as run_setup_menu lasts, and its
 * destructor gives them back on each return. Bytes go through read_byte to next_key, which makes
 * keys of them; run_menu turns keys into a moved choice or a menu_result, and run_setup_menu
 * decides from that which menu follows. Signals reach this path through g_signal, which read_byte
 * polls. The handlers are process-wide, so two consoles must not be alive at once.
 */
#include "musickit/setup_screen.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace tarni::kit_detail {
namespace {

// A handler may safely write just this kind of object; 0 means no signal has come since the
// console was made.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_signal(int sig) {
    g_signal = sig;
}

enum class key { none, up, down, enter, escape, end_of_input, interrupted };

constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};

// Raw keys from a terminal (or bytes from a pipe) and the screen state to restore.
class console {
  public:
    // The handlers go in before the terminal is changed, so one of these signals arriving midway
    // no longer ends the process by default and leaves the terminal raw.
    console(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
        g_signal = 0;
        for (size_t i = 0; i < std::size(signals); ++i) {
            struct sigaction sa {};
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = 0;  // no restart: a signal wakes the key wait
            sigaction(signals[i], &sa, &old_actions_[i]);
        }
        out_tty_ = isatty(out_) == 1;
        // A pipe fails this test; raw_ then stays false and the destructor leaves the input's
        // settings alone.
        if (isatty(in_) == 1 && tcgetattr(in_, &saved_) == 0) {
            struct termios raw = saved_;
            // ISIG is left on, so Ctrl-C still arrives as SIGINT and not as a byte. With ICRNL off
            // below, Enter arrives as CR.
            raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
            raw.c_iflag &= tcflag_t(~(ICRNL | IXON));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            raw_ = tcsetattr(in_, TCSANOW, &raw) == 0;  // keeps keys typed ahead
        }
        if (out_tty_) write("\x1b[?1049h\x1b[?25l");  // alternate screen, no cursor
    }
    ~console() {
        // Undone in reverse order: screen, terminal mode, then handlers, so a signal during the
        // restore is still caught. TCSADRAIN lets output already written go out before the mode
        // changes.
        if (out_tty_) write("\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l");
        if (raw_) tcsetattr(in_, TCSADRAIN, &saved_);
        for (size_t i = 0; i < std::size(signals); ++i)
            sigaction(signals[i], &old_actions_[i], nullptr);
    }
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    bool fancy() const { return out_tty_; }
    int signal() const { return g_signal; }

    // Continues after short writes and interrupted calls; on another error the rest of the text is
    // dropped without a report.
    void write(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = ::write(out_, s.data() + done, s.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    key next_key() {
        for (;;) {
            int c = read_byte(-1);
            if (c == interrupted_byte) return key::interrupted;
            if (c < 0) return key::end_of_input;
            const bool after_cr = last_ == '\r';
            // Kept across calls, because the CR of a CR LF pair has already been returned as Enter
            // when the LF is read by the next call.
            last_ = c;
            switch (c) {
                case '\r':
                    return key::enter;
                case '\n':
                    if (after_cr) continue;  // CR LF is one Enter
                    return key::enter;
                case 'k':
                    return key::up;
                case 'j':
                    return key::down;
                case 27:
                    return escape_sequence();
                default:
                    continue;
            }
        }
    }

  private:
    static constexpr int interrupted_byte = -2;

    // One byte, or -1 at end of input / timeout, or interrupted_byte after a signal.
    int read_byte(int timeout_ms) {
        // A byte put back by escape_sequence comes first, even before the signal check.
        if (pending_ >= 0) {
            int c = pending_;
            pending_ = -1;
            return c;
        }
        for (;;) {
            if (g_signal) return interrupted_byte;
            // Waiting without end polls in slices, so a signal delivered to another
            // thread is still noticed.
            struct pollfd p = {in_, POLLIN, 0};
            int r = poll(&p, 1, timeout_ms < 0 ? 100 : timeout_ms);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0 && timeout_ms < 0) continue;
            // A timeout and a poll error both give -1, so a caller that passes a limit can't tell
            // them from end of input.
            if (r <= 0) return -1;
            unsigned char b;
            ssize_t n = ::read(in_, &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            return b;
        }
    }

    // After ESC: an arrow key sequence, or a lone Escape.
    key escape_sequence() {
        // A terminal sends the bytes of an arrow key together, so 60 ms of silence after ESC means
        // the Escape key itself.
        int c = read_byte(60);
        if (c == interrupted_byte) return key::interrupted;
        // Arrow keys come as ESC [ A or, in the terminal's application mode, ESC O A. Another byte
        // is put back for the next call: ESC followed by j gives escape, then down.
        if (c != '[' && c != 'O') {
            pending_ = c >= 0 ? c : -1;
            return key::escape;
        }
        for (;;) {  // parameters, then the final byte
            int f = read_byte(60);
            if (f == interrupted_byte) return key::interrupted;
            if (f < 0) return key::escape;
            // Parameter bytes lie below 0x40 and are skipped. ESC [ 1 ; 5 A passes over 1, ; and 5
            // and ends at A as up, while ESC [ 3 ~ ends at ~ as none, so no stray bytes are read
            // as keys.
            if (f >= 0x40 && f <= 0x7E) {
                if (f == 'A') return key::up;
                if (f == 'B') return key::down;
                return key::none;
            }
        }
    }

    int in_, out_;
    bool out_tty_ = false;
    bool raw_ = false;
    struct termios saved_ {};
    struct sigaction old_actions_[std::size(signals)]{};
    int pending_ = -1;
    int last_ = -1;
};

enum class menu_result { chosen, back, interrupted, end_of_input };

// One menu: returns the chosen index in `choice`.
// Escape in the first menu cancels the setup, in the others it goes back.
menu_result run_menu(console& con, const std::string& title, const std::vector<std::string>& items,
                     int& choice, bool first) {
    // Without a terminal on the output the list is written once, before the loop; moves are not
    // echoed, just the final choice.
    if (!con.fancy()) {
        std::string text = title + ":\n";
        for (size_t i = 0; i < items.size(); ++i)
            text += (int(i) == choice ? "  > " : "    ") + items[i] + "\n";
        con.write(text);
    }
    for (;;) {
        if (con.fancy()) {
            std::string screen =
                "\x1b[H\x1b[2J\r\n  tarni sound setup\r\n\r\n  " + title + "\r\n\r\n";
            for (size_t i = 0; i < items.size(); ++i) {
                screen += int(i) == choice ? "  \x1b[7m " + items[i] + " \x1b[0m\r\n"
                                           : "   " + items[i] + " \r\n";
            }
            screen += first ? "\r\n  Up/Down: choose   Enter: select   Esc: cancel\r\n"
                            : "\r\n  Up/Down: choose   Enter: select   Esc: back\r\n";
            con.write(screen);
        }
        switch (con.next_key()) {
            case key::up:
                // Wraps at both ends: with three items, up from 0 gives 2 and down from 2 gives 0.
                choice = choice > 0 ? choice - 1 : int(items.size()) - 1;
                break;
            case key::down:
                choice = choice + 1 < int(items.size()) ? choice + 1 : 0;
                break;
            case key::enter:
                if (!con.fancy()) con.write("  chosen: " + items[size_t(choice)] + "\n");
                return menu_result::chosen;
            case key::escape:
                // Returned for the first menu too; run_setup_menu is what turns it into a cancel
                // there.
                return menu_result::back;
            case key::interrupted:
                return menu_result::interrupted;
            case key::end_of_input:
                return menu_result::end_of_input;
            case key::none:
                break;
        }
    }
}

}  // namespace

setup_selection run_setup_menu(const std::vector<std::string>& sdl_devices, int in_fd, int out_fd) {
    setup_selection sel;
    console con(in_fd, out_fd);
    std::vector<std::string> devices{"Autodetect", "SDL audio output: default device"};
    for (const std::string& d : sdl_devices) devices.push_back("SDL audio output: " + d);
    devices.push_back("No sound");
    // Must be taken after the last push_back. With two SDL devices the list is 0 autodetect, 1
    // default, 2 and 3 the devices, 4 no sound.
    const int none_item = int(devices.size()) - 1;
    const std::vector<std::string> rates{"22050 Hz", "44100 Hz", "48000 Hz"};
    const int rate_values[] = {22050, 44100, 48000};
    const std::vector<std::string> modes{"Mono", "Mono, interpolated", "Stereo",
                                         "Stereo, interpolated"};
    // Declared outside the loop so that going back shows the earlier choices again. The initial
    // ones are autodetect, 44100 Hz and interpolated stereo.
    int device = 0, rate = 1, mode = 3;
    // Back from the first menu and end of input both end up as cancelled.
    auto stop = [&](menu_result r) {
        if (r == menu_result::interrupted) {
            sel.outcome = setup_outcome::interrupted;
            sel.signal = con.signal();
        } else {
            sel.outcome = setup_outcome::cancelled;
        }
        return sel;
    };
    for (;;) {
        menu_result r = run_menu(con, "Output device", devices, device, true);
        if (r != menu_result::chosen) return stop(r);
        // Silence needs no rate or mode, so the other menus are skipped and sel.format keeps its
        // defaults.
        if (device == none_item) {
            sel.outcome = setup_outcome::chosen;
            sel.device = setup_device::none;
            return sel;
        }
        r = run_menu(con, "Mixing rate", rates, rate, false);
        if (r == menu_result::back) continue;
        if (r != menu_result::chosen) return stop(r);
        r = run_menu(con, "Output mode", modes, mode, false);
        if (r == menu_result::back) continue;
        if (r != menu_result::chosen) return stop(r);
        sel.outcome = setup_outcome::chosen;
        sel.device = device == 0 ? setup_device::autodetect : setup_device::sdl;
        // The first two entries are not in sdl_devices, so item 3 is device index 1.
        sel.sdl_index = device >= 2 ? device - 2 : -1;  // -1: the default device
        sel.format.rate = rate_values[rate];
        // The mode list is ordered so that its index holds both flags: 2 is stereo without
        // interpolation, 3 is stereo with it.
        sel.format.stereo = mode >= 2;
        sel.format.interpolate = mode % 2 == 1;
        return sel;
    }
}

}  // namespace tarni::kit_detail
