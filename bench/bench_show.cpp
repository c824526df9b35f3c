// The whole program, run as a child process on the default data set:
//   whole_show_render  tarni --render DIR --frames none: every refresh of the show
//                      rendered, hashed into frames.log and the audio mixed, no PNGs.
//                      realtime_factor = show duration / wall time of the render.
//   startup_to_first_frame  the same with --until 0: launch, loading, tables, module,
//                      the first refresh and shut-down.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_data.h"

extern char** environ;

namespace {

struct run_result {
    bool ok = false;
    double wall_s = 0, cpu_s = 0;
    double show_s = 0;  // time of the last refresh in frames.log plus one refresh
    long refreshes = 0;
};

// Time of the last refresh in frames.log ("frame time_ms mode ... hash" per line).
void read_frame_log(const std::string& path, run_result& r) {
    std::ifstream in(path);
    std::string line, last;
    long lines = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            last = line;
            ++lines;
        }
    }
    r.refreshes = lines;
    long frame = 0;
    double ms = 0;
    if (std::sscanf(last.c_str(), "%ld %lf", &frame, &ms) == 2) r.show_s = ms / 1000.0 + 1 / 70.086;
}

run_result run_program(const std::vector<std::string>& extra) {
    run_result r;
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("tarni-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(out);
    std::vector<std::string> args = {
        TARNI_BENCH_PROGRAM, "--data", tarni_bench::data_dir(), "--render", out.string(),
        "--frames",          "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu_s = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    read_frame_log((out / "frames.log").string(), r);
    std::filesystem::remove_all(out);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.refreshes > 0;
    return r;
}

void report(benchmark::State& state, const std::vector<std::string>& extra, bool factor) {
    run_result last;
    for (auto _ : state) {
        last = run_program(extra);
        if (!last.ok) {
            state.SkipWithError("the program failed (is the data set built?)");
            break;
        }
        state.SetIterationTime(last.wall_s);
    }
    state.counters["cpu_s"] = last.cpu_s;
    state.counters["refreshes"] = double(last.refreshes);
    if (factor) {
        state.counters["show_s"] = last.show_s;
        state.counters["realtime_factor"] = last.wall_s > 0 ? last.show_s / last.wall_s : 0;
    }
}

void whole_show_render(benchmark::State& state) {
    report(state, {}, true);
}
BENCHMARK(whole_show_render)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void startup_to_first_frame(benchmark::State& state) {
    report(state, {"--until", "0"}, false);
}
BENCHMARK(startup_to_first_frame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
