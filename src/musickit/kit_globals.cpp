// The music kit's globals that the show reads, one definition for both kits (the
// native one over libxmp and the web one over the baked soundtrack).
#include "musickit/kit.h"

namespace tarni {

shared_word<uint32_t> kit_error{0};
char kit_device_name[64] = "No sound";
shared_u8 sync_byte{255};
shared_u8 channel_instrument[4];

}  // namespace tarni
