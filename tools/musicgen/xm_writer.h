// A module in the XM 1.04 format as this generator builds it, and its serialisation.
// Patterns are written packed; samples are 16-bit, delta-coded as the format wants.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace musicgen {

constexpr uint8_t note_off = 97;  // XM key-off

struct xm_cell {
    uint8_t note = 0;  // 1..96 (C-0 .. B-7), note_off, 0 none
    uint8_t instrument = 0;
    uint8_t volume = 0;  // the volume column byte: 0x10..0x50 set volume, 0 none
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const xm_cell&) const = default;
};

struct xm_pattern {
    int rows = 0;
    std::vector<xm_cell> cells;  // rows * channels, row-major
    bool operator==(const xm_pattern&) const = default;
};

struct xm_envelope_point {
    uint16_t tick;
    uint16_t value;  // 0..64
};

struct xm_sample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loop_start = 0;   // in sample frames
    uint32_t loop_length = 0;  // 0 = no loop
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relative_note = 0;
};

struct xm_instrument {
    std::string name;
    xm_sample sample;  // one sample per instrument, mapped to every note
    std::vector<xm_envelope_point> volume_envelope;  // empty: no envelope
    int sustain_point = -1;                          // -1: none
    uint16_t fadeout = 0;                            // after key-off, per tick, of 32768
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
};

struct xm_module {
    std::string name;
    std::string tracker = "tarni-musicgen";
    int channels = 0;  // even, 2..32
    int speed = 6;
    int bpm = 125;
    int restart = 0;
    std::vector<uint8_t> order;
    std::vector<xm_pattern> patterns;
    std::vector<xm_instrument> instruments;
};

// The module's bytes. Throws std::invalid_argument naming the field when the module
// cannot be represented (too many channels, patterns, rows or envelope points).
std::vector<uint8_t> write_xm(const xm_module& module);

// CRC-32 (IEEE 802.3) of a byte string, the checksum the generator prints.
uint32_t crc32(const std::vector<uint8_t>& bytes);

}  // namespace musicgen
