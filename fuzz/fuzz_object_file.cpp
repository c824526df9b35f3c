// libFuzzer target: the input is fed to tarni_fuzz::feed_object_file (see feeders.h).
#include <cstdio>

#include "feeders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The check session's record lines and the kit's warnings are not wanted here.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarni_fuzz::feed_object_file(data, size);
    return 0;
}
