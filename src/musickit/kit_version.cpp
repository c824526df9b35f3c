/*
 * Builds the version string from the text the libxmp library exports.
 */
#include "musickit/kit_version.h"

#include <xmp.h>

namespace tarni {

std::string kit_player_version() {
    return std::string("libxmp ") + xmp_version;
}

}  // namespace tarni
