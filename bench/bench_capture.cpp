// What the renderer and the window do with a finished refresh, and the soundtrack's
// mixing, each on its own:
//   capture_hash     the frame log's hash of a refresh: the 8-bit frame, the DAC and
//                    the mode (every refresh of a render whose picture changed);
//   frame_to_rgb     the frame through the DAC as 24-bit RGB: a video frame, and the
//                    window's present (the copy its thread scales and shows);
//   png_frame        one paletted PNG written (--frames), to a temporary file;
//   video_frame      one new screen image made into a 1280x960 NV12 video frame (the
//                    H.264 export, once per new image, on the encoders' feeders);
//   soundtrack_mix   the player mixing the default module as the render does, in
//                    one-second steps (silent:1 as a run without sound does);
//                    realtime_factor = audio seconds / CPU seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_data.h"
#include "data/pictures.h"
#include "display/display.h"
#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "output/png_writer.h"
#include "output/video_frames.h"
#include "show/state.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

namespace {

using namespace tarni;

// A picture of the show on screen: 320x200 (a large picture) or 640x480 (a still).
void show_picture(int width) {
    tarni_bench::load_default_data();
    if (width == 640) {
        set_vesa_mode(0x101);
        show_vesa_picture(large_pictures[5].pixels);
        upload_palette(large_pictures[5].palette);
    } else {
        set_bios_mode(0x13);
        present_frame(large_pictures[0].pixels);
        upload_palette(large_pictures[0].palette);
    }
}

void capture_hash(benchmark::State& state) {
    show_picture(int(state.range(0)));
    for (auto _ : state) {
        vpc::detail::visible_frame f;
        vpc::detail::visible_snapshot(f);
        benchmark::DoNotOptimize(vpc::detail::frame_hash(f));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * vpc::screen_width() *
                            vpc::screen_height());
    set_bios_mode(0x13);
}
BENCHMARK(capture_hash)->Arg(320)->Arg(640)->ArgName("width");

void frame_to_rgb(benchmark::State& state) {
    show_picture(int(state.range(0)));
    std::vector<uint8_t> rgb(size_t(vpc::screen_width()) * size_t(vpc::screen_height()) * 3);
    for (auto _ : state) {
        vpc::visible_rgb(rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    set_bios_mode(0x13);
}
BENCHMARK(frame_to_rgb)->Arg(320)->Arg(640)->ArgName("width");

void png_frame(benchmark::State& state) {
    show_picture(int(state.range(0)));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tarni-bench-" + std::to_string(getpid()) + ".png"))
                                 .string();
    for (auto _ : state) {
        vpc::detail::visible_frame f;
        vpc::detail::visible_snapshot(f);
        if (!vpc::detail::write_png_indexed(path, f.width, f.height, f.indices, f.palette)) {
            state.SkipWithError("cannot write the PNG");
            break;
        }
    }
    std::filesystem::remove(path);
    set_bios_mode(0x13);
}
BENCHMARK(png_frame)->Arg(320)->Arg(640)->ArgName("width")->Unit(benchmark::kMillisecond);

void video_frame(benchmark::State& state) {
    show_picture(int(state.range(0)));
    std::vector<uint8_t> frame;
    for (auto _ : state) {
        vpc::detail::visible_frame f;
        vpc::detail::visible_snapshot(f);
        vpc::detail::make_yuv420_frame(frame, 1280, 960, vpc::detail::chroma_layout::interleaved,
                                       f.indices, f.palette, f.width, f.height);
        benchmark::DoNotOptimize(frame.data());
    }
    set_bios_mode(0x13);
}
BENCHMARK(video_frame)->Arg(320)->Arg(640)->ArgName("width")->Unit(benchmark::kMicrosecond);

void soundtrack_mix(benchmark::State& state) {
    tarni_bench::load_default_data();
    kit_init();
    kit_module* m = kit_load_module(0x02020202, 0, "tarni.XM");
    if (!m) {
        state.SkipWithError("tarni.XM does not load");
        return;
    }
    kit_format format;  // the render's format, or (1) the one of a run without sound
    if (state.range(0) == 1) {
        format.stereo = false;
        format.interpolate = false;
    }
    kit_start_offline(m, format);
    uint64_t t = 0;
    for (auto _ : state) {
        t += 1000000000;
        kit_advance_to_ns(t);
    }
    kit_stop();
    kit_free_module(m);
    state.counters["audio_s"] = double(state.iterations());
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(soundtrack_mix)->Arg(0)->Arg(1)->ArgName("silent")->Unit(benchmark::kMillisecond);

}  // namespace
