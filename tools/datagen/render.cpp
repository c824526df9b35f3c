/*
 * Turns scene descriptions into pictures by following one ray per sample. For a scene, render()
 * sends each ray to trace(), which asks intersect() for the nearest surface, colours it through
 * albedo() and the lights, and calls itself for mirrors. Landscapes take a separate route: a
 * height function is marched in steps, and water and ground are shaded by lambdas that share the
 * sun and the landscape. Both routes share camera_basis(), draw a picture ss times larger each
 * way, and shrink it at the end. Ray directions must have unit length, since distances, fog and
 * highlights are computed on that assumption.
 */
#include "render.h"

#include <algorithm>

namespace datagen {

namespace {

// Nearest surface so far. t doubles as the far limit: a hit_* function accepts nothing at or
// beyond it, so a caller can lower it beforehand to shorten the search.
struct hit {
    double t = 1e30;
    v3 n;
    int mat = -1;
};

// Solves the quadratic for a unit d, which is why no squared length of d appears. With the centre
// 5 ahead and radius 1, b = -5, c = 24 and disc = 1, giving distances 4 and 6.
bool hit_sphere(const sphere& s, v3 o, v3 d, double tmin, hit& h) {
    v3 oc = o - s.c;
    double b = dot(oc, d), c = dot(oc, oc) - s.r * s.r;
    double disc = b * b - c;
    if (disc < 0) return false;
    double q = std::sqrt(disc);
    double t = -b - q;
    // The near root lies behind tmin when the ray starts inside the sphere; the far root is then
    // the wall ahead.
    if (t < tmin) t = -b + q;
    if (t < tmin || t >= h.t) return false;
    h.t = t;
    h.n = (o + d * t - s.c) * (1.0 / s.r);
    h.mat = s.mat;
    return true;
}

bool hit_plane(const plane& p, v3 o, v3 d, double tmin, hit& h) {
    double dn = dot(d, p.n);
    // A ray parallel to the plane would divide by nearly zero below.
    if (std::fabs(dn) < 1e-12) return false;
    double t = (p.d - dot(o, p.n)) / dn;
    if (t < tmin || t >= h.t) return false;
    h.t = t;
    // Turned to face the incoming ray, so both sides of a plane can be lit. p.n must have unit
    // length, as it goes into the shading unchanged.
    h.n = dn < 0 ? p.n : p.n * -1.0;
    h.mat = p.mat;
    return true;
}

// Clips the ray against three pairs of parallel faces: t0 is the latest entry, t1 the earliest
// exit, and each remembers its axis for the normal. Entries at 1 and 3 with exits at 2 and 5 give
// t0 = 3 > t1 = 2, a miss.
bool hit_box(const box& b, v3 o, v3 d, double tmin, hit& h) {
    double t0 = -1e30, t1 = 1e30;
    int axis0 = 0, axis1 = 0;
    double oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
    double lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(dd[k]) < 1e-12) {
            // A ray parallel to this pair of faces never crosses them, so it either starts between
            // them or misses the box.
            if (oo[k] < lo[k] || oo[k] > hi[k]) return false;
            continue;
        }
        double a = (lo[k] - oo[k]) / dd[k], c = (hi[k] - oo[k]) / dd[k];
        if (a > c) std::swap(a, c);
        if (a > t0) t0 = a, axis0 = k;
        if (c < t1) t1 = c, axis1 = k;
        if (t0 > t1) return false;
    }
    double t = t0;
    int axis = axis0;
    // Entry behind the start means the ray begins inside the box, so the exit face is the one
    // seen.
    if (t < tmin) t = t1, axis = axis1;
    if (t < tmin || t >= h.t) return false;
    h.t = t;
    v3 n;
    // An entry face points against the ray and an exit face along it, so the sign flips for exits.
    // Either way the normal points out of the box.
    double s = dd[axis] > 0 ? -1 : 1;
    if (t == t1 && t != t0) s = -s;
    if (axis == 0) n.x = s;
    if (axis == 1) n.y = s;
    if (axis == 2) n.z = s;
    h.n = n;
    h.mat = b.mat;
    return true;
}

bool hit_disc(const disc& k, v3 o, v3 d, double tmin, hit& h) {
    double dn = dot(d, k.n);
    if (std::fabs(dn) < 1e-12) return false;
    double t = dot(k.c - o, k.n) / dn;
    if (t < tmin || t >= h.t) return false;
    v3 p = o + d * t - k.c;
    double r = std::sqrt(dot(p, p));
    if (r < k.r0 || r > k.r1) return false;
    // Position across the ring, 0 at r0 and 1 at r1. With radii 1 and 2, the wide gap below
    // removes about 1.625 to 1.695. A ray through a gap leaves h untouched and can still hit what
    // lies behind.
    double u = (r - k.r0) / (k.r1 - k.r0);
    // Gaps: a wide one at two thirds, narrow ones from interfering bands.
    if (std::fabs(u - 0.66) < 0.035 || std::sin(u * 61) * std::sin(u * 23) > 0.72) return false;
    h.t = t;
    h.n = dn < 0 ? k.n : k.n * -1.0;
    h.mat = k.mat;
    return true;
}

// All shapes share h, so each accepted hit lowers the limit for the next and the nearest wins
// whatever the order. The |= matters: it calls the test even when any is already true, where a
// short-circuiting || would stop at the first hit.
bool intersect(const scene& sc, v3 o, v3 d, double tmin, hit& h) {
    bool any = false;
    for (const sphere& s : sc.spheres) any |= hit_sphere(s, o, d, tmin, h);
    for (const plane& p : sc.planes) any |= hit_plane(p, o, d, tmin, h);
    for (const box& b : sc.boxes) any |= hit_box(b, o, d, tmin, h);
    for (const disc& k : sc.discs) any |= hit_disc(k, o, d, tmin, h);
    return any;
}

rgb albedo(const material& m, v3 p) {
    switch (m.pat) {
        case pattern::plain:
            return m.colour;
        case pattern::checker: {
            // floor keeps the squares equal across zero, where truncation would merge two of them.
            // For scale 2, x = -1 and z = 1 give -1 + 0, which is odd and selects colour2.
            long a = long(std::floor(p.x / m.scale)) + long(std::floor(p.z / m.scale));
            return (a & 1) ? m.colour2 : m.colour;
        }
        case pattern::marble: {
            double n = fbm3(p.x / m.scale, p.y / m.scale, p.z / m.scale, 5, 77);
            double v = 0.5 + 0.5 * std::sin((p.x + p.y * 0.5) / m.scale * 2 + n * 9);
            return mix(m.colour2, m.colour, std::pow(v, 0.6));
        }
        case pattern::rings: {
            double r = std::sqrt(p.x * p.x + p.z * p.z) / m.scale;
            double v = 0.5 + 0.5 * std::sin(r * 2 * pi + fbm3(p.x, p.y, p.z, 3, 5) * 3);
            return mix(m.colour2, m.colour, v);
        }
        case pattern::bands: {
            // Latitude bands stirred by turbulence, as on a gas giant; the ring
            // material uses the same with the distance from the centre.
            double q = m.scale > 0 ? p.y / m.scale : std::sqrt(p.x * p.x + p.z * p.z) / -m.scale;
            double n = fbm3(p.x * 1.5, p.y * 4, p.z * 1.5, 5, 91);
            double v = 0.5 + 0.5 * std::sin(q * 7 + n * 4) * std::cos(q * 2.3 + n);
            return mix(m.colour2, m.colour, v);
        }
        case pattern::tiles: {
            double fx = p.x / m.scale - std::floor(p.x / m.scale);
            double fz = p.z / m.scale - std::floor(p.z / m.scale);
            // Distance to the nearest tile edge as a fraction of the tile: fx = 0.98 is 0.02 from
            // an edge and falls in the joint.
            double e = std::min(std::min(fx, 1 - fx), std::min(fz, 1 - fz));
            double n = fbm3(p.x * 2, 0, p.z * 2, 4, 31);
            rgb c = m.colour * (0.8 + 0.4 * n);
            return e < 0.04 ? m.colour2 : c;
        }
    }
    return m.colour;
}

rgb trace(const scene& sc, v3 o, v3 d, int depth) {
    hit h;
    if (!intersect(sc, o, d, 1e-6, h)) {
        // Depth 0 marks a camera ray; mirrored rays have a greater depth and skip the backdrop.
        if (depth == 0 && sc.backdrop) return sc.backdrop(d);
        return sc.sky ? sc.sky(d) : rgb{};
    }
    const material& m = sc.mats[h.mat];
    v3 p = o + d * h.t;
    v3 n = h.n;
    rgb base = albedo(m, p);
    rgb c = base * sc.ambient + m.emit;
    for (const light& L : sc.lights) {
        v3 to = L.pos - p;
        double dist = std::sqrt(dot(to, to));
        v3 l = to * (1.0 / dist);
        double nl = dot(n, l);
        if (nl <= 0) continue;
        hit sh;
        // Limits the shadow search to the distance of the light, so objects beyond it cast no
        // shadow here.
        sh.t = dist;
        // Starting slightly off the surface keeps it from shadowing itself through rounding.
        if (intersect(sc, p + n * 1e-4, l, 1e-6, sh)) continue;
        v3 hv = normalise(l - d);
        double highlight = std::pow(std::max(0.0, dot(n, hv)), m.shininess);
        c = c + (base * (m.diffuse * nl) + rgb{1, 1, 1} * (m.specular * highlight)) * L.colour;
    }
    // The depth limit ends the recursion between facing mirrors: with max_depth 4, at most five
    // trace() calls follow one another for a sample.
    if (m.reflect > 0 && depth < sc.max_depth) {
        v3 r = reflect(d, n);
        c = mix(c, trace(sc, p + n * 1e-4, r, depth + 1), m.reflect);
    }
    if (sc.fog > 0 && sc.sky) {
        // Share of fog over this stretch of the ray: density 0.01 over 100 units gives 1 -
        // exp(-1), about 0.63.
        double f = 1 - std::exp(-sc.fog * h.t);
        c = mix(c, sc.sky(d), f);
    }
    return c;
}

// The scale is the size of one sample at distance 1, from half the vertical angle: 90 degrees over
// 200 rows gives 0.01. Width plays no part, so a wider picture sees more to the sides. The view
// direction must not be parallel to cam.up, or right has no length to normalise.
void camera_basis(const camera& cam, int w, int h, v3* fwd, v3* right, v3* up, double* scale) {
    *fwd = normalise(cam.at - cam.eye);
    *right = normalise(cross(*fwd, cam.up));
    *up = cross(*right, *fwd);
    *scale = std::tan(cam.fov * pi / 360.0) / (h * 0.5);
    (void)w;
}

}  // namespace

rgb_image render(const scene& sc, const camera& cam, int w, int h, int ss) {
    v3 fwd, right, up;
    double scale;
    camera_basis(cam, w * ss, h * ss, &fwd, &right, &up, &scale);
    rgb_image big(w * ss, h * ss);
    for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x) {
            // Samples pass through pixel centres, and py is reversed because rows count downward.
            double px = (x + 0.5 - big.w * 0.5) * scale, py = (big.h * 0.5 - y - 0.5) * scale;
            v3 d = normalise(fwd + right * px + up * py);
            big.at(x, y) = trace(sc, cam.eye, d, 0);
        }
    return ss > 1 ? downsample(big, ss) : big;
}

// ls.height and ls.ground must be set, as they are called unchecked; the sky may be left empty.
rgb_image render_landscape(const landscape& ls, const camera& cam, int w, int h, int ss) {
    v3 fwd, right, up;
    double scale;
    camera_basis(cam, w * ss, h * ss, &fwd, &right, &up, &scale);
    rgb_image big(w * ss, h * ss);
    v3 sun = normalise(ls.sun);
    auto normal_at = [&](double x, double z) {
        double e = 0.05;
        double hx = ls.height(x + e, z) - ls.height(x - e, z);
        double hz = ls.height(x, z + e) - ls.height(x, z - e);
        // Slope from height differences over 2 * e; flat ground gives (0, 0.1, 0), which
        // normalises to straight up.
        return normalise(v3{-hx, 2 * e, -hz});
    };
    // March until the ray passes below the terrain, then refine by bisection.
    auto march = [&](v3 o, v3 d, double* t_out) {
        double t = 0.05;
        double prev_t = t;
        while (t < ls.max_dist) {
            v3 p = o + d * t;
            double hgt = ls.height(p.x, p.z);
            if (p.y < hgt) {
                double a = prev_t, b = t;
                // Ten halvings narrow the last step to 1/1024 of its length.
                for (int k = 0; k < 10; ++k) {
                    double m = 0.5 * (a + b);
                    v3 q = o + d * m;
                    if (q.y < ls.height(q.x, q.z))
                        b = m;
                    else
                        a = m;
                }
                *t_out = b;
                return true;
            }
            prev_t = t;
            // Steps grow with height above the ground and with distance. At t = 100 the smallest
            // is 0.42, while 10 units of clearance give 4.
            t += std::max(0.02 + t * 0.004, (p.y - hgt) * 0.4);
        }
        return false;
    };
    auto shade_ground = [&](v3 p, v3 d) {
        v3 n = normal_at(p.x, p.z);
        rgb alb = ls.ground(p.x, p.z, p.y, n);
        double nl = std::max(0.0, dot(n, sun));
        double tshadow;
        if (nl > 0 && march(p + n * 0.02, sun, &tshadow)) nl *= 0.15;
        // A negative red marks the ambient colour as unset.
        rgb sky_amb =
            ls.ambient.r >= 0 ? ls.ambient : (ls.sky ? ls.sky(v3{0, 1, 0}) : rgb{0.2, 0.2, 0.25});
        rgb c = alb * (sky_amb * (0.35 + 0.25 * n.y) + ls.sun_colour * nl);
        (void)d;
        return c;
    };
    for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x) {
            double px = (x + 0.5 - big.w * 0.5) * scale, py = (big.h * 0.5 - y - 0.5) * scale;
            v3 d = normalise(fwd + right * px + up * py);
            double t;
            bool ground = march(cam.eye, d, &t);
            double t_water = 1e30;
            // Both differences are negative, so the distance is positive: an eye 10 above the
            // water with d.y = -0.5 meets it at 20.
            if (d.y < 0 && cam.eye.y > ls.water_level) t_water = (ls.water_level - cam.eye.y) / d.y;
            rgb c;
            double dist;
            // t is read only when ground is true, because march() leaves it unset on a miss.
            if (t_water < (ground ? t : 1e30)) {
                v3 p = cam.eye + d * t_water;
                dist = t_water;
                // Rippled mirror: the sky and the shore seen in the water.
                double rip = fbm(p.x * 0.8, p.z * 3.0, 3, 17) - 0.5;
                v3 n = normalise(v3{rip * 0.04, 1, rip * 0.07});
                v3 r = reflect(d, n);
                double tr;
                rgb refl;
                if (march(p + v3{0, 0.01, 0}, r, &tr))
                    refl = shade_ground(p + r * tr, r);
                else
                    refl = ls.sky ? ls.sky(r) : rgb{};
                double fres = 0.25 + 0.75 * std::pow(1 - std::max(0.0, -dot(d, n)), 4);
                c = mix(ls.water_colour, refl, clamp01(fres + 0.25));
            } else if (ground) {
                v3 p = cam.eye + d * t;
                dist = t;
                c = shade_ground(p, d);
            } else {
                // A negative distance keeps fog off the sky.
                dist = -1;
                c = ls.sky ? ls.sky(d) : rgb{};
            }
            if (dist > 0) c = mix(c, ls.fog_colour, 1 - std::exp(-ls.fog * dist));
            big.at(x, y) = c;
        }
    return ss > 1 ? downsample(big, ss) : big;
}

}  // namespace datagen
