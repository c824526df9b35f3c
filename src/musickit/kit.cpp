// The music kit: libxmp plays the module; the kit's timeline orders the player's row
// events and the timer callbacks by the audio sample they fall on, in every mode:
// sound device (the played position), no sound (wall-clock time) and offline render
// (virtual time, driven by the platform clock's hook or by kit_advance_to_ns).
#include "musickit/kit.h"

#include <unistd.h>
#include <xmp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "host/native/audio_sdl.h"
#include "host/native/av_sync.h"
#include "musickit/kit_offline.h"
#include "musickit/setup_screen.h"
#include "musickit/timeline.h"
#include "musickit/xm_scan.h"
#include "output/audio_sink.h"
#include "vpc/clock.h"
#include "vpc/input_file.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace tarni {

struct kit_module {
    std::string name;  // as given in messages
    kit_detail::xm_scan scan;
    xmp_context player = nullptr;
};

namespace {

using kit_detail::timeline;

constexpr size_t max_module_bytes = 256u << 20;

enum class output { sdl, silent };
enum class run_mode { stopped, device, wall_clock, virtual_platform, virtual_manual };

struct kit_state {
    std::recursive_mutex lock;  // the timeline, modules, mode; timer callbacks run under it
    bool initialised = false;
    output chosen = output::silent;
    std::string sdl_device;  // "" = the default device
    kit_format format;
    timeline line;
    std::atomic<run_mode> mode{run_mode::stopped};  // read unlocked before taking the lock
    kit_module* playing = nullptr;
    std::set<kit_module*> modules;
    kit_audio_observer audio_observer;
    // Error message of the last failure, printed once.
    std::string message;
    bool message_printed = true;
    uint64_t wall_start_ns = 0;  // show time at which the timeline stood at wall_base_units
    uint64_t wall_base_units = 0;
    uint64_t device_base_sample = 0;  // timeline sample of the device's first frame
    uint64_t dispatch_heard = 0;      // device frame heard at the latest dispatch
    uint64_t dispatch_ns = 0;         // ... and the show time then
    std::atomic<bool> paused{false};
};

kit_state& state() {
    static kit_state* s = new kit_state;  // never destroyed: the audio thread may outlive main
    return *s;
}

using guard = std::lock_guard<std::recursive_mutex>;

int g_interrupt_signal = 0;  // the signal that ended the setup screen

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
    std::snprintf(kit_device_name, sizeof kit_device_name, "%s", name.c_str());
}

uint64_t ns_to_units(uint64_t ns, int rate) {
    return uint64_t((unsigned __int128)ns * unsigned(rate) * kit_detail::pit_hz / 1000000000u);
}

uint64_t ns_to_sample(uint64_t ns, int rate) {
    return uint64_t((unsigned __int128)ns * unsigned(rate) / 1000000000u);
}

// Offline: render and hand on the audio before `t`, then run what is due by `t`.
void advance_virtual(uint64_t t_ns) {
    kit_state& s = state();
    timeline& line = s.line;
    const int rate = line.format().rate;
    const uint64_t n = ns_to_sample(t_ns, rate);
    line.render_until(n + 1);  // every tick starting at or before n is known
    const bool sink = s.mode == run_mode::virtual_platform && vpc::audio_sink_wanted();
    int16_t chunk[4096 * 2];
    while (line.audio_read_sample() < n) {
        const size_t frames = size_t(std::min<uint64_t>(4096, n - line.audio_read_sample()));
        line.take_audio(chunk, frames);
        if (sink) vpc::audio_sink_write(chunk, frames);
        if (s.audio_observer) s.audio_observer(chunk, frames);
    }
    line.dispatch_until(ns_to_units(t_ns, rate));
}

void on_time_advance(uint64_t now_ns) {
    kit_state& s = state();
    guard g(s.lock);
    if (s.mode == run_mode::virtual_platform) advance_virtual(now_ns);
}

// The device pulls audio on SDL's thread.
void pull_audio(int16_t* out, size_t frames) {
    kit_state& s = state();
    guard g(s.lock);
    s.line.take_audio(out, frames);
}

// The timer context's next event may now come sooner (a timer added, a resume): the
// show's thread asks again at its next wait.
void reconsider_next_event() {
    vpc::set_timer_quiet_until_ns(0);
}

// Without a sound device nobody hears the mix, but the player must still play every
// tick for its rows and instruments. At volume 0 it mixes about five times faster, and
// the ticks' lengths (rate and tempo alone) and so every row's sample stay the same.
void mix_unheard(xmp_context player) {
    xmp_set_player(player, XMP_PLAYER_VOLUME, 0);
}

// The timer context in real time: the clock ticks and the module's rows run on the
// show's own thread, called by the platform clock each time the show waits, polls,
// presents or writes the DAC, with the show time reached, as in the offline renderer,
// where time only passes while the show waits. No thread wakes for an event that
// nobody could see yet, and a refresh taken late for the frame log is given its own
// time, so it sees the events up to there. The time is the frames the device has
// played (with sound) or the wall clock (without).
void run_timer_context(uint64_t show_ns) {
    kit_state& s = state();
    const bool device = s.mode == run_mode::device;
    const uint64_t heard_now = device ? vpc::audio_played_frames() : 0;
    const uint64_t now_ns = device ? vpc::now_ns() : show_ns;
    guard g(s.lock);
    if (s.paused.load() || (s.mode != run_mode::device && s.mode != run_mode::wall_clock)) {
        vpc::set_timer_quiet_until_ns(0);
        return;
    }
    timeline& line = s.line;
    const int rate = line.format().rate;
    const unsigned __int128 per_second = unsigned(rate) * line.units_per_sample();
    uint64_t now_units;
    uint64_t margin_ns = 0;
    if (device) {
        uint64_t heard = heard_now;
        if (show_ns < now_ns) heard -= std::min(heard, ns_to_sample(now_ns - show_ns, rate));
        now_units = (s.device_base_sample + heard) * line.units_per_sample();
        // The device may play its audio later than the frames heard (a sound delay):
        // the events then run ahead of the audio taken, so render up to them first.
        line.render_until(s.device_base_sample + heard + 1);
        s.dispatch_heard = heard;
        s.dispatch_ns = show_ns;
        margin_ns = 500000;  // the device's position is an estimate between its callbacks
    } else {
        const uint64_t since = show_ns > s.wall_start_ns ? show_ns - s.wall_start_ns : 0;
        now_units = s.wall_base_units + ns_to_units(since, rate);
        const uint64_t n = now_units / line.units_per_sample();
        // Played ahead (no one hears it) by a tenth of a second at least, so the next
        // event is a clock tick or a row, not the start of every tick; and then a second
        // at a time: a tick played alone after the show's sleep, with the player's code
        // and state out of the caches, costs several times one of a run.
        if (line.rendered_end() < n + 1 + uint64_t(rate / 10))
            line.render_until(n + 1 + uint64_t(rate));
        if (line.audio_read_sample() < n) line.take_audio(nullptr, n - line.audio_read_sample());
    }
    line.dispatch_until(now_units);
    // The first show time whose units reach the next event (ns_to_units rounds down).
    const uint64_t next = std::max(line.next_event(), now_units + 1);
    const uint64_t wait_ns = uint64_t(
        ((unsigned __int128)(next - now_units) * 1000000000u + per_second - 1) / per_second);
    vpc::set_timer_quiet_until_ns(wait_ns > margin_ns ? show_ns + wait_ns - margin_ns : 0);
}

// From here the show's thread runs the timer context (see run_timer_context).
void start_real_time(run_mode mode, uint64_t base_units) {
    kit_state& s = state();
    if (mode == run_mode::wall_clock) {
        mix_unheard(s.playing->player);
        s.line.set_unheard();
        s.wall_start_ns = vpc::now_ns();
        s.wall_base_units = base_units;
    }
    s.mode = mode;
    vpc::set_timer_quiet_until_ns(0);
    vpc::set_realtime_advance_hook(run_timer_context);
}

bool open_device(std::string* error) {
    kit_state& s = state();
    return vpc::audio_open(s.sdl_device, s.format.rate, s.format.stereo ? 2 : 1, pull_audio, error);
}

std::string describe_sdl(const std::string& device) {
    std::string name = device.empty() ? vpc::audio_default_device_name() : device;
    return "SDL audio: " + (name.empty() ? std::string("default device") : name);
}

void at_exit_stop() {
    kit_stop();
}

// Loads `bytes` (already read; the sync effects are cleared in them) into a new module.
// Sets kit_error on failure.
kit_module* load_bytes(uint8_t* bytes, size_t size, const std::string& name) {
    kit_state& s = state();
    kit_detail::xm_scan scan = kit_detail::scan_xm_in_place(bytes, size);
    xmp_context player = xmp_create_context();
    if (!player) {
        set_failure(kit_error_module, name + ": out of memory");
        return nullptr;
    }
    const int r = xmp_load_module_from_memory(player, bytes, long(size));
    if (r != 0) {
        xmp_free_context(player);
        std::string why;
        if (r == -XMP_ERROR_FORMAT)
            why = scan.header_ok || scan.damage.empty() ? "not a module the player can read"
                                                        : scan.damage;
        else if (r == -XMP_ERROR_LOAD)
            why = "damaged or truncated module";
        else if (r == -XMP_ERROR_SYSTEM)
            why = std::string("system error: ") + std::strerror(xmp_syserrno());
        else
            why = "the player refused it (error " + std::to_string(-r) + ")";
        if (!scan.damage.empty() && why != scan.damage) why += " (" + scan.damage + ")";
        set_failure(kit_error_module, name + ": " + why);
        return nullptr;
    }
    // The player accepts a module without channels but then writes outside its buffers
    // on the first frame: such a module cannot be played, so it is refused here.
    xmp_module_info info{};
    xmp_get_module_info(player, &info);
    const int channels = info.mod ? info.mod->chn : 0;
    if (channels < 1 || channels > XMP_MAX_CHANNELS) {
        xmp_release_module(player);
        xmp_free_context(player);
        set_failure(kit_error_module, name + ": the module has " + std::to_string(channels) +
                                          " channels; it needs 1 to " +
                                          std::to_string(XMP_MAX_CHANNELS));
        return nullptr;
    }
    if (!scan.damage.empty())
        print_now(name + ": warning: " + scan.damage + "; sync commands after it are not seen");
    kit_module* m = new kit_module;
    m->name = name;
    m->scan = std::move(scan);
    m->player = player;
    s.modules.insert(m);
    kit_error = kit_ok;
    return m;
}

// Starts `module` on the timeline in `mode`. Sets kit_error on failure.
// SDL calls that wait for the audio callback (open, close, pause) are made without
// the kit's lock held: the callback takes that lock.
void start_module(kit_module* module, run_mode mode, const kit_format& format) {
    kit_state& s = state();
    {
        guard g(s.lock);
        if (!module || !s.modules.count(module)) {
            set_failure(kit_error_state, "no module loaded to start");
            return;
        }
    }
    kit_stop();
    if (mode == run_mode::device && !vpc::audio_is_open()) {
        std::string error;
        if (!open_device(&error)) {
            set_failure(kit_error_device, "cannot open the sound device: " + error);
            return;
        }
    }
    {
        guard g(s.lock);
        const int flags = format.stereo ? 0 : XMP_FORMAT_MONO;
        if (xmp_start_player(module->player, format.rate, flags) != 0) {
            set_failure(kit_error_module, module->name + ": the player cannot start it at " +
                                              std::to_string(format.rate) + " Hz");
            return;
        }
        xmp_set_player(module->player, XMP_PLAYER_INTERP,
                       format.interpolate ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
        for (shared_u8& c : channel_instrument) c = 0;
        uint64_t origin = 0, now_units = 0;
        if (mode == run_mode::virtual_platform) {
            const uint64_t now = vpc::now_ns();
            origin = ns_to_sample(now, format.rate);
            now_units = ns_to_units(now, format.rate);
        }
        s.line.start(module->player, &module->scan, format, origin, now_units);
        s.paused = false;
        s.playing = module;
        s.mode = mode;
        switch (mode) {
            case run_mode::virtual_platform:
                if (vpc::audio_sink_wanted()) {
                    vpc::audio_sink_open(format.rate, s.line.channels());
                    xmp_frame_info info;
                    xmp_get_frame_info(module->player, &info);
                    if (info.total_time > 0)
                        vpc::audio_sink_expect_end(vpc::now_ns() +
                                                   uint64_t(info.total_time) * 1000000u);
                }
                vpc::set_time_advance_hook(on_time_advance);
                s.line.start_mixing_ahead();
                break;
            case run_mode::device:
                s.device_base_sample = 0;
                start_real_time(mode, 0);
                break;
            case run_mode::wall_clock:
                start_real_time(mode, 0);
                break;
            default:
                break;
        }
        kit_error = kit_ok;
    }
    if (mode == run_mode::device) vpc::audio_pause(false);
}

// Autodetect: the default SDL device if one opens, otherwise no sound.
void choose_autodetect() {
    kit_state& s = state();
    s.sdl_device.clear();
    std::string error;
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

int kit_exit_status(uint32_t error) {
    if (error == kit_ok || error == kit_error_cancelled) return 0;
    if (error == kit_error_interrupted) return 128 + (g_interrupt_signal ? g_interrupt_signal : 2);
    return 1;
}

void kit_init() {
    kit_state& s = state();
    guard g(s.lock);
    if (!s.initialised) {
        xmp_context probe = xmp_create_context();
        if (!probe) vpc::fatal("music kit: the module player cannot start (out of memory)");
        xmp_free_context(probe);
        std::atexit(at_exit_stop);
        s.initialised = true;
    }
    set_device_name("No sound");
    kit_error = kit_ok;
}

void kit_setup_screen() {
    kit_state& s = state();
    guard g(s.lock);
    kit_error = kit_ok;
    s.format = kit_format{};
    const vpc::options& opt = vpc::current_options();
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
    s.format = sel.format;
    switch (sel.device) {
        case kit_detail::setup_device::autodetect:
            return choose_autodetect();
        case kit_detail::setup_device::sdl:
            return choose_sdl(sel.sdl_index >= 0 && size_t(sel.sdl_index) < devices.size()
                                  ? devices[size_t(sel.sdl_index)]
                                  : std::string());
        case kit_detail::setup_device::none:
            s.chosen = output::silent;
            set_device_name("No sound");
            return;
    }
}

kit_module* kit_load_module(uint32_t /*pan: XM modules keep their own panning*/, int source,
                            const char* name) {
    kit_state& s = state();
    guard g(s.lock);
    const std::string shown = name ? name : "(no name)";
    if (source != 0 || !name) {
        set_failure(kit_error_module, shown + ": only modules in files can be loaded");
        return nullptr;
    }
    // A bare name is looked up in the data directory; a path is used as given.
    const std::string path = std::strchr(name, '/') ? std::string(name) : vpc::data_path(name);
    uint64_t size = 0;
    std::string error;
    std::FILE* f = vpc::open_input_file(path, max_module_bytes, size, error);
    if (!f) {
        set_failure(kit_error_module, path + ": cannot open: " + error);
        return nullptr;
    }
    // Read straight into the module's buffer; one byte more than the size shows a file
    // that grew while being read.
    std::vector<uint8_t> bytes(size_t(size) + 1);
    size_t have = 0;
    bool too_big = false;
    for (;;) {
        have += std::fread(bytes.data() + have, 1, bytes.size() - have, f);
        if (have > max_module_bytes) {
            too_big = true;
            break;
        }
        if (have < bytes.size()) break;  // the end of the file, or an error
        bytes.resize(std::min(bytes.size() * 2, max_module_bytes + 1));
    }
    bytes.resize(have);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        set_failure(kit_error_module, path + ": read error: " + std::strerror(read_errno));
        return nullptr;
    }
    if (too_big) {
        set_failure(kit_error_module, path + ": too large for a module (over 256 MiB)");
        return nullptr;
    }
    if (bytes.empty()) {
        set_failure(kit_error_module, path + ": the file is empty");
        return nullptr;
    }
    kit_module* m = load_bytes(bytes.data(), bytes.size(), path);
    if (m && m->scan.header_ok && m->scan.sync_commands == 0)
        print_now(path +
                  ": warning: the module has no sync commands (W xx or EFx), so the show "
                  "cannot move past its first part");
    return m;
}

kit_module* kit_load_module_from_memory(const void* data, size_t size, const char* name) {
    kit_state& s = state();
    guard g(s.lock);
    const std::string shown = name ? name : "(memory)";
    if (!data || size == 0) {
        set_failure(kit_error_module, shown + ": the module is empty");
        return nullptr;
    }
    // The caller's bytes stay as they are: the scan clears the sync effects in a copy.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + size);
    return load_bytes(bytes.data(), bytes.size(), shown);
}

void kit_start_module(kit_module* module) {
    kit_state& s = state();
    kit_format format;
    output chosen;
    {
        guard g(s.lock);
        format = s.format;
        chosen = s.chosen;
    }
    if (vpc::clock_is_virtual()) {
        // An offline render plays 44100 Hz stereo, interpolated; a silent run ahead of
        // real time plays the chosen format, so the device can take over seamlessly.
        if (!vpc::current_options().render_out.empty()) format = kit_format{};
        start_module(module, run_mode::virtual_platform, format);
        return;
    }
    if (chosen != output::sdl) {
        // No one hears it: mono without interpolation, half the mixing, at the same rate,
        // so every tick and row falls on the same sample as with sound.
        format.stereo = false;
        format.interpolate = false;
    }
    start_module(module, chosen == output::sdl ? run_mode::device : run_mode::wall_clock, format);
}

void kit_pause(bool paused) {
    kit_state& s = state();
    bool device;
    {
        guard g(s.lock);
        if (s.paused.load() == paused) return;
        s.paused = paused;
        device = s.mode == run_mode::device;
        if (s.mode == run_mode::wall_clock && !paused) {
            s.wall_start_ns = vpc::now_ns();  // resume from where it froze
            s.wall_base_units = s.line.position();
            vpc::set_timer_quiet_until_ns(0);
        }
    }
    if (device) vpc::audio_pause(paused);
    reconsider_next_event();
}

void kit_continue_in_real_time() {
    kit_state& s = state();
    bool sdl;
    {
        guard g(s.lock);
        if (s.mode != run_mode::virtual_platform) return;
        vpc::set_time_advance_hook(nullptr);
        // From here the device or the show's waits play each tick when it is due.
        s.line.stop_mixing_ahead();
        sdl = s.chosen == output::sdl;
    }
    if (sdl && !vpc::audio_is_open()) {
        std::string error;
        if (!open_device(&error)) {
            set_failure(kit_error_device, "cannot open the sound device: " + error);
            kit_print_error(kit_error);
            sdl = false;  // carry on without sound
        }
    }
    {
        guard g(s.lock);
        if (s.mode != run_mode::virtual_platform) return;
        if (sdl) {
            // The device's first frame is the first sample not yet handed on.
            s.device_base_sample = s.line.audio_read_sample();
            start_real_time(run_mode::device, 0);
        } else {
            start_real_time(run_mode::wall_clock, s.line.position());
        }
    }
    if (sdl) vpc::audio_pause(false);
}

void kit_start_offline(kit_module* module, const kit_format& format) {
    start_module(module, run_mode::virtual_manual, format);
}

void kit_advance_to_ns(uint64_t t_ns) {
    kit_state& s = state();
    guard g(s.lock);
    if (s.mode == run_mode::virtual_manual) advance_virtual(t_ns);
}

namespace {

// A sync row on the sound device: the show time its sound is heard, for the platform's
// picture and sound alignment (the dispatch runs a little after that instant).
void note_sync_heard(const kit_row_event& e) {
    kit_state& s = state();
    if (e.sync < 0 || s.mode != run_mode::device) return;
    const uint64_t row_frame = e.sample - std::min(e.sample, s.device_base_sample);
    const uint64_t late = s.dispatch_heard > row_frame ? s.dispatch_heard - row_frame : 0;
    const uint64_t late_ns = late * 1000000000 / uint64_t(s.line.format().rate);
    vpc::av_note_sync_heard(e.sync, s.dispatch_ns - std::min(s.dispatch_ns, late_ns));
}

}  // namespace

void kit_set_row_observer(kit_row_observer observer) {
    kit_state& s = state();
    guard g(s.lock);
    s.line.row_observer = [observer = std::move(observer)](const kit_row_event& e) {
        note_sync_heard(e);
        if (observer) observer(e);
    };
}

void kit_set_audio_observer(kit_audio_observer observer) {
    kit_state& s = state();
    guard g(s.lock);
    s.audio_observer = std::move(observer);
}

uint64_t kit_timeline_sample() {
    kit_state& s = state();
    guard g(s.lock);
    return s.line.running() ? s.line.position() / s.line.units_per_sample() : 0;
}

kit_module_facts kit_describe_module(const kit_module* module) {
    kit_state& s = state();
    guard g(s.lock);
    kit_module_facts f;
    if (!module || !s.modules.count(const_cast<kit_module*>(module))) return f;
    f.bytes = module->scan.bytes;
    f.channels = module->scan.channels;
    f.patterns = module->scan.declared_patterns;
    f.sync_commands = module->scan.sync_commands;
    f.damage = module->scan.damage;
    return f;
}

std::string kit_take_error_message(uint32_t error) {
    kit_state& s = state();
    guard g(s.lock);
    if (error == kit_ok || error == kit_error_cancelled || error == kit_error_interrupted)
        return "";
    s.message_printed = true;
    return s.message.empty() ? "music kit error " + std::to_string(error) : s.message;
}

bool kit_module_ended() {
    kit_state& s = state();
    guard g(s.lock);
    return s.line.running() && s.line.module_ended();
}

void kit_print_error(uint32_t error) {
    kit_state& s = state();
    guard g(s.lock);
    if (error == kit_ok || error == kit_error_cancelled || error == kit_error_interrupted) return;
    if (s.message_printed) return;  // already reported where it happened
    print_now(s.message.empty() ? "music kit error " + std::to_string(error) : s.message);
    s.message_printed = true;
}

void kit_add_timer(void (*callback)(), uint32_t period) {
    if (!callback) return;
    kit_state& s = state();
    {
        guard g(s.lock);
        s.line.add_timer(callback, period);
    }
    reconsider_next_event();  // the new timer may be due before the next event known
}

void kit_remove_timer(void (*callback)()) {
    kit_state& s = state();
    guard g(s.lock);  // a callback running holds it: wait for it
    s.line.remove_timer(callback);
}

void kit_stop() {
    kit_state& s = state();
    run_mode was;
    {
        guard g(s.lock);
        was = s.mode;
        if (was == run_mode::stopped) return;
        vpc::set_realtime_advance_hook(nullptr);
        vpc::set_timer_quiet_until_ns(0);
    }
    // Outside the lock: the audio callback takes it.
    if (was == run_mode::device) vpc::audio_close();
    guard g(s.lock);
    if (was == run_mode::virtual_platform) vpc::set_time_advance_hook(nullptr);
    s.line.stop_mixing_ahead();  // the worker may be inside the player
    if (s.playing) xmp_end_player(s.playing->player);
    s.line.stop();
    s.playing = nullptr;
    s.mode = run_mode::stopped;
}

void kit_free_module(kit_module* module) {
    if (!module) return;
    kit_state& s = state();
    bool playing;
    {
        guard g(s.lock);
        if (!s.modules.count(module)) return;  // never loaded here, or freed already
        playing = s.playing == module;
    }
    if (playing) kit_stop();
    guard g(s.lock);
    if (!s.modules.erase(module)) return;
    xmp_release_module(module->player);
    xmp_free_context(module->player);
    delete module;
}

}  // namespace tarni
