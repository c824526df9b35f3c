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

}  // namespace tarni_test
