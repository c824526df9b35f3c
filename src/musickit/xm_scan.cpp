/*
 * Walks the bytes of an XM module without playing it: the file header, then the packed pattern
 * events, then the instruments and their sample data. The patterns become tables of rows, and sync
 * effects are zeroed in the buffer on the way; scan_xm does this on a copy and hands the copy
 * back, scan_xm_in_place changes the caller's bytes. A fault in the header or a pattern ends the
 * scan with a text in `damage`, keeping what was read so far, while cut samples are only listed.
 * find_row looks up a row in the finished result.
 */
#include "musickit/xm_scan.h"

#include <cstdio>
#include <cstring>

namespace tarni::kit_detail {
namespace {

constexpr size_t id_size = 17;             // "Extended Module: "
constexpr size_t header_size_offset = 60;  // the rest of the header is counted from here
constexpr size_t min_header_size = 20;     // through the BPM field
constexpr int max_channels = 64;
constexpr int max_patterns = 256;
constexpr int max_rows = 256;

// Little-endian, built byte by byte, so alignment and the host's byte order do not matter: 04 01
// gives 0x0104. The caller checks the bounds.
uint32_t get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

// A sync effect's value, or no_sync for any other effect.
int sync_value(uint8_t effect, uint8_t param) {
    if (effect == xm_effect_w) return param;
    // Only the low digit is the value here, so 0xF3 gives 3 and the range is 0 to 15, against 0 to
    // 255 above.
    if (effect == xm_effect_extended && (param & 0xF0) == 0xF0) return param & 0x0F;
    return no_sync;
}

// Reads one pattern's packed events from [p, end), clearing sync effects in `base`.
// Returns false if an event runs past the block.
bool read_pattern_events(uint8_t* base, size_t p, size_t end, int channels,
                         std::vector<xm_row>& rows, xm_scan& out) {
    for (xm_row& row : rows) {
        for (int ch = 0; ch < channels; ++ch) {
            if (p >= end) return true;  // the block ends early: the rest is empty
            uint8_t mask = base[p];
            uint8_t fields = 0x1F;
            // With the top bit set, the low five bits tell which fields follow: 0x98 means effect
            // and parameter only. Without it this byte is already the first field, so p stays on
            // it and all five are read.
            if (mask & 0x80) {
                fields = mask & 0x1F;
                ++p;
            }
            uint8_t value[5] = {0, 0, 0, 0, 0};
            size_t at[5] = {0, 0, 0, 0, 0};
            for (int f = 0; f < 5; ++f) {
                if (!(fields & (1 << f))) continue;
                // Ending between two events is accepted above; ending inside one is an error.
                if (p >= end) return false;
                at[f] = p;
                value[f] = base[p++];
            }
            if (ch < 4 && value[1]) row.instrument[ch] = value[1];
            int sync = (fields & 8) ? sync_value(value[3], value[4]) : no_sync;
            if (sync != no_sync) {
                row.sync = int16_t(sync);  // a later channel overrides
                // Zeroing in place keeps the packed length, so later offsets still hold. The
                // parameter is cleared only if it was stored: otherwise at[4] is 0 and the write
                // would hit the file's first byte.
                base[at[3]] = 0;
                if (fields & 16) base[at[4]] = 0;
                ++out.sync_commands;
            }
        }
    }
    return true;
}

constexpr int max_instruments = 128;
constexpr int max_samples = 16;  // per instrument

// Reads the instruments from p on and notes every sample whose data runs past the end
// of the file. Stops quietly at a header it cannot read: only the sample data matters.
void scan_samples(const uint8_t* data, size_t size, uint64_t p, int instruments, xm_scan& out) {
    for (int i = 0; i < instruments && i < max_instruments; ++i) {
        // p may already lie beyond the end after a cut sample. One entry then covers all the
        // instruments left: with 10 declared and the end found at i = 6, it says "instruments
        // 7-10".
        if (p + 29 > size) {  // the file ends before this instrument
            out.cut_samples.push_back(
                (i + 1 == instruments
                     ? "instrument " + std::to_string(i + 1)
                     : "instruments " + std::to_string(i + 1) + "-" + std::to_string(instruments)) +
                ": cut off, samples and all");
            return;
        }
        const uint64_t header = get32(data + p);
        const int samples = int(get16(data + p + 27));
        if (header < 29 || samples > max_samples) return;
        uint64_t sample_header = 40;
        if (samples > 0) {
            if (p + 33 > size) return;
            sample_header = get32(data + p + 29);
            if (sample_header < 40) return;
        }
        p += header;
        uint64_t lengths[max_samples] = {};
        std::string names[max_samples];
        // The sample headers of an instrument stand together before its data, so the lengths are
        // collected first and the data walked afterwards.
        for (int k = 0; k < samples; ++k) {
            if (p + 40 > size) return;
            lengths[k] = get32(data + p);
            const char* name = reinterpret_cast<const char*>(data + p + 18);
            // A name filling all 22 bytes has no terminator, hence the bound.
            size_t n = 0;
            while (n < 22 && name[n] != 0) ++n;
            names[k].assign(name, n);
            p += sample_header;
        }
        for (int k = 0; k < samples; ++k) {
            // The subtraction is done only while p is inside the file, as it would wrap otherwise.
            // With size 1000, p 900 and length 300, 100 bytes are there and 200 are missing.
            const uint64_t have = p >= size ? 0 : (size - p < lengths[k] ? size - p : lengths[k]);
            if (have < lengths[k]) {
                out.cut_samples.push_back("instrument " + std::to_string(i + 1) + " sample " +
                                          std::to_string(k) + " \"" + names[k] +
                                          "\": " + std::to_string(have) + " of " +
                                          std::to_string(lengths[k]) + " bytes");
                out.missing_sample_bytes += lengths[k] - have;
            }
            // Advances by the declared length even past the end, so the samples after a cut one
            // count as having 0 bytes.
            p += lengths[k];
        }
    }
}

}  // namespace

xm_scan scan_xm(const uint8_t* data, size_t size) {
    std::vector<uint8_t> clean(data, data + size);
    xm_scan out = scan_xm_in_place(clean.data(), size);
    out.clean = std::move(clean);
    return out;
}

xm_scan scan_xm_in_place(uint8_t* data, size_t size) {
    xm_scan out;
    out.bytes = size;
    // At least 84 bytes, which covers every fixed header field read below.
    if (size < header_size_offset + 4 + min_header_size ||
        std::memcmp(data, "Extended Module: ", id_size) != 0) {
        out.damage = "not an XM module (no \"Extended Module\" header)";
        return out;
    }
    out.version = int(get16(data + 58));
    const uint64_t header_size = get32(data + header_size_offset);
    out.channels = int(get16(data + 68));
    out.declared_patterns = int(get16(data + 70));
    if (out.version < 0x0104) {
        // Not damage: an older layout of the file, which the scan (and the show) does not
        // read; a tracker saves it again as 1.04.
        char v[8];
        std::snprintf(v, sizeof v, "%d.%02X", out.version >> 8, unsigned(out.version & 0xFF));
        out.old_version = true;
        out.damage = std::string("an XM module of the older version ") + v +
                     ", whose sync commands the show cannot read: load it in a tracker and "
                     "save it again as XM (version 1.04, what current trackers write)";
        return out;
    }
    if (header_size < min_header_size || header_size_offset + header_size > size) {
        out.damage = "header size runs past the end of the file";
        return out;
    }
    if (out.channels < 1 || out.channels > max_channels) {
        out.damage = "bad channel count " + std::to_string(out.channels);
        return out;
    }
    if (out.declared_patterns > max_patterns) {
        out.damage = "bad pattern count " + std::to_string(out.declared_patterns);
        return out;
    }
    // Set before the patterns are read, so it stays true when one of them is damaged.
    out.header_ok = true;
    uint64_t p = header_size_offset + header_size;
    for (int index = 0; index < out.declared_patterns; ++index) {
        const std::string where = "pattern " + std::to_string(index);
        if (p + 9 > size) {
            out.damage = where + ": header runs past the end of the file";
            return out;
        }
        const uint64_t pattern_header = get32(data + p);
        const int rows = int(get16(data + p + 5));
        const uint64_t packed = get16(data + p + 7);
        if (pattern_header < 9 || rows < 1 || rows > max_rows) {
            out.damage = where + ": bad pattern header";
            return out;
        }
        const uint64_t start = p + pattern_header;
        if (start > size) {
            out.damage = where + ": header runs past the end of the file";
            return out;
        }
        // Added before its events are read: a damaged pattern stays in the result with the rows
        // decoded up to the fault.
        std::vector<xm_row>& table = out.patterns.emplace_back(size_t(rows));
        const uint64_t end = start + packed;
        // A block cut by the end of the file is still read as far as it goes; the damage is
        // reported afterwards.
        const uint64_t stop = end < size ? end : size;
        if (!read_pattern_events(data, size_t(start), size_t(stop), out.channels, table, out)) {
            out.damage = where + ": an event runs past the end of the pattern data";
            return out;
        }
        if (end > size) {
            out.damage = where + ": pattern data runs past the end of the file";
            return out;
        }
        p = end;
    }
    scan_samples(data, size, p, int(get16(data + 72)), out);
    return out;
}

// The pointer refers into `scan` and is good only while its pattern tables are unchanged. Null
// means no such pattern or row.
const xm_row* find_row(const xm_scan& scan, int pattern, int row) {
    if (pattern < 0 || size_t(pattern) >= scan.patterns.size()) return nullptr;
    const std::vector<xm_row>& rows = scan.patterns[size_t(pattern)];
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    return &rows[size_t(row)];
}

}  // namespace tarni::kit_detail
