#include "host/native/audio_sdl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/common/sound_delay.h"
#include "host/native/sdl_library.h"
#include "vpc/options.h"

namespace vpc {
namespace {

struct device_state {
    SDL_AudioDeviceID id = 0;
    audio_pull pull = nullptr;
    int rate = 44100;
    int channels = 2;
    uint64_t buffer_frames = 0;  // the device's buffer, our latency estimate
    bool paused = true;
    // Timing of the last callback (guarded by g_timing_lock).
    uint64_t fed = 0;         // frames handed over, including the last callback's
    uint64_t fed_before = 0;  // frames handed over before the last callback
    int64_t callback_ns = 0;  // steady time of the last callback
    uint64_t last_estimate = 0;
    uint64_t last_chunk = 0;  // frames of the last callback
    // Callbacks that came more than a buffer later than the audio before them lasted:
    // the host did not run the audio thread in time (a real device ran dry).
    uint64_t late_callbacks = 0;
    int64_t latest_by_ns = 0;
    detail::sound_delay delay;  // callback thread only
};

constexpr int64_t max_delay_ms = 1000;

device_state g_dev;
std::atomic<int64_t> g_target_delay_ns{0};
std::atomic<int64_t> g_applied_delay{0};  // g_dev.delay, for other threads
bool g_subsystem = false;
std::mutex g_timing_lock;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t target_delay_frames() {
    const int64_t ns = std::clamp<int64_t>(g_target_delay_ns.load(), 0, max_delay_ms * 1000000);
    return ns * g_dev.rate / 1000000000;
}

void SDLCALL fill(void* /*user*/, Uint8* stream, int len) {
    const size_t frames = size_t(len) / (sizeof(int16_t) * size_t(g_dev.channels));
    g_dev.delay.set_target(target_delay_frames());
    g_dev.delay.produce(reinterpret_cast<int16_t*>(stream), frames, g_dev.pull);
    g_applied_delay.store(g_dev.delay.delay());
    std::lock_guard<std::mutex> lock(g_timing_lock);
    const int64_t now = steady_ns();
    if (g_dev.fed > 0 && !g_dev.paused) {
        const int64_t lasted = int64_t(g_dev.last_chunk) * 1000000000 / g_dev.rate;
        const int64_t buffer = int64_t(g_dev.buffer_frames) * 1000000000 / g_dev.rate;
        const int64_t by = now - g_dev.callback_ns - lasted;
        if (by > buffer) {
            ++g_dev.late_callbacks;
            g_dev.latest_by_ns = std::max(g_dev.latest_by_ns, by);
        }
    }
    g_dev.fed_before = g_dev.fed;
    g_dev.fed += frames;
    g_dev.last_chunk = frames;
    g_dev.callback_ns = now;
}

}  // namespace

bool audio_init(std::string* error) {
    if (g_subsystem) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    g_subsystem = true;
    return true;
}

void audio_quit() {
    audio_close();
    if (g_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_subsystem = false;
}

std::vector<std::string> audio_device_names() {
    std::vector<std::string> names;
    if (!g_subsystem) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return names;
}

std::string audio_default_device_name() {
    std::string result;
#if SDL_VERSION_ATLEAST(2, 24, 0)
    char* name = nullptr;
    SDL_AudioSpec format;
    if (g_subsystem && SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name) {
        result = name;
        SDL_free(name);
    }
#endif
    return result;
}

bool audio_open(const std::string& device, int rate, int channels, audio_pull pull,
                std::string* error) {
    audio_close();
    if (!audio_init(error)) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(channels);
    // About 11 ms under a picture. Without one nothing waits on the sound's latency
    // (the show follows what has been heard), and about 190 ms wakes the audio thread
    // 5 times a second instead of 86.
    const bool picture = window_wanted(current_options());
    want.samples = Uint16((rate > 30000 ? 512 : 256) * (picture ? 1 : 16));
    want.callback = fill;
    g_dev = device_state{};
    g_dev.delay.reset(channels, rate);
    g_applied_delay.store(0);
    g_dev.pull = pull;
    g_dev.rate = rate;
    g_dev.channels = channels;
    SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
    if (id == 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    g_dev.id = id;
    g_dev.buffer_frames = have.samples;
    return true;
}

bool audio_is_open() {
    return g_dev.id != 0;
}

void audio_pause(bool paused) {
    if (!g_dev.id) return;
    {
        std::lock_guard<std::mutex> lock(g_timing_lock);
        if (!paused && g_dev.paused && g_dev.fed > 0) {
            // Resume the estimate where it froze, not where the old callback time says.
            const int64_t base = int64_t(g_dev.fed_before) - int64_t(g_dev.buffer_frames);
            const int64_t ahead = std::max<int64_t>(0, int64_t(g_dev.last_estimate) - base);
            g_dev.callback_ns = steady_ns() - ahead * 1000000000 / g_dev.rate;
        }
        g_dev.paused = paused;
    }
    SDL_PauseAudioDevice(g_dev.id, paused ? 1 : 0);
}

void audio_close() {
    if (!g_dev.id) return;
    SDL_CloseAudioDevice(g_dev.id);  // waits for a running callback
    g_dev.id = 0;
}

uint64_t audio_fed_frames() {
    std::lock_guard<std::mutex> lock(g_timing_lock);
    return g_dev.fed;
}

audio_lateness audio_late_callbacks() {
    std::lock_guard<std::mutex> lock(g_timing_lock);
    return {g_dev.late_callbacks, g_dev.latest_by_ns};
}

void audio_set_delay_ns(int64_t ns) {
    g_target_delay_ns.store(ns);
}

int64_t audio_delay_ns() {
    return g_dev.rate > 0 ? g_applied_delay.load() * 1000000000 / g_dev.rate : 0;
}

uint64_t audio_played_frames() {
    std::lock_guard<std::mutex> lock(g_timing_lock);
    if (g_dev.fed == 0) return 0;
    // At a callback the device still holds about one buffer ahead of the chunk it
    // asked for; from then on it plays at the rate.
    int64_t since = steady_ns() - g_dev.callback_ns;
    if (g_dev.paused || since < 0) since = 0;
    const int64_t progressed = since * g_dev.rate / 1000000000;
    int64_t pos = int64_t(g_dev.fed_before) - int64_t(g_dev.buffer_frames) + progressed;
    pos = std::clamp<int64_t>(pos, 0, int64_t(g_dev.fed));
    g_dev.last_estimate = std::max(g_dev.last_estimate, uint64_t(pos));
    return g_dev.last_estimate;
}

}  // namespace vpc
