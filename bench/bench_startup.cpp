// Start-up's work before the first frame: the loaders of the data set and the tables
// built from it, each on its own.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "data/checks.h"
#include "data/pictures.h"
#include "data/tables.h"
#include "display/palette.h"
#include "engine3d/model.h"
#include "musickit/kit.h"
#include "scenes/flares.h"
#include "show/state.h"

namespace {

using namespace tarni;

void load_container(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) {
        load_graphics();
        load_point_lists();
    }
    layout_credit_pictures();
}
BENCHMARK(load_container)->Unit(benchmark::kMillisecond);

void load_offset_map_file(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) load_offset_map();
}
BENCHMARK(load_offset_map_file)->Unit(benchmark::kMicrosecond);

// Loading and folding together, as start-up leaves the table.
void load_lookup_table_file(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) {
        load_lookup_table();
        fold_lookup_table();
    }
}
BENCHMARK(load_lookup_table_file)->Unit(benchmark::kMicrosecond);

void check_objects(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) check_object_file();
}
BENCHMARK(check_objects)->Unit(benchmark::kMillisecond);

// Not part of start-up: the first object part loads the objects when it begins.
void load_all_objects(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) load_objects();
}
BENCHMARK(load_all_objects)->Unit(benchmark::kMillisecond);

void angle_table(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) build_angle_table();
}
BENCHMARK(angle_table)->Unit(benchmark::kMillisecond);

void particle_field_table(benchmark::State& state) {
    tarni_bench::load_default_data();
    const uint32_t saved = rand_state;
    for (auto _ : state) {
        rand_state = 1;
        build_particle_field();
    }
    rand_state = saved;
}
BENCHMARK(particle_field_table)->Unit(benchmark::kMillisecond);

void sine_tables(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) build_sine_tables();
}
BENCHMARK(sine_tables)->Unit(benchmark::kMillisecond);

void credit_layout(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) layout_credit_pictures();
}
BENCHMARK(credit_layout);

void flare_glows(benchmark::State& state) {
    tarni_bench::load_default_data();
    for (auto _ : state) {
        make_all_flare_blobs();
        setup_all_flares();
    }
}
BENCHMARK(flare_glows)->Unit(benchmark::kMicrosecond);

// The colour-mix tables of the logos: 154 and 256 colours.
void mix_table(benchmark::State& state) {
    tarni_bench::load_default_data();
    const bool full = state.range(0) == 256;
    for (auto _ : state) {
        if (full)
            build_mix_table(mix_table_256, 256, large_pictures[2].palette);
        else
            build_mix_table(mix_table_154, 154, sprite_pictures[7].palette);
    }
}
BENCHMARK(mix_table)->Arg(154)->Arg(256)->ArgName("colours")->Unit(benchmark::kMillisecond);

// Reading the soundtrack into the kit (scan of its patterns and the player's load).
void load_module(benchmark::State& state) {
    tarni_bench::load_default_data();
    kit_init();
    for (auto _ : state) {
        kit_module* m = kit_load_module(0x02020202, 0, "tarni.XM");
        if (!m) {
            state.SkipWithError("tarni.XM does not load");
            break;
        }
        kit_free_module(m);
    }
}
BENCHMARK(load_module)->Unit(benchmark::kMillisecond);

}  // namespace
