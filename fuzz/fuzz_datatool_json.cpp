// libFuzzer target: the input is fed to tarni_fuzz::feed_datatool_json (see datatool_feeders.h).
#include "datatool_feeders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarni_fuzz::feed_datatool_json(data, size);
    return 0;
}
