// The setup screen's menus, driven by keys from a pipe; and the device choices that
// skip it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "musickit/kit.h"
#include "musickit/setup_screen.h"
#include "vpc/options.h"

using namespace tarni;
using namespace tarni::kit_detail;

namespace {

constexpr const char* up = "\x1b[A";
constexpr const char* down = "\x1b[B";
constexpr const char* enter = "\r";
constexpr const char* escape = "\x1b";

// Runs the menus on `keys` (written to a pipe, then closed) with two SDL devices.
setup_selection run_keys(const std::string& keys, std::string* shown = nullptr) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(write(in[1], keys.data(), keys.size()), ssize_t(keys.size()));
    close(in[1]);
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    setup_selection sel = run_setup_menu({"Card A", "Card B"}, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(out[0]);
    if (shown) *shown = text;
    return sel;
}

std::string cat(std::initializer_list<const char*> keys) {
    std::string s;
    for (const char* k : keys) s += k;
    return s;
}

TEST(MusickitSetup, MenuChoices) {
    struct menu_case {
        std::string keys;
        setup_outcome outcome;
        setup_device device;
        int sdl_index;
        int rate;
        bool stereo, interpolate;
    };
    const menu_case cases[] = {
        // Enter three times: autodetect, 44100 Hz, stereo interpolated.
        {cat({enter, enter, enter}), setup_outcome::chosen, setup_device::autodetect, -1, 44100,
         true, true},
        // The default SDL device, 22050 Hz, mono.
        {cat({down, enter, up, enter, up, up, up, enter}), setup_outcome::chosen, setup_device::sdl,
         -1, 22050, false, false},
        // The second listed device, 48000 Hz, stereo without interpolation.
        {cat({down, down, down, enter, down, enter, up, enter}), setup_outcome::chosen,
         setup_device::sdl, 1, 48000, true, false},
        // Up from the top wraps to "No sound": no rate or mode asked.
        {cat({up, enter}), setup_outcome::chosen, setup_device::none, -1, 44100, true, true},
        // Escape in the rate menu goes back to the device menu.
        {cat({enter, escape, up, enter}), setup_outcome::chosen, setup_device::none, -1, 44100,
         true, true},
        // Escape in the mode menu too; the earlier choices stay highlighted.
        {cat({down, enter, down, enter, escape, enter, enter, enter}), setup_outcome::chosen,
         setup_device::sdl, -1, 48000, true, true},
        // Escape in the device menu cancels; so does the end of input.
        {escape, setup_outcome::cancelled, setup_device::none, -1, 44100, true, true},
        {cat({enter, escape, escape}), setup_outcome::cancelled, setup_device::none, -1, 44100,
         true, true},
        {cat({enter, enter}), setup_outcome::cancelled, setup_device::none, -1, 44100, true, true},
        {"", setup_outcome::cancelled, setup_device::none, -1, 44100, true, true},
        // CR LF is one Enter; j and k move too; unknown keys and sequences are ignored.
        {"j\r\nxk\x1b[C\r\r", setup_outcome::chosen, setup_device::sdl, -1, 22050, true, true},
    };
    for (const menu_case& c : cases) {
        std::string printable;
        for (char ch : c.keys) printable += ch == 27 ? std::string("ESC") : std::string(1, ch);
        const setup_selection sel = run_keys(c.keys);
        EXPECT_EQ(sel.outcome, c.outcome) << printable;
        if (c.outcome != setup_outcome::chosen) continue;
        EXPECT_EQ(sel.device, c.device) << printable;
        EXPECT_EQ(sel.sdl_index, c.sdl_index) << printable;
        EXPECT_EQ(sel.format.rate, c.rate) << printable;
        EXPECT_EQ(sel.format.stereo, c.stereo) << printable;
        EXPECT_EQ(sel.format.interpolate, c.interpolate) << printable;
    }
}

TEST(MusickitSetup, PlainMenusWhenNotATerminal) {
    std::string shown;
    run_keys(cat({down, down, enter, enter, enter}), &shown);
    EXPECT_NE(shown.find("Output device:\n  > Autodetect\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("chosen: SDL audio output: Card A\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Mixing rate:\n    22050 Hz\n  > 44100 Hz\n"), std::string::npos);
    EXPECT_NE(shown.find("chosen: Stereo, interpolated\n"), std::string::npos);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);  // no terminal codes into a pipe
}

TEST(MusickitSetup, DeviceOptionSkipsTheMenu) {
    kit_init();
    vpc::mutable_options().device = "none";
    kit_setup_screen();
    EXPECT_EQ(kit_error, kit_ok);
    EXPECT_STREQ(kit_device_name, "No sound");
    vpc::mutable_options().device.clear();
}

TEST(MusickitSetup, ExitStatusOfKitErrors) {
    EXPECT_EQ(kit_exit_status(kit_ok), 0);
    EXPECT_EQ(kit_exit_status(kit_error_cancelled), 0);
    EXPECT_EQ(kit_exit_status(kit_error_interrupted), 130);
    EXPECT_EQ(kit_exit_status(kit_error_device), 1);
    EXPECT_EQ(kit_exit_status(kit_error_module), 1);
}

}  // namespace

// On a terminal: raw keys during the menu, the terminal settings and the signal
// handlers restored afterwards, also when a signal ends the menu.
class MusickitSetupTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
    }
    void TearDown() override {
        close(slave);
        close(master);
    }
    std::string drain() {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
        return text;
    }
    void expect_restored() {
        struct termios after {};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    }
    int master = -1, slave = -1;
    struct termios before {};
};

TEST_F(MusickitSetupTerminal, RawKeysAndTheTerminalRestored) {
    // Autodetect, default device, Card A, No sound: three downs reach No sound.
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // once the menu is up
        const std::string keys = cat({down, down, down, enter});
        EXPECT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
    });
    const setup_selection sel = run_setup_menu({"Card A"}, slave, slave);
    typist.join();
    EXPECT_EQ(sel.outcome, setup_outcome::chosen);
    EXPECT_EQ(sel.device, setup_device::none);
    const std::string shown = drain();
    EXPECT_NE(shown.find("\x1b[?1049h"), std::string::npos);  // alternate screen on
    EXPECT_NE(shown.find("\x1b[?1049l"), std::string::npos);  // and off again
    EXPECT_NE(shown.find("SDL audio output: Card A"), std::string::npos);
    EXPECT_EQ(shown.find("\x1b[B"), std::string::npos);  // keys were not echoed
    expect_restored();
}

void test_handler(int) {}

TEST_F(MusickitSetupTerminal, SignalEndsTheMenuAndRestoresEverything) {
    struct sigaction mine {
    }, old{}, now{};
    mine.sa_handler = test_handler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &mine, &old), 0);
    std::thread killer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        kill(getpid(), SIGTERM);
    });
    const setup_selection sel = run_setup_menu({}, slave, slave);
    killer.join();
    EXPECT_EQ(sel.outcome, setup_outcome::interrupted);
    EXPECT_EQ(sel.signal, SIGTERM);
    expect_restored();
    EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos);
    ASSERT_EQ(sigaction(SIGTERM, &old, &now), 0);
    EXPECT_EQ(now.sa_handler, test_handler);  // the menu put the previous handler back
}

TEST_F(MusickitSetupTerminal, EscapeHintSaysWhatEscapeDoes) {
    // Enter the rate menu, Escape back to the device menu, Escape again to cancel; each
    // lone Escape is sent on its own so it is not read as the start of a sequence.
    std::string first_screen;
    std::thread typist([this, &first_screen] {
        auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
        pause();
        first_screen = drain();
        for (const char* k : {enter, escape, escape}) {
            EXPECT_EQ(write(master, k, std::strlen(k)), ssize_t(std::strlen(k)));
            pause();
        }
    });
    const setup_selection sel = run_setup_menu({}, slave, slave);
    typist.join();
    EXPECT_EQ(sel.outcome, setup_outcome::cancelled);
    EXPECT_NE(first_screen.find("Output device"), std::string::npos) << first_screen;
    EXPECT_NE(first_screen.find("Esc: cancel"), std::string::npos) << first_screen;
    EXPECT_EQ(first_screen.find("Esc: back"), std::string::npos) << first_screen;
    const std::string rest = drain();
    const size_t rate_menu = rest.find("Mixing rate");
    ASSERT_NE(rate_menu, std::string::npos);
    EXPECT_NE(rest.find("Esc: back", rate_menu), std::string::npos);
    EXPECT_NE(rest.find("Esc: cancel", rest.find("Output device", rate_menu)), std::string::npos);
}
