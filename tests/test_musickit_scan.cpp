// The kit's own reading of XM pattern data: sync values, instruments, cleared
// effects, and damaged files read only as far as they go.
#include <gtest/gtest.h>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "musickit/xm_scan.h"
#include "support/xm_fixture.h"

using namespace tarni::kit_detail;
using tarni_test::make_pattern;
using tarni_test::write_xm;
using tarni_test::xm_song;

namespace {

xm_song two_pattern_song() {
    xm_song s;
    s.patterns.push_back(make_pattern(16, 4));
    s.patterns.push_back(make_pattern(8, 4));
    s.order = {0, 1};
    return s;
}

TEST(MusickitScan, SyncValuesFromWAndEFxHighestChannelWins) {
    for (bool unpacked : {false, true}) {
        xm_song s = two_pattern_song();
        s.unpacked = unpacked;
        auto& p = s.patterns[0];
        p.at(1, 0) = {0, 0, 0, 32, 0x00};  // W00: sync 0
        p.at(2, 2) = {0, 0, 0, 14, 0xF5};  // EF5: sync 5
        p.at(3, 1) = {0, 0, 0, 32, 0x03};  // W03 on channel 1 ...
        p.at(3, 3) = {0, 0, 0, 14, 0xF7};  // ... loses to EF7 on channel 3
        p.at(4, 0) = {0, 0, 0, 14, 0xF1};  // EF1 on channel 0 ...
        p.at(4, 2) = {0, 0, 0, 32, 0xC8};  // ... loses to WC8 on channel 2
        p.at(5, 0) = {0, 0, 0, 14, 0xE5};  // EE5 (pattern delay) is no sync
        p.at(6, 0) = {0, 0, 0, 0, 0x37};   // arpeggio 37 is no sync
        s.patterns[1].at(7, 3) = {0, 0, 0, 32, 0xFF};
        const auto bytes = write_xm(s);
        const xm_scan scan = scan_xm(bytes.data(), bytes.size());
        ASSERT_TRUE(scan.header_ok);
        EXPECT_EQ(scan.damage, "");
        ASSERT_EQ(scan.patterns.size(), 2u);
        const int expected[16] = {-1, 0, 5, 7, 200, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(find_row(scan, 0, r)->sync, expected[r]) << "row " << r << " " << unpacked;
        EXPECT_EQ(find_row(scan, 1, 7)->sync, 255);
        EXPECT_EQ(scan.sync_commands, 7);
        EXPECT_EQ(find_row(scan, 2, 0), nullptr);
        EXPECT_EQ(find_row(scan, 1, 8), nullptr);
        EXPECT_EQ(find_row(scan, -1, 0), nullptr);
    }
}

TEST(MusickitScan, InstrumentsOfTheFirstFourChannels) {
    xm_song s;
    s.channels = 6;
    s.patterns.push_back(make_pattern(4, 6));
    auto& p = s.patterns[0];
    p.at(0, 0) = {49, 28, 0, 0, 0};
    p.at(0, 1) = {0, 12, 0, 0, 0};  // an instrument without a note still counts
    p.at(0, 3) = {49, 11, 0, 0, 0};
    p.at(0, 4) = {49, 30, 0, 0, 0};  // channel 4 is not tracked
    p.at(1, 2) = {49, 30, 40, 0, 0};
    const auto bytes = write_xm(s);
    const xm_scan scan = scan_xm(bytes.data(), bytes.size());
    const uint8_t row0[4] = {28, 12, 0, 11}, row1[4] = {0, 0, 30, 0};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(find_row(scan, 0, 0)->instrument[c], row0[c]);
        EXPECT_EQ(find_row(scan, 0, 1)->instrument[c], row1[c]);
    }
}

TEST(MusickitScan, CleanCopyClearsOnlySyncEffects) {
    xm_song s;
    s.patterns.push_back(make_pattern(4, 4));
    s.patterns[0].at(0, 0) = {49, 1, 0, 32, 0x37};
    s.patterns[0].at(1, 0) = {0, 0, 0, 14, 0xF2};
    s.patterns[0].at(2, 0) = {0, 0, 0, 32, 0x00};  // W00 stored with no parameter byte
    xm_song plain = s;
    plain.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    plain.patterns[0].at(1, 0) = {};
    plain.patterns[0].at(2, 0) = {};
    for (bool unpacked : {false, true}) {
        s.unpacked = plain.unpacked = unpacked;
        const auto bytes = write_xm(s);
        const xm_scan scan = scan_xm(bytes.data(), bytes.size());
        ASSERT_EQ(scan.clean.size(), bytes.size());
        EXPECT_EQ(find_row(scan, 0, 2)->sync, 0);
        // In place: the same bytes cleared and the same rows read, with no copy kept.
        auto in_place = bytes;
        const xm_scan direct = scan_xm_in_place(in_place.data(), in_place.size());
        EXPECT_EQ(in_place, scan.clean);
        EXPECT_TRUE(direct.clean.empty());
        EXPECT_EQ(direct.bytes, bytes.size());
        EXPECT_EQ(direct.sync_commands, scan.sync_commands);
        EXPECT_EQ(find_row(direct, 0, 2)->sync, 0);
        if (unpacked) {
            // Same layout: the copy is byte for byte the module without the effects.
            EXPECT_EQ(scan.clean, write_xm(plain));
        } else {
            size_t changed = 0;
            for (size_t i = 0; i < bytes.size(); ++i) changed += bytes[i] != scan.clean[i];
            EXPECT_EQ(changed, 5u);  // W, 37, E, F2, W
        }
    }
}

// Every truncation and a set of bad counts: the scan stays inside the file and keeps
// what it could read.
TEST(MusickitScan, DamagedFilesAreReadOnlyAsFarAsTheyGo) {
    xm_song s = two_pattern_song();
    s.patterns[0].at(3, 1) = {0, 0, 0, 32, 0x09};
    s.patterns[1].at(2, 1) = {0, 0, 0, 32, 0x02};
    const auto full = write_xm(s);
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(),
                                 full.begin() + long(n));  // exact size: ASan sees overreads
        const xm_scan scan = scan_xm(cut.data(), cut.size());
        EXPECT_EQ(scan.clean.size(), n);
        if (n < 80) {
            EXPECT_FALSE(scan.header_ok);
        }
        if (const xm_row* r = find_row(scan, 0, 3)) {
            // Rows 0-2 of pattern 0 are 4 one-byte events each; row 3's W09 follows.
            EXPECT_EQ(r->sync, n >= tarni_test::xm_first_pattern_offset + 9 + 3 * 4 + 4 ? 9 : -1);
        }
    }
    struct bad_case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        bool header_ok;
    };
    const size_t p0 = tarni_test::xm_first_pattern_offset;
    const bad_case cases[] = {
        {"header size past the end", 60, {0xFF, 0xFF, 0xFF, 0x7F}, false},
        {"header size too small", 60, {4, 0, 0, 0}, false},
        {"no channels", 68, {0, 0}, false},
        {"too many channels", 68, {200, 0}, false},
        {"too many patterns", 70, {0x2C, 0x01}, false},
        {"many patterns declared", 70, {200, 0}, true},
        {"pattern header length past the end", p0, {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"zero rows", p0 + 5, {0, 0}, true},
        {"too many rows", p0 + 5, {0xE8, 0x03}, true},
        {"packed size past the end", p0 + 7, {0xFF, 0xFF}, true},
        {"old version", 58, {0x02, 0x01}, false},
        {"not an XM", 0, {'N', 'o', 't'}, false},
    };
    for (const bad_case& c : cases) {
        std::vector<uint8_t> b = full;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + long(c.offset));
        const xm_scan scan = scan_xm(b.data(), b.size());
        EXPECT_EQ(scan.header_ok, c.header_ok) << c.what;
        if (std::string(c.what) != "many patterns declared") {
            EXPECT_NE(scan.damage, "") << c.what;
        }
        EXPECT_EQ(scan.clean.size(), b.size()) << c.what;
    }
}

// A module cut inside its sample data plays, quieter: the scan names the samples cut
// short and the kit's facts say so; a whole module names none.
TEST(MusickitScan, SamplesCutShortAreNamed) {
    xm_song s = two_pattern_song();
    s.instruments = 3;
    const auto full = write_xm(s);
    EXPECT_TRUE(scan_xm(full.data(), full.size()).cut_samples.empty());
    struct cut_case {
        size_t cut;  // bytes taken off the end
        const char* first;
        size_t count;
    };
    // Each fixture instrument ends with its sample data; the last one is instrument 3.
    const cut_case cases[] = {
        {1, "instrument 3 sample 0 \"", 1},
        {full.size() - tarni_test::xm_first_pattern_offset - 60, "", 0},  // inside the patterns
    };
    for (const cut_case& c : cases) {
        std::vector<uint8_t> b(full.begin(), full.end() - long(c.cut));
        const xm_scan scan = scan_xm(b.data(), b.size());
        ASSERT_EQ(scan.cut_samples.size(), c.count) << c.cut;
        if (c.count) {
            EXPECT_EQ(scan.cut_samples[0].rfind(c.first, 0), 0u) << scan.cut_samples[0];
            EXPECT_NE(scan.cut_samples[0].find(" bytes"), std::string::npos);
            EXPECT_EQ(scan.missing_sample_bytes, c.cut);
        }
    }
    std::vector<uint8_t> b(full.begin(), full.end() - 1);
    tarni::kit_init();
    tarni::kit_module* m = tarni::kit_load_module_from_memory(b.data(), b.size(), "cut.xm");
    ASSERT_NE(m, nullptr);
    const tarni::kit_module_facts f = tarni::kit_describe_module(m);
    tarni::kit_free_module(m);
    EXPECT_NE(f.cut_samples.find("sample data is missing (instrument 3 sample 0"),
              std::string::npos)
        << f.cut_samples;
}

// An XM older than 1.04 is not damage: the kit refuses it as an older version and says
// how to make it readable.
TEST(MusickitScan, OlderXmVersionIsRefusedAsSuch) {
    std::vector<uint8_t> b = write_xm(two_pattern_song());
    b[58] = 0x03;
    b[59] = 0x01;
    tarni::kit_init();
    EXPECT_EQ(tarni::kit_load_module_from_memory(b.data(), b.size(), "old.xm"), nullptr);
    const std::string message = tarni::kit_take_error_message(tarni::kit_error);
    EXPECT_EQ(message,
              "old.xm: an XM module of the older version 1.03, whose sync commands the show "
              "cannot read: load it in a tracker and save it again as XM (version 1.04, what "
              "current trackers write)");
    EXPECT_EQ(message.find("damage"), std::string::npos);
}

}  // namespace
