// The music kit of the web build. No module player runs here: the native program has
// baked the soundtrack (audio) and its row timeline (tarni --export-web), and this kit
// replays the rows and the timer callbacks on the show's virtual clock with the same
// ordering rules as the native kit's timeline (one unit = 1 / (rate * 1,193,182) s,
// row events first on a tie), so every cue falls on the same sample as in a native
// render. In the browser the virtual clock is paced to the soundtrack as it is heard;
// a seek (?stage=N, a jump) runs unpaced, and the soundtrack starts at its end from the
// sample the module has reached, so picture and sound start there together.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/web/web_platform.h"
#include "musickit/baked_timeline.h"
#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "musickit/kit_version.h"
#include "vpc/clock.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace tarni {

struct kit_module {
    std::string name;
    baked_timeline line;
};

namespace {

constexpr uint64_t pit_hz = 1193182;
constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

struct timer_slot {
    void (*callback)() = nullptr;
    uint64_t counts = 0;
    uint64_t period_units = 0;
    uint64_t next_due = 0;
};

struct web_kit {
    bool sound = false;  // Web Audio chosen
    std::string message;
    bool message_printed = true;
    kit_module* playing = nullptr;
    std::vector<kit_module*> modules;
    bool running = false;
    bool paced = false;           // the browser: the virtual clock follows the playback clock
    bool pacing = false;          // ... from pace_origin_ns on (a seek runs unpaced first)
    uint64_t pace_origin_ns = 0;  // show time at which the playback clock started
    int rate = 44100;
    uint64_t origin_sample = 0;  // timeline sample of the module's first sample
    uint64_t origin_ns = 0;      // show time at the start
    uint64_t position = 0;       // units: everything up to here has run
    uint64_t now_sample = 0;     // the timeline sample the virtual clock has reached
    size_t next_row = 0;
    std::vector<timer_slot> timers;
    kit_row_observer row_observer;
};

web_kit& kit() {
    static web_kit k;
    return k;
}

void set_failure(uint32_t code, std::string message) {
    kit().message = std::move(message);
    kit().message_printed = false;
    kit_error = code;
}

uint64_t ns_to_units(uint64_t ns, int rate) {
    return uint64_t((unsigned __int128)ns * unsigned(rate) * pit_hz / 1000000000u);
}
uint64_t ns_to_sample(uint64_t ns, int rate) {
    return uint64_t((unsigned __int128)ns * unsigned(rate) / 1000000000u);
}

// Runs every row event and timer call due by `limit` (units), in time order.
void dispatch_until(uint64_t limit) {
    web_kit& k = kit();
    if (!k.running || limit < k.position) return;
    const std::vector<kit_row_event>& rows = k.playing->line.rows;
    for (;;) {
        const uint64_t row_due =
            k.next_row < rows.size() ? (k.origin_sample + rows[k.next_row].sample) * pit_hz : never;
        size_t timer = k.timers.size();
        uint64_t timer_due = never;
        for (size_t i = 0; i < k.timers.size(); ++i)
            if (k.timers[i].next_due < timer_due) {
                timer_due = k.timers[i].next_due;
                timer = i;
            }
        const uint64_t due = std::min(row_due, timer_due);
        if (due == never || due > limit) break;
        k.position = due;
        if (row_due <= timer_due) {
            kit_row_event e = rows[k.next_row++];
            e.sample += k.origin_sample;  // as the native timeline reports it
            e.time_ns = uint64_t((unsigned __int128)e.sample * 1000000000u / unsigned(k.rate));
            if (e.sync >= 0) sync_byte = uint8_t(e.sync);
            for (int c = 0; c < 4; ++c)
                if (e.instrument[c]) channel_instrument[c] = e.instrument[c];
            if (k.row_observer) k.row_observer(e);
        } else {
            timer_slot& slot = k.timers[timer];
            slot.next_due += slot.period_units;
            void (*callback)() = slot.callback;
            callback();
        }
        if (!k.running) return;
    }
    k.position = limit;
}

// The playback clock starts now, and the soundtrack from the module's sample reached:
// its first at the show's start, the seek's stage after a seek or a jump.
void begin_pacing() {
    web_kit& k = kit();
    k.pacing = true;
    k.pace_origin_ns = vpc::now_ns();
    const uint64_t sample = ns_to_sample(k.pace_origin_ns, k.rate);
    vpc::web::playback_start(k.sound, sample > k.origin_sample ? sample - k.origin_sample : 0,
                             k.rate);
}

// The virtual clock has moved to `now`: in the browser first wait (yielding) until the
// soundtrack has been heard that far, then run what is due.
void on_time_advance(uint64_t now) {
    web_kit& k = kit();
    if (!k.running) return;
    if (k.pacing && now > k.pace_origin_ns)
        vpc::web::pace_until(now - k.pace_origin_ns);
    else if (k.paced && !k.pacing)
        vpc::web::keep_alive();
    k.now_sample = ns_to_sample(now, k.rate);
    dispatch_until(ns_to_units(now, k.rate));
}

bool read_file(const std::string& path, std::string& out, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) why = "read error";
    return !bad;
}

}  // namespace

int kit_exit_status(uint32_t error) {
    if (error == kit_ok || error == kit_error_cancelled) return 0;
    if (error == kit_error_interrupted) return 130;
    return 1;
}

void kit_init() {
    std::snprintf(kit_device_name, sizeof kit_device_name, "No sound");
    kit_error = kit_ok;
}

// No menus on the web: the page's start screen is the choice (Web Audio when the
// browser has it, --device none for silence); the offline render has no device.
void kit_setup_screen() {
    web_kit& k = kit();
    kit_error = kit_ok;
    const vpc::options& opt = vpc::current_options();
    k.sound = false;
    const char* name = "No sound";
    if (!opt.render_out.empty()) {
        name = "Offline render";
    } else if (opt.device != "none" && vpc::web::sound_available()) {
        k.sound = true;
        name = "Web Audio";
    }
    std::snprintf(kit_device_name, sizeof kit_device_name, "%s", name);
}

// `name` is the module's path; its baked timeline is tarni.timeline beside it. The
// module itself need not be there (the page does not download it); when it is, it
// must be the one the timeline was baked from.
kit_module* kit_load_module(uint32_t /*pan*/, int source, const char* name) {
    const std::string module_path = name ? name : "";
    if (source != 0 || module_path.empty()) {
        set_failure(kit_error_module, module_path + ": only modules in files can be loaded");
        return nullptr;
    }
    const size_t slash = module_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : module_path.substr(0, slash + 1);
    const std::string path = dir + baked_timeline_name;
    std::string text, why;
    if (!read_file(path, text, why)) {
        set_failure(
            kit_error_module,
            path + ": cannot open: " + why +
                " (the web build plays a baked soundtrack: make it with tarni --export-web)");
        return nullptr;
    }
    auto* m = new kit_module;
    m->name = path;
    why = parse_baked_timeline(text, m->line);
    if (!why.empty()) {
        delete m;
        set_failure(kit_error_module, path + ": " + why);
        return nullptr;
    }
    std::string module_bytes, ignored;
    if (read_file(module_path, module_bytes, ignored)) {
        const auto* p = reinterpret_cast<const uint8_t*>(module_bytes.data());
        if (module_bytes.size() != m->line.module_size ||
            module_fingerprint(p, module_bytes.size()) != m->line.module_hash) {
            delete m;
            set_failure(kit_error_module, path + ": baked from another " + module_path +
                                              " (export the web page again)");
            return nullptr;
        }
    }
    kit().modules.push_back(m);
    kit_error = kit_ok;
    return m;
}

void kit_start_module(kit_module* module) {
    web_kit& k = kit();
    bool known = false;
    for (kit_module* m : k.modules) known |= m == module;
    if (!module || !known) {
        set_failure(kit_error_state, "no module loaded to start");
        return;
    }
    kit_stop();
    for (shared_u8& c : channel_instrument) c = 0;
    k.playing = module;
    k.rate = module->line.rate;
    const uint64_t now = vpc::now_ns();
    k.origin_ns = now;
    k.origin_sample = ns_to_sample(now, k.rate);
    k.position = ns_to_units(now, k.rate);
    k.now_sample = k.origin_sample;
    k.next_row = 0;
    for (timer_slot& t : k.timers) {
        t.period_units = t.counts * uint64_t(k.rate);
        t.next_due = k.position + t.period_units;
    }
    k.running = true;
    k.paced = vpc::web::in_browser() && vpc::current_options().render_out.empty();
    k.pacing = false;
    if (k.paced && !vpc::seeking()) begin_pacing();
    vpc::set_time_advance_hook(on_time_advance);
    kit_error = kit_ok;
}

// The web build never leaves the virtual clock: a seek's end starts the pacing there.
void kit_continue_in_real_time() {
    web_kit& k = kit();
    if (k.running && k.paced && !k.pacing) begin_pacing();
}

void kit_pause(bool paused) {
    if (kit().paced) vpc::web::playback_pause(paused);
}

// The page has no step while paused yet: its sound is not muted for one.
void kit_step(bool) {}

void kit_print_error(uint32_t error) {
    web_kit& k = kit();
    if (error == kit_ok || error == kit_error_cancelled || error == kit_error_interrupted) return;
    if (k.message_printed) return;
    std::fprintf(stderr, "tarni: %s\n",
                 k.message.empty() ? ("music kit error " + std::to_string(error)).c_str()
                                   : k.message.c_str());
    k.message_printed = true;
}

void kit_add_timer(void (*callback)(), uint32_t period) {
    if (!callback) return;
    web_kit& k = kit();
    timer_slot slot;
    slot.callback = callback;
    slot.counts = period ? period : 65536;  // 0 is the PIT's largest count
    slot.period_units = slot.counts * uint64_t(k.rate);
    slot.next_due = k.position + slot.period_units;
    k.timers.push_back(slot);
}

void kit_remove_timer(void (*callback)()) {
    std::erase_if(kit().timers, [&](const timer_slot& t) { return t.callback == callback; });
}

void kit_stop() {
    web_kit& k = kit();
    if (!k.running) return;
    vpc::set_time_advance_hook(nullptr);
    if (k.paced) vpc::web::playback_stop();
    k.running = false;
    k.paced = false;
    k.pacing = false;
    k.playing = nullptr;
}

void kit_free_module(kit_module* module) {
    if (!module) return;
    web_kit& k = kit();
    auto it = std::find(k.modules.begin(), k.modules.end(), module);
    if (it == k.modules.end()) return;
    if (k.playing == module) kit_stop();
    k.modules.erase(it);
    delete module;
}

// The page's player cannot be kept where it stands: a restart loads the module again.
void kit_park_module(kit_module* module) {
    kit_free_module(module);
}

void kit_free_parked_module() {}

void kit_record_ticks(bool) {}

std::string kit_take_error_message(uint32_t error) {
    web_kit& k = kit();
    if (error == kit_ok || error == kit_error_cancelled || error == kit_error_interrupted)
        return "";
    k.message_printed = true;
    return k.message.empty() ? "music kit error " + std::to_string(error) : k.message;
}

// The bake ends where the module first loops back (or its player stops), where the
// native kit reports the module's end.
bool kit_module_ended() {
    web_kit& k = kit();
    return k.running && k.now_sample >= k.origin_sample + k.playing->line.samples;
}

kit_module_facts kit_describe_module(const kit_module* module) {
    kit_module_facts f;
    if (!module) return f;
    f.bytes = module->line.module_size;
    for (const kit_row_event& e : module->line.rows) f.sync_commands += e.sync >= 0;
    return f;
}

std::string kit_player_version() {
    return "no module player (web build: a soundtrack baked by tarni --export-web)";
}

void kit_set_row_observer(kit_row_observer observer) {
    kit().row_observer = std::move(observer);
}

// The cue timeline check plays a module's rows; the web build has no player, only the
// baked soundtrack, so the check is the native program's.
void kit_start_offline(kit_module*, const kit_format&) {
    set_failure(kit_error_module,
                "tarni.XM: the web build cannot play a module's rows (no player)");
}

void kit_advance_to_ns(uint64_t) {}

// The baked rows are all known: those not yet run that start before `until_ns` are
// counted, as the native kit counts the rows it plays ahead. Past the baked pass (the
// module would loop there) and once paced to the sound, it is not known.
int32_t kit_sync_rows_ahead(uint64_t until_ns, int sync) {
    web_kit& k = kit();
    if (!k.running || !k.playing || k.pacing) return -1;
    const baked_timeline& line = k.playing->line;
    const uint64_t end = ns_to_sample(until_ns, k.rate) + 1;
    if (end > k.origin_sample + line.samples) return -1;
    int32_t n = 0;
    for (size_t i = k.next_row; i < line.rows.size(); ++i) {
        if (k.origin_sample + line.rows[i].sample >= end) break;
        if (line.rows[i].sync == sync) ++n;
    }
    return n;
}

}  // namespace tarni
