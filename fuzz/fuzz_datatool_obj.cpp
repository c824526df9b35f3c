// libFuzzer target: the input is fed to tarni_fuzz::feed_datatool_obj (see datatool_feeders.h).
#include "datatool_feeders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarni_fuzz::feed_datatool_obj(data, size);
    return 0;
}
