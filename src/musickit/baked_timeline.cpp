/*
 * Writes a baked timeline as lines of text, reads it back, and computes the fingerprint that ties
 * it to its module. The text is a magic line, five header lines in fixed order and one line of
 * nine fields for each row. The parser takes the lines in that order and answers the first problem
 * with a message that names the line. The writer checks no ranges, so a change to the fields or
 * limits must be made on both sides. A row's time is not stored but worked out from its sample and
 * the rate.
 */
#include "musickit/baked_timeline.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tarni {
namespace {

constexpr const char* magic = "tarni-timeline 1";
// Checked before the rows are reserved, so a wrong count in the file cannot ask for unbounded
// memory.
constexpr uint64_t max_rows = 10'000'000;           // hours of music at any tempo
constexpr uint64_t max_samples = 48000ull * 86400;  // a day of audio

// Reads one unsigned decimal (or hex with base 16) field; false on anything else.
bool take_number(std::istringstream& in, uint64_t& out, int base = 10) {
    std::string word;
    // Twenty characters are enough for the largest 64-bit value, 18446744073709551615.
    if (!(in >> word) || word.empty() || word.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(word.c_str(), &end, base);
    // errno catches overflow and *end catches trailing characters, as in "12x". The sign is tested
    // because strtoull accepts "-1" and wraps it to a huge value.
    if (errno || *end || word[0] == '-' || word[0] == '+') return false;
    out = v;
    return true;
}

// Takes a word from the stream if there is one; spaces at the end of a line do not count as text.
bool nothing_left(std::istringstream& in) {
    std::string rest;
    return !(in >> rest);
}

}  // namespace

// This is 64-bit FNV-1a: XOR first, then multiply, modulo 2^64. The result is stored in timeline
// files, so a change here would no longer match those already written. Empty data gives the
// starting value.
uint64_t module_fingerprint(const uint8_t* data, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

std::string format_baked_timeline(const baked_timeline& t) {
    std::string s;
    // With the largest values the header takes 155 characters and the closing null, so it just
    // fits. snprintf would cut a longer one without notice; count again before adding a field.
    char line[160];
    std::snprintf(line, sizeof line,
                  "%s\nrate %d\nchannels %d\nsamples %" PRIu64 "\nmodule %" PRIu64 " %016" PRIx64
                  "\nrows %zu\n",
                  magic, t.rate, t.channels, t.samples, t.module_size, t.module_hash,
                  t.rows.size());
    s += line;
    for (const kit_row_event& e : t.rows) {
        // sample position pattern row sync instrument0..3 (sync -1: none)
        std::snprintf(line, sizeof line, "%" PRIu64 " %d %d %d %d %d %d %d %d\n", e.sample,
                      e.position, e.pattern, e.row, e.sync, e.instrument[0], e.instrument[1],
                      e.instrument[2], e.instrument[3]);
        s += line;
    }
    return s;
}

// Builds the result in `t` and moves it to `out` at the very end, so a refused text leaves `out`
// as it was. Returns "" on success.
std::string parse_baked_timeline(const std::string& text, baked_timeline& out) {
    std::istringstream all(text);
    std::string line;
    int n = 0;
    // Counts each line, blank ones included, for the messages of `at`. clear() is needed because
    // reading the previous line to its end leaves the stream's flags set, and new text alone would
    // not reset them.
    auto next_line = [&](std::istringstream& fields) -> bool {
        if (!std::getline(all, line)) return false;
        ++n;
        fields.clear();  // reused rather than move-assigned (a false GCC 12 warning)
        fields.str(line);
        return true;
    };
    auto at = [&](const std::string& why) { return "line " + std::to_string(n) + ": " + why; };
    std::istringstream f;
    if (!next_line(f) || line != magic)
        return "line 1: not a timeline file (no \"" + std::string(magic) + "\")";
    baked_timeline t;
    // Leaves `f` just behind the value, so the caller can read on in the same line, as the
    // module's fingerprint does.
    auto header = [&](const char* key, uint64_t& value, int base = 10) -> std::string {
        std::string word;
        if (!next_line(f)) return at(std::string("the file ends before \"") + key + "\"");
        if (!(f >> word) || word != key) return at(std::string("expected \"") + key + "\"");
        if (!take_number(f, value, base)) return at(std::string("bad value of \"") + key + "\"");
        return "";
    };
    uint64_t rate, channels, rows;
    std::string why;
    if (!(why = header("rate", rate)).empty()) return why;
    if (rate != 22050 && rate != 44100 && rate != 48000)
        return at("rate must be 22050, 44100 or 48000");
    if (!nothing_left(f)) return at("unexpected text after the rate");
    if (!(why = header("channels", channels)).empty()) return why;
    if (channels != 1 && channels != 2) return at("channels must be 1 or 2");
    if (!(why = header("samples", t.samples)).empty()) return why;
    if (t.samples > max_samples) return at("more than a day of audio");
    if (!(why = header("module", t.module_size)).empty()) return why;
    if (!take_number(f, t.module_hash, 16) || !nothing_left(f)) return at("bad module fingerprint");
    if (!(why = header("rows", rows)).empty()) return why;
    if (rows > max_rows) return at("too many rows");
    t.rate = int(rate);
    t.channels = int(channels);
    t.rows.reserve(size_t(rows));
    for (uint64_t i = 0; i < rows; ++i) {
        if (!next_line(f))
            return at("the file ends after " + std::to_string(i) + " of " + std::to_string(rows) +
                      " rows");
        kit_row_event e;
        uint64_t v[9];
        std::string sync_word;
        // The sync field is read as a word because take_number refuses the minus sign of "-1".
        // v[4], its place in the row, stays unset and is not read.
        if (!take_number(f, v[0]) || !take_number(f, v[1]) || !take_number(f, v[2]) ||
            !take_number(f, v[3]) || !(f >> sync_word))
            return at("a row needs: sample position pattern row sync and four instruments");
        int64_t sync;
        if (sync_word == "-1") {
            sync = -1;
        } else {
            std::istringstream s(sync_word);
            uint64_t u;
            if (!take_number(s, u) || u > 255) return at("sync value must be -1 or 0 to 255");
            sync = int64_t(u);
        }
        for (int c = 0; c < 4; ++c)
            if (!take_number(f, v[5 + c])) return at("a row needs four instruments");
        if (!nothing_left(f)) return at("unexpected text after the row");
        // A row exactly at the end of the audio is accepted, and so are two rows at the same
        // sample; only going back is refused.
        if (v[0] > t.samples) return at("row after the end of the audio");
        if (!t.rows.empty() && v[0] < t.rows.back().sample)
            return at("row before the previous one");
        // The ranges are checked while the values are still 64 bits wide; after the casts below,
        // an instrument of 256 would pass as 0.
        if (v[1] > 255 || v[2] > 255 || v[3] > 255)
            return at("position, pattern and row must be 0 to 255");
        for (int c = 0; c < 4; ++c)
            if (v[5 + c] > 255) return at("instruments must be 0 to 255");
        e.sample = v[0];
        // Rounded down to whole nanoseconds: at 44100, sample 66150 is 1500000000 ns and sample 1
        // is 22675 ns.
        e.time_ns = uint64_t((unsigned __int128)e.sample * 1000000000u / unsigned(t.rate));
        e.position = int(v[1]);
        e.pattern = int(v[2]);
        e.row = int(v[3]);
        e.sync = int(sync);
        for (int c = 0; c < 4; ++c) e.instrument[c] = uint8_t(v[5 + c]);
        t.rows.push_back(e);
    }
    std::istringstream rest;
    // Blank lines after the last row are accepted; any other text is refused.
    while (next_line(rest))
        if (!nothing_left(rest)) return at("text after the last row");
    out = std::move(t);
    return "";
}

}  // namespace tarni
