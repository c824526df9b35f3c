#include "song.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "instruments.h"
#include "stage_plan.h"

namespace musicgen {
namespace {

// Channel roles. Channels 0-3 are the drums; the plasma part watches their instruments.
constexpr int ch_kick = 0, ch_snare = 1, ch_perc = 2, ch_hat = 3, ch_bass = 4;
constexpr int ch_pad[3] = {5, 6, 7};
constexpr int ch_lead = 8, ch_arp = 9, ch_echo = 10, ch_fx = 11, ch_crash = 12;

constexpr int xm_effect_sync = 32;  // 'W'
constexpr int xm_effect_pan = 8;    // 8xx: set panning

// Panning given with every note of a channel (0: the sample's own).
int channel_pan(int ch) {
    switch (ch) {
        case ch_pad[0]:
            return 72;
        case ch_pad[2]:
            return 184;
        case ch_arp:
            return 88;
        case ch_echo:
            return 172;
        default:
            return 0;
    }
}
constexpr int total_bars = module_bars;

// Note number from a name such as "A4", "C#5" or "Bb3" (C-4 = 49).
int N(const std::string& s) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') throw std::logic_error("bad note " + s);
    int pc = base[s[0] - 'A'];
    size_t i = 1;
    if (s[i] == '#')
        pc += 1, ++i;
    else if (s[i] == 'b')
        pc -= 1, ++i;
    const int octave = s[i] - '0';
    return octave * 12 + pc + 1;
}

struct grid {
    int rows = total_bars * rows_per_bar;
    std::vector<xm_cell> cells = std::vector<xm_cell>(size_t(rows) * song_channels);

    xm_cell& at(int row, int ch) {
        if (row < 0 || row >= rows || ch < 0 || ch >= song_channels)
            throw std::logic_error("cell outside the song");
        return cells[size_t(row) * song_channels + size_t(ch)];
    }
    // A note with its instrument and volume (0..64).
    void note(int ch, int row, int n, int ins, int vol) {
        if (vol > 64) vol = 64;
        if (vol < 0) vol = 0;
        xm_cell& c = at(row, ch);
        c.note = uint8_t(n);
        c.instrument = uint8_t(ins);
        c.volume = uint8_t(0x10 + vol);
        // A note resets the channel's panning to its sample's: spread the chord voices,
        // the arpeggio and the echo across the stereo field.
        if (const int pan = channel_pan(ch)) {
            c.effect = xm_effect_pan;
            c.param = uint8_t(pan);
        }
    }
    void off(int ch, int row) {
        if (row >= rows) return;
        xm_cell& c = at(row, ch);
        c = xm_cell{};
        c.note = note_off;
    }
    bool empty(int ch, int row) { return at(row, ch) == xm_cell{}; }
};

int bar_row(int bar, int row = 0) {
    return bar * rows_per_bar + row;
}

// ------------------------------------------------------------------ harmony

struct chord {
    int root;      // bass note, octave 1-2
    int voice[3];  // pad voicing around C4
};

const chord Am{N("A1"), {N("A3"), N("C4"), N("E4")}};
const chord F{N("F1"), {N("A3"), N("C4"), N("F4")}};
const chord C{N("C2"), {N("G3"), N("C4"), N("E4")}};
const chord G{N("G1"), {N("G3"), N("B3"), N("D4")}};
const chord Em{N("E1"), {N("G3"), N("B3"), N("E4")}};
const chord Dm{N("D2"), {N("A3"), N("D4"), N("F4")}};
const chord E{N("E1"), {N("G#3"), N("B3"), N("E4")}};
const chord Fmaj7{N("F1"), {N("A3"), N("C4"), N("E4")}};
const chord Em7{N("E1"), {N("G3"), N("B3"), N("D4")}};
const chord Dm7{N("D2"), {N("A3"), N("C4"), N("F4")}};
const chord Esus{N("E1"), {N("A3"), N("B3"), N("E4")}};

using progression = std::vector<const chord*>;
const progression prog_main = {&Am, &F, &C, &G};
const progression prog_turn = {&Am, &F, &C, &E};
const progression prog_second = {&Dm, &Am, &F, &E};
const progression prog_dream = {&Fmaj7, &Em7, &Dm7, &Am};
const progression prog_logo = {&Am, &F, &C};
const progression prog_logo2 = {&G, &Am, &F, &E};
// The hook's eight bars.
const progression prog_hook = {&Am, &F, &C, &G, &Am, &F, &C, &E};

const chord& chord_at(const progression& p, int i) {
    return *p[size_t(i) % p.size()];
}

// ------------------------------------------------------------------ parts

// Sustained chords on the three pad channels, one chord a bar, with key-offs before
// each change (a chord held over the next bar is not struck again).
void pads(grid& g, int bar, int bars, const progression& p, int ins, int vol,
          int octave_shift = 0) {
    for (int b = 0; b < bars; ++b) {
        const chord& c = chord_at(p, b);
        if (b > 0 && &chord_at(p, b - 1) == &c) continue;
        for (int v = 0; v < 3; ++v)
            g.note(ch_pad[v], bar_row(bar + b), c.voice[v] + 12 * octave_shift, ins, vol - 4 * v);
    }
    for (int v = 0; v < 3; ++v) g.off(ch_pad[v], bar_row(bar + bars));
}

// Ducks the held chords on every beat, as if the kick pressed them down: the volume
// column dips and recovers over four rows (no note is struck again).
void pump(grid& g, int bar, int bars) {
    static const int profile[4] = {45, 70, 88, 100};  // percent of the chord's volume
    auto held = [](const xm_cell& c) {                // only sustained chords duck, never stabs
        return c.instrument == ins_pad || c.instrument == ins_strings || c.instrument == ins_choir;
    };
    for (int ch : ch_pad) {
        int base = -1;
        for (int row = bar_row(bar) - 64; row < bar_row(bar); ++row) {  // held from before
            if (row < 0) continue;
            const xm_cell& c = g.at(row, ch);
            if (c.note == note_off)
                base = -1;
            else if (c.note)
                base = held(c) ? c.volume - 0x10 : -1;
        }
        for (int row = bar_row(bar); row < bar_row(bar + bars); ++row) {
            xm_cell& c = g.at(row, ch);
            if (c.note == note_off) base = -1;
            if (c.note) base = c.note != note_off && held(c) ? c.volume - 0x10 : -1;
            if (c.note || base < 0) continue;
            c.volume = uint8_t(0x10 + base * profile[row % 4] / 100);
        }
    }
}

// Fades whatever is held on channel `ch` to silence over rows [from, to) through the
// volume column, and keys it off at `to`.
void fade_out(grid& g, int ch, int from, int to) {
    int base = -1;
    for (int row = 0; row < from; ++row) {
        const xm_cell& c = g.at(row, ch);
        if (c.note == note_off)
            base = -1;
        else if (c.note)
            base = c.volume >= 0x10 ? c.volume - 0x10 : 64;
    }
    for (int row = from; row < to; ++row) {
        xm_cell& c = g.at(row, ch);
        if (c.note == note_off)
            base = -1;
        else if (c.note)
            base = c.volume >= 0x10 ? c.volume - 0x10 : 64;
        if (base < 0) continue;
        c.volume = uint8_t(0x10 + base * (to - row - 1) / (to - from));
    }
    g.off(ch, to);
}

// Chord stabs on the pad channels at the rows marked 'x' (loud) or 'o' (soft).
void stabs(grid& g, int bar, int bars, const progression& p, int ins, int vol, const char* rhythm,
           int octave_shift = 0) {
    for (int b = 0; b < bars; ++b) {
        const chord& c = chord_at(p, b);
        for (int r = 0; r < 16; ++r) {
            const char k = rhythm[r];
            if (k != 'x' && k != 'o' && k != '-') continue;
            for (int v = 0; v < 3; ++v) {
                if (k == '-')
                    g.off(ch_pad[v], bar_row(bar + b, r));
                else
                    g.note(ch_pad[v], bar_row(bar + b, r), c.voice[v] + 12 * octave_shift, ins,
                           (k == 'x' ? vol : vol * 2 / 3) - 3 * v);
            }
        }
    }
}

// A bass line: per row 'r' root ('R' accented, 'l' an octave lower), 'o' octave up,
// 'f' fifth, '-' key off, anything else holds.
void bassline(grid& g, int bar, int bars, const progression& p, int ins, int vol,
              const char* pattern, int ch = ch_bass) {
    for (int b = 0; b < bars; ++b) {
        const chord& c = chord_at(p, b);
        for (int r = 0; r < 16; ++r) {
            const int row = bar_row(bar + b, r);
            switch (pattern[r]) {
                case 'r':
                    g.note(ch, row, c.root + 12, ins, vol);
                    break;
                case 'R':
                    g.note(ch, row, c.root + 12, ins, vol + 8);
                    break;
                case 'l':
                    g.note(ch, row, c.root, ins, vol);
                    break;
                case 'o':
                    g.note(ch, row, c.root + 24, ins, vol - 6);
                    break;
                case 'f':
                    g.note(ch, row, c.root + 19, ins, vol - 4);
                    break;
                case '-':
                    g.off(ch, row);
                    break;
                default:
                    break;
            }
        }
    }
}

// A drum line: 'X' accent, 'x' normal, 'o' soft, 'g' ghost; one character a row.
void drums(grid& g, int ch, int bar, int bars, int ins, const char* pattern, int vol = 64) {
    for (int b = 0; b < bars; ++b)
        for (int r = 0; r < 16; ++r) {
            int v = 0;
            switch (pattern[r]) {
                case 'X':
                    v = vol;
                    break;
                case 'x':
                    v = vol * 3 / 4;
                    break;
                case 'o':
                    v = vol / 2;
                    break;
                case 'g':
                    v = vol / 4;
                    break;
                default:
                    continue;
            }
            g.note(ch, bar_row(bar + b, r), N("C4"), ins, v);
        }
}

// A one-off hit on a channel.
void hit(grid& g, int ch, int row, int ins, int vol, int note = N("C4")) {
    g.note(ch, row, note, ins, vol);
}

// A melody written one token a row: a note name, "." to hold, "-" for key-off.
void melody(grid& g, int ch, int bar, int ins, int vol, const std::string& text) {
    int row = bar_row(bar);
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '|')) ++i;
        if (i >= text.size()) break;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '|') ++j;
        const std::string tok = text.substr(i, j - i);
        if (tok == "-")
            g.off(ch, row);
        else if (tok != ".")
            g.note(ch, row, N(tok), ins, vol);
        ++row;
        i = j;
    }
}

// Bars first .. first + count - 1 of a melody text (bars separated by '|').
std::string bars_of(const std::string& text, int first, int count) {
    std::string out;
    int bar = 0;
    size_t start = 0;
    while (start <= text.size() && bar < first + count) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        if (bar >= first) out += text.substr(start, end - start) + " |";
        ++bar;
        start = end + 1;
    }
    return out;
}

// Arpeggio of the chord tones an octave up: the pattern indexes voice 0-2 and 3-5 for
// the same an octave higher; '.' rests.
void arp(grid& g, int bar, int bars, const progression& p, int ins, int vol, const char* pattern,
         int ch = ch_arp, int octave_shift = 1) {
    for (int b = 0; b < bars; ++b) {
        const chord& c = chord_at(p, b);
        for (int r = 0; r < 16; ++r) {
            const char k = pattern[r];
            if (k < '0' || k > '5') continue;
            const int idx = k - '0';
            const int n = c.voice[idx % 3] + 12 * (octave_shift + idx / 3);
            g.note(ch, bar_row(bar + b, r), n, ins, vol - (r % 4 == 0 ? 0 : 8));
        }
    }
}

// A dotted-eighth echo of the lead: its notes three rows later on the echo channel.
void echo(grid& g, int from_bar, int bars, int vol_percent) {
    const int first = bar_row(from_bar), last = bar_row(from_bar + bars);
    for (int row = first; row < last; ++row) {
        const xm_cell c = g.at(row, ch_lead);
        if (row + 3 >= g.rows) break;
        if (c.note == note_off)
            g.off(ch_echo, row + 3);
        else if (c.note) {
            int v = c.volume >= 0x10 ? (c.volume - 0x10) * vol_percent / 100 : 20;
            g.note(ch_echo, row + 3, c.note, c.instrument, v);
        }
    }
}

// A second voice a third below the lead, in the key (A minor, G# a third above E), on
// the echo channel with another instrument.
void harmony(grid& g, int from_bar, int bars, int ins, int vol_percent) {
    static const int scale[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const int first = bar_row(from_bar), last = bar_row(from_bar + bars);
    for (int row = first; row < last; ++row) g.at(row, ch_echo) = xm_cell{};
    for (int row = first; row < last; ++row) {
        const xm_cell c = g.at(row, ch_lead);
        if (c.note == note_off) {
            g.off(ch_echo, row);
            continue;
        }
        if (!c.note) continue;
        const int pc = (c.note - 1) % 12;
        int below = 4;  // G# over E
        for (int i = 0; i < 7; ++i)
            if (scale[i] == pc) below = (pc - scale[(i + 5) % 7] + 12) % 12;
        const int v = c.volume >= 0x10 ? (c.volume - 0x10) * vol_percent / 100 : 20;
        g.note(ch_echo, row, c.note - below, ins, v);
    }
}

// ------------------------------------------------------------------ themes

// The hook over Am F C G, and its answer over Am F C E.
const char* theme_a =
    "E5 . . . A4 . C5 . E5 . D5 . C5 . B4 . | C5 . . . A4 . . . F4 . A4 . C5 . . . |"
    "G5 . . . E5 . . . C5 . D5 . E5 . G5 . | D5 . . . . . B4 . D5 . . . - . . . |"
    "E5 . . . A4 . C5 . E5 . G5 . A5 . . . | A5 . G5 . F5 . . . E5 . F5 . . . C5 . |"
    "E5 . . . D5 . C5 . D5 . . . E5 . . . | B4 . . . . . . . G#4 . . . B4 . . - |";
// The second theme over Dm Am F E.
const char* theme_b =
    "F5 . . E5 D5 . . . A4 . D5 . F5 . E5 . | E5 . . . C5 . . . A4 . . . C5 . E5 . |"
    "A5 . . . G5 . F5 . E5 . . . F5 . G5 . | G#5 . . . . . . . E5 . . . B4 . - . |";
// A slow line for the quiet parts, over Fmaj7 Em7 Dm7 Am.
const char* theme_c =
    "C5 . . . . . . . E5 . . . D5 . . . | B4 . . . . . . . G4 . . . . . - . |"
    "A4 . . . C5 . . . F5 . . . E5 . . . | E5 . . . . . . . . . . . - . . . |";
// The logos' bell motif over Am F C.
const char* bell_motif =
    "A4 . C5 . E5 . . . A5 . . . E5 . . . | F5 . . . C5 . A4 . C5 . . . . . . . |"
    "G5 . . . E5 . C5 . E5 . G5 . . . . . |";
const char* bell_motif2 =
    "B4 . D5 . G5 . . . D5 . . . B4 . . . | C5 . E5 . A5 . . . E5 . . . C5 . . . |"
    "A4 . C5 . F5 . . . C5 . . . A4 . . . | B4 . E5 . G#5 . . . . . . . . . . . |";

// ------------------------------------------------------------------ drum kits

const char* four_floor = "X...x...x...x...";
const char* half_time = "X.........x.....";
const char* backbeat = "....X.......X...";
const char* offbeat_hats = "..x...x...x...x.";
const char* sixteenth_hats = "xoxgxoxgxoxgxoxg";
const char* shaker_line = "gogxgogxgogxgogx";

void groove(grid& g, int bar, int bars, bool clap_layer, bool open_hats, int level = 64) {
    drums(g, ch_kick, bar, bars, ins_kick, four_floor, level);
    drums(g, ch_snare, bar, bars, clap_layer ? ins_clap : ins_snare, backbeat, level);
    drums(g, ch_hat, bar, bars, open_hats ? ins_open_hat : ins_hat,
          open_hats ? offbeat_hats : sixteenth_hats, level * 7 / 8);
    // The last bar of every four ends with a short fill and an open hat.
    for (int b = 3; b < bars; b += 4) {
        drums(g, ch_snare, bar + b, 1, ins_snare, "............XgoX", level);
        g.note(ch_hat, bar_row(bar + b, 14), N("C4"), ins_open_hat, level / 2);
    }
}

// A snare roll growing over `bars`, eighths then sixteenths, louder to the end.
void snare_roll(grid& g, int bar, int bars) {
    const int rows = bars * 16;
    for (int r = 0; r < rows; ++r) {
        const bool sixteenth = r >= rows / 2;
        if (!sixteenth && r % 2) continue;
        g.note(ch_snare, bar_row(bar) + r, N("C4"), ins_snare, 14 + 40 * r / rows);
    }
}

// Toms down the last bar before a cut.
void tom_fill(grid& g, int bar) {
    const int row = bar_row(bar, 8);
    const int ins[8] = {ins_tom_high, ins_tom_high, ins_tom_high, ins_tom_low,
                        ins_tom_low,  ins_tom_low,  ins_tom_low,  ins_tom_low};
    const char* notes[8] = {"E4", "D4", "C4", "A3", "G3", "E3", "D3", "C3"};
    for (int i = 0; i < 8; ++i) g.note(ch_perc, row + i, N(notes[i]) + 12, ins[i], 48);
}

void crash(grid& g, int bar, int vol = 52) {
    hit(g, ch_crash, bar_row(bar), ins_crash, vol);
}

// ------------------------------------------------------------------ plasma accents
// Each accent instrument is followed on its channel by another instrument a row or
// a few rows later, so the plasma reacts on the hit and settles.

void accent_punch(grid& g, int row) {  // channel 0: the picture shakes until the next kick
    g.note(ch_kick, row, N("C4"), ins_punch, 64);
}
void accent_rim(grid& g, int row) {  // channel 1: a flam before the snare
    g.note(ch_snare, row, N("C4"), ins_rim, 40);
}
void accent_laser(grid& g, int row) {  // channel 2: then a shaker a row later
    g.note(ch_perc, row, N("C5"), ins_laser, 40);
    g.note(ch_perc, row + 1, N("C4"), ins_shaker, 14);
}
void accent_ride(grid& g, int row) {  // channel 3: then the hats go on
    g.note(ch_hat, row, N("C4"), ins_ride, 44);
}

// ------------------------------------------------------------------ the arrangement

void intro_and_logos(grid& g) {
    const int s1 = stage_start_row(1) / 16, s2 = stage_start_row(2) / 16;
    // Stage 0: a cymbal swelling out of silence into the first logo, a pad fading in.
    hit(g, ch_crash, bar_row(0), ins_swell, 40);
    pads(g, 0, 1, {&Am}, ins_pad, 28);
    // Logo one: the bell motif over warm pads.
    crash(g, s1, 40);
    hit(g, ch_kick, bar_row(s1), ins_kick, 50);
    hit(g, ch_fx, bar_row(s1), ins_impact, 30);
    pads(g, s1, 3, prog_logo, ins_pad, 40);
    bassline(g, s1, 3, prog_logo, ins_sub, 44, "r...............");
    melody(g, ch_arp, s1, ins_bell, 44, bell_motif);
    echo(g, s1, 0, 0);
    // Logo two: strings, hats and a shaker join; a riser and a roll lead into the sprites.
    crash(g, s2, 44);
    hit(g, ch_kick, bar_row(s2), ins_kick, 56);
    pads(g, s2, 4, prog_logo2, ins_strings, 40);
    bassline(g, s2, 4, prog_logo2, ins_sub, 46, "r.......r.......");
    melody(g, ch_arp, s2, ins_bell, 42, bell_motif2);
    drums(g, ch_hat, s2 + 1, 2, ins_hat, offbeat_hats, 34);
    drums(g, ch_perc, s2 + 1, 2, ins_shaker, shaker_line, 40);
    hit(g, ch_fx, bar_row(s2 + 2), ins_riser, 40);
    snare_roll(g, s2 + 3, 1);
}

void sprites(grid& g) {
    const int first = stage_start_row(3) / 16, end = stage_start_row(12) / 16;
    const int bars = end - first;  // 15
    // Two bars of groove, the hook (eight bars) while the pictures melt, the hook's
    // first half again on the whistle, a turn on E before the explosion.
    progression chords = {&Am, &F};
    chords.insert(chords.end(), prog_hook.begin(), prog_hook.end());
    chords.insert(chords.end(), prog_main.begin(), prog_main.end());
    chords.push_back(&E);
    groove(g, first, bars - 1, true, false);
    drums(g, ch_hat, first + 4, 4, ins_open_hat, offbeat_hats, 40);
    bassline(g, first, bars, chords, ins_bass, 50, "r.-rr.-ro.-rr.-f");
    pads(g, first, bars, chords, ins_pad, 26);
    // A pop with each new picture: crash and a brass chord.
    for (int s : {3, 4, 5, 6, 7, 9, 10}) {
        const int b = stage_start_row(s) / 16;
        crash(g, b, 40);
        const chord& c = chord_at(chords, b - first);
        stabs(g, b, 1, {&c}, ins_brass, 44, "x..o.-..........");
        for (int v = 0; v < 3; ++v)
            g.note(ch_pad[v], bar_row(b, 8), c.voice[v], ins_pad, 26 - 4 * v);
    }
    pump(g, first, bars - 1);
    // The negative flashes: an impact.
    for (int s : {8, 11}) {
        const int b = stage_start_row(s) / 16;
        crash(g, b, 56);
        hit(g, ch_fx, bar_row(b), ins_impact, 44);
    }
    // The hook while the pictures melt, then the whistle.
    melody(g, ch_lead, first + 2, ins_lead, 40, theme_a);  // over the hook's chords
    echo(g, first + 2, 8, 40);
    melody(g, ch_lead, first + 10, ins_whistle, 40,
           "E5 . . . A4 . C5 . E5 . D5 . C5 . B4 . | C5 . . . A4 . . . F4 . A4 . C5 . . . |"
           "G5 . . . E5 . . . C5 . D5 . E5 . G5 . | D5 . . . . . B4 . D5 . . . - . . . |");
    echo(g, first + 10, 4, 35);
    arp(g, first + 10, 4, prog_main, ins_pluck, 46, "0.1.2.1.3.2.1.2.");
    // The last bar before the explosion: toms and a roll.
    drums(g, ch_kick, end - 1, 1, ins_kick, "X...x...x.x.x...");
    tom_fill(g, end - 1);
    hit(g, ch_fx, bar_row(end - 2), ins_riser, 34);
}

void explosion(grid& g) {
    const int s12 = stage_start_row(12) / 16, s13 = stage_start_row(13) / 16,
              s14 = stage_start_row(14) / 16;
    // Fading in from white: strings alone with a heartbeat kick.
    crash(g, s12, 50);
    pads(g, s12, 2, {&Fmaj7, &E}, ins_strings, 44);
    drums(g, ch_kick, s12, 2, ins_kick, "X.......X.......", 48);
    bassline(g, s12, 2, {&F, &E}, ins_sub, 48, "r...............");
    melody(g, ch_arp, s12, ins_bell, 34,
           "A5 . . . E5 . . . C5 . . . E5 . . . | B4 . . . E5 . . . G#5 . . . . . . . |");
    // The flash: an impact, then a build with a roll and a riser.
    crash(g, s13, 56);
    hit(g, ch_fx, bar_row(s13), ins_impact, 50);
    pads(g, s13, 2, {&Dm, &E}, ins_strings, 46);
    bassline(g, s13, 2, {&Dm, &E}, ins_bass, 48, "r.r.r.r.r.r.r.r.");
    drums(g, ch_kick, s13, 2, ins_kick, four_floor, 52);
    snare_roll(g, s13, 2);
    hit(g, ch_crash, bar_row(s13 + 1), ins_swell, 40);
    // The burst: the biggest hit of the show, then a falling sweep into the plasma.
    crash(g, s14, 64);
    hit(g, ch_fx, bar_row(s14), ins_impact, 64);
    hit(g, ch_kick, bar_row(s14), ins_punch, 64);
    pads(g, s14, 2, {&Am, &G}, ins_strings, 48);
    bassline(g, s14, 2, {&Am, &G}, ins_sub, 54, "l...............");
    drums(g, ch_kick, s14 + 1, 1, ins_kick, "X.......X...X.X.", 56);
    hit(g, ch_perc, bar_row(s14, 4), ins_downlifter, 34);
    hit(g, ch_crash, bar_row(s14 + 1), ins_swell, 44);
}

void plasma(grid& g) {
    const int s = stage_start_row(15) / 16;  // bars below relative to this
    const char* acid_line = "r.rorfr.r.orfr.o";
    // Fade-in: kick, hats and the acid bass.
    crash(g, s, 56);
    drums(g, ch_kick, s, 8, ins_kick, four_floor);
    drums(g, ch_hat, s, 2, ins_hat, sixteenth_hats, 44);
    bassline(g, s, 8, prog_main, ins_acid, 46, acid_line);
    pads(g, s, 8, prog_main, ins_pad, 24);
    // Full groove from bar 2 with the accents.
    drums(g, ch_snare, s + 2, 6, ins_clap, backbeat, 54);
    drums(g, ch_hat, s + 2, 6, ins_open_hat, offbeat_hats, 36);
    melody(g, ch_lead, s + 4, ins_lead, 42, bars_of(theme_a, 0, 4));
    hit(g, ch_fx, bar_row(s + 7, 12), ins_zap, 36);
    echo(g, s + 4, 4, 40);
    arp(g, s + 2, 6, {&C, &G, &Am, &F}, ins_pluck, 44, "0.1.2.3.4.3.2.1.");
    // Breakdown while the plasma fades out: choir, riser.
    crash(g, s + 8, 50);
    pads(g, s + 8, 2, {&Fmaj7, &Esus}, ins_choir, 46);
    bassline(g, s + 8, 2, {&F, &E}, ins_sub, 46, "r...............");
    hit(g, ch_fx, bar_row(s + 8), ins_riser, 40);
    snare_roll(g, s + 9, 1);
    // Back with the second theme and the full groove.
    crash(g, s + 10, 60);
    hit(g, ch_fx, bar_row(s + 10), ins_impact, 46);
    drums(g, ch_kick, s + 10, 6, ins_kick, four_floor);
    drums(g, ch_snare, s + 10, 6, ins_clap, backbeat, 54);
    drums(g, ch_hat, s + 10, 6, ins_hat, sixteenth_hats, 40);
    const progression second_turn = {&Dm, &Am, &F, &E, &Dm, &E};
    bassline(g, s + 10, 6, second_turn, ins_acid, 46, acid_line);
    pads(g, s + 10, 6, second_turn, ins_strings, 30);
    crash(g, s + 12, 50);
    crash(g, s + 14, 50);
    melody(g, ch_lead, s + 10, ins_lead, 42, theme_b);
    melody(g, ch_lead, s + 14, ins_whistle, 40,
           "A5 . . . G5 . F5 . E5 . . . D5 . E5 . | E5 . . . . . . . B4 . . . G#4 . - . |");
    echo(g, s + 10, 6, 40);
    // The shaking pictures: brass stabs over a harder beat.
    crash(g, s + 16, 60);
    drums(g, ch_kick, s + 16, 4, ins_kick, "X..xX...X..xX.x.");
    drums(g, ch_snare, s + 16, 4, ins_snare, "....X..g....X.g.", 58);
    drums(g, ch_hat, s + 16, 4, ins_hat, sixteenth_hats, 42);
    bassline(g, s + 16, 4, {&Am, &Am, &F, &G}, ins_bass, 52, "R..r..r.R..r.of.");
    stabs(g, s + 16, 4, {&Am, &Am, &F, &G}, ins_brass, 46, "x..x..x...x.x..-");
    crash(g, s + 18, 56);
    tom_fill(g, s + 19);
    // The plasma again: the hook with strings.
    crash(g, s + 20, 60);
    hit(g, ch_fx, bar_row(s + 20), ins_impact, 46);
    drums(g, ch_kick, s + 20, 3, ins_kick, four_floor);
    drums(g, ch_snare, s + 20, 3, ins_clap, backbeat, 54);
    drums(g, ch_hat, s + 20, 3, ins_open_hat, offbeat_hats, 38);
    bassline(g, s + 20, 3, prog_main, ins_acid, 46, acid_line);
    pads(g, s + 20, 3, prog_main, ins_strings, 32);
    melody(g, ch_lead, s + 20, ins_lead, 44, bars_of(theme_a, 0, 3) + "- |");
    harmony(g, s + 20, 4, ins_strings, 70);
    // The section ends on the first still: a crash and a held chord.
    crash(g, s + 23, 56);
    pads(g, s + 23, 1, {&Am}, ins_choir, 44);
    bassline(g, s + 23, 1, {&Am}, ins_sub, 50, "l...............");
    g.off(ch_bass, bar_row(s + 23, 15));

    pump(g, s, 8);
    pump(g, s + 10, 6);
    pump(g, s + 20, 3);
    // The accents: a punch on the first beat of some bars where the remap is off (the
    // shake shows only then), a rim flam before the second backbeat, a laser in the
    // last row of some bars, a ride on the bar's start.
    for (int b : {2, 3, 10, 11, 14, 15, 20, 22}) accent_punch(g, bar_row(s + b));
    for (int b = 2; b < 8; ++b) accent_rim(g, bar_row(s + b, 11));
    for (int b = 10; b < 16; ++b) accent_rim(g, bar_row(s + b, 11));
    for (int b = 20; b < 23; ++b) accent_rim(g, bar_row(s + b, 11));
    for (int b : {3, 5, 7, 11, 13, 15, 21}) accent_laser(g, bar_row(s + b, 14));
    for (int b : {3, 5, 7, 11, 13, 15, 21}) accent_ride(g, bar_row(s + b));
}

void still_and_metaballs(grid& g) {
    const int s16 = stage_start_row(16) / 16, s17 = stage_start_row(17) / 16,
              s18 = stage_start_row(18) / 16;
    pads(g, s16, 2, {&F, &G}, ins_choir, 42);
    bassline(g, s16, 2, {&F, &G}, ins_sub, 44, "r...............");
    melody(g, ch_arp, s16, ins_bell, 36,
           "C5 . . . A4 . . . F5 . . . C5 . . . | D5 . . . B4 . . . G5 . . . - . . . |");
    // The grey metaballs: electric piano over a soft half-time beat.
    stabs(g, s17, 8, prog_dream, ins_epiano, 44, "x.....o...o.....");
    bassline(g, s17, 8, prog_dream, ins_sub, 48, "r.........r.....");
    drums(g, ch_kick, s17, 8, ins_kick, half_time, 50);
    drums(g, ch_perc, s17, 8, ins_shaker, shaker_line, 40);
    drums(g, ch_snare, s17 + 2, 6, ins_rim, "............x...", 30);
    melody(g, ch_lead, s17, ins_flute, 38, theme_c);
    echo(g, s17, 4, 35);
    // The red warp: bass and hats join, the flute takes the second theme's shape.
    crash(g, s18, 44);
    bassline(g, s18, 4, prog_dream, ins_bass, 46, "r..r..r.r..r..o.");
    drums(g, ch_hat, s18, 4, ins_hat, offbeat_hats, 36);
    drums(g, ch_snare, s18, 4, ins_clap, backbeat, 40);
    melody(g, ch_lead, s18, ins_flute, 40,
           "A5 . . . G5 . E5 . . . C5 . D5 . E5 . | D5 . . . B4 . G4 . . . A4 . B4 . D5 . |"
           "C5 . . . A4 . F4 . . . A4 . C5 . F5 . | E5 . . . . . . . . . . . - . . . |");
    echo(g, s18, 4, 35);
    hit(g, ch_fx, bar_row(s18 + 2), ins_riser, 34);
}

void flare_tunnel(grid& g) {
    const int s19 = stage_start_row(19) / 16, s20 = stage_start_row(20) / 16,
              s21 = stage_start_row(21) / 16;
    // Driving: arpeggios, kick and bass; the lead arrives when the flares move.
    crash(g, s19, 56);
    hit(g, ch_fx, bar_row(s19), ins_impact, 40);
    drums(g, ch_kick, s19, 14, ins_kick, four_floor);
    drums(g, ch_hat, s19, 6, ins_hat, sixteenth_hats, 40);
    drums(g, ch_snare, s19 + 2, 4, ins_snare, backbeat, 48);
    progression chords = {&Am, &F, &C, &G, &Am, &F};
    chords.insert(chords.end(), prog_hook.begin(), prog_hook.end());
    chords.push_back(&F);
    chords.push_back(&E);
    bassline(g, s19, 16, chords, ins_bass, 50, "r.rrr.rro.rrr.rf");
    arp(g, s19, 16, chords, ins_pluck, 48, "0123432101234321");
    pads(g, s19, 6, prog_main, ins_pad, 26);
    hit(g, ch_fx, bar_row(s19 + 4), ins_riser, 36);
    crash(g, s20, 60);
    drums(g, ch_snare, s20, 8, ins_clap, backbeat, 54);
    drums(g, ch_hat, s20, 8, ins_open_hat, offbeat_hats, 38);
    drums(g, ch_perc, s20, 8, ins_shaker, shaker_line, 34);
    pads(g, s20, 8, prog_hook, ins_strings, 30);
    melody(g, ch_lead, s20, ins_lead, 44, theme_a);
    echo(g, s20, 8, 40);
    pump(g, s19, 14);
    // The view turns up: roll, riser, toms.
    pads(g, s21, 2, {&F, &E}, ins_strings, 40);
    drums(g, ch_kick, s21, 1, ins_kick, four_floor);
    snare_roll(g, s21, 2);
    hit(g, ch_fx, bar_row(s21), ins_riser, 42);
    tom_fill(g, s21 + 1);
}

void still_two_and_objects(grid& g) {
    const int s22 = stage_start_row(22) / 16, s24 = stage_start_row(24) / 16;
    crash(g, s22, 56);
    hit(g, ch_fx, bar_row(s22), ins_impact, 40);
    pads(g, s22, 4, {&Fmaj7, &Em7, &Dm7, &E}, ins_choir, 44);
    bassline(g, s22, 4, {&F, &Em, &Dm, &E}, ins_sub, 44, "r...............");
    melody(g, ch_arp, s22, ins_bell, 36, theme_c);
    hit(g, ch_crash, bar_row(s22 + 3), ins_swell, 40);
    // The light-mapped objects: a heavy beat; each object's flash is a crash and a stab.
    crash(g, s24, 60);
    groove(g, s24, 8, true, false);
    bassline(g, s24, 8, prog_turn, ins_acid, 48, "r.rorfr.r.orfr.o");
    arp(g, s24, 8, prog_turn, ins_pluck, 44, "0.2.1.2.0.2.1.2.");
    for (int b = 0; b < 8; b += 2) {
        const int bar = s24 + b;
        stabs(g, bar, 2, {&chord_at(prog_turn, b), &chord_at(prog_turn, b + 1)}, ins_brass, 44,
              "x.....o.....x.-.");
        if (b > 0) crash(g, bar, 52);
    }
    melody(g, ch_lead, s24 + 4, ins_organ, 36,
           "A4 . C5 . E5 . A5 . G5 . E5 . C5 . D5 . | C5 . A4 . F4 . A4 . C5 . F5 . E5 . C5 . |"
           "E5 . G5 . C6 . . . B5 . G5 . E5 . G5 . | G#5 . . . E5 . . . B4 . . . - . . . |");
    echo(g, s24 + 4, 4, 35);
}

void ellipsoid_and_bump(grid& g) {
    const int s26 = stage_start_row(26) / 16, s27 = stage_start_row(27) / 16;
    // Inside the ellipsoid: dreamy, half-time.
    crash(g, s26, 50);
    pads(g, s26, 8, prog_dream, ins_choir, 40);
    bassline(g, s26, 8, prog_dream, ins_sub, 48, "r.........r.....");
    drums(g, ch_kick, s26, 8, ins_kick, half_time, 52);
    drums(g, ch_snare, s26, 8, ins_snare, "............X...", 40);
    drums(g, ch_hat, s26, 8, ins_hat, offbeat_hats, 30);
    arp(g, s26, 8, prog_dream, ins_epiano, 44, "0..1..2.3..2..1.", ch_arp, 0);
    melody(g, ch_lead, s26, ins_flute, 40, theme_c);
    melody(g, ch_lead, s26 + 4, ins_flute, 40,
           "C6 . . . B5 . A5 . . . G5 . E5 . . . | D5 . . . . . E5 . . . G5 . . . . . |"
           "F5 . . . E5 . D5 . . . C5 . A4 . . . | B4 . . . . . C5 . . . E5 . . . - . |");
    echo(g, s26, 8, 40);
    hit(g, ch_fx, bar_row(s26 + 6), ins_riser, 36);
    // The bump-mapped objects: the groove with organ stabs and the second theme.
    crash(g, s27, 60);
    hit(g, ch_fx, bar_row(s27), ins_impact, 44);
    groove(g, s27, 8, true, true);
    drums(g, ch_perc, s27, 8, ins_shaker, shaker_line, 30);
    bassline(g, s27, 8, prog_second, ins_bass, 50, "r.-rr.-ro.-rr.-f");
    stabs(g, s27, 8, prog_second, ins_organ, 34, "..x.-.x.-.x.-.x-");
    melody(g, ch_lead, s27, ins_lead, 42, theme_b);
    melody(g, ch_lead, s27 + 4, ins_lead, 42, theme_b);
    echo(g, s27, 8, 40);
    for (int b = 2; b < 8; b += 2) crash(g, s27 + b, 52);
    tom_fill(g, s27 + 7);
}

void warped_tunnel(grid& g) {
    const int s = stage_start_row(29) / 16;
    // The climax: everything, the hook with strings, then the pull ahead and the fade.
    crash(g, s, 64);
    hit(g, ch_fx, bar_row(s), ins_impact, 50);
    groove(g, s, 8, true, true);
    drums(g, ch_perc, s, 8, ins_shaker, shaker_line, 34);
    bassline(g, s, 8, prog_hook, ins_acid, 48, "r.rorfr.r.orfr.o");
    pads(g, s, 8, prog_hook, ins_strings, 34);
    arp(g, s, 8, prog_hook, ins_pluck, 44, "0123432101234321");
    melody(g, ch_lead, s, ins_lead, 46, theme_a);
    harmony(g, s, 8, ins_whistle, 60);
    pump(g, s, 8);
    crash(g, s + 4, 56);
    // First W07: the flares pull ahead; a riser and a roll.
    crash(g, s + 8, 56);
    pads(g, s + 8, 1, {&F}, ins_strings, 44);
    bassline(g, s + 8, 1, {&F}, ins_bass, 50, "r.r.r.r.r.r.r.r.");
    drums(g, ch_kick, s + 8, 1, ins_kick, four_floor);
    snare_roll(g, s + 8, 1);
    hit(g, ch_fx, bar_row(s + 7), ins_riser, 40);
    // Second W07: the fade to black; one held chord.
    crash(g, s + 9, 60);
    hit(g, ch_fx, bar_row(s + 9), ins_impact, 54);
    hit(g, ch_kick, bar_row(s + 9), ins_punch, 60);
    pads(g, s + 9, 1, {&E}, ins_choir, 46);
    bassline(g, s + 9, 1, {&E}, ins_sub, 50, "l...............");
}

void finale(grid& g) {
    const int s30 = stage_start_row(30) / 16, s31 = stage_start_row(31) / 16,
              s32 = stage_start_row(32) / 16, s33 = stage_start_row(33) / 16;
    const int credit_bars = s32 - s31;
    // The closing picture fades in: a pad.
    hit(g, ch_crash, bar_row(s30), ins_swell, 30);
    pads(g, s30, 1, {&Am}, ins_pad, 36);
    bassline(g, s30, 1, {&Am}, ins_sub, 44, "l...............");
    // The credits: the hook, slow, on the flute, over a gentle half-time beat.
    crash(g, s31, 44);
    // The hook over its own chords, then the slow line over the dreamy ones.
    progression chords = prog_hook;
    while (int(chords.size()) < credit_bars)
        chords.push_back(&chord_at(prog_dream, int(chords.size()) - 8));
    pads(g, s31, credit_bars, chords, ins_pad, 32);
    bassline(g, s31, credit_bars, chords, ins_bass, 44, "r.......r...o...");
    drums(g, ch_kick, s31, credit_bars, ins_kick, half_time, 46);
    drums(g, ch_snare, s31, credit_bars, ins_snare, "............X...", 36);
    drums(g, ch_hat, s31, credit_bars, ins_hat, offbeat_hats, 26);
    arp(g, s31, credit_bars, chords, ins_epiano, 40, "0..1..2.3..2..1.", ch_arp, 0);
    melody(g, ch_lead, s31, ins_flute, 40, theme_a);
    for (int b = s31 + 8; b + 4 <= s32; b += 4) melody(g, ch_lead, b, ins_whistle, 34, theme_c);
    echo(g, s31, credit_bars, 35);
    // Lettering to white, then out: pads and bells; the last chord.
    crash(g, s32, 40);
    pads(g, s32, 2, {&F, &E}, ins_choir, 40);
    bassline(g, s32, 2, {&F, &E}, ins_sub, 44, "r...............");
    melody(g, ch_arp, s32, ins_bell, 34,
           "A5 . . . E5 . . . C5 . . . A4 . . . | B4 . . . E5 . . . G#5 . . . . . . . |");
    pads(g, s33, 3, {&Am}, ins_choir, 34);
    bassline(g, s33, 1, {&Am}, ins_sub, 46, "l...............");
    melody(g, ch_arp, s33, ins_bell, 36, "A4 . . . C5 . . . E5 . . . A5 . . . |");
    hit(g, ch_crash, bar_row(s33), ins_crash, 30);
    // Everything fades out by the last W00, which ends the show.
    for (int ch : {ch_pad[0], ch_pad[1], ch_pad[2], ch_bass, ch_arp, ch_crash})
        fade_out(g, ch, bar_row(s33, 4), show_end_row);
}

void place_sync(grid& g) {
    for (const sync_event& e : sync_events()) {
        xm_cell& c = g.at(bar_row(e.bar, e.row), sync_channel);
        c.effect = xm_effect_sync;
        c.param = e.value;
    }
}

}  // namespace

xm_module compose_song() {
    grid g;
    intro_and_logos(g);
    sprites(g);
    explosion(g);
    plasma(g);
    still_and_metaballs(g);
    flare_tunnel(g);
    still_two_and_objects(g);
    ellipsoid_and_bump(g);
    warped_tunnel(g);
    finale(g);
    place_sync(g);

    xm_module m;
    m.name = "tarni";
    m.channels = song_channels;
    m.speed = ticks_per_row;
    m.bpm = module_bpm;
    m.instruments = build_instruments();
    // One pattern a bar; identical bars share a pattern.
    for (int bar = 0; bar < total_bars; ++bar) {
        xm_pattern p;
        p.rows = rows_per_bar;
        const auto first = g.cells.begin() + std::ptrdiff_t(bar_row(bar)) * song_channels;
        p.cells.assign(first, first + rows_per_bar * song_channels);
        size_t index = 0;
        while (index < m.patterns.size() && !(m.patterns[index] == p)) ++index;
        if (index == m.patterns.size()) m.patterns.push_back(std::move(p));
        m.order.push_back(uint8_t(index));
    }
    return m;
}

}  // namespace musicgen
