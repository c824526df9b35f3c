// Start-up, loading and shut-down: the program's entry and the owner of every buffer.
#include "show/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/checks.h"
#include "data/pictures.h"
#include "data/reader.h"
#include "data/tables.h"
#include "display/display.h"
#include "display/palette.h"
#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "scenes/flares.h"
#include "scenes/path.h"
#include "show/clock.h"
#include "show/cue_rules.h"
#include "show/cue_timeline.h"
#include "show/part_sequence.h"
#include "show/state.h"
#include "show/state_image.h"
#include "vpc/clock.h"
#include "vpc/input_file.h"
#include "vpc/jump.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace tarni {

char module_name[9];
static kit_module* module_handle = nullptr;

namespace {

// Console output goes out character by character; each line carries its own "\r\n".
void console_write(const char* text) {
    for (const char* p = text; *p; ++p) std::putchar(*p);
    std::fflush(stdout);
}

void console_line(const char* format, const char* value) {
    char line[160];
    std::snprintf(line, sizeof line, format, value);
    console_write(line);
}

void frame_fields(int32_t out[6]) {
    out[0] = cue0_count;
    out[1] = cue1_count;
    out[2] = cue2_count;
    out[3] = cue3_count;
    out[4] = cue5_count;
    out[5] = cue7_count;
}

int32_t stage() {
    return cue0_count;
}

// The player's position as last played, for the viewer overlay (timer context writes).
shared_i32 overlay_position, overlay_pattern, overlay_row;

std::string overlay_text() {
    char text[256];
    std::snprintf(text, sizeof text,
                  "STAGE %d\nCUE1 %d  CUE2 %d  CUE3 %d  CUE5 %d  CUE7 %d\nTICK %d\n"
                  "ORDER %d  PATTERN %d  ROW %d\nFRAME %.1f MS",
                  int(cue0_count), int(cue1_count), int(cue2_count), int(cue3_count),
                  int(cue5_count), int(cue7_count), int(tick_count), int(overlay_position),
                  int(overlay_pattern), int(overlay_row),
                  double(vpc::last_present_interval_ns()) / 1e6);
    return text;  // a jump's own notice comes from the window, above this
}

// After the music has started every way out of the program runs the shut-down:
// a data error, Ctrl+C, a closed window (the latter two through the Escape path).
bool music_started = false;

void stop_music() {
    kit_remove_timer(sync_clock);
    kit_stop();
    kit_free_module(module_handle);
    module_handle = nullptr;
}

void shut_down() {
    free_pictures();
    free_buffers();
    free_flare_blobs();
    kit_remove_timer(sync_clock);
    set_bios_mode(3);
    kit_stop();
    kit_free_module(module_handle);
    kit_free_parked_module();
    module_handle = nullptr;
    music_started = false;
}

}  // namespace

void stop_show_music() {
    if (music_started) stop_music();
    kit_free_parked_module();
}

void load_show_data(bool console) {
    auto say = [console](const char* line) {
        if (console) console_write(line);
    };
    say("Loadin gfx.\r\n");
    load_graphics();
    say("Loadin paths.\r\n");
    load_point_lists();
    make_all_flare_blobs();
    setup_all_flares();
    say("Loadin offsetmap.\r\n");
    load_offset_map();
    say("Calculatin arctg.\r\n");
    build_angle_table();
    build_particle_field();
    say("Loadin lookuptable.\r\n");
    load_lookup_table();
    // The objects are loaded later, by the first object part; check them now so a
    // bad file fails before anything is drawn.
    check_object_file();
    clear_frame(back_buffer);
    present_frame(back_buffer);
    build_sine_tables();
    fold_lookup_table();
    layout_credit_pictures();
}

std::string module_play_problem(const kit_module_facts& f) {
    if (!f.damage.empty()) return f.damage + "; sync commands after it are not seen";
    if (!f.cut_samples.empty()) return f.cut_samples;
    if (f.sync_commands == 0)
        return "no sync commands (W xx or EFx): the show would never leave its first part";
    return "";
}

// --check-data: tarni.XM through the kit's own load and pattern scan, one report line
// like the data files'.
int check_module_file() {
    kit_init();
    kit_module* m = kit_load_module(0x02020202, 0, "tarni.XM");
    if (!m) {
        std::printf("tarni.XM: module: %s\n", kit_take_error_message(kit_error).c_str());
        return 1;
    }
    const kit_module_facts f = kit_describe_module(m);
    const std::string problem = module_play_problem(f);
    std::printf("tarni.XM: module (%d channels, %d patterns, %d sync commands): %zu bytes: %s\n",
                f.channels, f.patterns, f.sync_commands, f.bytes,
                problem.empty() ? "OK" : problem.c_str());
    if (!problem.empty()) {
        kit_free_module(m);
        return 1;
    }
    // The module's rows through the show's own cue rules: a show that cannot reach its
    // end, or a stage too short for its part, is reported before any render.
    const cue_timeline t = follow_cues(m, checked_credit_scroll_rows());
    kit_free_module(m);
    std::printf("tarni.XM: cues: %s\n", cue_summary(t).c_str());
    for (const std::string& w : t.warnings) std::printf("tarni.XM: cues: warning: %s\n", w.c_str());
    return t.failure.empty() ? 0 : 1;
}

std::string data_set_problem() {
    std::string problem;
    with_start_state([&problem] {
        data_throw_scope throwing;
        try {
            load_graphics();
            load_point_lists();
            load_offset_map();
            load_lookup_table();
            problem = object_file_problem();
        } catch (const data_error& e) {
            reader_abandon(data_file);
            problem = e.what();
        }
        free_pictures();  // the checked copies; the show's own come back with its values
    });
    if (!problem.empty()) return problem;
    const std::string path = vpc::data_path(module_name);
    kit_module* m = kit_load_module(0x02020202, 0, path.c_str());
    if (!m) {
        problem = kit_take_error_message(kit_error);
        kit_error = kit_ok;  // the module playing is unharmed
        return problem;
    }
    problem = module_play_problem(kit_describe_module(m));
    kit_free_module(m);
    return problem.empty() ? "" : std::string(module_name) + ": " + problem;
}

void build_mix_tables() {
    build_mix_table(mix_table_256, 256, large_pictures[2].palette);
    build_mix_table(mix_table_154, 154, sprite_pictures[7].palette);
}

void install_show_hooks() {
    running_part = 0;
    vpc::set_frame_fields(frame_fields);
    vpc::set_stage_reader(stage);
    vpc::set_overlay_source(overlay_text);
    vpc::set_pause_hook(kit_pause);
    vpc::set_seek_done_hook(kit_continue_in_real_time);
    vpc::set_step_hook(kit_step);
    // A module that ends before the show would hold an offline render for ever.
    vpc::set_module_end_check(kit_module_ended, show_place);
    vpc::set_stage_fit_check(stage_misfit);
}

namespace {

void free_show_memory() {
    free_pictures();
    free_buffers();
    free_flare_blobs();
}

// Start-up from the allocations to the part sequence: the data set read, the module
// loaded and started, the clock installed, mode 0x13. The first start prints the
// console lines and makes the outputs; a jump's start runs the same steps quietly.
// False with `problem` set when a data file or the module is bad.
bool start_show(std::string& problem, bool first) {
    allocate_buffers();
    clear_frame(scratch_buffer);
    {
        data_throw_scope throwing;
        try {
            load_show_data(first);
        } catch (const data_error& e) {
            reader_abandon(data_file);
            problem = e.what();
        }
    }
    if (problem.empty()) {
        if (first) console_line("Loadin %s\r\n", module_name);
        std::string module_path = vpc::data_path(module_name);
        module_handle = kit_load_module(0x02020202, 0, module_path.c_str());
        if (kit_error != 0) problem = kit_take_error_message(kit_error);
    }
    if (!problem.empty()) {
        free_show_memory();
        return false;
    }
    // Only now, with the data and the module read, may an earlier run's files go.
    if (first) vpc::start_outputs();
    kit_set_row_observer([](const kit_row_event& e) {
        overlay_position = e.position;
        overlay_pattern = e.pattern;
        overlay_row = e.row;
    });
    kit_start_module(module_handle);
    music_started = true;
    if (kit_error != 0) {
        if (first)
            kit_print_error(kit_error);
        else
            problem = kit_take_error_message(kit_error);
        stop_show_music();
        free_show_memory();
        return false;
    }
    tick_count = 0;
    sync_byte = 255;
    cue0_count = 0;
    cue1_count = 0;
    cue2_count = 0;
    cue3_count = 0;
    kit_add_timer(sync_clock, 17045);
    set_bios_mode(0x13);
    dac_write_start(1);
    for (int i = 3; i < 768; ++i) dac_write_byte(sprite_pictures[7].palette[i]);
    build_mix_tables();
    return true;
}

// A jump: the show let go of and started again from its program-start state, seeking
// to the stage as --start-stage does. False (with `problem`) when the data set can no
// longer be read: the show then ends as at a bad start.
bool restart_show(const show_jump& jump, std::string& problem) {
    vpc::end_timeline();  // its last refreshes from the show as it still stands
    // The module is kept where it stands: loaded again unchanged, it replays what it
    // played instead of mixing it again (a reload that changed it starts afresh).
    kit_remove_timer(sync_clock);
    kit_park_module(module_handle);
    module_handle = nullptr;
    music_started = false;
    free_show_memory();
    restore_start_state();
    vpc::jump_order order;
    order.stage = jump.stage;
    order.reload = jump.reload;
    order.paused = jump.paused;
    vpc::restart_timeline(order);
    return start_show(problem, false);
}

}  // namespace

int run_show(std::string& problem) {
    std::memcpy(module_name, "tarni.XM", 9);
    keep_start_state();
    kit_init();
    kit_record_ticks(vpc::jumps_can_come());
    // The run plays the data set as read at its start (and at each F5, after its check).
    vpc::hold_input_files(true);
    kit_setup_screen();
    if (kit_error != 0) return kit_exit_status(kit_error);
    console_write("KAV Play v1.1\r\n");
    console_line("Output device: %s\r\n", kit_device_name);

    // A bad data file or module is reported once the window has closed: a run without
    // a terminal shows it in a message box, which the window would hide.
    if (!start_show(problem, true)) {
        vpc::record_failure();
        return -1;
    }
    vpc::accept_jumps(true);
    for (;;) {
        try {
            run_part_sequence();
            break;
        } catch (const show_jump& jump) {
            if (jump.reload)
                vpc::set_jump_message("F5: stage " + std::to_string(jump.stage) +
                                      " again, the data set read again from disk");
            if (!restart_show(jump, problem)) {
                vpc::accept_jumps(false);
                vpc::record_failure();
                shut_down();
                return -1;
            }
        }
    }
    vpc::accept_jumps(false);
    shut_down();
    return -1;
}

}  // namespace tarni
