// A small ray tracer (spheres, planes, boxes; shadows, reflections) and a height
// field ray-marcher for landscapes, both in plain double arithmetic.
#pragma once
#include <functional>
#include <vector>

#include "common.h"

namespace datagen {

struct v3 {
    double x = 0, y = 0, z = 0;
};
inline v3 operator+(v3 a, v3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline v3 operator-(v3 a, v3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline v3 operator*(v3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(v3 a, v3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline v3 cross(v3 a, v3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline v3 normalise(v3 a) {
    return a * (1.0 / std::sqrt(dot(a, a)));
}
inline v3 reflect(v3 d, v3 n) {
    return d - n * (2 * dot(d, n));
}

enum class pattern { plain, checker, marble, rings, tiles, bands };

struct material {
    rgb colour{0.8, 0.8, 0.8};
    rgb colour2{0.1, 0.1, 0.1};
    pattern pat = pattern::plain;
    double scale = 1;
    double diffuse = 0.8, specular = 0.5, shininess = 40, reflect = 0;
    rgb emit{};
};

struct sphere {
    v3 c;
    double r;
    int mat;
};
struct plane {
    v3 n;
    double d;  // points p with dot(n, p) = d
    int mat;
};
struct box {
    v3 lo, hi;
    int mat;
};
// A flat ring around c in the plane of normal n, from radius r0 to r1, with the
// narrow gaps of a planet's ring system.
struct disc {
    v3 c, n;
    double r0, r1;
    int mat;
};
struct light {
    v3 pos;  // point light
    rgb colour;
};

struct scene {
    std::vector<material> mats;
    std::vector<sphere> spheres;
    std::vector<plane> planes;
    std::vector<box> boxes;
    std::vector<disc> discs;
    std::vector<light> lights;
    rgb ambient{0.08, 0.08, 0.1};
    std::function<rgb(v3 dir)> sky;
    // What primary rays that miss show (reflections see the sky); unset: the sky.
    std::function<rgb(v3 dir)> backdrop;
    double fog = 0;  // exponential fog density toward the sky colour
    int max_depth = 4;
};

struct camera {
    v3 eye, at, up{0, 1, 0};
    double fov = 50;  // vertical, degrees
};

// Renders w x h pixels with ss x ss samples each.
rgb_image render(const scene& sc, const camera& cam, int w, int h, int ss);

// A landscape: a height field over x, z (terrain(x, z) in world units), water at
// height water_level, a sky and a sun direction.
struct landscape {
    std::function<double(double, double)> height;
    std::function<rgb(double x, double z, double h, v3 n)> ground;  // albedo
    std::function<rgb(v3 dir)> sky;
    v3 sun{0, 0.3, 1};
    rgb sun_colour{1, 0.9, 0.7};
    rgb ambient{-1, 0, 0};  // sky light on the ground; unset: the sky overhead
    double water_level = -1e9;
    rgb water_colour{0.05, 0.1, 0.15};
    double fog = 0.004;
    rgb fog_colour{0.5, 0.5, 0.6};
    double max_dist = 300;
};
rgb_image render_landscape(const landscape& ls, const camera& cam, int w, int h, int ss);

}  // namespace datagen
