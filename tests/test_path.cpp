/*
 * Checks path_eval, which interpolates integer 3-D keys along a cubic curve. keys_of builds a key
 * list, eval evaluates it at one time, and the tests compare the components exactly. The low eight
 * bits of t give the position inside a segment and the bits above pick the segment, which runs
 * from the second of its four keys to the third.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/pictures.h"
#include "scenes/path.h"

using namespace tarni;

namespace {

path_keys keys_of(std::initializer_list<vec3> list) {
    path_keys k{};
    for (const vec3& v : list) k.key[k.count++] = v;
    return k;
}

vec3 eval(const path_keys& k, int32_t t) {
    // No test expects -7, so a component that path_eval leaves unwritten shows up as a failure.
    vec3 out{-7, -7, -7};
    path_eval(&out, t, k);
    return out;
}

}  // namespace

TEST(PathEval, EvenlySpacedKeysAreLinear) {
    const path_keys k = keys_of({{0, 0, 0}, {65536, 0, 0}, {131072, 0, 0}, {196608, 0, 0}});
    // Segment 0 starts at key 1, not key 0. Halfway gives 65536 + 65536 * 128 / 256 = 98304.
    EXPECT_EQ(eval(k, 0).x, 65536);
    EXPECT_EQ(eval(k, 128).x, 98304);
    EXPECT_EQ(eval(k, 255).x, 130816);
    EXPECT_EQ(eval(k, 0).y, 0);
}

TEST(PathEval, SegmentStartGivesItsSecondKeyExactly) {
    const path_keys k = keys_of(
        {{11, -3, 5}, {-123457, 98765, 4}, {2000000001, -2000000001, 7}, {-99, 98, 97}, {1, 2, 3}});
    const vec3 at256 = eval(k, 256);
    // Single precision holds 2,000,000,001 as 2,000,000,000.
    EXPECT_EQ(at256.x, int32_t(2000000001.0f));
    EXPECT_EQ(at256.y, int32_t(-2000000001.0f));
    EXPECT_EQ(at256.z, 7);
    const vec3 at0 = eval(k, 0);
    EXPECT_EQ(at0.x, -123457);
    EXPECT_EQ(at0.y, 98765);
    EXPECT_EQ(at0.z, 4);
}

TEST(PathEval, TruncatesTowardZero) {
    // At s = 0.5 the weights are (-1/16, 9/16, 9/16, -1/16): keys (0, -3, -2, 0) give
    // -45/16 = -2.8125 -> -2; mirrored +2.8125 -> 2.
    const path_keys k = keys_of({{0, 0, 0}, {-3, 3, 1}, {-2, 2, 1}, {0, 0, 0}});
    const vec3 v = eval(k, 128);
    EXPECT_EQ(v.x, -2);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, 1);  // 18/16 = 1.125
}

TEST(PathEval, SinglePrecisionSteps) {
    // Reference computed step by step in float, products rounded from their exact value.
    const path_keys k = keys_of({{16777217, 3, -5},
                                 {-16777219, 100001, 77777777},
                                 {33554435, -100003, -1},
                                 {7, 123456789, 1000}});
    for (int32_t t : {1, 37, 100, 128, 201, 255}) {
        const float s = float(t & 255) * 0.00390625f;
        const float s2 = s * s, s3 = s2 * s;
        const float w[4] = {float((2.0 * s2 - s3 - s) * 0.5),
                            float((3.0 * s3 - 5.0 * s2 + 2) * 0.5),
                            float((-3.0 * s3 + 4.0 * s2 + s) * 0.5), float((s3 - s2) * 0.5)};
        auto ref = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
            // The long double product keeps a key such as 16777217 whole; a float cannot hold it.
            // The sum is rounded after each addition, so the order of the four terms matters to
            // the last bit.
            float acc = float((long double)a * w[0]);
            acc = acc + float((long double)b * w[1]);
            acc = acc + float((long double)c * w[2]);
            acc = acc + float((long double)d * w[3]);
            return int32_t(acc);
        };
        const vec3 v = eval(k, t);
        EXPECT_EQ(v.x, ref(16777217, -16777219, 33554435, 7)) << t;
        EXPECT_EQ(v.y, ref(3, 100001, -100003, 123456789)) << t;
        EXPECT_EQ(v.z, ref(-5, 77777777, -1, 1000)) << t;
    }
}

TEST(PathEval, OutsideTheKeysHoldsTheEnds) {
    const path_keys k = keys_of({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {400, 9, 0}});
    // Two segments: t in [0, 512). Past the end holds key 3, before the start key 1.
    EXPECT_EQ(eval(k, 511).x, 299);
    // Key 4 (400) shapes the last segment but is never reached.
    EXPECT_EQ(eval(k, 512).x, 300);
    EXPECT_EQ(eval(k, 100000).x, 300);
    // Unbounded, this time would select segment 8,388,607, far outside the key array.
    EXPECT_EQ(eval(k, INT32_MAX).x, 300);
    EXPECT_EQ(eval(k, -1).x, 100);
    EXPECT_EQ(eval(k, INT32_MIN).x, 100);
    // Keys past the count are never read, whatever they hold.
    path_keys junk = k;
    junk.key[5] = {999999, 999999, 999999};
    EXPECT_EQ(eval(junk, 5000).x, 300);
}

TEST(PathEval, ShortListsHoldAKey) {
    // Fewer than four keys make no segment: key 1 is held if there is one, else key 0, and an
    // empty list gives zeros.
    EXPECT_EQ(eval(keys_of({}), 300).x, 0);
    EXPECT_EQ(eval(keys_of({{5, 6, 7}}), 300).x, 5);
    EXPECT_EQ(eval(keys_of({{5, 6, 7}, {8, 9, 10}, {1, 1, 1}}), 0).y, 9);
    const vec3 raw[2] = {{1, 2, 3}, {4, 5, 6}};
    vec3 out;
    path_eval(&out, 77, raw, 2);
    EXPECT_EQ(out.z, 6);
}
