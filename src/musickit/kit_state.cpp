// The native music kit's one state, its start and the failures it reports.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "musickit/kit.h"
#include "musickit/kit_internal.h"
#include "vpc/vpc.h"

namespace tarni {

namespace kit_detail {

kit_state& state() {
    static kit_state* s = new kit_state;  // never destroyed: the audio thread may outlive main
    return *s;
}

int g_interrupt_signal = 0;

// Clearing message_printed makes the new text eligible for kit_print_error again, even if an
// earlier failure was already reported. No lock is taken here, unlike in the functions below that
// read the message.
void set_failure(uint32_t code, std::string message) {
    kit_state& s = state();
    s.message = std::move(message);
    s.message_printed = false;
    kit_error = code;
}

void print_now(const std::string& text) {
    std::fprintf(stderr, "tarni: %s\n", text.c_str());
}

void set_device_name(const std::string& name) {
    // A name longer than the buffer is cut, and the result still ends in a null byte.
    std::snprintf(kit_device_name, sizeof kit_device_name, "%s", name.c_str());
}

}  // namespace kit_detail

using namespace kit_detail;

namespace {

void at_exit_stop() {
    kit_stop();
}

}  // namespace

int kit_exit_status(uint32_t error) {
    if (error == kit_ok || error == kit_error_cancelled) return 0;
    // Follows the shell's 128 + signal convention: signal 15 gives 143, and with no signal
    // recorded 2 (SIGINT) is assumed, giving 130.
    if (error == kit_error_interrupted) return 128 + (g_interrupt_signal ? g_interrupt_signal : 2);
    return 1;
}

void kit_init() {
    kit_state& s = state();
    guard g(s.lock);
    if (!s.initialised) {
        // The context is created and freed at once, just to find out early whether the player can
        // allocate one.
        xmp_context probe = xmp_create_context();
        if (!probe) vpc::fatal("music kit: the module player cannot start (out of memory)");
        xmp_free_context(probe);
        std::atexit(at_exit_stop);
        s.initialised = true;
    }
    // Outside the if, so a repeated call also resets the device name and the error.
    set_device_name("No sound");
    kit_error = kit_ok;
}

std::string kit_take_error_message(uint32_t error) {
    kit_state& s = state();
    guard g(s.lock);
    if (error == kit_ok || error == kit_error_cancelled || error == kit_error_interrupted)
        return "";
    // The caller now has the text, so a later kit_print_error stays silent instead of reporting it
    // twice.
    s.message_printed = true;
    return s.message.empty() ? "music kit error " + std::to_string(error) : s.message;
}

void kit_print_error(uint32_t error) {
    kit_state& s = state();
    guard g(s.lock);
    if (error == kit_ok || error == kit_error_cancelled || error == kit_error_interrupted) return;
    if (s.message_printed) return;  // already reported where it happened
    print_now(s.message.empty() ? "music kit error " + std::to_string(error) : s.message);
    s.message_printed = true;
}

}  // namespace tarni
