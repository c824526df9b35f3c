// Every picture of tarni.dat: ray-traced and ray-marched scenes, noise textures and
// bevelled lettering, quantised to the show's palettes.
//
// One look across the show: a deep blue-violet night with warm gold and amber light.
#include <algorithm>
#include <cstring>

#include "credit_layout.h"
#include "dataset.h"
#include "lettering.h"
#include "quantise.h"
#include "render.h"

namespace datagen {

namespace {

const rgb night{0.03, 0.02, 0.08};
const rgb violet{0.30, 0.14, 0.52};
const rgb gold{1.00, 0.72, 0.28};
const rgb amber{0.95, 0.45, 0.12};

// Sky of the evening scenes: violet overhead, amber at the horizon, a sun glow.
rgb dusk_sky(v3 d, v3 sun) {
    double h = std::max(0.0, d.y);
    rgb c = mix(rgb{0.95, 0.50, 0.25}, rgb{0.16, 0.10, 0.34}, std::pow(h, 0.45));
    double s = std::max(0.0, dot(normalise(d), normalise(sun)));
    c = c + rgb{1.0, 0.75, 0.4} * (smoothstep(0.99955, 0.9997, s) * 2.5 + std::pow(s, 90) * 0.6 +
                                   std::pow(s, 10) * 0.3);
    if (d.y < 0) c = mix(c, rgb{0.25, 0.12, 0.18}, std::min(1.0, -d.y * 4));
    return c;
}

// Grey pictures of the sprite part: colour 0 is black and the outermost rows and
// columns stay 0 so each picture melts away completely.
indexed_image grey_sprite(const rgb_image& im) {
    indexed_image out(im.w, im.h);
    sprite_part_palette(out.palette);
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            // Soft edges: floors fade out instead of ending in a hard rectangle.
            double edge = std::min(std::min(x, im.w - 1 - x), std::min(y, im.h - 1 - y));
            double v = std::pow(clamp01(luma(im.at(x, y))), 0.85) * smoothstep(0.0, 10.0, edge);
            int i = int(std::lround(v * 63));
            if (x == 0 || y == 0 || x == im.w - 1 || y == im.h - 1) i = 0;
            out.at(x, y) = uint8_t(i);
        }
    return out;
}

material mat(rgb c, double diffuse, double shine, double shin, double refl) {
    material m;
    m.colour = c;
    m.diffuse = diffuse;
    m.specular = shine;
    m.shininess = shin;
    m.reflect = refl;
    return m;
}

scene dark_stage() {
    scene sc;
    // A photo studio: soft bright ceiling, two softbox stripes, dark floor; the
    // picture's own background stays black.
    sc.sky = [](v3 d) {
        double up = std::max(0.0, d.y);
        double v = 0.08 + 0.7 * std::pow(up, 0.7);
        double stripe =
            std::exp(-std::pow((d.x - 0.45) * 9, 2)) + std::exp(-std::pow((d.x + 0.6) * 7, 2));
        v += 0.6 * stripe * smoothstep(0.0, 0.3, d.y);
        return rgb{v, v, v};
    };
    sc.backdrop = [](v3) { return rgb{}; };
    sc.ambient = {0.16, 0.16, 0.16};
    sc.lights = {{{-4, 6, 5}, {1.0, 1.0, 1.0}}, {{5, 2, 3}, {0.45, 0.45, 0.45}}};
    return sc;
}

}  // namespace

void make_melting_sprites(dataset& ds) {
    struct sprite_scene {
        int w, h;
        std::function<void(scene&, camera&)> build;
    };
    material chrome = mat({0.9, 0.9, 0.9}, 0.3, 0.9, 80, 0.6);
    material matte = mat({0.85, 0.85, 0.85}, 0.9, 0.3, 20, 0);
    material floor_m = mat({0.7, 0.7, 0.7}, 0.8, 0.1, 10, 0.15);
    floor_m.pat = pattern::checker;
    floor_m.colour2 = {0.15, 0.15, 0.15};
    floor_m.scale = 1.0;
    sprite_scene scenes[7] = {
        // Each group of the part (0, 2, 1 / 3, 4 / 5, 6) tiles the frame without
        // overlap, so no picture's black edge cuts into another.
        // 0: a chrome ball over a chequered floor.
        {150, 88,
         [&](scene& sc, camera& cam) {
             sc.mats = {chrome, floor_m};
             sc.spheres = {{{0, 1, 0}, 1, 0}};
             sc.planes = {{{0, 1, 0}, 0, 1}};
             cam = {{0, 1.6, 4.4}, {0, 0.85, 0}, {0, 1, 0}, 36};
         }},
        // 1: a row of spheres shrinking into the distance.
        {170, 70,
         [&](scene& sc, camera& cam) {
             sc.mats = {matte, chrome};
             for (int k = 0; k < 6; ++k)
                 sc.spheres.push_back({{-3.2 + k * 1.35, 0, -k * 0.4}, 0.62 - k * 0.06, k & 1});
             cam = {{0, 0.4, 6}, {0, 0, 0}, {0, 1, 0}, 30};
         }},
        // 2: three balls in a triangle.
        {125, 68,
         [&](scene& sc, camera& cam) {
             sc.mats = {chrome, matte};
             sc.spheres = {{{-1.2, 0, 0}, 0.7, 0}, {{1.2, 0, 0}, 0.7, 1}, {{0, 0.1, -1.1}, 0.7, 0}};
             cam = {{0, 1.1, 4}, {0, 0, -0.3}, {0, 1, 0}, 36};
         }},
        // 3: a tower of blocks with a ball on top.
        {80, 140,
         [&](scene& sc, camera& cam) {
             sc.mats = {matte, chrome};
             for (int k = 0; k < 4; ++k) {
                 double s = 0.8 - k * 0.14;
                 sc.boxes.push_back({{-s, k * 0.8 - 1.9, -s}, {s, k * 0.8 - 1.2, s}, 0});
             }
             sc.spheres = {{{0, 1.65, 0}, 0.45, 1}};
             cam = {{2.2, 1.2, 5.2}, {0, 0, 0}, {0, 1, 0}, 44};
         }},
        // 4: blocks and balls on a floor, seen from above.
        {150, 90,
         [&](scene& sc, camera& cam) {
             sc.mats = {matte, chrome, floor_m};
             sc.boxes = {{{-2.2, 0, -0.6}, {-1.0, 1.2, 0.6}, 0},
                         {{1.2, 0, -0.4}, {2.0, 0.8, 0.4}, 0}};
             sc.spheres = {{{0, 0.75, 0}, 0.75, 1}, {{2.6, 0.4, 1.2}, 0.4, 1}};
             sc.planes = {{{0, 1, 0}, 0, 2}};
             cam = {{0, 3.2, 5}, {0, 0.4, 0}, {0, 1, 0}, 40};
         }},
        // 5: a molecule of glossy spheres.
        {110, 62,
         [&](scene& sc, camera& cam) {
             sc.mats = {chrome, matte};
             sc.spheres = {{{0, 0, 0}, 0.9, 0},
                           {{1.1, 0.7, 0.3}, 0.5, 1},
                           {{-1.0, 0.8, -0.2}, 0.5, 1},
                           {{0.2, -1.2, 0.4}, 0.5, 1},
                           {{-0.3, 0.1, 1.1}, 0.35, 1}};
             cam = {{0, 0, 5.4}, {0, -0.1, 0}, {0, 1, 0}, 42};
         }},
        // 6: a ringed planet.
        {150, 110,
         [&](scene& sc, camera& cam) {
             material planet = mat({0.9, 0.9, 0.9}, 0.9, 0.2, 15, 0);
             planet.pat = pattern::marble;
             planet.colour2 = {0.3, 0.3, 0.3};
             planet.scale = 0.6;
             material ring = mat({0.8, 0.8, 0.8}, 0.8, 0.1, 10, 0);
             sc.mats = {planet, ring};
             sc.spheres = {{{0, 0, 0}, 1.1, 0}};
             sc.discs = {{{0, 0, 0}, normalise(v3{0.15, 1, 0.35}), 1.4, 2.1, 1}};
             cam = {{0, 1.0, 5.5}, {0, 0, 0}, {0.25, 1, 0}, 38};
         }},
    };
    for (int i = 0; i < 7; ++i) {
        scene sc = dark_stage();
        camera cam;
        scenes[i].build(sc, cam);
        ds.sprites[i] = grey_sprite(render(sc, cam, scenes[i].w, scenes[i].h, 2));
    }
}

namespace {

// Letters on black with a violet glow and a gold bevel, as true colour.
rgb_image glowing_letters(const mask& m, int bevel_radius, double depth,
                          const std::function<rgb(double)>& fill, rgb glow_colour,
                          int glow_radius) {
    rgb_image lit = bevel(m, bevel_radius, depth, fill, 0.9, 30);
    mask glow = blur(dilate(m, 2), glow_radius, 3);
    mask edge = dilate(m, 1);
    rgb_image out(m.w, m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            size_t i = size_t(y) * m.w + x;
            rgb c = glow_colour * (glow.a[i] * 0.9);
            c = mix(c, rgb{0.02, 0.01, 0.04}, edge.a[i] * 0.85);  // dark outline
            c = mix(c, lit.px[i], m.a[i]);
            out.px[i] = clamp01(c);
        }
    return out;
}

// Places a mask in a larger canvas, centred.
mask centre_in(const mask& m, int w, int h) {
    mask out(w, h);
    int ox = (w - m.w) / 2, oy = (h - m.h) / 2;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            int X = x + ox, Y = y + oy;
            if (X >= 0 && Y >= 0 && X < w && Y < h)
                out.a[size_t(Y) * w + X] = m.a[size_t(y) * m.w + x];
        }
    return out;
}

// The largest pixel size whose lettering fits w x h (with pad).
mask fit_text(const std::string& font, const std::string& text, int w, int h, int pad, int max_size,
              int tracking = 0) {
    for (int size = max_size; size > 6; --size) {
        mask m = render_text(font, size, text, pad, tracking);
        if (m.w <= w && m.h <= h) return m;
    }
    return render_text(font, 6, text, pad, tracking);
}

}  // namespace

void make_logos(dataset& ds) {
    // First logo: 320 x 120, colours 1-153 (the mix table covers 0-153), 0 black.
    {
        mask m =
            centre_in(fit_text("DejaVuSans-Bold.ttf", "tarni", 300, 112, 10, 130, -2), 320, 120);
        auto fill = [](double t) {
            return mix(rgb{1.0, 0.93, 0.62}, amber * 0.9, smoothstep(0.15, 0.95, t));
        };
        rgb_image im = glowing_letters(m, 4, 9.0, fill, violet * 1.4, 7);
        // A thin horizon line of light through the lettering's foot.
        for (int x = 0; x < 320; ++x)
            for (int y = 0; y < 120; ++y) {
                double d = std::fabs(y - 101.5), fall = std::exp(-std::pow((x - 160) / 120.0, 2));
                im.at(x, y) = clamp01(im.at(x, y) +
                                      rgb{0.5, 0.35, 0.8} * (std::exp(-d * d / 1.2) * fall * 0.7));
            }
        indexed_image out(320, 120);
        std::vector<const rgb_image*> in{&im};
        std::vector<indexed_image*> outs{&out};
        quantise(in, 1, 153, dither::floyd_steinberg, outs);
        ds.sprites[7] = out;
    }
    // Second logo: 320 x 40, a subtitle band (rows 0-32 are drawn), colours below 154.
    {
        mask m = centre_in(fit_text("DejaVuSerif-Bold.ttf", "a real-time show", 310, 34, 3, 30, 1),
                           320, 40);
        auto fill = [](double t) { return mix(rgb{0.85, 0.90, 1.0}, rgb{0.35, 0.45, 0.85}, t); };
        rgb_image im = glowing_letters(m, 2, 5.0, fill, violet, 3);
        indexed_image out(320, 40);
        std::vector<const rgb_image*> in{&im};
        std::vector<indexed_image*> outs{&out};
        quantise(in, 1, 153, dither::floyd_steinberg, outs);
        ds.large[2] = out;
    }
}

void make_credits(dataset& ds) {
    const credit_line lines[21] = {
        {"tarni", "DejaVuSans-Bold.ttf", 80},
        {"a real-time show, rebuilt", "DejaVuSerif.ttf", 24},
        {"code", "DejaVuSans.ttf", 18},
        {"the tarni engineers", "DejaVuSans-Bold.ttf", 26},
        {"pictures, objects and paths", "DejaVuSans.ttf", 18},
        {"tarni-datagen", "DejaVuSans-Bold.ttf", 26},
        {"music", "DejaVuSans.ttf", 18},
        {"tarni-musicgen", "DejaVuSans-Bold.ttf", 26},
        {"made with", "DejaVuSans.ttf", 18},
        {"C++20", "DejaVuSerif-Bold.ttf", 22},
        {"SDL2 and libxmp", "DejaVuSerif-Bold.ttf", 22},
        {"FreeType and libpng", "DejaVuSerif-Bold.ttf", 22},
        {"the DejaVu fonts", "DejaVuSerif-Bold.ttf", 22},
        {"greetings to", "DejaVuSans.ttf", 18},
        {"everyone who keeps", "DejaVuSerif.ttf", 20},
        {"old machines running", "DejaVuSerif.ttf", 20},
        {"thanks for watching", "DejaVuSans-Bold.ttf", 30},
        {"every picture, object and note", "DejaVuSerif.ttf", 20},
        {"was made from nothing", "DejaVuSerif.ttf", 20},
        {"by our own generators", "DejaVuSerif.ttf", 20},
        {"the end", "DejaVuSans-Bold.ttf", 88},
    };
    for (int k = 0; k < 21; ++k) {
        int index = k < 20 ? 8 + k : 30;
        int h = credit_heights[k];
        mask m = fit_text(lines[k].font, lines[k].text, 620, h, 2, lines[k].size);
        m = centre_in(m, std::min(640, m.w + 8), h);
        indexed_image out(m.w, m.h);
        for (size_t i = 0; i < m.a.size(); ++i) out.px[i] = m.a[i] >= 0.45 ? 255 : 0;
        out.set_colour(255, 1, 1, 1);
        ds.sprites[index] = out;
    }
}

void make_plasma_pictures(dataset& ds) {
    // 28: three glass-and-chrome balls on a tiled floor at dusk; 29: chrome lettering.
    // Both share one palette (picture 29 is shown with picture 28's).
    v3 sun{-0.6, 0.18, -1};
    scene sc;
    sc.sky = [sun](v3 d) { return dusk_sky(d, sun); };
    material floor_m = mat({0.55, 0.30, 0.55}, 0.8, 0.2, 20, 0.25);
    floor_m.pat = pattern::tiles;
    floor_m.colour2 = {0.05, 0.03, 0.08};
    floor_m.scale = 1.0;
    sc.mats = {mat({0.95, 0.8, 0.5}, 0.2, 1.0, 120, 0.75), mat({0.9, 0.4, 0.15}, 0.7, 0.8, 60, 0.2),
               mat({0.5, 0.6, 1.0}, 0.4, 0.9, 90, 0.5), floor_m};
    sc.spheres = {{{0, 1, 0}, 1, 0}, {{-2.1, 0.6, 0.8}, 0.6, 1}, {{2.0, 0.75, -0.6}, 0.75, 2}};
    sc.planes = {{{0, 1, 0}, 0, 3}};
    sc.lights = {{{-6, 3, -8}, {1.0, 0.75, 0.5}}, {{5, 6, 6}, {0.35, 0.35, 0.6}}};
    sc.ambient = {0.12, 0.1, 0.18};
    sc.fog = 0.02;
    camera cam{{0.5, 1.6, 5.2}, {0, 0.7, 0}, {0, 1, 0}, 40};
    rgb_image a = render(sc, cam, 264, 140, 2);

    mask m = centre_in(fit_text("DejaVuSans-Bold.ttf", "tarni", 160, 70, 6, 80, 0), 168, 76);
    auto fill = [](double t) {
        // Chrome: sky blue above a dark horizon band, warm ground below.
        if (t < 0.5) return mix(rgb{0.95, 0.95, 1.0}, rgb{0.35, 0.45, 0.85}, t * 2);
        return mix(rgb{0.15, 0.08, 0.2}, rgb{1.0, 0.7, 0.35}, (t - 0.5) * 2);
    };
    rgb_image b = glowing_letters(m, 3, 8.0, fill, amber, 5);
    indexed_image oa, ob;
    std::vector<const rgb_image*> in{&a, &b};
    std::vector<indexed_image*> outs{&oa, &ob};
    quantise(in, 0, 256, dither::floyd_steinberg, outs);
    ds.sprites[28] = oa;
    ds.sprites[29] = ob;
}

namespace {

// A height field sampled on a grid (fast to march), made from ridged noise.
struct terrain {
    int n;
    double cell;  // world units per grid step
    std::vector<double> h;
    double at(double x, double z) const {
        double gx = x / cell + n / 2, gz = z / cell + n / 2;
        if (gx < 0 || gz < 0 || gx >= n - 1 || gz >= n - 1) return -2;
        int ix = int(gx), iz = int(gz);
        double tx = gx - ix, tz = gz - iz;
        const double* r0 = &h[size_t(iz) * n + ix];
        const double* r1 = r0 + n;
        return lerp(lerp(r0[0], r0[1], tx), lerp(r1[0], r1[1], tx), tz);
    }
};

terrain make_terrain(uint32_t seed, double height) {
    terrain t{384, 0.25, {}};
    t.h.resize(size_t(t.n) * t.n);
    for (int z = 0; z < t.n; ++z)
        for (int x = 0; x < t.n; ++x) {
            double u = x / 40.0, v = z / 40.0;
            double ridge = 0, amp = 1, norm = 0;
            for (int o = 0; o < 6; ++o) {
                double nv = value_noise(u, v, seed + o * 7u);
                ridge += amp * (1 - std::fabs(nv * 2 - 1));
                norm += amp;
                amp *= 0.5, u *= 2.1, v *= 2.1;
            }
            ridge /= norm;
            double base = fbm(x / 90.0, z / 90.0, 3, seed + 99);
            // A valley along z holds the lake; the mountains rise on both sides.
            double wx = (x - t.n / 2) * t.cell + 3.0 * (base - 0.5) * 4;
            double valley = smoothstep(2.0, 14.0, std::fabs(wx));
            double far = smoothstep(10.0, -25.0, (z - t.n / 2) * t.cell);
            double m = std::max(valley, far * 0.9);
            t.h[size_t(z) * t.n + x] =
                (std::pow(ridge, 2.2) * 1.6 * m + base * 0.5 - 0.45 + 0.3 * m) * height;
        }
    return t;
}

landscape evening_land(const terrain& tr, v3 sun) {
    landscape ls;
    ls.height = [&tr](double x, double z) { return tr.at(x, z); };
    ls.ground = [](double x, double z, double h, v3 n) {
        rgb rock{0.34, 0.26, 0.30}, grass{0.16, 0.20, 0.10}, snow{0.95, 0.92, 1.0};
        double g = fbm(x * 3, z * 3, 3, 55);
        rgb c = mix(grass, rock, smoothstep(0.55, 0.85, 1 - n.y + g * 0.3));
        c = mix(c, snow, smoothstep(2.0, 2.6, h + g * 0.8) * smoothstep(0.5, 0.8, n.y));
        return c * (0.8 + 0.4 * g);
    };
    ls.sky = [sun](v3 d) { return dusk_sky(d, sun); };
    ls.sun = sun;
    ls.sun_colour = {1.3, 0.85, 0.5};
    ls.water_level = -0.25;
    ls.water_colour = {0.04, 0.05, 0.12};
    ls.fog = 0.035;
    ls.fog_colour = {0.55, 0.32, 0.38};
    ls.max_dist = 60;
    return ls;
}

// A ringed gas giant with one of its moons, lit from the upper left.
rgb_image gas_giant(int w, int h, bool from_moon) {
    scene sc;
    sc.sky = [](v3 d) {
        rgb c = rgb{0.02, 0.01, 0.05} +
                rgb{0.18, 0.08, 0.30} * std::pow(fbm3(d.x * 3, d.y * 3, d.z * 3, 5, 21), 3.0);
        int sx = int(std::floor(d.x * 500)), sy = int(std::floor(d.y * 500)),
            sz = int(std::floor(d.z * 500));
        double star = hash01(sx, sy, sz, 22);
        if (star > 0.997) c = c + rgb{0.8, 0.8, 1.0} * ((star - 0.997) / 0.003);
        return c;
    };
    material giant = mat({1.0, 0.78, 0.45}, 0.95, 0.15, 12, 0);
    giant.pat = pattern::bands;
    giant.colour2 = {0.55, 0.22, 0.12};
    giant.scale = 1.6;
    material ring = mat({1.0, 0.92, 0.78}, 1.0, 0.1, 8, 0);
    ring.pat = pattern::bands;
    ring.colour2 = {0.62, 0.45, 0.42};
    ring.scale = -1.2;
    material rock = mat({0.55, 0.5, 0.55}, 0.9, 0.05, 8, 0);
    rock.pat = pattern::marble;
    rock.colour2 = {0.18, 0.15, 0.2};
    rock.scale = 0.8;
    sc.mats = {giant, ring, rock};
    sc.spheres = {{{0, 0, 0}, 6, 0}, {{10.5, 6.5, 3}, 1.3, 2}};
    sc.discs = {{{0, 0, 0}, normalise(v3{0.25, 1, 0.5}), 7.8, 13.5, 1}};
    if (from_moon) {
        // Standing on that moon: its cratered ground below, the giant filling the sky.
        rock.colour = {0.75, 0.66, 0.62};
        rock.scale = 0.22;
        sc.mats[2] = rock;
        sc.spheres = {{{0, 0, 0}, 6, 0}, {{10.8, -305.0, 15}, 300, 2}};
        sc.lights = {{{-15, 35, 60}, {1.4, 1.25, 1.1}}};
        sc.ambient = {0.10, 0.07, 0.14};
        camera moon_cam{{10.5, -4.2, 16}, {-1.0, 2.5, 0}, {0.05, 1, 0}, 58};
        return render(sc, moon_cam, w, h, 2);
    }
    sc.lights = {{{-50, 40, 30}, {1.3, 1.15, 1.0}}};
    sc.ambient = {0.07, 0.05, 0.11};
    camera cam{{0, 2.5, 30}, {-1.0, 0.3, 0}, {0.18, 1, 0}, 44};
    return render(sc, cam, w, h, 2);
}

}  // namespace

void make_explosion_pictures(dataset& ds) {
    // 0: a ringed gas giant and one of its moons; 1: the giant rising over that moon.
    // One palette for both (picture 1 is first shown with picture 0's).
    rgb_image a = gas_giant(320, 200, false);

    rgb_image b = gas_giant(320, 200, true);

    indexed_image oa, ob;
    std::vector<const rgb_image*> in{&a, &b};
    std::vector<indexed_image*> outs{&oa, &ob};
    quantise(in, 0, 256, dither::floyd_steinberg, outs);
    ds.large[0] = oa;
    ds.large[1] = ob;
}

void make_textures(dataset& ds) {
    // 4: flowing marble, seen through the heat ramp (only brightness counts there),
    // tiling every 256 texels because the warp wraps its coordinates.
    {
        indexed_image out(256, 256);
        for (int i = 0; i < 256; ++i) {
            double t = i / 255.0;
            out.set_colour(i, std::pow(t, 1.1), std::pow(t, 0.95), std::pow(t, 0.8));
        }
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                double u = x / 32.0, v = y / 32.0;
                double warp = fbm(u, v, 5, 401, 8);
                double warp2 = fbm(u + 3.3, v + 1.7, 5, 402, 8);
                double m = 0.5 + 0.5 * std::sin(2 * pi * (x / 256.0 * 2 + y / 256.0) + warp * 9 +
                                                warp2 * 5);
                double veins = std::pow(m, 3.0);
                double cloud = fbm(u * 2, v * 2, 4, 403, 16);
                double val = clamp01(0.08 + 0.62 * veins + 0.35 * cloud * cloud);
                out.at(x, y) = uint8_t(std::lround(val * 255));
            }
        ds.large[4] = out;
    }
    // 6: stone blocks and glowing seams for the tunnels and the ellipsoid. Entries
    // 0-127 run from black to bright (the tunnels subtract light, the flares add it,
    // both clamped to 0-127); every texel is below 128.
    {
        indexed_image out(256, 256);
        for (int i = 0; i < 256; ++i) {
            double t = std::min(i, 127) / 127.0;
            out.set_colour(i, std::pow(t, 0.75), std::pow(t, 1.5), std::pow(t, 1.2));
        }
        std::vector<double> h(65536), alb(65536);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // Bricks: 8 rows of 4, every other row shifted by half a brick.
                double row = y / 32.0;
                int ri = int(std::floor(row));
                double col = x / 64.0 + (ri & 1) * 0.5;
                double fx = col - std::floor(col), fy = row - ri;
                double e = std::min(std::min(fx * 2, (1 - fx) * 2), std::min(fy, 1 - fy)) * 8;
                double bevel = smoothstep(0.0, 0.9, e);
                double grain = fbm(x / 16.0, y / 16.0, 4, 601, 16);
                double f1, f2;
                cellular(x / 32.0, y / 32.0, 602, 8, &f1, &f2, nullptr);
                double crack = smoothstep(0.0, 0.06, f2 - f1);
                h[size_t(y) * 256 + x] = bevel * (0.8 + 0.2 * grain) * (0.85 + 0.15 * crack);
                int bid = ri * 16 + int(std::floor(col)) % 4;
                double tone = 0.7 + 0.3 * hash01(bid, 0, 0, 603);
                alb[size_t(y) * 256 + x] = tone * (0.75 + 0.35 * grain) * (0.8 + 0.2 * crack);
            }
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                auto H = [&](int xx, int yy) { return h[size_t(yy & 255) * 256 + (xx & 255)]; };
                double dx = (H(x + 1, y) - H(x - 1, y)) * 3, dy = (H(x, y + 1) - H(x, y - 1)) * 3;
                v3 n = normalise(v3{-dx, -dy, 1});
                double lit = 0.45 + 0.55 * std::max(0.0, dot(n, normalise(v3{-0.5, -0.6, 0.6})));
                double seam = 1 - H(x, y);
                double v =
                    alb[size_t(y) * 256 + x] * lit * (0.35 + 0.65 * H(x, y)) + seam * seam * 0.25;
                // Kept in the lower two thirds so the flares' added light stands out.
                out.at(x, y) = uint8_t(clampi(int(std::lround(clamp01(v) * 100)), 0, 127));
            }
        ds.large[6] = out;
    }
}

void make_stills(dataset& ds) {
    // 5: the first still, a hall of chrome and glass spheres on a marble chequerboard.
    {
        v3 sun{0.02, 0.16, -1};
        scene sc;
        sc.sky = [sun](v3 d) { return dusk_sky(d, sun); };
        material floor_m = mat({0.85, 0.8, 0.75}, 0.8, 0.4, 40, 0.3);
        floor_m.pat = pattern::checker;
        floor_m.colour2 = {0.10, 0.06, 0.16};
        floor_m.scale = 1.5;
        material marble = mat({0.9, 0.85, 0.8}, 0.8, 0.6, 50, 0.1);
        marble.pat = pattern::marble;
        marble.colour2 = {0.35, 0.2, 0.45};
        marble.scale = 0.7;
        sc.mats = {mat({0.95, 0.95, 1.0}, 0.1, 1.0, 150, 0.85),
                   mat({1.0, 0.7, 0.3}, 0.5, 0.9, 80, 0.45), marble, floor_m,
                   mat({0.5, 0.3, 0.8}, 0.6, 0.8, 60, 0.3)};
        sc.spheres = {{{0, 1.6, 0}, 1.6, 0},       {{-3.4, 1, 1.5}, 1, 1},
                      {{3.2, 1.2, 1.0}, 1.2, 2},   {{-1.6, 0.5, 3.2}, 0.5, 4},
                      {{1.8, 0.45, 3.4}, 0.45, 1}, {{-6, 2, -5}, 2, 2},
                      {{6.5, 2.5, -7}, 2.5, 0}};
        sc.planes = {{{0, 1, 0}, 0, 3}};
        sc.lights = {{{1, 10, -60}, {1.15, 0.8, 0.5}}, {{-6, 7, 8}, {0.35, 0.35, 0.6}}};
        sc.ambient = {0.10, 0.08, 0.16};
        sc.fog = 0.012;
        camera cam{{0.6, 2.4, 9.5}, {0, 1.2, 0}, {0, 1, 0}, 42};
        rgb_image im = render(sc, cam, 640, 480, 2);
        indexed_image out;
        std::vector<const rgb_image*> in{&im};
        std::vector<indexed_image*> outs{&out};
        quantise(in, 0, 256, dither::floyd_steinberg, outs);
        ds.large[5] = out;
    }
    // 7: the second still, a mountain lake at sunset.
    {
        terrain tr = make_terrain(777, 3.4);
        v3 sun{-0.25, 0.08, -1};
        landscape ls = evening_land(tr, sun);
        camera cam{{1.0, 0.9 + std::max(0.0, tr.at(1.0, 22)), 22}, {0, 1.2, 0}, {0, 1, 0}, 50};
        rgb_image im = render_landscape(ls, cam, 640, 480, 1);
        indexed_image out;
        std::vector<const rgb_image*> in{&im};
        std::vector<indexed_image*> outs{&out};
        quantise(in, 0, 256, dither::floyd_steinberg, outs);
        ds.large[7] = out;
    }
    // 3: the closing background, a dark nebula over a planet's rim, kept dim so the
    // white lettering reads over it. Colour 255 is the lettering's and stays unused.
    {
        rgb_image im(640, 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                double u = x / 640.0, v = y / 480.0;
                double n1 = fbm(u * 4, v * 3, 6, 301), n2 = fbm(u * 6 + 5, v * 5, 5, 302);
                double neb = std::pow(clamp01((n1 - 0.35) * 2.0), 1.6);
                rgb c =
                    night + violet * (neb * 0.55) + rgb{0.1, 0.25, 0.45} * (std::pow(n2, 3) * 0.5);
                if (hash01(x, y, 0, 303) > 0.9965)
                    c = c + rgb{0.7, 0.7, 0.8} * hash01(x, y, 1, 303);
                // The planet: a dark disc low in the frame with an amber rim light.
                double dx = (x - 320) / 480.0, dy = (y - 1180) / 480.0;
                double r = std::sqrt(dx * dx + dy * dy);
                if (r < 1.6) {
                    double rim = std::exp(-(1.6 - r) * 40.0);
                    c = mix(rgb{0.02, 0.015, 0.03}, amber, rim * 0.9);
                } else {
                    c = c + gold * (std::exp(-(r - 1.6) * 25.0) * 0.35);
                }
                im.at(x, y) = clamp01(c);
            }
        indexed_image out;
        out.set_colour(255, 1, 1, 1);
        std::vector<const rgb_image*> in{&im};
        std::vector<indexed_image*> outs{&out};
        quantise(in, 0, 255, dither::floyd_steinberg, outs);
        ds.large[3] = out;
    }
}

}  // namespace datagen
