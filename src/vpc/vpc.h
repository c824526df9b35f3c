// The virtual PC: the hardware and BIOS that the show's display, keyboard and
// timer code was written against, rebuilt over today's machine.
// The show's own code reaches it only through src/display and key_escape_pressed;
// the music kit reaches the clock and audio sink through clock.h.
#pragma once
#include <cstdint>
#include <string>

namespace vpc {

// ---- Video BIOS and VESA BIOS --------------------------------------------------
// int 10h AH=00h: mode 0x13 (320x200x256) or 3 (80x25 text). Clears video memory and
// resets the DAC to the mode's default palette (entry 0 black), DAC back to 6 bits.
void bios_set_mode(uint8_t mode);
// VESA 4F02h: only 0x101 (640x480x256, banked, 64 KiB window, 64 KiB granularity).
void vesa_set_mode(uint16_t mode);
// VESA 4F06h subfunction 0: logical scan line length in pixels.
void vesa_set_scan_line(int pixels);
// VESA 4F05h: select the bank shown in window A (window 0).
void vesa_select_bank(int window, int bank);
// VESA 4F08h: DAC width in bits per primary (6 or 8).
void vesa_set_dac_width(int bits);

// The 64 KiB video window at 0xA0000 (the whole frame in mode 0x13, the selected
// bank in mode 0x101). Writes land in video memory at once.
uint8_t* video_window();

// Frame presentation pacing: call before writing a whole frame into video memory.
// It waits while the frame on screen has not been shown by any refresh yet (the
// refresh model is in clock.h), so frame-counted animations keep their designed rate.
void begin_present();
// Call after the frame is in video memory. Unless the present came right after a
// retrace, it holds until the retrace after a refresh has shown the frame.
void end_present();

// Waits for the start of the next vertical retrace (never the current one).
void wait_vertical_retrace();

// ---- I/O ports -------------------------------------------------------------------
// 0x3C7 DAC read index, 0x3C8 DAC write index, 0x3C9 DAC data, 0x3DA input status
// (bit 3: vertical retrace), 0x60 keyboard data (last scan code; 1 while Escape is
// down). A read of 0x60 is a keyboard poll: it pumps window events and lets about a
// millisecond pass, so busy-wait loops cost no CPU.
void port_write(uint16_t port, uint8_t value);
uint8_t port_read(uint16_t port);

// ---- State for captures, tests and the window --------------------------------------
enum class video_mode { text, mode13, vesa101 };
video_mode current_mode();
int screen_width();   // 320 or 640 (text: 320)
int screen_height();  // 200 or 480 (text: 200)
// Visible RGB image: video memory through the DAC, width*height*3 bytes.
void visible_rgb(uint8_t* out);
// Visible indices (width*height bytes) and the DAC as 8-bit RGB (768 bytes).
void visible_indexed(uint8_t* indices, uint8_t* rgb_palette);
// The DAC entry i as it shows on screen, 8-bit components.
void dac_rgb8(int index, uint8_t out[3]);
// Raw DAC storage of entry i (as written, 6- or 8-bit values).
void dac_raw(int index, uint8_t out[3]);

// Simulated key events (tests, window, signals). An Escape make code (1) stays
// readable at port 0x60 until one poll has read it, even if its break code follows.
void key_event(uint8_t scan_code);
// True while an Escape press has not been read by a poll (or Escape is held down).
bool escape_pending();
// Closing the window, Ctrl+C or SIGTERM: the keyboard port reads 1 from now on.
void request_quit();
bool quit_was_requested();

// How the run ends, as its exit status: 0 unless something failed (1), the command
// line turned out to ask for nothing (2), or a signal ended it (128 + signal). Each
// outranks the failures it may cause: a signal everything, a bad command line a failure.
void record_failure();
void record_bad_command_line();
void record_signal(int sig);  // async-signal-safe
int run_exit_status();

// Files the show opens by bare name ("tarni.dat") are looked up in the data
// directory (--data DIR, default the current directory).
std::string data_path(const char* name);
void set_data_dir(const std::string& dir);

// Prints "tarni: <message>" on stderr and exits with status 1 after restoring the
// terminal and stopping sound (see set_fatal_cleanup).
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void set_fatal_cleanup(void (*cleanup)());

}  // namespace vpc

namespace vpc {

// ---- Platform start and finish (main) -----------------------------------------------
// Applies the options: data directory, virtual clock and capture for --render, the
// frame log, signal handlers. Exits with a message if the render target is unusable.
void platform_start();
// Tells the listeners that the show has read its data and module: the outputs that
// platform_start set up are made now (an earlier render's files removed, the frame log
// started, the video encoder started), so a bad data set leaves the files of an earlier
// run as they were. Refreshes before it are not captured.
void start_outputs();
// A window run without a display would play unseen: this says "no display: use
// --headless or --render" and exits with status 1 (call before the setup screen).
void require_display();
// Finishes captures (closes the WAV, muxes a video) and closes the window.
void platform_finish();
// The values in each frame log line after the mode: cue0 cue1 cue2 cue3 cue5 cue7.
void set_frame_fields(void (*fields)(int32_t out[6]));
// Columns a host adds after the hash of a real-time frame log: `header` (with its
// leading space) on the first line, line(k) on the line of refresh k.
void set_frame_log_columns(const char* header, std::string (*line)(uint64_t k));
// The show's stage, for progress lines and the overlay.
void set_stage_reader(int32_t (*stage)());
// How a run in virtual time notices a module that can no longer move the show on:
// `ended` tells when the module has played to its end (stopped or looped back), `place`
// where the show is ("" once it has ended). A show that has not ended within half a
// second of the module's end, whatever its stage (a looping module counts its stages
// on), or a --start-stage seek short of its stage at the end, ends the run with a
// message and status 1.
void set_module_end_check(bool (*ended)(), std::string (*place)());
// "" or why the frames at `stage` show a part of earlier stages (its cue has not come);
// said once as a warning when a --start-stage seek lands there.
void set_stage_fit_check(std::string (*misfit)(int32_t stage));
// Text of the viewer overlay (Tab), asked for on the show's thread while it is shown.
void set_overlay_source(std::string (*source)());
// Told when the viewer pauses (true) and resumes (false), on the show's thread: the
// music kit stops its sound and timer meanwhile.
void set_pause_hook(void (*hook)(bool paused));
// Pauses or resumes the show as the Pause and Space keys do (real time only): the
// show's thread then blocks in its next platform call until resumed.
void set_paused(bool paused);
bool paused();

}  // namespace vpc
