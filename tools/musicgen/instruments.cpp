/*
 * Synthesises the whole instrument bank as 16-bit samples with their tuning, envelopes and
 * vibrato. Drum and effect makers return raw buffers at drum_rate, which build_instruments passes
 * to one_shot; the pitched makers build a buffer from harmonics or partials and wrap it themselves
 * with tone (looped) or tone_shot (decaying). All three wrappers normalise the peak before
 * applying the volume, so gains inside a maker set balance and saturation within that sound, not
 * its final loudness. Random sounds take fixed seeds, so the result does not depend on the order
 * in which the instruments are built.
 */
#include "instruments.h"

#include <cmath>
#include <functional>
#include <string>

#include "dsp.h"

namespace musicgen {
namespace {

// Tonal samples: one period is `period` samples long and the player's C-4 rate makes
// that period a C (relative note 24 or 36, finetune 2: 8,363 * 2^(24.0156 / 12) Hz for
// 128 samples a period is 261.63 Hz), so every note plays in tune.
constexpr int tone_finetune = 2;
// Doubling the period needs twice the rate for the same pitch, hence 12 semitones more: 128
// samples at about 33.5 kHz and 256 at about 67 kHz last equally long. Any period other than 256
// is tuned as if it were 128.
int tone_relative(int period) {
    return period == 256 ? 36 : 24;
}
double tone_rate(int period) {
    return sample_rate_for(tone_relative(period), tone_finetune);
}

// Drums and effects play at note C-4 at this rate.
const double drum_rate = sample_rate_for(24, tone_finetune);

// Fractions of a sample are dropped: 0.5 s at the drum rate of about 33,482 Hz gives 16,741
// samples.
size_t samples(double seconds, double rate) {
    return size_t(seconds * rate);
}

// In every maker below `volume` (0..64) scales the sample data: the patterns always set
// the channel volume, so the balance between instruments lives in the samples.
xm_instrument one_shot(const char* name, std::vector<double> x, uint8_t volume, uint8_t pan,
                       bool rising = false) {
    const double peak = 0.95;
    // A decaying sound's last quarter tapers to silence, so a long tail never stops
    // audibly; a rising one (riser, swell) ends at its loudest, on the next downbeat.
    const size_t n = x.size(), taper = rising ? 0 : n / 4;
    for (size_t i = 0; i < taper; ++i) {
        const double u = double(i) / double(taper);  // 0 at the end
        x[n - 1 - i] *= u * u;
    }
    // This applies to rising sounds as well: they skip the long taper, but the last 64 samples,
    // about 2 ms, still ramp to zero to avoid a click.
    fade_edges(x, 8, 64);
    xm_instrument ins;
    ins.name = name;
    ins.sample.name = name;
    // to_pcm brings the loudest sample to the given peak whatever the input level. Volume 46
    // therefore peaks at 0.95 * 46 / 64 = 0.68 of full scale, and the sample's own volume stays at
    // 64 so the scaling is not applied twice.
    ins.sample.data = to_pcm(x, peak * volume / 64);
    ins.sample.volume = 64;
    ins.sample.panning = pan;
    ins.sample.relative_note = 24;
    ins.sample.finetune = tone_finetune;
    return ins;
}

// A tonal instrument: the sample loops over [loop_start, end), with an ADSR-like
// volume envelope (points in ticks of the player, 70 a second) and a fade after
// key-off.
xm_instrument tone(const char* name, std::vector<double> x, int period, size_t loop_start,
                   std::vector<xm_envelope_point> env, int sustain, uint16_t fadeout,
                   uint8_t volume, uint8_t pan) {
    // A sample that loops from its start must not be faded (the loop would click); one
    // with an attack part starts from silence.
    if (loop_start > 0) fade_edges(x, 8, 0);
    xm_instrument ins;
    ins.name = name;
    ins.sample.name = name;
    ins.sample.data = to_pcm(x, 0.95 * volume / 64);
    ins.sample.loop_start = uint32_t(loop_start);
    // The loop runs to the very end of the data, so loop_start must lie inside the buffer and the
    // part after it must hold whole periods, or the seam clicks and the pitch drifts.
    ins.sample.loop_length = uint32_t(x.size() - loop_start);
    ins.sample.volume = 64;
    ins.sample.panning = pan;
    ins.sample.relative_note = int8_t(tone_relative(period));
    ins.sample.finetune = tone_finetune;
    ins.volume_envelope = std::move(env);
    // A zero-based index into the envelope points: 2 holds the level of the third point until
    // key-off, after which the fade-out takes over.
    ins.sustain_point = sustain;
    ins.fadeout = fadeout;
    return ins;
}

// A decaying tone without loop, with the same tuning as `tone`.
xm_instrument tone_shot(const char* name, std::vector<double> x, int period, uint8_t volume,
                        uint8_t pan) {
    // The start is left untouched so the attack stays sharp, while the last 256 samples, under 8
    // ms at this rate, ramp down to zero.
    fade_edges(x, 0, 256);
    xm_instrument ins;
    ins.name = name;
    ins.sample.name = name;
    ins.sample.data = to_pcm(x, 0.95 * volume / 64);
    ins.sample.volume = 64;
    ins.sample.panning = pan;
    ins.sample.relative_note = int8_t(tone_relative(period));
    ins.sample.finetune = tone_finetune;
    // Holds until key-off, then fades quickly: notes can be cut short.
    ins.volume_envelope = {{0, 64}, {1, 64}};
    ins.sustain_point = 1;
    ins.fadeout = 3000;
    return ins;
}

// Harmonics 1..n of a tone with `period` samples a period; amp(k, t) gives harmonic k's
// amplitude at t seconds, evaluated every 16 samples; after `freeze` seconds the
// spectrum stops changing, so a loop from there is seamless.
std::vector<double> harmonic_tone(int period, int n, size_t length, double freeze,
                                  const std::function<double(int, double)>& amp, uint32_t seed) {
    const double rate = tone_rate(period);
    std::vector<double> out(length, 0.0);
    std::vector<double> a(size_t(n) + 1, 0.0);
    std::vector<uint32_t> ph(size_t(n) + 1);
    for (int k = 1; k <= n; ++k)
        ph[size_t(k)] = (seed * 2654435761u + uint32_t(k) * 40503u) & 0xFFFF;
    // Table steps per sample for the fundamental: 512 for a period of 128, 256 for one of 256. The
    // period must divide 65536, otherwise the division truncates and the tone goes out of tune.
    const uint32_t unit = 65536u / uint32_t(period);
    for (size_t i = 0; i < length; ++i) {
        // Evaluating amp for each harmonic at each sample would be slow, so amplitudes are held
        // for 16 samples. Once t is pinned at freeze they stay constant, and with a loop of whole
        // periods the wave then repeats exactly.
        if (i % 16 == 0) {
            double t = double(i) / rate;
            if (t > freeze) t = freeze;
            for (int k = 1; k <= n; ++k) a[size_t(k)] = amp(k, t);
        }
        double s = 0;
        for (int k = 1; k <= n; ++k) {
            // Skipping silent harmonics saves the table lookup; the electric piano, for example,
            // leaves most of its 16 at zero.
            if (a[size_t(k)] == 0) continue;
            // The phase is computed from i itself, not accumulated. For harmonic 1 at period 128,
            // i = 128 gives 65536, which the mask turns back into the start phase.
            const uint32_t phase = uint32_t((uint64_t(k) * unit * i + ph[size_t(k)]) & 0xFFFF);
            s += a[size_t(k)] * table_sin(phase);
        }
        out[i] = s;
    }
    return out;
}

// Low-pass weight of a harmonic at `hz` for a cutoff `fc`, with a resonant bump.
double lp_weight(double hz, double fc, int order, double resonance = 0) {
    // Only the ratio matters, so callers may pass harmonic numbers for both arguments, as long as
    // the units agree and fc is not zero. With order 2 and no resonance, r = 1 weighs 0.71 and r =
    // 2 weighs 1 / sqrt(17) = 0.24.
    const double r = hz / fc;
    double rp = 1;
    for (int i = 0; i < 2 * order; ++i) rp *= r;
    double w = 1.0 / std::sqrt(1.0 + rp);
    if (resonance > 0) w *= 1.0 + resonance * dexp(-(r - 1) * (r - 1) * 8);
    return w;
}

// Detuned stacks of saws: `voices` copies of a saw with cycles per block c + d for
// d in spread; the block (length, power of two) loops.
std::vector<double> saw_stack(uint32_t length, int period, const std::vector<int>& detune,
                              int harmonics, double cutoff_harmonic, uint32_t seed,
                              double square_mix = 0) {
    std::vector<partial> parts;
    // Cycles per block of the undetuned copy: 32768 / 128 = 256. A detune of -1 gives 255, still a
    // whole number, so the copy is about 7 cents flat and yet closes the loop.
    const uint32_t c = length / uint32_t(period);
    uint32_t s = seed;
    for (int d : detune) {
        std::vector<partial> one;
        // Each layer takes a fresh seed; with equal start phases the copies would begin in step
        // and peak together.
        add_saw(one, uint32_t(int(c) + d), harmonics, 1.0, s++);
        if (square_mix > 0) add_square(one, uint32_t(int(c) + d), harmonics, square_mix, s++);
        for (partial& p : one) {
            // Dividing by the undetuned count gives the harmonic number almost exactly, so all
            // copies pass through practically the same filter curve.
            const double k = double(p.cycles) / c;
            p.amplitude *= lp_weight(k, cutoff_harmonic, 2);
            parts.push_back(p);
        }
    }
    return render_partials(parts, length);
}

// ---------------------------------------------------------------- drums

std::vector<double> kick(double length_s, double punch, uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(length_s, rate);
    std::vector<double> x(n);
    noise_source noise(seed);
    svf click;
    click.set(3000, 0.7, rate);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The pitch drops from 664 Hz at t = 0 towards 44 Hz, the 500 Hz part being gone within a
        // few milliseconds. The phase sums f step by step, since multiplying a changing f by t
        // would bend the sweep.
        const double f = 44 + 120 * dexp(-t / 0.035) + 500 * dexp(-t / 0.004);
        phase += 2 * pi * f / rate;
        const double body =
            dsin(phase) * dexp(-t / (0.22 + 0.1 * punch)) * (t < 0.002 ? t / 0.002 : 1);
        const double c = click.lowpass(noise.next()) * dexp(-t / 0.004) * (0.6 + punch);
        // Saturation flattens the peaks and makes the hit denser. punch raises the drive, from
        // 2.05 at 0.3 to 3.1 at 1.0, along with the click level and the body's decay time.
        x[i] = dtanh((body + c) * (1.6 + 1.5 * punch));
    }
    return x;
}

std::vector<double> snare(double tone_hz, double noise_decay, double length_s, uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(length_s, rate);
    std::vector<double> x(n);
    noise_source noise(seed);
    svf bp, hp;
    bp.set(4200, 0.8, rate);
    hp.set(900, 0.7, rate);
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The lower tone starts at one and a half times tone_hz, 285 Hz for 190, and settles
        // within a few hundredths of a second. The second sits at 1.78 times, off the harmonic
        // series, for a drum-like clang.
        p1 += 2 * pi * tone_hz * (1 + 0.5 * dexp(-t / 0.01)) / rate;
        p2 += 2 * pi * tone_hz * 1.78 / rate;
        const double body = (dsin(p1) * 0.8 + dsin(p2) * 0.35) * dexp(-t / 0.045);
        const double w = noise.next();
        // The low-pass results are discarded; the calls advance the filters so that band() and
        // high() below belong to this noise sample.
        bp.lowpass(w);
        hp.lowpass(w);
        const double nz = (bp.band() * 0.9 + hp.high() * 0.5) * dexp(-t / noise_decay);
        x[i] = dtanh(1.3 * (body * 0.9 + nz));
    }
    return x;
}

std::vector<double> clap(uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(0.45, rate);
    std::vector<double> x(n);
    noise_source noise(seed);
    svf bp;
    bp.set(1300, 1.4, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        double e = 0;
        // Three short bursts start at 0, 9.5 and 19 ms, each cut off where the next begins. The
        // longer tail takes over at 28.5 ms, which is 3 * 9.5, so changing the spacing means
        // changing that constant too.
        for (int b = 0; b < 3; ++b) {
            const double tb = t - b * 0.0095;
            if (tb >= 0 && tb < 0.0095) e += dexp(-tb / 0.003);
        }
        if (t >= 0.0285) e += 0.8 * dexp(-(t - 0.0285) / 0.11);
        bp.lowpass(noise.next());
        x[i] = bp.band() * e;
    }
    return x;
}

// Six detuned square oscillators and noise above a high-pass: cymbal metal.
std::vector<double> metal(double length_s, double decay, double hp_hz, double noise_amount,
                          uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(length_s, rate);
    std::vector<double> x(n);
    static const double freqs[6] = {409.6, 608.7, 739.3, 1045.4, 1080.0, 1600.1};
    double ph[6] = {0, 0.1, 0.2, 0.3, 0.4, 0.5};
    noise_source noise(seed);
    svf hp1, hp2;
    hp1.set(hp_hz, 0.8, rate);
    hp2.set(hp_hz * 1.2, 0.7, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        double m = 0;
        for (int k = 0; k < 6; ++k) {
            // Phases count in turns and wrap into [0, 1), so the test against 0.5 gives a square
            // wave. The frequencies are not multiples of one another, which keeps a clear pitch
            // from forming.
            ph[k] += freqs[k] / rate;
            ph[k] -= std::floor(ph[k]);
            m += ph[k] < 0.5 ? 1 : -1;
        }
        const double v = m / 6 + noise_amount * noise.next();
        hp1.lowpass(v);
        // Feeding the first high-pass into a second, slightly higher one steepens the cut below
        // hp_hz. hp1 must run first, because high() reports its latest sample.
        hp2.lowpass(hp1.high());
        const double attack = t < 0.001 ? t / 0.001 : 1;
        x[i] = hp2.high() * dexp(-t / decay) * attack;
    }
    return x;
}

std::vector<double> tom(double hz, uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(0.6, rate);
    std::vector<double> x(n);
    noise_source noise(seed);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The pitch starts 60 percent high and falls back: a 95 Hz tom begins at 152 Hz.
        phase += 2 * pi * hz * (1 + 0.6 * dexp(-t / 0.05)) / rate;
        x[i] = dtanh(1.4 * (dsin(phase) * dexp(-t / 0.2) + 0.15 * noise.next() * dexp(-t / 0.01)));
    }
    return x;
}

std::vector<double> shaker(uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(0.14, rate);
    std::vector<double> x(n);
    noise_source noise(seed);
    svf hp;
    hp.set(6500, 0.9, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The level climbs for 20 ms and then decays, both halves meeting at 1, so the grain
        // swells in instead of striking.
        const double e = (t < 0.02 ? t / 0.02 : dexp(-(t - 0.02) / 0.03));
        hp.lowpass(noise.next());
        x[i] = hp.high() * e;
    }
    return x;
}

// Noise through a band-pass sweeping from f0 to f1 Hz over the sample, rising or
// falling in level.
std::vector<double> sweep_noise(double length_s, double f0, double f1, bool rising, uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(length_s, rate);
    std::vector<double> x(n);
    noise_source noise(seed);
    svf bp;
    for (size_t i = 0; i < n; ++i) {
        const double u = double(i) / double(n);
        // The centre moves by equal ratios, halfway from 300 to 7000 Hz being about 1449 Hz, so
        // both ends must be positive. Updating every 32 samples saves work, and the filter keeps
        // its state across set, so the steps do not restart it.
        if (i % 32 == 0) bp.set(f0 * dpow(f1 / f0, u), 2.5, rate);
        bp.lowpass(noise.next());
        const double level = rising ? u * u : (1 - u) * (1 - u);
        // The 0.2 floor keeps the quiet end of the sweep audible; one_shot rescales the result, so
        // a level above 1 here does not clip.
        x[i] = bp.band() * (0.2 + level);
    }
    return x;
}

std::vector<double> impact(uint32_t seed) {
    const double rate = drum_rate;
    const size_t n = samples(2.6, rate);
    std::vector<double> x(n);
    noise_source noise(seed);
    svf lp;
    lp.set(900, 0.7, rate);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The boom glides from 90 Hz down to 30 Hz and outlasts the filtered noise, which decays
        // more than three times as fast.
        phase += 2 * pi * (30 + 60 * dexp(-t / 0.15)) / rate;
        const double boom = dsin(phase) * dexp(-t / 0.9);
        const double crack = lp.lowpass(noise.next()) * dexp(-t / 0.25);
        x[i] = dtanh(1.8 * (boom + 0.8 * crack));
    }
    return x;
}

// A sine falling (or rising) in pitch with a little frequency modulation.
std::vector<double> zap(double length_s, double f0, double f1, double fm) {
    const double rate = drum_rate;
    const size_t n = samples(length_s, rate);
    std::vector<double> x(n);
    double phase = 0, mod = 0;
    for (size_t i = 0; i < n; ++i) {
        const double u = double(i) / double(n);
        const double f = f0 * dpow(f1 / f0, u);
        mod += 2 * pi * f * 1.5 / rate;
        // The modulator runs at 1.5 times the carrier and nudges its phase by up to 0.05 * fm
        // radians a sample. Since it follows f, the colour of the sound stays similar through the
        // sweep.
        phase += 2 * pi * f / rate + fm * dsin(mod) * 0.05;
        x[i] = dsin(phase) * (1 - u) * (u < 0.01 ? u / 0.01 : 1);
    }
    return x;
}

// ---------------------------------------------------------------- tones

using env = std::vector<xm_envelope_point>;

xm_instrument make_bass() {
    const int period = 256;
    const double rate = tone_rate(period);
    const size_t attack = 8192, loop = 2048;  // the loop holds 8 periods
    auto x = harmonic_tone(
        period, 60, attack + loop, double(attack) / rate,
        [](int k, double t) {
            // The cutoff, in harmonics, falls from 12 towards 3 and is frozen at about 4.6 when
            // the loop begins at 8192 samples, roughly 0.12 s. Shortening the attack part would
            // leave the sustained note brighter.
            const double fc = 3.0 + 9.0 * dexp(-t / 0.07);
            return (1.0 / k) * lp_weight(k, fc, 2, 0.6);
        },
        7);
    return tone("bass", x, period, attack, {{0, 64}, {6, 52}, {30, 44}}, 2, 2400, 54, 128);
}

xm_instrument make_acid() {
    const int period = 256;
    const double rate = tone_rate(period);
    const size_t attack = 12288, loop = 2048;
    auto x = harmonic_tone(
        period, 80, attack + loop, double(attack) / rate,
        [](int k, double t) {
            // A wider sweep than the bass, from 26 down to about 6.9 at the loop start, with a
            // steeper slope. Resonance 2.5 lifts the harmonic at the cutoff 3.5 times, which makes
            // the sweep itself heard.
            const double fc = 4.0 + 22.0 * dexp(-t / 0.09);
            return (1.0 / k) * lp_weight(k, fc, 3, 2.5);
        },
        27);
    return tone("acid", x, period, attack, {{0, 64}, {8, 48}, {24, 36}}, 2, 3000, 52, 118);
}

xm_instrument make_sub() {
    const int period = 256;
    std::vector<partial> p = {{1, 1.0, 0}, {2, 0.12, 0}, {3, 0.04, 0}};
    // One period is the whole loop, with 1, 2 and 3 cycles in its 256 samples. It cannot be faded
    // at the start, so the envelope rises from 0 instead.
    auto x = render_partials(p, 256);
    return tone("sub", x, period, 0, {{0, 0}, {2, 64}, {20, 60}}, 2, 1800, 36, 128);
}

xm_instrument make_pad() {
    // The outer copies differ from the middle one by a single cycle in 32768 samples, so the
    // fundamentals beat about once a second and the beating repeats exactly with the loop.
    auto x = saw_stack(32768, 128, {-1, 0, 1}, 24, 5.0, 91);
    return tone("warm pad", x, 128, 0, {{0, 0}, {40, 56}, {90, 48}}, 2, 300, 52, 128);
}

xm_instrument make_strings() {
    // The uneven spread of -2 and +1 gives beats of different speeds between the copies, livelier
    // than the symmetric pad, and the square layer strengthens the odd harmonics.
    auto x = saw_stack(32768, 128, {-2, 0, 1}, 30, 9.0, 101, 0.3);
    xm_instrument ins = tone("strings", x, 128, 0, {{0, 0}, {25, 60}, {60, 54}}, 2, 500, 52, 128);
    ins.vibrato_type = 0;
    ins.vibrato_sweep = 40;
    ins.vibrato_depth = 3;
    ins.vibrato_rate = 8;
    return ins;
}

xm_instrument make_choir() {
    // Harmonics weighted by three vowel formants ("ah") of a voice around C4..C5.
    std::vector<partial> parts;
    const uint32_t c = 32768 / 128;
    const double f0 = 261.63;
    int s = 0;
    for (int d : {-1, 0, 2}) {
        for (int k = 1; k <= 28; ++k) {
            const double hz = f0 * k;
            auto bump = [hz](double centre, double width) {
                const double u = (hz - centre) / width;
                return dexp(-u * u);
            };
            // Each bump is a bell curve around a formant. Harmonic 3, at 785 Hz, lies close to 750
            // and gets about 0.98 from the first one; the 0.05 / k term keeps harmonics between
            // formants from vanishing.
            const double f =
                bump(750, 220) + 0.5 * bump(1180, 260) + 0.25 * bump(2800, 400) + 0.05 / k;
            // The counter s runs on across the three detuned voices, so the same harmonic starts
            // at a different phase in each.
            parts.push_back(
                {uint32_t(int(c) + d) * uint32_t(k), f, uint32_t((s++ * 7919) & 0xFFFF)});
        }
    }
    auto x = render_partials(parts, 32768);
    xm_instrument ins = tone("choir", x, 128, 0, {{0, 0}, {50, 60}, {100, 52}}, 2, 250, 52, 128);
    ins.vibrato_sweep = 60;
    ins.vibrato_depth = 2;
    ins.vibrato_rate = 6;
    return ins;
}

xm_instrument make_lead() {
    std::vector<partial> parts;
    add_saw(parts, 256, 14, 1.0, 131);
    // At 257 cycles against the saw's 256, the square slips by one turn per loop, which gives a
    // slow movement without breaking the seam.
    add_square(parts, 257, 13, 0.8, 137);
    for (partial& p : parts) p.amplitude *= lp_weight(double(p.cycles) / 256, 8.0, 2);
    auto x = render_partials(parts, 32768);
    xm_instrument ins = tone("lead", x, 128, 0, {{0, 0}, {2, 64}, {20, 50}}, 2, 1200, 56, 128);
    ins.vibrato_sweep = 30;
    ins.vibrato_depth = 4;
    ins.vibrato_rate = 10;
    return ins;
}

xm_instrument make_organ() {
    std::vector<partial> p;
    // Levels of harmonics 1 to 8. Zero entries add no partial, and as each remaining one completes
    // k whole turns in 128 samples, a single period is enough for the loop.
    const double bars[] = {1.0, 0.7, 0.5, 0.45, 0, 0.3, 0, 0.2};
    for (int k = 1; k <= 8; ++k)
        if (bars[k - 1] > 0) p.push_back({uint32_t(k), bars[k - 1], uint32_t(k * 9000)});
    auto x = render_partials(p, 128);
    return tone("organ", x, 128, 0, {{0, 0}, {2, 64}, {10, 56}}, 2, 1500, 48, 128);
}

xm_instrument make_flute() {
    // The partial at 257 cycles beats against the fundamental, swinging its level between about
    // 0.75 and 1.25 once per loop, like uneven breath.
    std::vector<partial> p = {
        {256, 1.0, 0}, {512, 0.18, 9000}, {768, 0.06, 20000}, {257, 0.25, 3000}};
    auto x = render_partials(p, 32768);
    noise_source nz(29);
    for (double& v : x) v += 0.015 * nz.next();  // a little breath, repeating each second
    xm_instrument ins = tone("flute", x, 128, 0, {{0, 0}, {6, 64}, {30, 54}}, 2, 900, 58, 128);
    ins.vibrato_sweep = 50;
    ins.vibrato_depth = 5;
    ins.vibrato_rate = 9;
    return ins;
}

xm_instrument make_whistle() {
    std::vector<partial> p = {{256, 1.0, 0}, {512, 0.05, 9000}};
    auto x = render_partials(p, 32768);
    xm_instrument ins = tone("whistle", x, 128, 0, {{0, 0}, {4, 64}, {40, 48}}, 2, 800, 50, 128);
    ins.vibrato_sweep = 20;
    ins.vibrato_depth = 6;
    ins.vibrato_rate = 12;
    return ins;
}

xm_instrument make_brass() {
    const int period = 128;
    const double rate = tone_rate(period);
    const size_t attack = 8192, loop = 4096;
    auto x = harmonic_tone(
        period, 28, attack + loop, double(attack) / rate,
        [](int k, double t) {
            // The cutoff opens from 3 to about 9.2 harmonics in the first 30 ms and then sinks
            // towards 6.15, the swell of a blown attack. Both factors are needed: the ramp opens
            // it and the exponential closes it again.
            const double fc =
                3.0 + 7.0 * (t < 0.03 ? t / 0.03 : 1) * (0.45 + 0.55 * dexp(-t / 0.12));
            return (1.0 / k) * lp_weight(k, fc, 2, 0.3);
        },
        25);
    return tone("brass stab", x, period, attack, {{0, 64}, {10, 46}, {40, 30}}, 2, 2500, 56, 128);
}

xm_instrument make_pluck() {
    const int period = 128;
    const double rate = tone_rate(period);
    // The freeze time of 10 s lies beyond the 0.9 s rendered, so the spectrum keeps changing to
    // the end. Harmonic 1 decays at 3.4 per second and harmonic 14 at about 39, so the tone
    // darkens as it rings.
    auto x = harmonic_tone(
        period, 14, samples(0.9, rate), 10.0,
        [](int k, double t) { return (1.0 / k) * dexp(-t * (2.5 + 0.9 * dpow(k, 1.4))); }, 14);
    // Reverb lengthens the buffer by 0.8 s and has to come before tone_shot, whose end fade must
    // fall on the reverb tail and whose normalising must see the final peak.
    x = add_reverb(x, rate, 1.2, 0.35, 0.8);
    return tone_shot("pluck", x, period, 64, 128);
}

xm_instrument make_epiano() {
    const int period = 128;
    const double rate = tone_rate(period);
    auto x = harmonic_tone(
        period, 16, samples(1.6, rate), 10.0,
        [](int k, double t) {
            // Harmonics 1 to 3 form the body and harmonic 7 a short metallic tine with its own
            // 0.08 s decay. The last factor shortens higher harmonics further: 1.3 s for the
            // first, about 0.57 s for the third.
            const double body = k == 1 ? 1.0 : k == 2 ? 0.35 : k == 3 ? 0.12 : 0;
            const double tine = (k == 7 ? 0.25 : 0) * dexp(-t / 0.08);
            return (body + tine) * dexp(-t / (1.1 / k + 0.2));
        },
        16);
    x = add_reverb(x, rate, 1.6, 0.4, 1.0);
    return tone_shot("e-piano", x, period, 58, 128);
}

xm_instrument make_bell() {
    const int period = 128;
    const double rate = tone_rate(period);
    const size_t n = samples(2.4, rate);
    std::vector<double> x(n, 0.0);
    const double ratio[] = {1.0, 2.0, 2.76, 4.07, 5.4, 8.93};
    const double level[] = {1.0, 0.5, 0.45, 0.25, 0.2, 0.1};
    const double decay[] = {1.6, 0.9, 0.7, 0.4, 0.3, 0.15};
    for (int p = 0; p < 6; ++p) {
        // The phase is a 32-bit fraction of a turn, so overflow is the wrap. Ratio 1 advances 2^25
        // a sample and completes a turn in 128. Ratios such as 2.76 do not close over a period, so
        // the bell is rendered once through, without a loop.
        const uint32_t inc = uint32_t(ratio[p] * 4294967296.0 / period);
        uint32_t phase = uint32_t(p) * 0x2A000000u;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            x[i] += level[p] * dexp(-t / decay[p]) * table_sin(phase >> 16);
            phase += inc;
        }
    }
    x = add_reverb(x, rate, 2.2, 0.45, 1.2);
    return tone_shot("bell", x, period, 52, 128);
}

}  // namespace

std::vector<xm_instrument> build_instruments() {
    std::vector<xm_instrument> bank(instrument_count);
    // Ids count from 1 and the bank from 0, so an id must lie in 1..instrument_count. An id that
    // is not put keeps a default-constructed instrument.
    auto put = [&](instrument_id id, xm_instrument ins) { bank[size_t(id) - 1] = std::move(ins); };
    put(ins_kick, one_shot("kick", kick(0.5, 0.3, 11), 46, 128));
    put(ins_snare,
        one_shot("snare", add_reverb(snare(190, 0.16, 0.4, 12), drum_rate, 0.7, 0.3, 0.3), 64,
                 122));
    put(ins_clap, one_shot("clap", add_reverb(clap(13), drum_rate, 0.8, 0.5, 0.4), 60, 134));
    put(ins_hat, one_shot("closed hat", metal(0.12, 0.022, 7000, 0.5, 14), 64, 150));
    put(ins_open_hat, one_shot("open hat", metal(0.6, 0.2, 6500, 0.5, 15), 56, 150));
    put(ins_crash, one_shot("crash", metal(2.6, 0.9, 4500, 1.2, 16), 44, 110));
    put(ins_bass, make_bass());
    put(ins_sub, make_sub());
    put(ins_pad, make_pad());
    put(ins_strings, make_strings());
    put(ins_ride, one_shot("ride accent", metal(1.2, 0.5, 3500, 0.3, 17), 44, 160));
    // The snare maker doubles as the rim: a higher tone of 420 Hz and a noise decay of 0.05 s
    // instead of 0.16 turn it into a short, dry tick.
    put(ins_rim, one_shot("rim flam", snare(420, 0.05, 0.25, 18), 50, 118));
    put(ins_lead, make_lead());
    put(ins_pluck, make_pluck());
    put(ins_bell, make_bell());
    put(ins_epiano, make_epiano());
    put(ins_choir, make_choir());
    put(ins_tom_low, one_shot("low tom", tom(95, 19), 58, 110));
    put(ins_tom_high, one_shot("high tom", tom(150, 20), 56, 146));
    put(ins_shaker, one_shot("shaker", shaker(21), 44, 100));
    // The final true turns off the quarter-length taper, which would otherwise swallow the loudest
    // part of the rise.
    put(ins_riser, one_shot("riser", sweep_noise(3.66, 300, 7000, true, 22), 44, 128, true));
    put(ins_impact, one_shot("impact", impact(23), 60, 128));
    put(ins_zap, one_shot("zap", zap(0.3, 2400, 90, 1.0), 44, 140));
    put(ins_organ, make_organ());
    put(ins_brass, make_brass());
    put(ins_flute, make_flute());
    put(ins_acid, make_acid());
    put(ins_punch, one_shot("punch kick", kick(0.35, 1.0, 28), 52, 128));
    put(ins_whistle, make_whistle());
    // The same generator as the zap run upwards, from 300 to 3200 Hz, with three times the
    // modulation.
    put(ins_laser, one_shot("laser", zap(0.22, 300, 3200, 3.0), 40, 100));
    put(ins_downlifter, one_shot("downlifter", sweep_noise(1.8, 6000, 200, false, 31), 40, 128));
    {
        // With a decay of 2 s the cymbal still has about 40 percent of its level after 1.83 s, so
        // reversing alone would start it abruptly. The u * u factor below brings the start down to
        // silence.
        std::vector<double> c = metal(1.83, 2.0, 4000, 1.2, 32);
        const size_t n = c.size();
        std::vector<double> r(n);
        for (size_t i = 0; i < n; ++i) {
            const double u = double(i) / double(n);
            r[i] = c[n - 1 - i] * u * u;  // a cymbal played backwards, swelling
        }
        put(ins_swell, one_shot("swell", r, 44, 128, true));
    }
    return bank;
}

}  // namespace musicgen
