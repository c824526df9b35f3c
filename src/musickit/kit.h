// The music kit: what the show calls to play its module, and the player state it reads.
// (Declarations fixed here so the rest of the show can build against them; the
// music kit's own files implement them.)
#pragma once
#include <cstdint>

#include "show/shared.h"

namespace tarni {

extern shared_word<uint32_t> kit_error;  // 0 = last operation succeeded
extern char kit_device_name[64];
extern shared_u8 sync_byte;               // 255 = no event
extern shared_u8 channel_instrument[4];   // current instrument of channels 0..3 (from 1)

struct kit_module;  // opaque module handle

void kit_init();
void kit_setup_screen();
kit_module* kit_load_module(uint32_t pan, int source, const char* name);
void kit_start_module(kit_module* module);
void kit_print_error(uint32_t error);
void kit_add_timer(void (*callback)(), uint32_t period);
void kit_remove_timer(void (*callback)());
void kit_stop();
void kit_free_module(kit_module* module);

}  // namespace tarni
