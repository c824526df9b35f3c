// The rules the show relies on, checked on the generated set before it is written.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../musicgen/stage_plan.h"
#include "credit_layout.h"
#include "dataset.h"
#include "paths.h"

namespace datagen {

namespace {

// Collects problems instead of stopping at the first, so one run reports everything that is wrong.
// The format attribute counts the implicit this as argument 1, hence 2 and 3.
struct checker {
    std::vector<std::string> problems;
    void fail(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        // vsnprintf cuts a longer message to 511 characters plus the terminator.
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        problems.push_back(buf);
    }
};

// Highest colour index in use, and 0 for a picture without pixels, so the lettering test on the
// credits also rejects an empty one.
int max_pixel(const indexed_image& im) {
    int m = 0;
    for (uint8_t v : im.px) m = std::max(m, int(v));
    return m;
}

// World position of a camera path at path time t, after the show's scaling.
std::array<double, 3> world(const dataset& ds, int path, int32_t t) {
    // The first division removes the 16.16 scale factor, the second turns the 16.16 coordinate
    // into units: a raw key of 65536 scaled by 32768 gives 0.5. Call it only for times that
    // covers() accepts.
    std::array<double, 3> p = eval_path(ds.camera[path], t);
    for (int c = 0; c < 3; ++c) p[c] = p[c] * camera_scale[path][c] / 65536.0 / 65536.0;
    return p;
}

// Path time t may be evaluated only below 256 (n - 3).
bool covers(const point_list& pl, int32_t t) {
    // A segment blends four keys, so the last one starts at key n - 4; four keys allow t from 0 to
    // 255. The cast to signed matters for short lists, since an unsigned size below 3 would wrap
    // to a huge limit.
    return t < 256 * (int32_t(pl.size()) - 3);
}

}  // namespace

// Runs every group of checks even after a failure, so a later message may only be a consequence of
// an earlier one. Several loops break at their first hit to keep one fault from flooding the list.
// The path checks take their time ranges from the soundtrack's stage lengths, so longer stages
// demand more keys.
std::vector<std::string> check_dataset(const dataset& ds) {
    checker ck;
    // Pictures.
    for (int i = 0; i < 31; ++i) {
        const indexed_image& im = ds.sprites[i];
        if (im.px.size() != size_t(im.w) * im.h || im.w < 1 || im.h < 1)
            ck.fail("sprite picture %d: empty or inconsistent size", i);
        // The palettes are 6-bit: indexed_image::set_colour maps 1.0 to 63.
        for (int k = 0; k < 768; ++k)
            if (im.palette[k] > 63) ck.fail("sprite picture %d: palette byte %d above 63", i, k);
    }
    for (int i = 0; i < 8; ++i) {
        const indexed_image& im = ds.large[i];
        if (im.px.size() != size_t(im.w) * im.h) ck.fail("large picture %d: inconsistent size", i);
        for (int k = 0; k < 768; ++k)
            if (im.palette[k] > 63) ck.fail("large picture %d: palette byte %d above 63", i, k);
    }
    for (int i : {0, 1, 2, 3, 4, 5, 6, 28, 29}) {
        const indexed_image& im = ds.sprites[i];
        int x = sprite_places[i].x, y = sprite_places[i].y;
        if (im.w < 3 || im.h < 3) ck.fail("sprite picture %d: smaller than 3x3", i);
        // Jitter moves a picture from 5 pixels before its place to 4 after it, on both axes. At x
        // = 5 a width of 311 just fits (5 + 4 + 311 = 320) and 312 fails.
        if (x - 5 < 0 || x + 4 + im.w > 320 || y - 5 < 0 || y + 4 + im.h > 200)
            ck.fail("sprite picture %d: %dx%d at (%d, %d) leaves the frame with jitter", i, im.w,
                    im.h, x, y);
        if (i <= 6 && max_pixel(im) >= 64)
            ck.fail("sprite picture %d: colours beyond the grey ramp of the sprite part", i);
    }
    if (ds.sprites[7].w != 320 || ds.sprites[7].h < 2 || ds.sprites[7].h > 200)
        ck.fail("sprite picture 7: first logo must be 320 wide and 2-200 rows");
    if (max_pixel(ds.sprites[7]) >= 154) ck.fail("sprite picture 7: colours above 153");
    int credit_rows = 0;
    for (int i :
         {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30}) {
        const indexed_image& im = ds.sprites[i];
        if (im.w > 640) ck.fail("sprite picture %d: credit wider than 640", i);
        if (max_pixel(im) == 0) ck.fail("sprite picture %d: credit without lettering", i);
        // Picture 30 has its own entry, 20, in credit_heights but stays out of the sum, because
        // credit_rows_total() adds only the 20 entries of pictures 8-27, which come to 560 rows.
        if (i != 30) credit_rows += im.h;
        if (im.h != credit_heights[i == 30 ? 20 : i - 8])
            ck.fail("sprite picture %d: height %d, the published layout says %d", i, im.h,
                    credit_heights[i == 30 ? 20 : i - 8]);
    }
    if (credit_rows != credit_rows_total())
        ck.fail("credits: %d rows, the published layout says %d", credit_rows, credit_rows_total());
    for (int i : {0, 1})
        if (ds.large[i].w != 320 || ds.large[i].h != 200)
            ck.fail("large picture %d: not 320x200", i);
    if (std::memcmp(ds.large[0].palette, ds.large[1].palette, 768) != 0)
        ck.fail("large pictures 0 and 1: picture 1 is first shown with picture 0's palette");
    if (ds.large[2].w != 320 || ds.large[2].h < 33)
        ck.fail("large picture 2: not 320 x 33 or more");
    if (max_pixel(ds.large[2]) >= 154) ck.fail("large picture 2: colours above 153");
    for (int i : {3, 5, 7})
        if (ds.large[i].w != 640 || ds.large[i].h != 480)
            ck.fail("large picture %d: not 640x480", i);
    for (int i : {4, 6})
        if (ds.large[i].w != 256 || ds.large[i].h != 256)
            ck.fail("large picture %d: not 256x256", i);
    if (max_pixel(ds.large[6]) >= 128) ck.fail("large picture 6: texels above 127");
    // Compares the component sum of each entry with the one before it, so it starts at 1; equal
    // neighbours pass. Entries from 128 up don't matter, as the texels must stay below 128.
    for (int i = 1; i < 128; ++i) {
        const uint8_t* p = ds.large[6].palette;
        if (p[3 * i] + p[3 * i + 1] + p[3 * i + 2] < p[3 * i - 3] + p[3 * i - 2] + p[3 * i - 1])
            ck.fail("large picture 6: palette 0-127 is not a dark-to-bright ramp at %d", i);
    }
    // One report is enough; without the break a picture could add a message for each of its
    // 307,200 pixels.
    for (int v : ds.large[3].px)
        if (v == 255) {
            ck.fail("large picture 3: uses colour 255, the lettering colour");
            break;
        }

    // Point lists.
    for (int p = 0; p < 5; ++p)
        if (ds.camera[p].size() < 4 || ds.camera[p].size() > 100)
            ck.fail("camera path %d: %zu keys (4-100)", p, ds.camera[p].size());
    for (int b = 0; b < 5; ++b)
        if (ds.balls[b].size() < 4 || ds.balls[b].size() > 100)
            ck.fail("ball path %d: %zu keys (4-100)", b, ds.balls[b].size());
    // These lists have no lower limit and may be empty.
    for (const point_list& s : ds.spare)
        if (s.size() > 100) ck.fail("spare point list: more than 100 keys");

    // Flare tunnel: stages 19-21 at 13 per tick, with a margin of a quarter.
    int32_t tunnel_ticks =
        musicgen::stage_ticks(19) + musicgen::stage_ticks(20) + musicgen::stage_ticks(21);
    // Multiplying before dividing keeps the margin exact to the unit. For 1,000 ticks T_end is
    // 16,250, the camera path is read up to 8,125, and it needs at least 35 keys (256 * 32 =
    // 8,192).
    int32_t T_end = tunnel_ticks * 13 * 5 / 4;
    if (!covers(ds.camera[0], T_end >> 1)) ck.fail("path j25: too few keys for the flare tunnel");
    // Walks the tunnel one tick at a time. Asking covers() again in the condition means a path
    // that is too short, already reported above, is checked as far as its keys reach and not
    // evaluated beyond them.
    for (int32_t T = 0; T <= T_end && covers(ds.camera[0], T >> 1); T += 13) {
        auto P = world(ds, 0, T >> 1);
        // The tunnel runs along y, so the distance from its axis uses x and z only.
        double r = std::sqrt(P[0] * P[0] + P[2] * P[2]);
        double gy = flare_centre_y - flare_drift(T);
        if (r > 0.85) ck.fail("path j25: eye %.3f from the axis at T %d", r, T);
        // The flares circle within 0.47 of their centre: keep them ahead of the eye.
        if (gy - P[1] < 1.1) ck.fail("path j25: eye too close to the flares at T %d", T);
        // Stops at the first bad position, since its neighbours would mostly repeat the same
        // message.
        if (r > 0.85 || gy - P[1] < 1.1) break;
    }
    // Ellipsoid: stage 26 at 4 per tick.
    int32_t e_end = musicgen::stage_ticks(26) * 4 * 3 / 2;
    // Path 2 carries the eye and path 3 the point it looks at. Both are read at the same t, so
    // both must last to the end.
    if (!covers(ds.camera[2], e_end) || !covers(ds.camera[3], e_end))
        ck.fail("paths k0, k1: too few keys for the ellipsoid");
    for (int32_t t = 0; t <= e_end && covers(ds.camera[2], t) && covers(ds.camera[3], t); t += 2) {
        auto P = world(ds, 2, t), Q = world(ds, 3, t);
        // The wall is where this sum equals 1: half-axes of 1 in x and y and 4 in z. With the
        // limit at 0.8, an eye at x = 0.9 fails (0.81), while one at z = 3.5 passes (0.77).
        double in = P[0] * P[0] + P[1] * P[1] + P[2] * P[2] / 16;
        double d = std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                             (Q[2] - P[2]) * (Q[2] - P[2]));
        if (in > 0.8) ck.fail("path k0: eye near or outside the ellipsoid wall at t %d", t);
        // The view direction comes from the difference of these two points, and it loses its
        // meaning as they meet.
        if (d < 0.3) ck.fail("paths k0, k1: look-at point within %.3f of the eye at t %d", d, t);
        if (in > 0.8 || d < 0.3) break;
    }
    // Warped tunnel: one path time unit per frame, twice the stage as margin.
    int32_t w_end = musicgen::stage_ticks(29) * 2 + 4;
    if (!covers(ds.camera[4], w_end)) ck.fail("path kt: too few keys for the warped tunnel");
    // Each step also reads the path 4 units ahead, which is why w_end has 4 added to it.
    for (int32_t T = 0; T + 4 <= w_end && covers(ds.camera[4], T + 4); ++T) {
        auto P = world(ds, 4, T), A = world(ds, 4, T + 4);
        double r = std::sqrt(P[0] * P[0] + P[2] * P[2]);
        if (r > 0.85) ck.fail("path kt: eye %.3f from the axis at T %d", r, T);
        // The height must grow by at least 0.01 over 4 time units, so a path that pauses or turns
        // back fails as well.
        if (A[1] - P[1] < 0.01) ck.fail("path kt: the eye stalls at T %d", T);
        if (r > 0.85 || A[1] - P[1] < 0.01) break;
    }
    // Metaballs: stage 17's ramp (2,560 per 1,052 ticks) and stage 18's (2 per tick).
    int32_t b_end =
        std::max(musicgen::stage_ticks(17) * 2560 / 1052, musicgen::stage_ticks(18) * 2) * 3 / 2;
    // b_end is the longer of the two ramps plus half. With 1,052 ticks in stage 17 and at most
    // 1,280 in stage 18 it is 3,840, which takes 19 keys: 18 reach only to 3,839.
    for (int b = 0; b < 5; ++b)
        if (!covers(ds.balls[b], b_end)) ck.fail("ball path %d: too few keys for the metaballs", b);

    // Objects.
    const object_set& os = ds.objects;
    for (int o = 0; o < 4; ++o) {
        const object_mesh& m = os.mesh[o];
        if (m.vertices.size() != os.mesh[0].vertices.size() ||
            m.faces.size() != os.mesh[0].faces.size())
            ck.fail("object %d: vertex and face counts differ from object 0", o);
        // face_tex is indexed by face number, so it may be longer than faces but not shorter.
        if (m.vertices.size() > 2000 || m.faces.size() > 4000 || m.tex.size() > 4000 ||
            m.face_tex.size() > 4000 || m.face_tex.size() < m.faces.size())
            ck.fail("object %d: counts beyond the capacities", o);
        for (auto& v : m.vertices) {
            // Squares are taken in double because a 32-bit product would overflow from a
            // coordinate of 46,341 on.
            double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
            // Each 15-bit rotation step can stretch by a hair; 480 keeps z below 512.
            if (len > 480) {
                ck.fail("object %d: a vertex %.0f from the centre", o, len);
                break;
            }
        }
        for (size_t f = 0; f < m.faces.size(); ++f) {
            bool bad = false;
            for (int32_t k : m.faces[f]) bad |= k < 0 || k >= int32_t(m.vertices.size());
            for (int32_t k : m.face_tex[f]) bad |= k < 0 || k >= int32_t(m.tex.size());
            // Must leave the loop here, before the indices are used to fetch the corners below.
            if (bad) {
                ck.fail("object %d: face %zu has an index out of range", o, f);
                break;
            }
            auto& p0 = m.vertices[size_t(m.faces[f][0])];
            auto& p1 = m.vertices[size_t(m.faces[f][1])];
            auto& p2 = m.vertices[size_t(m.faces[f][2])];
            int64_t e1[3], e2[3];
            // Both edges run towards corner 1. Their cross product n is the face normal, and its
            // length is twice the area of the triangle.
            for (int c = 0; c < 3; ++c) e1[c] = p1[c] - p0[c], e2[c] = p1[c] - p2[c];
            int64_t n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
            int64_t ss = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // Zero means the corners coincide or lie on one line, leaving no normal. The upper
            // limit keeps the squared length within 32 signed bits: a right angle with legs of 200
            // gives 1.6 billion and passes, legs of 220 give 2.34 billion and fail.
            if (ss == 0 || ss > INT32_MAX) {
                ck.fail("object %d: face %zu has %s area", o, f, ss == 0 ? "no" : "too large an");
                break;
            }
        }
        for (auto& t : m.tex)
            if (t[0] < 0 || t[0] > 255 || t[1] < 0 || t[1] > 255) {
                ck.fail("object %d: texture coordinate outside 0-255", o);
                break;
            }
    }
    if (os.light_map.size() != 65536 || os.bump_height.size() != 65536 ||
        os.texture.size() != 65536)
        ck.fail("objects: maps are not 256x256");
    if (ds.offset_map.size() != 64000) ck.fail("offset map: not 64,000 entries");
    // A 16-bit entry can hold up to 65,535, beyond the 64,000 pixels of a 320x200 frame, so the
    // type alone doesn't keep it inside.
    for (uint16_t v : ds.offset_map)
        if (v >= 64000) {
            ck.fail("offset map: an entry outside the frame");
            break;
        }
    if (ds.lookup.size() != 65536) ck.fail("lookup table: not 65,536 bytes");
    return ck.problems;
}

}  // namespace datagen
