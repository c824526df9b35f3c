/*
 * Builds small XM modules byte by byte in memory. write_xm lays out the file header, the patterns
 * and then the instruments; make_pattern gives callers empty grids to fill. sync_module uses both
 * to place a list of sync values at even row distances, and all_stage_cues supplies one such list.
 */
#include "support/xm_fixture.h"

#include <cstring>
#include <string>

namespace tarni_test {
namespace {

struct out {
    std::vector<uint8_t> b;
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    void u16(unsigned v) {
        u8(v & 255);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Writes exactly n bytes: a longer string is cut, a shorter one is filled with zeros.
    void text(const char* s, size_t n) {
        size_t len = std::strlen(s);
        for (size_t i = 0; i < n; ++i) u8(i < len ? uint8_t(s[i]) : 0);
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
};

void write_cell(out& o, const xm_cell& c, bool unpacked) {
    if (unpacked) {
        o.u8(c.note);
        o.u8(c.instrument);
        o.u8(c.volume);
        o.u8(c.effect);
        o.u8(c.param);
        return;
    }
    // Bit 7 marks the packed form and bits 0 to 4 say which fields follow. Note 49 with instrument
    // 1 becomes 83 31 01 in hex; an empty cell is the single byte 80.
    uint8_t mask = 0x80;
    if (c.note) mask |= 1;
    if (c.instrument) mask |= 2;
    if (c.volume) mask |= 4;
    if (c.effect) mask |= 8;
    if (c.param) mask |= 16;
    o.u8(mask);
    if (c.note) o.u8(c.note);
    if (c.instrument) o.u8(c.instrument);
    if (c.volume) o.u8(c.volume);
    if (c.effect) o.u8(c.effect);
    if (c.param) o.u8(c.param);
}

void write_instrument(out& o, int index) {
    const int period = 8 * (index + 1);
    const int length = period * 4;
    // 263 is the length of this header from here through the reserved bytes, the field itself
    // included; the 40 below is the length of the sample header. Adding or removing a field means
    // changing these.
    o.u32(263);
    o.text(("square " + std::to_string(index + 1)).c_str(), 22);
    o.u8(0);
    o.u16(1);
    o.u32(40);
    o.zeros(96);       // every note plays sample 0
    o.zeros(48 + 48);  // envelopes
    o.zeros(10);       // envelope counts and flags: off
    o.zeros(4);        // no vibrato
    o.u16(0);          // fade-out
    o.zeros(22);       // reserved
    // Sample header.
    o.u32(uint32_t(length));
    o.u32(0);
    o.u32(uint32_t(length));
    o.u8(64);   // volume
    o.u8(0);    // finetune
    o.u8(1);    // forward loop, 8-bit
    o.u8(128);  // panning
    o.u8(0);    // relative note
    o.u8(0);
    o.text("sq", 22);
    // Delta-coded 8-bit data: a square wave of amplitude 64.
    int8_t prev = 0;
    for (int i = 0; i < length; ++i) {
        int8_t v = (i % period) < period / 2 ? 64 : -64;
        // Differences wrap at 8 bits: the step from -64 to 64 is 128, stored as -128, and a player
        // adding it modulo 256 is back at 64.
        o.u8(uint8_t(int8_t(v - prev)));
        prev = v;
    }
}

}  // namespace

xm_pattern make_pattern(int rows, int channels) {
    xm_pattern p;
    p.rows = rows;
    p.channels = channels;
    p.cells.assign(size_t(rows) * channels, xm_cell{});
    return p;
}

std::vector<uint8_t> write_xm(const xm_song& song) {
    out o;
    o.text("Extended Module: ", 17);
    o.text("kit test", 20);
    o.u8(0x1A);
    o.text("tarni tests", 20);
    o.u16(0x0104);
    // Counts from this field through the 256-byte order table: 4 + 8 * 2 + 256.
    o.u32(276);
    o.u16(unsigned(song.order.size()));
    o.u16(unsigned(song.restart));
    o.u16(unsigned(song.channels));
    o.u16(unsigned(song.patterns.size()));
    o.u16(unsigned(song.instruments));
    o.u16(1);  // linear frequency table
    o.u16(unsigned(song.speed));
    o.u16(unsigned(song.bpm));
    for (size_t i = 0; i < 256; ++i) o.u8(i < song.order.size() ? song.order[i] : 0);
    for (const xm_pattern& p : song.patterns) {
        // Cells go to their own buffer first, because the pattern header must state their size
        // before them. Each row gets song.channels cells, so a narrower pattern is padded and a
        // wider one cut.
        out data;
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < song.channels; ++c)
                write_cell(data, c < p.channels ? p.cells[size_t(r) * p.channels + c] : xm_cell{},
                           song.unpacked);
        o.u32(9);
        o.u8(0);
        o.u16(unsigned(p.rows));
        o.u16(unsigned(data.b.size()));
        o.b.insert(o.b.end(), data.b.begin(), data.b.end());
    }
    for (int i = 0; i < song.instruments; ++i) write_instrument(o, i);
    return o.b;
}

std::vector<uint8_t> sync_module(const std::vector<uint8_t>& values, int gap) {
    xm_song song;
    song.speed = 2;
    song.bpm = 250;
    const int rows_needed = int(values.size()) * gap + 8;
    // Rounds up to full patterns of 256 rows: 40 values at gap 4 need 168 rows and get 256.
    const int patterns = (rows_needed + 255) / 256;
    // The default order already names pattern 0; kept, it would play that pattern twice.
    song.order.clear();
    size_t v = 0;
    for (int p = 0; p < patterns; ++p) {
        xm_pattern pat = make_pattern(256, 4);
        for (int r = 0; r < 256; ++r) {
            const int row = p * 256 + r;
            if (row >= 4 && (row - 4) % gap == 0 && v < values.size()) {
                pat.at(r, 0).effect = 32;  // W xx
                pat.at(r, 0).param = values[v++];
            }
            if (r % 16 == 0) {
                pat.at(r, 1).note = 49;
                pat.at(r, 1).instrument = 1;
            }
        }
        song.patterns.push_back(pat);
        song.order.push_back(uint8_t(p));
    }
    return write_xm(song);
}

std::vector<uint8_t> all_stage_cues() {
    std::vector<uint8_t> v = {0, 0, 1, 1, 1, 1, 1};  // logo one ends at stage 2, logo two at cue1 5
    for (int s = 3; s <= 15; ++s) v.push_back(0);    // sprites to 12, explosion to 15
    for (int i = 0; i < 7; ++i) v.push_back(2);      // the plasma section
    for (int s = 16; s <= 29; ++s) {
        v.push_back(0);
        if (s >= 24 && s <= 28) v.push_back(5);
    }
    v.push_back(7);
    v.push_back(7);
    for (int s = 30; s <= 34; ++s) v.push_back(0);
    return v;
}

}  // namespace tarni_test
