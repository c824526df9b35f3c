// The soundtrack's instrument bank: every sound synthesised here, numbered as the
// patterns name them (from 1). Four numbers are also cues for the plasma part, which
// watches channels 0-3: 28 (channel 0 or 2, the picture shakes), 12 (channel 1, the
// phases jump), 30 (channel 2, the colours rotate) and 11 (channel 3, the colour bank
// steps).
#pragma once
#include <vector>

#include "xm_writer.h"

namespace musicgen {

enum instrument_id : uint8_t {
    ins_kick = 1,
    ins_snare = 2,
    ins_clap = 3,
    ins_hat = 4,
    ins_open_hat = 5,
    ins_crash = 6,
    ins_bass = 7,
    ins_sub = 8,
    ins_pad = 9,
    ins_strings = 10,
    ins_ride = 11,  // plasma: colour bank steps while current on channel 3
    ins_rim = 12,   // plasma: phases jump while current on channel 1
    ins_lead = 13,
    ins_pluck = 14,
    ins_bell = 15,
    ins_epiano = 16,
    ins_choir = 17,
    ins_tom_low = 18,
    ins_tom_high = 19,
    ins_shaker = 20,
    ins_riser = 21,
    ins_impact = 22,
    ins_zap = 23,
    ins_organ = 24,
    ins_brass = 25,
    ins_flute = 26,
    ins_acid = 27,
    ins_punch = 28,  // plasma: the picture shakes while current on channel 0 or 2
    ins_whistle = 29,
    ins_laser = 30,  // plasma: colour offset jumps while current on channel 2
    ins_downlifter = 31,
    ins_swell = 32,
    instrument_count = 32,
};

// All instruments, index i holding instrument number i + 1.
std::vector<xm_instrument> build_instruments();

}  // namespace musicgen
