/*
 * Brings the process to one known starting state behind static flags, so each benchmark can call a
 * loader first, whichever ran before it.
 */
#include "bench_data.h"

#include <cstdio>
#include <cstdlib>

#include "data/checks.h"
#include "data/pictures.h"
#include "data/tables.h"
#include "display/display.h"
#include "display/palette.h"
#include "engine3d/model.h"
#include "scenes/flares.h"
#include "show/clock.h"
#include "show/startup.h"
#include "show/state.h"
#include "vpc/clock.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace tarni_bench {

std::string data_dir() {
    const char* env = std::getenv("TARNI_BENCH_DATA");
    // A variable set to an empty string counts as unset.
    return env && *env ? env : TARNI_BENCH_DATA_DIR;
}

void load_default_data() {
    static bool done = false;
    if (done) return;
    done = true;
    using namespace tarni;
    vpc::mutable_options().headless = true;
    vpc::use_virtual_clock(true);
    vpc::set_data_dir(data_dir());
    const std::string dat = vpc::data_path("tarni.dat");
    // Opened only to test that the file can be read, before any loading starts.
    if (std::FILE* f = std::fopen(dat.c_str(), "rb")) {
        std::fclose(f);
    } else {
        std::fprintf(stderr, "tarni_bench: %s is missing; build the data set first\n", dat.c_str());
        std::exit(1);
    }
    set_bios_mode(0x13);
    allocate_buffers();
    reset_clock_values();
    // The fixed seed makes whatever loading draws from it repeat from run to run.
    rand_state = 1;
    load_show_data(false);
    build_mix_tables();
}

void load_default_objects() {
    static bool done = false;
    if (done) return;
    done = true;
    // Sets the data directory first, so callers need only this one call.
    load_default_data();
    tarni::load_objects();
}

}  // namespace tarni_bench
