// The sound device: SDL audio output, pulled by a callback, with an estimate of the
// sample that is being heard right now (what has been played, less the latency).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

// Starts SDL's audio subsystem; false (with SDL's reason) if there is no audio driver.
bool audio_init(std::string* error);
void audio_quit();
// Names of the output devices (empty when the driver cannot list them).
std::vector<std::string> audio_device_names();
// The default device's name, or "" when SDL does not know it.
std::string audio_default_device_name();

// Fills `frames` interleaved 16-bit frames; called on SDL's audio thread.
using audio_pull = void (*)(int16_t* out, size_t frames);

// Opens `device` ("" = the default) paused, at `rate` Hz with 1 or 2 channels.
bool audio_open(const std::string& device, int rate, int channels, audio_pull pull,
                std::string* error);
bool audio_is_open();
void audio_pause(bool paused);
// Closes the device; after return the pull callback is not running and never called.
void audio_close();

// Frames handed to the device so far, and the estimate of the frame being heard now
// (never decreasing, never ahead of what was handed over).
uint64_t audio_fed_frames();
uint64_t audio_played_frames();
// How often the host ran the audio thread later than the device's buffer allows (the
// callback came more than a buffer after the audio before it had been played), and by
// how much at most, since the device was opened.
struct audio_lateness {
    uint64_t count;
    int64_t longest_ns;
};
audio_lateness audio_late_callbacks();

// Sound delay: the device plays the pulled audio this much later than the frame count
// above says (which is what the music kit's events run by), so a picture that lags
// its sound can be met. Set before the device starts, it begins as silence; a later
// change is reached gradually (about 4 ms per second, inaudibly). 0 to 1 s.
void audio_set_delay_ns(int64_t ns);
// The delay applied now.
int64_t audio_delay_ns();

}  // namespace vpc
