/*
 * Builds the synthesis arithmetic up from a few primitives: sine and exponential use range
 * reduction plus a series of fixed length, and cosine, tanh, powers and the filter coefficients
 * are derived from them. Tones are lists of partials, which add_saw and add_square append to and
 * render_partials sums from a shared sine table built on first use. Reverb and fades then work on
 * whole buffers of doubles, and to_pcm belongs at the end of the chain because it rescales to the
 * peak and rounds to 16 bits.
 */
#include "dsp.h"

#include <cmath>

namespace musicgen {

// Sine with the argument reduced to [-pi/2, pi/2] and a Taylor series to x^17.
double dsin(double x) {
    const double two_pi = 2 * pi;
    double k = std::floor(x / two_pi + 0.5);
    double r = x - k * two_pi;  // [-pi, pi]
    // Folding about a quarter turn keeps the sine unchanged and the series short: r = 3 becomes pi
    // - 3 = 0.1416, which has the same sine.
    if (r > pi / 2) r = pi - r;
    if (r < -pi / 2) r = -pi - r;
    const double r2 = r * r;
    double term = r, sum = r;
    for (int n = 1; n <= 8; ++n) {
        term *= -r2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double dcos(double x) {
    return dsin(x + pi / 2);
}

// e^x as 2^k * e^r with |r| <= ln2 / 2 and a Taylor series for e^r.
double dexp(double x) {
    // Below the range the result is exactly 0; above it x is held at 700, so the result stays
    // finite (about 1e304) instead of overflowing to infinity.
    if (x < -700) return 0;
    if (x > 700) x = 700;
    const double ln2 = 0.69314718055994530942;
    const double k = std::floor(x / ln2 + 0.5);
    const double r = x - k * ln2;
    double term = 1, sum = 1;
    for (int n = 1; n <= 14; ++n) {
        term *= r / n;
        sum += term;
    }
    return std::ldexp(sum, int(k));
}

double dtanh(double x) {
    // At 20 the distance from 1 is about 8.5e-18, too small for a double to hold next to 1.
    if (x > 20) return 1;
    if (x < -20) return -1;
    const double e = dexp(2 * x);
    return (e - 1) / (e + 1);
}

double dpow2(double x) {
    return dexp(x * 0.69314718055994530942);
}

// log x = e * ln2 + 2 atanh((m - 1) / (m + 1)) with x = m * 2^e, m in [0.707, 1.414).
double dlog(double x) {
    // The negated test also catches NaN. Returning a finite floor lets dpow(0, 1) come out as 0,
    // since dexp(-745) is below its cut-off.
    if (!(x > 0)) return -745;
    int e = 0;
    double m = std::frexp(x, &e);  // [0.5, 1)
    // Centring m around 1 keeps |z| under 0.172, so the series converges fast. For x = 1, frexp
    // gives 0.5 and 1, which becomes m = 1, e = 0 and a log of exactly 0.
    if (m < 0.70710678118654752440) {
        m *= 2;
        --e;
    }
    const double z = (m - 1) / (m + 1), z2 = z * z;
    double term = z, sum = 0;
    for (int n = 1; n <= 41; n += 2) {
        sum += term / n;
        term *= z2;
    }
    return e * 0.69314718055994530942 + 2 * sum;
}

double dpow(double x, double y) {
    return dexp(y * dlog(x));
}

double sample_rate_for(int relative_note, int finetune) {
    return 8363.0 * dpow2((relative_note + finetune / 128.0) / 12.0);
}

double noise_source::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The top 24 bits map 0 to -1 and 16777215 to just under 1. A zero state would stay zero
    // through the shifts, which is why the constructor replaces seed 0.
    return (state_ >> 8) * (2.0 / 16777216.0) - 1.0;
}

void svf::set(double cutoff_hz, double q, double rate) {
    double fc = cutoff_hz;
    // Near half the sample rate the tangent below grows without bound, so the cutoff stops short
    // of it. The integrator states are left alone, so the cutoff can be changed in the middle of a
    // sound.
    if (fc > rate * 0.49) fc = rate * 0.49;
    if (fc < 1) fc = 1;
    const double w = pi * fc / rate;
    g_ = dsin(w) / dcos(w);
    k_ = 1.0 / q;
    a1_ = 1.0 / (1.0 + g_ * (g_ + k_));
    a2_ = g_ * a1_;
    a3_ = g_ * a2_;
}

double svf::lowpass(double x) {
    const double v3 = x - ic2_;
    const double v1 = a1_ * ic1_ + a2_ * v3;
    const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2 * v1 - ic1_;
    ic2_ = 2 * v2 - ic2_;
    low_ = v2;
    band_ = v1;
    high_ = x - k_ * v1 - v2;
    return low_;
}

namespace {
const std::vector<double>& sine_table() {
    static const std::vector<double> table = [] {
        std::vector<double> t(65536);
        for (int i = 0; i < 65536; ++i) t[size_t(i)] = dsin(2 * pi * i / 65536.0);
        return t;
    }();
    return table;
}

// A spread of start phases so stacked partials do not line up into a spike.
uint32_t scatter(uint32_t seed, int k) {
    uint32_t h = seed * 0x9E3779B9u + uint32_t(k) * 0x85EBCA6Bu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0xFFFF;
}
}  // namespace

double table_sin(uint32_t phase16) {
    return sine_table()[phase16 & 0xFFFF];
}

std::vector<double> render_partials(const std::vector<partial>& partials, uint32_t length) {
    std::vector<double> out(length, 0.0);
    const std::vector<double>& t = sine_table();
    const uint32_t step_scale = 65536 / length;  // length is a power of two
    for (const partial& p : partials) {
        // Over 256 samples, 2 cycles give a step of 512 and 131072 in total, exactly two turns.
        // Overflow of the phase is harmless because 65536 divides 2^32.
        const uint32_t step = p.cycles * step_scale;
        uint32_t phase = p.phase;
        for (uint32_t n = 0; n < length; ++n) {
            out[n] += p.amplitude * t[phase & 0xFFFF];
            phase += step;
        }
    }
    return out;
}

void add_saw(std::vector<partial>& out, uint32_t cycles, int harmonics, double gain,
             uint32_t phase_seed) {
    for (int k = 1; k <= harmonics; ++k)
        out.push_back({cycles * uint32_t(k), gain / k, scatter(phase_seed, k)});
}

void add_square(std::vector<partial>& out, uint32_t cycles, int harmonics, double gain,
                uint32_t phase_seed) {
    for (int k = 1; k <= harmonics; k += 2)
        out.push_back({cycles * uint32_t(k), gain / k, scatter(phase_seed, k)});
}

std::vector<double> add_reverb(const std::vector<double>& x, double rate, double t60, double wet,
                               double tail) {
    const size_t n = x.size() + size_t(tail * rate);
    std::vector<double> out(n, 0.0);
    // The dry sound tapers over its last quarter first, so it never stops abruptly
    // under the tail.
    std::vector<double> dry = x;
    const size_t taper = dry.size() / 4;
    for (size_t i = 0; i < taper; ++i) {
        const double u = double(i) / double(taper);
        dry[dry.size() - 1 - i] *= u * u;
    }
    static const double comb_ms[4] = {29.7, 37.1, 41.1, 43.7};
    static const double allpass_ms[2] = {5.0, 1.7};
    std::vector<double> sum(n, 0.0);
    for (double ms : comb_ms) {
        const size_t d = size_t(ms * rate / 1000);
        // Feedback for one trip round the line, so that the trips made in t60 add up to a factor
        // of 0.001. For 29.7 ms and t60 = 1.2 s it is 10^-0.074, about 0.84.
        const double g = dpow(10.0, -3.0 * (ms / 1000) / t60);
        std::vector<double> line(d, 0.0);
        double damp = 0;
        for (size_t i = 0; i < n; ++i) {
            const double in = i < dry.size() ? dry[i] : 0;
            // Reading the slot before overwriting it yields the value stored d samples earlier, so
            // d must be at least 1.
            const double y = line[i % d];
            damp = y * 0.7 + damp * 0.3;  // high frequencies die sooner
            line[i % d] = in + damp * g;
            sum[i] += y * 0.25;
        }
    }
    for (double ms : allpass_ms) {
        const size_t d = size_t(ms * rate / 1000);
        std::vector<double> line(d, 0.0);
        for (size_t i = 0; i < n; ++i) {
            const double y = line[i % d];
            const double v = sum[i] + 0.5 * y;
            line[i % d] = v;
            sum[i] = y - 0.5 * v;
        }
    }
    for (size_t i = 0; i < n; ++i) out[i] = (i < dry.size() ? dry[i] : 0) + wet * sum[i];
    return out;
}

std::vector<int16_t> to_pcm(const std::vector<double>& x, double peak) {
    double m = 0;
    for (double v : x) m = std::fmax(m, std::fabs(v));
    // Silent input has no peak to divide by and is scaled by 0, giving silence.
    const double scale = m > 0 ? peak * 32767.0 / m : 0;
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double v = std::nearbyint(x[i] * scale);
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        out[i] = int16_t(v);
    }
    return out;
}

void fade_edges(std::vector<double>& x, size_t in, size_t out) {
    const size_t n = x.size();
    for (size_t i = 0; i < in && i < n; ++i) x[i] *= double(i) / double(in);
    for (size_t i = 0; i < out && i < n; ++i) x[n - 1 - i] *= double(i) / double(out);
}

}  // namespace musicgen
