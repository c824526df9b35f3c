// One benchmark per part: the work the part does for one frame on the default data,
// with its clock values stepped through the range the show plays. Routines that
// present their frame do so on the virtual clock (no window, no capture).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_data.h"
#include "data/pictures.h"
#include "data/tables.h"
#include "display/display.h"
#include "effects2d/explosion.h"
#include "effects2d/logo.h"
#include "effects2d/metaballs.h"
#include "effects2d/sprites.h"
#include "effects2d/stills.h"
#include "engine3d/bump_scenes.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "musickit/kit.h"
#include "scenes/ellipsoid.h"
#include "scenes/flares.h"
#include "scenes/grid.h"
#include "scenes/path.h"
#include "scenes/plasma.h"
#include "scenes/tunnel.h"
#include "show/clock.h"
#include "show/state.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

namespace {

using namespace tarni;

// Path time that walks a path of `count` keys from its start to its end and over.
int32_t path_time(int64_t frame, int32_t count, int32_t step) {
    const int64_t span = int64_t(count > 3 ? count - 3 : 1) * 256;
    return int32_t((frame * step) % span);
}

void plasma_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    set_bios_mode(0x13);
    cue3_count = int32_t(state.range(0));  // 0: direct, 1: through the offset map
    const uint8_t instruments[4] = {28, 12, 30, 11};
    int64_t n = 0;
    for (auto _ : state) {
        channel_instrument[n & 3] = instruments[n & 3];  // the music's reactions in turn
        draw_plasma_frame();
        channel_instrument[n & 3] = 0;
        ++n;
    }
    cue3_count = 0;
}
BENCHMARK(plasma_frame)->Arg(0)->Arg(1)->ArgName("remap");

// The opening logos: a stretch position sweeping 0..319 each.
void logo_one_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    const sprite_picture& pic = sprite_pictures[7];
    int32_t x = 0;
    for (auto _ : state) {
        clear_frame(back_buffer);
        draw_logo_scaled(x, ((200 - pic.height) >> 1) * 320, pic.height - 1, mix_table_154,
                         pic.pixels, back_buffer);
        present_frame(back_buffer);
        x = (x + 1) % 320;
    }
}
BENCHMARK(logo_one_frame);

void logo_two_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    const large_picture& pic = large_pictures[2];
    int32_t x = 0;
    for (auto _ : state) {
        clear_frame(back_buffer);
        draw_logo_scaled(x, 26560, 32, mix_table_256, pic.pixels, back_buffer);
        present_frame(back_buffer);
        x = (x + 1) % 320;
    }
}
BENCHMARK(logo_two_frame);

// The sprite part at its fullest: all seven pictures drawn shaking and melted.
void sprites_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    std::vector<std::vector<uint8_t>> saved;
    for (int i = 0; i < 7; ++i)
        saved.emplace_back(sprite_pictures[i].pixels,
                           sprite_pictures[i].pixels +
                               size_t(sprite_pictures[i].width) * sprite_pictures[i].height);
    for (auto _ : state) {
        clear_frame(back_buffer);
        for (int i = 0; i < 7; ++i) {
            sprite_pictures[i].jitter_x = tarni::rand() % 10 - 5;
            sprite_pictures[i].jitter_y = tarni::rand() % 10 - 5;
            draw_sprite_picture(i, sprite_pictures, back_buffer);
            blur_sprite_picture(i, sprite_pictures);
        }
        wait_vretrace();
        present_frame(back_buffer);
    }
    for (int i = 0; i < 7; ++i) {
        std::memcpy(sprite_pictures[i].pixels, saved[size_t(i)].data(), saved[size_t(i)].size());
        sprite_pictures[i].jitter_x = sprite_pictures[i].jitter_y = 0;
    }
}
BENCHMARK(sprites_frame);

// The burst: the field restarts from its home positions every 150 frames (about
// the part's length), so most frames still move all 64,000 particles.
void explosion_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    static particle_cell home[particle_field_size];
    std::memcpy(home, particle_field, sizeof home);
    int64_t n = 0;
    for (auto _ : state) {
        if (n++ % 150 == 0) {
            state.PauseTiming();
            std::memcpy(particle_field, home, sizeof home);
            state.ResumeTiming();
        }
        clear_frame(back_buffer);
        move_particles(large_pictures[1].pixels, back_buffer);
        wait_vretrace();
        present_frame(back_buffer);
    }
    std::memcpy(particle_field, home, sizeof home);
}
BENCHMARK(explosion_frame);

void metaball_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    int64_t n = 0;
    for (auto _ : state) {
        stage17_ramp = path_time(n++, ball_paths[0].keys.count, 3);
        draw_metaball_frame();
    }
}
BENCHMARK(metaball_frame);

void metaball_warp_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    int64_t n = 0;
    for (auto _ : state) {
        const int32_t t = path_time(n++, ball_paths[0].keys.count, 3);
        stage17_ramp = t;
        stage18_ramp = t;
        draw_metaball_warp_frame();
    }
}
BENCHMARK(metaball_warp_frame);

void flare_tunnel_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    clear_flare_trail();
    int64_t n = 0;
    for (auto _ : state) {
        scene_time = int32_t((n++ * 4) % 26000);  // through the late upward turn
        draw_flare_tunnel_frame();
    }
    scene_time = 0;
}
BENCHMARK(flare_tunnel_frame);

// The ray grid's two block fillers on their own, over the grid of a tunnel frame.
void grid_fillers(benchmark::State& state) {
    tarni_bench::load_default_data();
    clear_flare_trail();
    scene_time = 9000;
    draw_flare_tunnel_frame();
    scene_time = 0;
    const bool shade = state.range(0) == 1;
    const uint8_t* texture = scene_texture();
    for (auto _ : state) {
        if (shade)
            shade_grid(ray_grid, back_buffer);
        else
            map_grid_texture(ray_grid, back_buffer, texture);
        benchmark::DoNotOptimize(back_buffer[12345]);
    }
}
BENCHMARK(grid_fillers)->Arg(0)->Arg(1)->ArgName("shade");

void warped_tunnel_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    clear_flare_trail();
    int64_t n = 0;
    for (auto _ : state) {
        scene_time = path_time(n++, path_kt.count, 2);
        draw_warped_tunnel_frame();
    }
    scene_time = 0;
}
BENCHMARK(warped_tunnel_frame);

void ellipsoid_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    int64_t n = 0;
    for (auto _ : state) {
        stage26_ramp = path_time(n++, path_k0.count, 2);
        draw_ellipsoid_frame();
    }
    stage26_ramp = 0;
}
BENCHMARK(ellipsoid_frame);

// The painter's sort alone, on the depth keys of the object turned as the first
// objects part turns it, 64 poses in turn (Arg: object 0-3). One pose sorted again and
// again runs about three times faster: the branch predictor learns its comparisons.
void face_sort(benchmark::State& state) {
    tarni_bench::load_default_objects();
    const int k = int(state.range(0));
    constexpr int poses = 64;
    std::vector<std::vector<int32_t>> keys(poses);
    int32_t a1 = 45, a2 = 46, a3 = 0;
    for (auto& pose : keys) {
        rotate_object(a1, a2, a3, k);
        const object_model& m = object_models[k];
        for (int32_t f = 0; f < face_count; ++f)
            pose.push_back(m.rotated[m.faces[f].x].z + m.rotated[m.faces[f].y].z +
                           m.rotated[m.faces[f].z].z);
        a1 = (a1 + 160) & 16383;
        a2 = (a2 + 320) & 16383;
        a3 = (a3 + 480) & 16383;
    }
    int64_t n = 0;
    for (auto _ : state) {
        const std::vector<int32_t>& pose = keys[size_t(n++ % poses)];
        for (int32_t f = 0; f < face_count; ++f) {
            face_depth[f] = pose[size_t(f)];
            face_order[f] = f;
        }
        sort_faces(0, face_count - 1);
        benchmark::DoNotOptimize(face_order[0]);
    }
    state.counters["faces"] = face_count;
}
BENCHMARK(face_sort)->DenseRange(0, 3)->ArgName("object");

// The first object part's frame: turned object, edge layer, blended band.
void env_objects_frame(benchmark::State& state) {
    tarni_bench::load_default_objects();
    static uint8_t mask[window_width * window_height];
    static uint8_t table[65536];
    build_window_mask(mask);
    build_blend_table(table);
    int32_t a1 = 45, a2 = 46, a3 = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const int k = int((n++ / 64) & 3);
        clear_block(frame_size, back_buffer);
        clear_block(line_layer_size, line_layer);
        rotate_object(a1, a2, a3, k);
        draw_env_object(k);
        a1 = (a1 + 160) & 16383;
        a2 = (a2 + 320) & 16383;
        a3 = (a3 + 480) & 16383;
        blend_window(back_buffer, line_layer, mask, table, 60);
        wait_vretrace();
        present_frame(back_buffer);
    }
}
BENCHMARK(env_objects_frame);

void bump_objects_frame(benchmark::State& state) {
    tarni_bench::load_default_objects();
    int64_t n = 0;
    for (auto _ : state) {
        cue5_phase = int32_t((n++ / 64) & 3);
        draw_bump_objects_frame();
    }
    cue5_phase = 0;
}
BENCHMARK(bump_objects_frame);

// The same frame after 13 ms asleep, as in real-time playback between retraces: the
// process wakes with its tables and code out of the caches (only the frame is timed).
void bump_objects_frame_after_sleep(benchmark::State& state) {
    tarni_bench::load_default_objects();
    int64_t n = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(13));
        const auto start = std::chrono::steady_clock::now();
        cue5_phase = int32_t((n++ / 64) & 3);
        draw_bump_objects_frame();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    cue5_phase = 0;
}
BENCHMARK(bump_objects_frame_after_sleep)->UseManualTime()->Iterations(500);

// The first two stills present one 640x480 picture through the VESA banks.
void still_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    set_vesa_mode(0x101);
    for (auto _ : state) {
        show_vesa_picture(large_pictures[5].pixels);
        benchmark::DoNotOptimize(work_area[0]);
    }
    set_bios_mode(0x13);
}
BENCHMARK(still_frame);

// The closing still: picture, credits at a scroll position sweeping the column, shown.
void credits_frame(benchmark::State& state) {
    tarni_bench::load_default_data();
    set_vesa_mode(0x101);
    const int32_t end = sprite_pictures[30].y + sprite_pictures[30].height;
    int32_t scroll = 0;
    for (auto _ : state) {
        copy_block(hires_size, large_pictures[3].pixels, work_area);
        draw_credits(scroll, work_area);
        show_vesa_picture(work_area);
        scroll = (scroll + 1) % (end > 0 ? end : 1);
    }
    set_bios_mode(0x13);
}
BENCHMARK(credits_frame);

}  // namespace
