// The four objects of tarni.3d and their light map, bump heights, palette and
// surface texture.
//
// All four are tubes closed on themselves (a torus, a trefoil knot, a wavy
// ring and a (2,5) torus knot) on the same 120 x 12 grid, so they share one vertex
// count and one face count, as the show requires (it keeps only the last counts).
#include <algorithm>
#include <functional>

#include "dataset.h"
#include "render.h"

namespace datagen {

namespace {

constexpr int grid_u = 120;  // segments along the loop
constexpr int grid_v = 12;   // segments around the tube
constexpr int repeat_u = 8;  // texture repeats along the loop
constexpr int repeat_v = 1;  // and around the tube
constexpr int seg_u = grid_u / repeat_u, seg_v = grid_v / repeat_v;

// A loop: centre line c(t) for t in [0, 1), tube radius r(t, a) at tube angle a.
struct loop_shape {
    std::function<v3(double)> centre;
    std::function<double(double, double)> radius;
};

object_mesh tube_mesh(const loop_shape& s) {
    object_mesh m;
    std::vector<v3> pos(grid_u * grid_v), mid(grid_u);
    for (int i = 0; i < grid_u; ++i) {
        double t = double(i) / grid_u;
        v3 c = s.centre(t);
        v3 tan = normalise(s.centre(t + 1e-4) - s.centre(t - 1e-4));
        // A frame tied to the position vector closes seamlessly around the loop.
        v3 ref = c;
        if (dot(ref, ref) < 1e-9) ref = v3{0, 0, 1};
        v3 b = normalise(cross(tan, ref));
        v3 n = cross(b, tan);
        mid[i] = c;
        for (int j = 0; j < grid_v; ++j) {
            double a = 2 * pi * j / grid_v;
            double r = s.radius(t, a);
            pos[i * grid_v + j] = c + n * (r * std::cos(a)) + b * (r * std::sin(a));
        }
    }
    // Shapes are designed about 160 units across; the show's camera sits at z = 512.
    const double scale = 1.15;
    for (const v3& p : pos)
        m.vertices.push_back({int32_t(std::lround(p.x * scale)), int32_t(std::lround(p.y * scale)),
                              int32_t(std::lround(p.z * scale))});
    for (int a = 0; a <= seg_u; ++a)
        for (int b = 0; b <= seg_v; ++b) m.tex.push_back({a * 255 / seg_u, b * 255 / seg_v});
    auto vid = [](int i, int j) {
        return ((i + grid_u) % grid_u) * grid_v + (j + grid_v) % grid_v;
    };
    auto tid = [](int i, int j) { return (i % (seg_u + 1)) * (seg_v + 1) + j; };
    for (int i = 0; i < grid_u; ++i)
        for (int j = 0; j < grid_v; ++j) {
            int ta = i % seg_u, tb = j % seg_v;
            int q[4] = {vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1)};
            int qt[4] = {tid(ta, tb), tid(ta + 1, tb), tid(ta + 1, tb + 1), tid(ta, tb + 1)};
            const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& tr : tri) {
                std::array<int32_t, 3> f{q[tr[0]], q[tr[1]], q[tr[2]]};
                std::array<int32_t, 3> ft{qt[tr[0]], qt[tr[1]], qt[tr[2]]};
                // Wind each face so that (P1 - P0) x (P2 - P0) points out of the tube:
                // that is the order the show's culling draws when the face is in view.
                auto P = [&](int k) { return pos[size_t(f[k])]; };
                v3 cr = cross(P(1) - P(0), P(2) - P(0));
                v3 centroid = (P(0) + P(1) + P(2)) * (1.0 / 3);
                v3 out = centroid - mid[size_t(i)];
                if (dot(cr, out) < 0) std::swap(f[1], f[2]), std::swap(ft[1], ft[2]);
                m.faces.push_back(f);
                m.face_tex.push_back(ft);
            }
        }
    return m;
}

// Light map: what a surface shows for each (inward) normal direction. The show reads
// it at row ny/2 + 128, column nx/2 + 128 of the inward unit normal scaled to 256
// (the light-mapped part with row and column swapped, so the map is symmetric about
// its diagonal): a light from the upper left in front, a broad diffuse lobe, a sharp
// highlight and a cool rim.
void make_light_map(object_set& os) {
    os.light_map.assign(65536, 0);
    v3 L = normalise(v3{-0.5, -0.5, 0.72});
    v3 H = normalise(L + v3{0, 0, 1});
    for (int row = 0; row < 256; ++row)
        for (int col = 0; col < 256; ++col) {
            double x = -(col - 128) / 128.0, y = -(row - 128) / 128.0;  // outward normal
            double rr = x * x + y * y;
            if (rr > 1) {
                double k = 1 / std::sqrt(rr);
                x *= k, y *= k, rr = 1;
            }
            v3 n{x, y, std::sqrt(std::max(0.0, 1 - rr))};
            double diff = std::max(0.0, dot(n, L));
            double highlight = std::pow(std::max(0.0, dot(n, H)), 48);
            double rim = std::pow(rr, 3) * 0.25;
            double v = 0.08 + 0.44 * diff + 0.5 * highlight + rim;
            os.light_map[size_t(row) * 256 + col] = uint8_t(clampi(int(v * 255), 0, 255));
        }
}

// Surface texture and bump heights: hexagon-like scales (cellular pattern) with
// raised centres and grooves between them, tiling every 256 texels.
void make_surface(object_set& os) {
    os.texture.assign(65536, 0);
    os.bump_height.assign(65536, 0);
    const int cells = 8;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            double x = c * cells / 256.0, y = r * cells / 256.0;
            double f1, f2;
            uint32_t id;
            cellular(x, y, 911, cells, &f1, &f2, &id);
            double edge = f2 - f1;  // 0 on the border between two scales
            double groove = smoothstep(0.0, 0.18, edge);
            double dome = 1 - std::min(1.0, f1 * 1.4);
            double grain = fbm(c / 16.0, r / 16.0, 4, 913, 16);
            double tone = 0.75 + 0.25 * ((id >> 8) % 1000) / 999.0;
            double h = groove * (0.55 + 0.45 * dome) * 0.9 + 0.1 * grain;
            double t = groove * tone * (0.75 + 0.25 * dome) * (0.85 + 0.3 * grain);
            os.bump_height[size_t(r) * 256 + c] = uint8_t(clampi(int(h * 48), 0, 255));
            os.texture[size_t(r) * 256 + c] = uint8_t(clampi(int(26 + t * 66), 0, 255));
        }
}

// Palette of the bump-mapped objects: index = shade(texel, light), which grows with
// the square of texel x light, so the ramp follows the square root of the index:
// violet shadows, copper, gold, pale highlights. Entry 255 is set white by the show.
void make_object_palette(object_set& os) {
    struct stop {
        double at;
        rgb c;
    } stops[] = {{0.00, {0.00, 0.00, 0.02}}, {0.30, {0.16, 0.06, 0.22}}, {0.55, {0.55, 0.22, 0.12}},
                 {0.75, {0.86, 0.52, 0.20}}, {0.90, {0.98, 0.82, 0.45}}, {1.00, {1.0, 0.98, 0.90}}};
    for (int i = 0; i < 256; ++i) {
        double b = std::sqrt(i / 255.0);
        int k = 0;
        while (k < 4 && b > stops[k + 1].at) ++k;
        double t = (b - stops[k].at) / (stops[k + 1].at - stops[k].at);
        rgb c = mix(stops[k].c, stops[k + 1].c, clamp01(t));
        if (i == 255) c = {1, 1, 1};
        for (int ch = 0; ch < 3; ++ch)
            os.palette[3 * i + ch] = uint8_t(std::lround(clamp01(ch == 0   ? c.r
                                                                 : ch == 1 ? c.g
                                                                           : c.b) *
                                                         63));
    }
}

}  // namespace

void make_objects(dataset& ds) {
    object_set& os = ds.objects;
    // Torus.
    os.mesh[0] =
        tube_mesh({[](double t) {
                       return v3{112 * std::cos(2 * pi * t), 112 * std::sin(2 * pi * t), 0};
                   },
                   [](double, double) { return 50.0; }});
    // Trefoil knot.
    os.mesh[1] =
        tube_mesh({[](double t) {
                       double a = 2 * pi * t;
                       return v3{40 * (std::sin(a) + 2 * std::sin(2 * a)),
                                 40 * (std::cos(a) - 2 * std::cos(2 * a)), -40 * std::sin(3 * a)};
                   },
                   [](double, double) { return 24.0; }});
    // Wavy ring: the tube swells eight times along the loop, which bobs up and down.
    os.mesh[2] =
        tube_mesh({[](double t) {
                       double a = 2 * pi * t;
                       return v3{108 * std::cos(a), 108 * std::sin(a), 26 * std::sin(3 * a)};
                   },
                   [](double t, double) { return 36.0 + 16.0 * std::sin(16 * pi * t); }});
    // (2,5) torus knot.
    os.mesh[3] =
        tube_mesh({[](double t) {
                       double a = 2 * pi * t;
                       double rr = 95 + 42 * std::cos(5 * a);
                       return v3{rr * std::cos(2 * a), rr * std::sin(2 * a), 42 * std::sin(5 * a)};
                   },
                   [](double, double) { return 20.0; }});
    make_light_map(os);
    make_surface(os);
    make_object_palette(os);
}

}  // namespace datagen
