// Shared set-up of the benchmarks: a headless virtual PC on the virtual clock with
// the show's buffers and the default data set loaded as start-up loads it.
#pragma once
#include <string>

namespace tarni_bench {

// The build's data directory (tarni.dat, tarni.3d, tarni.ofs, tarni.gen, tarni.XM).
std::string data_dir();

// Start-up's loading and table building, done once per process; aborts with a
// message when the data set is missing.
void load_default_data();

// The four objects of tarni.3d with their palettes and normals, loaded once.
void load_default_objects();

}  // namespace tarni_bench
