// Start-up, loading and shut-down of the show.
#pragma once

namespace tarni {

// The whole program: platform options, music kit, banner, loading, the part
// sequence and shut-down. Returns the exit status.
int show_main(int argc, char** argv);

}  // namespace tarni
