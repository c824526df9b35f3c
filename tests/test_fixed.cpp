/*
 * Checks 16.16 fixed-point arithmetic, where 65536 stands for 1.0: scalar multiply, divide,
 * discriminant and square root first, then the vector operations. Expected values are either
 * worked out by hand or come from slower reference functions that use wider integers or another
 * algorithm. The square root is held against two references, a corrected floating-point root and a
 * Newton iteration that cannot finish for some arguments. Results that do not fit 32 bits wrap in
 * multiplication, addition and subtraction but saturate in division and float conversion, and the
 * tests pin both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine3d/fixed.h"

using namespace tarni;

namespace {

// Floor of the square root. The floating-point root is only a first guess; the two loops move it
// down or up until r * r <= x < (r + 1) * (r + 1). The products need 64 bits: for r = 65535 the
// upper one is 2^32, which would wrap to 0 in 32 bits and keep the second loop going.
uint32_t reference_isqrt(uint32_t x) {
    uint64_t r = uint64_t(std::sqrt(double(x)));
    while (r * r > x) --r;
    while ((r + 1) * (r + 1) <= x) ++r;
    return uint32_t(r);
}

// Newton's iteration from above on x * 2^32, step by step as the show's original
// computed it; 0 where it cannot finish (x = 0, a quotient over 32 bits, a cycle).
uint32_t newton_sqrt(uint32_t x) {
    if (x == 0) return 0;
    const uint64_t n = uint64_t(x) << 32;
    // The iteration closes in on sqrt(x) * 65536, so the integer root is the upper half of the
    // settled guess. For x = 4294967295 the very first quotient is 2^32, which no longer fits, and
    // the result is 0.
    uint64_t g = 0xFFFFFFFFu;
    for (int steps = 0; steps < 64; ++steps) {
        const uint64_t q = n / g;
        if (q > 0xFFFFFFFFu) return 0;
        const uint64_t next = (g + q) >> 1;
        if (next == g) return uint32_t(g >> 16);
        g = next;
    }
    return 0;
}

// Takes the value in 128 bits so that sums beyond 64 bits keep their true bits; the shift drops
// the 16 extra fraction bits and the casts keep the low 32 of what remains.
int32_t reference_bits_16_47(__int128 v) {
    return int32_t(uint32_t(uint64_t(v >> 16)));
}

constexpr int32_t one = 65536;
constexpr int32_t max32 = std::numeric_limits<int32_t>::max();
constexpr int32_t min32 = std::numeric_limits<int32_t>::min();

}  // namespace

TEST(FixedScalar, MulRoundsTowardMinusInfinityAndWraps) {
    EXPECT_EQ(fx_mul(-1, 1), -1);
    EXPECT_EQ(fx_mul(1, 1), 0);
    EXPECT_EQ(fx_mul(one, 12345), 12345);
    EXPECT_EQ(fx_mul(one, -98765), -98765);
    EXPECT_EQ(fx_mul(3 * one / 2, 3 * one / 2), 9 * one / 4);
    EXPECT_EQ(fx_mul(45000, 65536), 45000);
    EXPECT_EQ(fx_mul(45000, -1), -1);
    // 2^31 - 1 squared: bits 16..47 of 0x3FFFFFFF00000001.
    EXPECT_EQ(fx_mul(max32, max32), int32_t(0xFFFF0000u));
    // The product is 2^62; shifted down by 16 it is 2^46, whose low 32 bits are all zero.
    EXPECT_EQ(fx_mul(min32, min32), 0);
}

TEST(FixedScalar, DivTruncatesTowardZero) {
    EXPECT_EQ(fx_div(-1, 2 * one), 0);
    EXPECT_EQ(fx_div(1, 2 * one), 0);
    EXPECT_EQ(fx_div(one, one), one);
    // 65536 / 3 is 21845.33; the negative case below drops the fraction too, giving -21845 where a
    // shift-like rounding would give -21846.
    EXPECT_EQ(fx_div(one, 3 * one), 21845);
    EXPECT_EQ(fx_div(-one, 3 * one), -21845);
    EXPECT_EQ(fx_div(7 * one, -2 * one), -7 * one / 2);
    EXPECT_EQ(fx_div(32767 * one, one), 32767 * one);
}

TEST(FixedScalar, DivZeroDivisorAndOverflowSaturate) {
    EXPECT_EQ(fx_div(5, 0), max32);
    EXPECT_EQ(fx_div(-5, 0), min32);
    EXPECT_EQ(fx_div(0, 0), 0);
    EXPECT_EQ(fx_div(max32, 1), max32);  // quotient 2^47 - 2^16
    EXPECT_EQ(fx_div(max32, -1), min32);
    EXPECT_EQ(fx_div(min32, 1), min32);
    EXPECT_EQ(fx_div(32768, 1), max32);     // exactly 2^31: one past the top
    EXPECT_EQ(fx_div(-32768, 1), min32);    // exactly -2^31: representable
    EXPECT_EQ(fx_div(min32, -one), max32);  // -(-2^31) does not fit
}

TEST(FixedScalar, DiscriminantUses64BitProducts) {
    // The third argument is squared and the product of the first two taken off: 2 * 2 - 1 * 1 = 3.
    EXPECT_EQ(fx_discriminant(one, one, 2 * one), 3 * one);
    EXPECT_EQ(fx_discriminant(0, 0, 100000), fx_mul(100000, 100000));
    const int32_t a = 123456789, b = -987654321, c = 2000000000;
    EXPECT_EQ(fx_discriminant(a, b, c), reference_bits_16_47(__int128(c) * c - __int128(a) * b));
    // The difference is 2^63 - 2^31, just inside a signed 64-bit integer; the expected result is
    // -32768.
    EXPECT_EQ(fx_discriminant(min32, max32, min32),
              reference_bits_16_47(__int128(min32) * min32 - __int128(min32) * max32));
}

TEST(FixedSqrt, ExactValues) {
    EXPECT_EQ(fx_sqrt(65536), 256u);
    EXPECT_EQ(fx_sqrt(65535), 255u);
    EXPECT_EQ(fx_sqrt(1), 1u);
    EXPECT_EQ(fx_sqrt(2), 1u);
    EXPECT_EQ(fx_sqrt(3), 1u);
    EXPECT_EQ(fx_sqrt(4), 2u);
}

TEST(FixedSqrt, ArgumentsTheIterationCannotFinishGiveFloorSqrt) {
    EXPECT_EQ(fx_sqrt(0), 0u);
    EXPECT_EQ(fx_sqrt(4294967294u), 65535u);
    EXPECT_EQ(fx_sqrt(4294967295u), 65535u);
    EXPECT_EQ(fx_sqrt(1073741823u), 32767u);
    EXPECT_EQ(fx_sqrt(1073741825u), 32768u);
    EXPECT_EQ(fx_sqrt(4294967293u), 65535u);
}

TEST(FixedSqrt, SweepMatchesFloorSqrt) {
    // Every value near every square and its neighbours, plus a dense prime-step sweep.
    for (uint64_t r = 0; r <= 65535; r += (r < 2048 ? 1 : 7)) {
        for (int64_t d = -3; d <= 3; ++d) {
            const int64_t x = int64_t(r * r) + d;
            if (x < 0 || x > 0xFFFFFFFFll) continue;
            ASSERT_EQ(fx_sqrt(uint32_t(x)), reference_isqrt(uint32_t(x))) << x;
        }
    }
    // A 64-bit counter lets x pass 0xFFFFFFFF and end the loop; a 32-bit one would wrap and go on.
    for (uint64_t x = 0; x <= 0xFFFFFFFFull; x += 65521) {
        ASSERT_EQ(fx_sqrt(uint32_t(x)), reference_isqrt(uint32_t(x))) << x;
    }
    // Here the wrap is the end condition: after 0xFFFFFFFF the counter becomes 0.
    for (uint32_t x = 0xFFFFFFFFu - 4096; x != 0; ++x) {
        ASSERT_EQ(fx_sqrt(x), reference_isqrt(x)) << x;
    }
    // The root steps from 32767 to 32768 at 2^30.
    for (uint32_t x = (1u << 30) - 2048; x < (1u << 30) + 2048; ++x) {
        ASSERT_EQ(fx_sqrt(x), reference_isqrt(x)) << x;
    }
}

TEST(FixedSqrt, SameResultsAsNewtonsIteration) {
    // Wherever the iteration ends, the exact root is what it ends with: around every
    // square (the guesses' last steps), every small argument, and a prime-step sweep
    // of the whole range.
    auto check = [](uint64_t x) {
        // Also drops the negative argument of the first sweep: r = 1 with d = -2 gives -1, a huge
        // number once unsigned.
        if (x > 0xFFFFFFFFull) return;
        const uint32_t newton = newton_sqrt(uint32_t(x));
        // A 0 from the reference means no result, except for x = 0, where it is the root itself.
        if (newton != 0 || x == 0) {
            ASSERT_EQ(fx_sqrt(uint32_t(x)), newton) << x;
        }
    };
    for (uint64_t r = 1; r <= 65535; r += (r < 4096 ? 1 : 5))
        for (int64_t d = -2; d <= 2; ++d) check(uint64_t(int64_t(r * r) + d));
    for (uint64_t x = 1; x <= 0xFFFFFFFFull; x += 104729) check(x);
    for (uint64_t x = 1; x < 70000; ++x) check(x);
    // For 2^30 - 1 the guesses swap between 2^31 - 1 and 2^31 - 2 without settling. If the
    // reference returned a root here, the sweeps would be comparing against a different iteration.
    EXPECT_EQ(newton_sqrt(1073741823u), 0u) << "the reference must see the cycle";
}

TEST(FixedVector, AddSubWrap) {
    vec3 out;
    vec_add(out, {max32, 1, -1}, {1, 2, -2});
    EXPECT_EQ(out.x, min32);
    EXPECT_EQ(out.y, 3);
    EXPECT_EQ(out.z, -3);
    // The last component is 0 - (-2^31) = 2^31, which wraps back to -2^31.
    vec_sub(out, {min32, 5, 0}, {1, 7, min32});
    EXPECT_EQ(out.x, max32);
    EXPECT_EQ(out.y, -2);
    EXPECT_EQ(out.z, min32);
}

TEST(FixedVector, FromFloatsTruncatesTowardZero) {
    vec3 out;
    vec_from_floats(out, 1.5f, -0.7f, 0.0000001f);
    EXPECT_EQ(out.x, 98304);
    EXPECT_EQ(out.y, int32_t(-0.7f * 65536.0f));
    EXPECT_EQ(out.y, -45875);
    EXPECT_EQ(out.z, 0);
    // 16.16 ends just below 32768, so both large values saturate, and NaN becomes 0.
    vec_from_floats(out, 40000.0f, -40000.0f, NAN);
    EXPECT_EQ(out.x, max32);
    EXPECT_EQ(out.y, min32);
    EXPECT_EQ(out.z, 0);
}

TEST(FixedVector, DotSumsIn64BitsAndShiftsOnce) {
    EXPECT_EQ(vec_dot({one, 2 * one, 3 * one}, {4 * one, 5 * one, 6 * one}), 32 * one);
    // Each product is 2^60, far beyond 32 bits; the sum 3 * 2^60 is taken once.
    const vec3 big{1 << 30, 1 << 30, 1 << 30};
    EXPECT_EQ(vec_dot(big, big), reference_bits_16_47(__int128(3) << 60));
    // Rounding once: three products of -0.5 units each sum to -1.5 units -> -2, not -3.
    EXPECT_EQ(vec_dot({1, 1, 1}, {-32768, -32768, -32768}), -2);
    // The y components are large on purpose: counting them would add 99 * 99 to 3 + 8.
    EXPECT_EQ(vec_dot_xz({one, 99 * one, 2 * one}, {3 * one, 99 * one, 4 * one}), 11 * one);
    const vec3 m{min32, min32, min32};
    EXPECT_EQ(vec_dot(m, m), reference_bits_16_47(__int128(3) << 62));
}

TEST(FixedVector, CrossMayWriteIntoItsArguments) {
    const vec3 a0{one, 2 * one, 3 * one}, b0{-4 * one, 5 * one, one / 2};
    vec3 separate;
    vec_cross(a0, b0, separate);
    EXPECT_EQ(separate.x, fx_mul(2 * one, one / 2) - 15 * one);
    EXPECT_EQ(separate.y, -12 * one - one / 2);
    EXPECT_EQ(separate.z, 13 * one);
    vec3 a = a0;
    // The output is also an input: storing x before y and z are computed would feed the new x into
    // them. The second call checks the same for the other argument.
    vec_cross(a, b0, a);
    EXPECT_EQ(a.x, separate.x);
    EXPECT_EQ(a.y, separate.y);
    EXPECT_EQ(a.z, separate.z);
    vec3 b = b0;
    vec_cross(a0, b, b);
    EXPECT_EQ(b.x, separate.x);
    EXPECT_EQ(b.y, separate.y);
    EXPECT_EQ(b.z, separate.z);
}

TEST(FixedVector, ScaleMulDiv) {
    vec3 out;
    vec_scale({one, -one, 3}, one / 2, out);
    EXPECT_EQ(out.x, one / 2);
    EXPECT_EQ(out.y, -one / 2);
    // 3 * 0.5 is 1.5 units, rounded down to 1; the -1 in the product below goes down to -1, not 0.
    EXPECT_EQ(out.z, 1);
    vec_mul({2 * one, 3 * one, -1}, {one / 4, -one, 1}, out);
    EXPECT_EQ(out.x, one / 2);
    EXPECT_EQ(out.y, -3 * one);
    EXPECT_EQ(out.z, -1);
    vec3 v{3 * one, -one, 1};
    // Divides in place, and 1 / 2.0 is half a unit, truncated to 0.
    vec_div(v, 2 * one, v);
    EXPECT_EQ(v.x, 3 * one / 2);
    EXPECT_EQ(v.y, -one / 2);
    EXPECT_EQ(v.z, 0);
    vec_div({1, -1, 0}, 0, out);
    EXPECT_EQ(out.x, max32);
    EXPECT_EQ(out.y, min32);
    EXPECT_EQ(out.z, 0);
}

TEST(FixedVector, LengthAndNormalize) {
    EXPECT_EQ(vec_length({one, 0, 0}), one);
    EXPECT_EQ(vec_length({3 * one, 4 * one, 0}), 5 * one);
    EXPECT_EQ(vec_length({0, 0, -2 * one}), 2 * one);
    // Rounded down to a multiple of 32: sqrt(2) = 1.41421356 -> 92,672 (not 92,681).
    EXPECT_EQ(vec_length({one, one, 0}), 92672);
    EXPECT_EQ(vec_length({0, 0, 0}), 0);
    vec3 v{3 * one, 4 * one, 0};
    vec_normalize(v);
    // The length 5 * 65536 is a multiple of 32, so its rounding loses nothing and the exact
    // quotients can be expected.
    EXPECT_EQ(v.x, fx_div(3 * one, 5 * one));
    EXPECT_EQ(v.y, fx_div(4 * one, 5 * one));
    EXPECT_EQ(v.z, 0);
    vec3 zero{0, 0, 0};
    vec_normalize(zero);  // a defined result, no trap
    EXPECT_EQ(zero.x, 0);
}
