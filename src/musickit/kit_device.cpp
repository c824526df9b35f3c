// The music kit's sound output: the device chosen at the setup screen (or by --device)
// and the audio it pulls.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/native/audio_sdl.h"
#include "musickit/kit.h"
#include "musickit/kit_internal.h"
#include "musickit/setup_screen.h"
#include "vpc/options.h"

namespace tarni {

using namespace kit_detail;

namespace {

// The device pulls audio on SDL's thread.
void pull_audio(int16_t* out, size_t frames) {
    // This runs on SDL's audio thread, so the recursive lock does not let it through while the
    // show's thread holds it: it waits until that thread lets go.
    kit_state& s = state();
    guard g(s.lock);
    s.line.take_audio(out, frames);
}

// An empty `device` stands for the default one, whose name is looked up; if that is empty too, the
// result is "SDL audio: default device".
std::string describe_sdl(const std::string& device) {
    std::string name = device.empty() ? vpc::audio_default_device_name() : device;
    return "SDL audio: " + (name.empty() ? std::string("default device") : name);
}

// Autodetect: the default SDL device if one opens, otherwise no sound.
void choose_autodetect() {
    kit_state& s = state();
    // open_device takes the device from the state, so a name left by an earlier choice has to go
    // first.
    s.sdl_device.clear();
    std::string error;
    // A failure here is not an error of the kit: the text is dropped, kit_error stays kit_ok and
    // the show runs without sound.
    if (open_device(&error)) {
        s.chosen = output::sdl;
        set_device_name(describe_sdl(""));
    } else {
        s.chosen = output::silent;
        set_device_name("No sound");
    }
}

void choose_sdl(const std::string& device) {
    kit_state& s = state();
    s.sdl_device = device;
    std::string error;
    // On failure `chosen` and the device name keep their earlier values; only `sdl_device` has
    // changed.
    if (!open_device(&error)) {
        set_failure(kit_error_device,
                    "cannot open the sound device " +
                        (device.empty() ? std::string("(default)") : "\"" + device + "\"") + ": " +
                        error);
        kit_print_error(kit_error);
        return;
    }
    s.chosen = output::sdl;
    set_device_name(describe_sdl(device));
}

}  // namespace

namespace kit_detail {

bool open_device(std::string* error) {
    kit_state& s = state();
    // Rate and channels come from `s.format`, so it must be settled before this call; the default
    // format opens 44100 Hz with 2 channels.
    return vpc::audio_open(s.sdl_device, s.format.rate, s.format.stereo ? 2 : 1, pull_audio, error);
}

}  // namespace kit_detail

void kit_setup_screen() {
    kit_state& s = state();
    guard g(s.lock);
    kit_error = kit_ok;
    // Only the menu changes the format below, so a device given by option or autodetected without
    // a terminal plays in the default one.
    s.format = kit_format{};
    const vpc::options& opt = vpc::current_options();
    // Tested before the device option, so a render wins when both are given.
    if (!opt.render_out.empty()) {
        s.chosen = output::silent;  // the offline render has its own audio sink
        set_device_name("Offline render");
        return;
    }
    if (opt.device == "none") {
        s.chosen = output::silent;
        set_device_name("No sound");
        return;
    }
    if (opt.device == "auto") return choose_autodetect();
    if (opt.device == "sdl") return choose_sdl("");
    if (!opt.device.empty()) {
        set_failure(kit_error_device, "unknown sound device \"" + opt.device + "\"");
        kit_print_error(kit_error);
        return;
    }
    const int in_fd = STDIN_FILENO;
    if (isatty(in_fd) != 1) {
        // No one to ask (a launcher, a script, </dev/null): the menu's default choice.
        print_now(
            "standard input is not a terminal, so the sound output is autodetected "
            "(--device chooses it)");
        return choose_autodetect();
    }
    std::string init_error;
    std::vector<std::string> devices;
    // If this fails the list stays empty and the menu is still shown.
    if (vpc::audio_init(&init_error)) devices = vpc::audio_device_names();
    const int out_fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO;
    kit_detail::setup_selection sel = kit_detail::run_setup_menu(devices, in_fd, out_fd);
    if (sel.outcome == kit_detail::setup_outcome::cancelled) {
        kit_error = kit_error_cancelled;
        return;
    }
    if (sel.outcome == kit_detail::setup_outcome::interrupted) {
        g_interrupt_signal = sel.signal;
        kit_error = kit_error_interrupted;
        return;
    }
    // Set before the switch, because the choices below open the device in this format.
    s.format = sel.format;
    switch (sel.device) {
        case kit_detail::setup_device::autodetect:
            return choose_autodetect();
        case kit_detail::setup_device::sdl:
            // An index outside the list means the default device: with two devices, -1 or 2 gives
            // the empty name.
            return choose_sdl(sel.sdl_index >= 0 && size_t(sel.sdl_index) < devices.size()
                                  ? devices[size_t(sel.sdl_index)]
                                  : std::string());
        case kit_detail::setup_device::none:
            s.chosen = output::silent;
            set_device_name("No sound");
            return;
    }
}

}  // namespace tarni
