/*
 * Turns an in-memory module into the bytes of an XM file. The module's limits are checked first,
 * then the header, the patterns and the instruments go in that order into one growing
 * little-endian buffer. Patterns and samples are checked as they are reached, and a failed check
 * throws before the buffer is returned, so the caller gets a whole file or none.
 */
#include "xm_writer.h"

#include <stdexcept>

#include "output/crc32.h"

namespace musicgen {
namespace {

// Multi-byte values go out low byte first, so u16(0x0104) appends 04 01. Each width keeps only its
// low bits and drops the rest silently, so ranges have to be checked before writing.
class byte_writer {
  public:
    void u8(uint32_t v) { out.push_back(uint8_t(v)); }
    void u16(uint32_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // A fixed-size text field, padded with `pad` (cut if longer).
    void text(const std::string& s, size_t size, uint8_t pad = 0) {
        for (size_t i = 0; i < size; ++i) u8(i < s.size() ? uint8_t(s[i]) : pad);
    }
    void zeros(size_t n) { out.insert(out.end(), n, 0); }
    std::vector<uint8_t> out;
};

void require(bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("XM module: ") + what);
}

// One pattern's events in the packed form: a mask byte naming the fields present,
// or all five fields raw when every one is present.
std::vector<uint8_t> pack_pattern(const xm_pattern& p) {
    byte_writer w;
    for (const xm_cell& c : p.cells) {
        const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
        uint8_t mask = 0;
        for (int f = 0; f < 5; ++f)
            if (fields[f]) mask |= uint8_t(1 << f);
        // A full cell goes out as 5 raw bytes, saving the mask. The reader tells the two forms
        // apart by the top bit of the first byte, which a note (at most 97) leaves clear.
        if (mask == 0x1F) {
            for (uint8_t b : fields) w.u8(b);
            continue;
        }
        // An empty cell still costs one byte, 0x80, to hold its place in the row. Note 49 with
        // instrument 1 alone gives 0x83, 49, 1.
        w.u8(0x80 | mask);
        for (int f = 0; f < 5; ++f)
            if (mask & (1 << f)) w.u8(fields[f]);
    }
    return w.out;
}

void write_instrument(byte_writer& w, const xm_instrument& ins) {
    constexpr uint32_t header_size = 263;
    const size_t start = w.out.size();
    w.u32(header_size);
    w.text(ins.name, 22);
    w.u8(0);      // type
    w.u16(1);     // one sample
    w.u32(40);    // sample header size
    w.zeros(96);  // every note plays sample 0
    const auto& env = ins.volume_envelope;
    require(env.size() <= 12, "volume envelope has more than 12 points");
    for (size_t i = 0; i < 12; ++i) {
        w.u16(i < env.size() ? env[i].tick : 0);
        w.u16(i < env.size() ? env[i].value : 0);
    }
    w.zeros(48);  // panning envelope
    w.u8(uint32_t(env.size()));
    w.u8(0);  // panning points
    // A sustain point outside the envelope counts as none: index 3 with 3 points leaves the flag
    // clear.
    const bool sustain = ins.sustain_point >= 0 && size_t(ins.sustain_point) < env.size();
    w.u8(sustain ? uint32_t(ins.sustain_point) : 0);
    w.u8(0);  // volume loop start, end
    w.u8(0);
    w.u8(0);  // panning sustain, loop start, end
    w.u8(0);
    w.u8(0);
    w.u8((env.empty() ? 0 : 1) | (sustain ? 2 : 0));
    w.u8(0);  // panning type
    w.u8(ins.vibrato_type);
    w.u8(ins.vibrato_sweep);
    w.u8(ins.vibrato_depth);
    w.u8(ins.vibrato_rate);
    w.u16(ins.fadeout);
    // The fields above take 241 bytes, so 22 zeros follow. A field added above shrinks this
    // padding and must not push the total past 263, or the unsigned difference wraps.
    w.zeros(header_size - (w.out.size() - start));  // reserved

    const xm_sample& s = ins.sample;
    // Keeps the doubled byte lengths below within 32 bits.
    require(s.data.size() < (1u << 30), "sample too long");
    // The sum is taken in 64 bits so that a huge start and length cannot wrap round and pass.
    require(uint64_t(s.loop_start) + s.loop_length <= s.data.size(), "sample loop past its end");
    w.u32(uint32_t(s.data.size() * 2));  // lengths in bytes for 16-bit data
    w.u32(s.loop_length ? s.loop_start * 2 : 0);
    w.u32(s.loop_length * 2);
    w.u8(s.volume);
    w.u8(uint8_t(s.finetune));
    w.u8((s.loop_length ? 1 : 0) | 0x10);  // forward loop, 16-bit
    w.u8(s.panning);
    w.u8(uint8_t(s.relative_note));
    w.u8(0);  // delta coding
    w.text(s.name, 22);
    int16_t previous = 0;
    for (int16_t v : s.data) {
        // Differences wrap modulo 65,536, and the player's running sum wraps back: 100, 300, -50
        // is stored as 100, 200, -350.
        w.u16(uint16_t(uint16_t(v) - uint16_t(previous)));
        previous = v;
    }
}

}  // namespace

std::vector<uint8_t> write_xm(const xm_module& m) {
    require(m.channels >= 2 && m.channels <= 32 && m.channels % 2 == 0,
            "channel count must be even, 2..32");
    require(!m.order.empty() && m.order.size() <= 256, "order list must hold 1..256 entries");
    require(!m.patterns.empty() && m.patterns.size() <= 256, "1..256 patterns");
    require(m.instruments.size() <= 128, "at most 128 instruments");
    require(m.speed >= 1 && m.speed <= 31 && m.bpm >= 32 && m.bpm <= 255, "speed or BPM");
    for (uint8_t o : m.order) require(o < m.patterns.size(), "order names a missing pattern");

    byte_writer w;
    w.text("Extended Module: ", 17);
    w.text(m.name, 20);
    w.u8(0x1A);
    w.text(m.tracker, 20);
    w.u16(0x0104);
    // Header size counted from this field itself: 4 bytes, eight 16-bit fields and the 256-byte
    // order table.
    w.u32(276);
    w.u16(uint32_t(m.order.size()));
    w.u16(uint32_t(m.restart));
    w.u16(uint32_t(m.channels));
    w.u16(uint32_t(m.patterns.size()));
    w.u16(uint32_t(m.instruments.size()));
    w.u16(1);  // linear frequency table
    w.u16(uint32_t(m.speed));
    w.u16(uint32_t(m.bpm));
    for (size_t i = 0; i < 256; ++i) w.u8(i < m.order.size() ? m.order[i] : 0);

    for (const xm_pattern& p : m.patterns) {
        require(p.rows >= 1 && p.rows <= 256, "pattern rows must be 1..256");
        require(p.cells.size() == size_t(p.rows) * size_t(m.channels), "pattern cell count");
        const std::vector<uint8_t> packed = pack_pattern(p);
        require(packed.size() <= 0xFFFF, "packed pattern larger than 65,535 bytes");
        // Pattern header length, counting these 4 bytes, the packing type, the row count and the
        // packed size.
        w.u32(9);
        w.u8(0);
        w.u16(uint32_t(p.rows));
        w.u16(uint32_t(packed.size()));
        w.out.insert(w.out.end(), packed.begin(), packed.end());
    }
    for (const xm_instrument& ins : m.instruments) write_instrument(w, ins);
    return w.out;
}

uint32_t crc32(const std::vector<uint8_t>& bytes) {
    // The qualifier is needed: a plain crc32 would find this function and recurse.
    return vpc::crc32(bytes);
}

}  // namespace musicgen
