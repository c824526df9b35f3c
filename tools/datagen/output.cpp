// File formats of the data set, checksums and the PNG previews.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dataset.h"
#include "output/crc32.h"
#include "output/png_file.h"

namespace datagen {

// Indexed by sprite number. Entries 0 to 6, 28 and 29 hold nonzero places, and sprite 30 has no
// entry, so an index must stay below 30.
const sprite_place sprite_places[30] = {
    {30, 30}, {80, 120}, {180, 50}, {230, 50}, {70, 100}, {200, 130}, {40, 40}, {0, 0},
    {0, 0},   {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},     {0, 0},   {0, 0},
    {0, 0},   {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},     {0, 0},   {0, 0},
    {0, 0},   {0, 0},    {0, 0},    {0, 0},    {41, 46},  {144, 117}};

// Fills 768 bytes at p with three ramps of 64 colours in 6-bit components: black to white, red to
// cyan, then white to black. Index 74, for example, is i = 10 in the second ramp and becomes (53,
// 10, 10).
void sprite_part_palette(uint8_t* p) {
    // The loop reaches only index 191, so this clearing is what makes entries 192 to 255 black.
    std::memset(p, 0, 768);
    for (int i = 0; i < 64; ++i) {
        p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = uint8_t(i);
        p[3 * (64 + i)] = uint8_t(63 - i), p[3 * (64 + i) + 1] = p[3 * (64 + i) + 2] = uint8_t(i);
        p[3 * (128 + i)] = p[3 * (128 + i) + 1] = p[3 * (128 + i) + 2] = uint8_t(63 - i);
    }
}

namespace {

// Stores the low byte first whatever the host's byte order, and drops bits above the sixteenth:
// 640 (0x0280) becomes 80 02.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Low byte first as well. Going through uint32_t gives negative values their two's complement
// bytes, so -2 becomes FE FF FF FF.
void put32(std::vector<uint8_t>& out, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(u >> (8 * k)));
}
// A 256 x 256 picture takes 4 + 768 + 65536 = 66308 bytes. No pixel count is stored, so px must
// hold exactly w * h bytes for the next record to begin where the header implies.
void put_picture(std::vector<uint8_t>& out, const indexed_image& im) {
    put16(out, uint32_t(im.w));
    put16(out, uint32_t(im.h));
    out.insert(out.end(), im.palette, im.palette + 768);
    out.insert(out.end(), im.px.begin(), im.px.end());
}
// The key count comes first, then three 32-bit values per key, so a list of four keys takes 4 + 48
// = 52 bytes.
void put_points(std::vector<uint8_t>& out, const point_list& pl) {
    put32(out, int32_t(pl.size()));
    for (const key& k : pl)
        for (int32_t c : k) put32(out, c);
}

}  // namespace

// The records follow each other with no directory or offsets, so their order is the format. Sprite
// 30 comes after the eight large pictures, not next to sprite 29, and moving any record shifts all
// those behind it.
std::vector<uint8_t> container_bytes(const dataset& ds) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 30; ++i) put_picture(out, ds.sprites[i]);
    for (int i = 0; i < 8; ++i) put_picture(out, ds.large[i]);
    put_picture(out, ds.sprites[30]);
    for (const point_list& pl : ds.camera) put_points(out, pl);
    for (const point_list& pl : ds.balls) put_points(out, pl);
    for (const point_list& pl : ds.spare) put_points(out, pl);
    return out;
}

// Each mesh is followed by its own copy of the shared light map, bump heights, palette and
// texture. With the 120 x 12 grid a mesh has 1440 vertices, 2880 faces and 208 texture points,
// which makes 88912 bytes of geometry and 287076 for the whole block.
std::vector<uint8_t> object_file_bytes(const dataset& ds) {
    std::vector<uint8_t> out;
    const object_set& os = ds.objects;
    for (const object_mesh& m : os.mesh) {
        // Both counts stand ahead of both arrays here, whereas the texture points and texture
        // faces below each have their count directly in front.
        put32(out, int32_t(m.vertices.size()));
        put32(out, int32_t(m.faces.size()));
        for (auto& v : m.vertices)
            for (int32_t c : v) put32(out, c);
        for (auto& f : m.faces)
            for (int32_t c : f) put32(out, c);
        put32(out, int32_t(m.tex.size()));
        // Texture points have two coordinates, and the zero pads them to the same 12 bytes as a
        // vertex.
        for (auto& t : m.tex) put32(out, t[0]), put32(out, t[1]), put32(out, 0);
        put32(out, int32_t(m.face_tex.size()));
        for (auto& t : m.face_tex)
            for (int32_t c : t) put32(out, c);
        out.insert(out.end(), os.light_map.begin(), os.light_map.end());
        // These zeros and the ten further down are part of the layout: they keep the blocks behind
        // them at their offsets.
        out.insert(out.end(), 778, 0);
        out.insert(out.end(), os.bump_height.begin(), os.bump_height.end());
        out.insert(out.end(), 10, 0);
        out.insert(out.end(), os.palette, os.palette + 768);
        out.insert(out.end(), os.texture.begin(), os.texture.end());
    }
    return out;
}

std::vector<uint8_t> offset_map_bytes(const dataset& ds) {
    std::vector<uint8_t> out;
    for (uint16_t v : ds.offset_map) put16(out, v);
    return out;
}

std::vector<uint8_t> lookup_bytes(const dataset& ds) {
    return ds.lookup;
}

// The vpc:: qualifier matters, because a plain crc32 here would name this function and recurse.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
    return vpc::crc32(bytes);
}

// Expects 6-bit palette components and widens them to 8 bits, so 32 becomes 129 and 63 becomes
// 255. Without the clamp, 64 would give 259 and wrap round to 3. The result is true when the
// writer hands back an empty value.
bool write_png(const std::string& path, int w, int h, const uint8_t* px, const uint8_t* palette) {
    uint8_t rgb[768];
    for (int i = 0; i < 768; ++i) rgb[i] = uint8_t(std::min(63, int(palette[i])) * 255 / 63);
    vpc::png::image im;
    im.width = uint32_t(w);
    im.height = uint32_t(h);
    im.pixels = px;
    im.palette = rgb;
    return vpc::png::write(path, im).empty();
}

// Takes three bytes per pixel already at 8 bits, so nothing is rescaled, and the colour type has
// to be set explicitly.
bool write_rgb_png(const std::string& path, int w, int h, const uint8_t* rgb) {
    vpc::png::image im;
    im.width = uint32_t(w);
    im.height = uint32_t(h);
    im.type = vpc::png::colour::rgb;
    im.pixels = rgb;
    return vpc::png::write(path, im).empty();
}

namespace {

// A true-colour canvas for the contact sheet (8-bit RGB), written as RGB PNG.
struct sheet {
    int w, h;
    std::vector<uint8_t> rgb;
    // Shrinks by taking the top left pixel of each scale_down square without averaging, since
    // palette indices cannot be blended. At scale 2, sheet pixel (3, 1) of a picture comes from
    // its pixel (6, 2).
    void blit(const indexed_image& im, const uint8_t* pal, int x0, int y0, int scale_down) {
        for (int y = 0; y < im.h / scale_down; ++y)
            for (int x = 0; x < im.w / scale_down; ++x) {
                int X = x0 + x, Y = y0 + y;
                // Pixels off the canvas are dropped, so a picture may hang over an edge.
                if (X < 0 || Y < 0 || X >= w || Y >= h) continue;
                uint8_t v = im.px[size_t(y * scale_down) * im.w + x * scale_down];
                for (int k = 0; k < 3; ++k)
                    rgb[(size_t(Y) * w + X) * 3 + k] =
                        uint8_t(std::min(63, int(pal[3 * v + k])) * 255 / 63);
            }
    }
    bool save(const std::string& path) { return write_rgb_png(path, w, h, rgb.data()); }
};

// A view of a palette converted the way the show shows it.
void palette_rg0(const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < 256; ++i)
        out[3 * i] = in[3 * i], out[3 * i + 1] = in[3 * i + 1], out[3 * i + 2] = 0;
}
void palette_half_rg(const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < 256; ++i)
        out[3 * i] = in[3 * i] >> 1, out[3 * i + 1] = in[3 * i + 1] >> 1,
                out[3 * i + 2] = in[3 * i + 2];
}
// Brightness becomes a ramp from black through red to white. The component sum, at most 189, is
// scaled to 0..127: (30, 20, 13) sums to 63, gives 42 and becomes (42, 0, 0), while (63, 40, 20)
// gives 82 and becomes (63, 18, 18).
void palette_heat(const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < 256; ++i) {
        int n = (in[3 * i] + in[3 * i + 1] + in[3 * i + 2]) * 127 / 189;
        if (n < 64)
            out[3 * i] = uint8_t(n), out[3 * i + 1] = out[3 * i + 2] = 0;
        else
            out[3 * i] = 63, out[3 * i + 1] = out[3 * i + 2] = uint8_t(n - 64);
    }
}

}  // namespace

// Failures gather in ok through &=, so one picture that cannot be written does not keep the others
// from being tried. The directory must already exist.
bool write_previews(const dataset& ds, const std::string& dir) {
    bool ok = true;
    char name[256];
    for (int i = 0; i < 31; ++i) {
        const indexed_image& im = ds.sprites[i];
        std::snprintf(name, sizeof name, "%s/sprite%02d.png", dir.c_str(), i);
        // Sprite 29 shows with sprite 28's palette; lettering as white on black.
        const uint8_t* pal = i == 29 ? ds.sprites[28].palette : im.palette;
        ok &= write_png(name, im.w, im.h, im.px.data(), pal);
    }
    for (int i = 0; i < 8; ++i) {
        const indexed_image& im = ds.large[i];
        std::snprintf(name, sizeof name, "%s/large%d.png", dir.c_str(), i);
        ok &= write_png(name, im.w, im.h, im.px.data(), im.palette);
    }
    uint8_t conv[768];
    palette_rg0(ds.large[6].palette, conv);
    ok &= write_png(dir + "/large6_flare_tunnel.png", 256, 256, ds.large[6].px.data(), conv);
    palette_half_rg(ds.large[6].palette, conv);
    ok &= write_png(dir + "/large6_ellipsoid.png", 256, 256, ds.large[6].px.data(), conv);
    palette_heat(ds.large[6].palette, conv);
    ok &= write_png(dir + "/large6_warped_tunnel.png", 256, 256, ds.large[6].px.data(), conv);
    palette_heat(ds.large[4].palette, conv);
    ok &= write_png(dir + "/large4_metaballs.png", 256, 256, ds.large[4].px.data(), conv);

    const object_set& os = ds.objects;
    uint8_t grey[768];
    // The shift brings 0..255 down to the 6 bits that write_png expects, so four neighbouring
    // levels share one grey: 100 to 103 all come out as 101.
    for (int i = 0; i < 256; ++i) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = uint8_t(i >> 2);
    ok &= write_png(dir + "/object_light_map.png", 256, 256, os.light_map.data(), grey);
    ok &= write_png(dir + "/object_bump_height.png", 256, 256, os.bump_height.data(), grey);
    ok &= write_png(dir + "/object_texture.png", 256, 256, os.texture.data(), grey);
    // The texture as the bump part shows it at full light: shade(texel, 128).
    std::vector<uint8_t> shaded(65536);
    for (int i = 0; i < 65536; ++i) {
        int64_t t = os.texture[i], l = 110;
        shaded[i] = uint8_t(std::min<int64_t>(255, (t * t * l * l) >> 19));
    }
    ok &= write_png(dir + "/object_texture_shaded.png", 256, 256, shaded.data(), os.palette);

    // Contact sheet: everything at a glance, 640x480 pictures at half size.
    sheet sh{1280, 1000, std::vector<uint8_t>(size_t(1280) * 1000 * 3, 40)};
    int x = 4, y = 4, row_h = 0;
    // Places pictures left to right with gaps of 4 and starts a new row below the tallest one so
    // far. Three 320-wide pictures leave x at 976; a fourth would end at 1296, past the limit of
    // 1276, and so wraps. Nothing checks the height, as blit clips.
    auto place = [&](const indexed_image& im, const uint8_t* pal, int down) {
        int w = im.w / down, h = im.h / down;
        if (x + w > sh.w - 4) x = 4, y += row_h + 4, row_h = 0;
        sh.blit(im, pal, x, y, down);
        x += w + 4;
        row_h = std::max(row_h, h);
    };
    for (int i : {3, 5, 7}) place(ds.large[i], ds.large[i].palette, 2);
    for (int i : {0, 1, 2, 4, 6})
        place(ds.large[i], i == 1 ? ds.large[0].palette : ds.large[i].palette, 1);
    for (int i = 0; i < 31; ++i) {
        // Sprites 8 to 27 are held back for the loop below, which places them together at half
        // size.
        if (i >= 8 && i <= 27) continue;
        place(ds.sprites[i], i == 29 ? ds.sprites[28].palette : ds.sprites[i].palette, 1);
    }
    for (int i = 8; i <= 27; ++i) place(ds.sprites[i], ds.sprites[i].palette, 2);
    ok &= sh.save(dir + "/contact_sheet.png");
    return ok;
}

}  // namespace datagen
