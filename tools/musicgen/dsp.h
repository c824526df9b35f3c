// Sound synthesis helpers of the soundtrack generator. Every function here is plain
// double and integer arithmetic with its own sine and exponential, so the samples come
// out bit-identical on every run and every machine with IEEE doubles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace musicgen {

constexpr double pi = 3.14159265358979323846;

double dsin(double x);
double dcos(double x);
double dexp(double x);
double dtanh(double x);
double dpow2(double x);           // 2^x
double dlog(double x);            // natural logarithm, x > 0
double dpow(double x, double y);  // x^y for x > 0

// Rate at which the player plays a sample for note C-4 with the given relative note
// and finetune (linear frequency table: 8,363 Hz at relative note 0).
double sample_rate_for(int relative_note, int finetune);

// Uniform pseudo-random numbers in [-1, 1) from a 32-bit xorshift state.
class noise_source {
  public:
    explicit noise_source(uint32_t seed) : state_(seed ? seed : 1u) {}
    double next();

  private:
    uint32_t state_;
};

// Topology-preserving state-variable filter (one sample per call).
class svf {
  public:
    void set(double cutoff_hz, double q, double rate);
    double lowpass(double x);  // run once per sample; the other outputs follow
    double band() const { return band_; }
    double high() const { return high_; }
    double low() const { return low_; }

  private:
    double g_ = 0, k_ = 1, a1_ = 0, a2_ = 0, a3_ = 0;
    double ic1_ = 0, ic2_ = 0, low_ = 0, band_ = 0, high_ = 0;
};

// Sine of a 16-bit phase (65,536 steps a turn), from a table built with dsin.
double table_sin(uint32_t phase16);

// One partial of an additive tone: `cycles` whole turns over the rendered block (so
// a block of length L loops seamlessly), amplitude and start phase (of 65,536).
struct partial {
    uint32_t cycles;
    double amplitude;
    uint32_t phase;
};

// Sum of partials over `length` samples; length must be a power of two <= 65,536.
std::vector<double> render_partials(const std::vector<partial>& partials, uint32_t length);

// Band-limited sawtooth partials: `harmonics` of a tone with `cycles` turns per block.
void add_saw(std::vector<partial>& out, uint32_t cycles, int harmonics, double gain,
             uint32_t phase_seed);
// Odd harmonics only with pulse-like weights (a soft square).
void add_square(std::vector<partial>& out, uint32_t cycles, int harmonics, double gain,
                uint32_t phase_seed);

// A small room: the dry signal and `wet` of four parallel combs and two all-passes
// decaying by 60 dB in `t60` seconds, with `tail` seconds added at the end.
std::vector<double> add_reverb(const std::vector<double>& x, double rate, double t60, double wet,
                               double tail);

// Scales so the peak is `peak` (of full scale 1.0) and converts to 16-bit.
std::vector<int16_t> to_pcm(const std::vector<double>& x, double peak);

// Short linear fades at both ends (in samples) so a one-shot starts and ends at zero.
void fade_edges(std::vector<double>& x, size_t in, size_t out);

}  // namespace musicgen
