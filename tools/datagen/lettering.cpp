/*
 * Turns text into coverage masks with FreeType, and masks into softened, thickened or shaded
 * versions. render_text locates the font, takes its face from a cache, decodes the UTF-8 text and
 * returns a mask that blur, dilate and bevel can then work on; these leave their input unchanged.
 * The library and the faces are created on first use and kept until the program ends. A font that
 * is missing or unreadable ends the process, so callers get no error to handle.
 */
#include "lettering.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace datagen {

namespace {

// Tried in this order, and the first hit wins. Subdirectories aren't searched, so each possible
// folder needs its own entry.
const char* const font_dirs[] = {
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/dejavu",
    "/usr/share/fonts/TTF",
    "/usr/share/fonts/truetype",
    "/usr/local/share/fonts/dejavu",
    "/usr/local/share/fonts",
    "/usr/share/fonts",
};

bool file_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FT_Library library() {
    static FT_Library lib = nullptr;
    if (!lib && FT_Init_FreeType(&lib)) {
        std::fprintf(stderr, "tarni-datagen: cannot initialise FreeType\n");
        std::exit(1);
    }
    return lib;
}

FT_Face face_for(const std::string& path) {
    // A face is shared by all sizes of its font, so render_text has to set the pixel size on every
    // call.
    static std::map<std::string, FT_Face> faces;
    auto it = faces.find(path);
    if (it != faces.end()) return it->second;
    FT_Face face;
    if (FT_New_Face(library(), path.c_str(), 0, &face)) {
        std::fprintf(stderr, "tarni-datagen: %s: not a font FreeType can read\n", path.c_str());
        std::exit(1);
    }
    faces[path] = face;
    return face;
}

// UTF-8 to code points (the credits use only a few non-ASCII letters).
std::vector<uint32_t> decode(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        // Plain char may be signed; without this conversion the lead byte comparisons below would
        // fail for non-ASCII text.
        unsigned char c = s[i];
        uint32_t cp = c;
        int n = 0;
        // The lead byte tells how many continuation bytes follow, each adding 6 bits. C3 A9
        // becomes 3, then 3 << 6 | 0x29 = 0xE9. A sequence cut off by the end of the string yields
        // what has been gathered so far.
        if (c >= 0xF0)
            cp = c & 7, n = 3;
        else if (c >= 0xE0)
            cp = c & 15, n = 2;
        else if (c >= 0xC0)
            cp = c & 31, n = 1;
        ++i;
        for (int k = 0; k < n && i < s.size(); ++k, ++i) cp = (cp << 6) | (s[i] & 63);
        out.push_back(cp);
    }
    return out;
}

}  // namespace

std::string find_font(const std::string& file) {
    std::string searched;
    for (const char* d : font_dirs) {
        std::string p = std::string(d) + "/" + file;
        if (file_exists(p)) return p;
        searched += std::string(searched.empty() ? "" : ", ") + d;
    }
    std::fprintf(stderr,
                 "tarni-datagen: font %s not found (searched %s); install the DejaVu fonts "
                 "(Debian: fonts-dejavu-core)\n",
                 file.c_str(), searched.c_str());
    std::exit(1);
}

mask render_text(const std::string& font_file, int pixel_size, const std::string& text, int pad,
                 int tracking) {
    FT_Face face = face_for(find_font(font_file));
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixel_size));
    std::vector<uint32_t> cps = decode(text);
    // First pass: extent of the ink.
    struct glyph {
        int x, y, w, h;
        std::vector<uint8_t> bits;
    };
    std::vector<glyph> glyphs;
    long pen = 0;
    FT_UInt prev = 0;
    // Inverted limits: if no glyph has ink, minx stays above maxx, which is tested after the loop.
    int minx = 1 << 30, maxx = -(1 << 30), miny = 1 << 30, maxy = -(1 << 30);
    for (uint32_t cp : cps) {
        FT_UInt gi = FT_Get_Char_Index(face, cp);
        // Index 0 is the missing glyph, and also the starting value of prev, so neither is kerned.
        if (prev && gi && FT_HAS_KERNING(face)) {
            FT_Vector k;
            FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &k);
            // FreeType gives distances in 1/64 pixel; the shift makes whole pixels.
            pen += k.x >> 6;
        }
        // A glyph that fails to load is skipped without moving the pen.
        if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        // bitmap_top counts upwards from the baseline while rows here grow downwards, hence the
        // minus sign in y: a top of 12 puts the first row at -12.
        glyph gl{int(pen) + g->bitmap_left,
                 -g->bitmap_top,
                 int(g->bitmap.width),
                 int(g->bitmap.rows),
                 {}};
        // The pixels must be copied, as the next FT_Load_Glyph reuses the slot. Rows are pitch
        // bytes apart, which may differ from the width.
        for (int r = 0; r < gl.h; ++r)
            for (int c = 0; c < gl.w; ++c)
                gl.bits.push_back(g->bitmap.buffer[r * g->bitmap.pitch + c]);
        // A space has no ink and leaves the box alone, but it still moves the pen below.
        if (gl.w > 0 && gl.h > 0) {
            minx = std::min(minx, gl.x), maxx = std::max(maxx, gl.x + gl.w);
            miny = std::min(miny, gl.y), maxy = std::max(maxy, gl.y + gl.h);
        }
        glyphs.push_back(std::move(gl));
        pen += (g->advance.x >> 6) + tracking;
        prev = gi;
    }
    if (minx > maxx) return mask(2 * pad + 1, 2 * pad + 1);
    mask m(maxx - minx + 2 * pad, maxy - miny + 2 * pad);
    for (const glyph& gl : glyphs)
        for (int r = 0; r < gl.h; ++r)
            for (int c = 0; c < gl.w; ++c) {
                // Shifts the ink so that its leftmost column and top row land exactly pad pixels
                // in.
                int x = gl.x - minx + pad + c, y = gl.y - miny + pad + r;
                double v = gl.bits[size_t(r) * gl.w + c] / 255.0;
                double& d = m.a[size_t(y) * m.w + x];
                // Kerning or negative tracking can make glyphs overlap; their coverage adds up but
                // stays at 1 at most.
                d = std::min(1.0, d + v);
            }
    return m;
}

// A box blur split into a horizontal step into tmp and a vertical one back into cur, which costs 2
// * (2 * radius + 1) reads per pixel instead of the square. Repeated passes approach a Gaussian.
// Both steps call at() up to radius pixels outside the mask, so it has to accept such coordinates.
mask blur(const mask& m, int radius, int passes) {
    mask cur = m, tmp = m;
    if (radius <= 0) return cur;
    double n = 1.0 / (2 * radius + 1);
    for (int p = 0; p < passes; ++p) {
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                double s = 0;
                for (int k = -radius; k <= radius; ++k) s += cur.at(x + k, y);
                tmp.a[size_t(y) * m.w + x] = s * n;
            }
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                double s = 0;
                for (int k = -radius; k <= radius; ++k) s += tmp.at(x, y + k);
                cur.a[size_t(y) * m.w + x] = s * n;
            }
    }
    return cur;
}

// Takes the maximum over a disc, so corners grow round: radius 1 looks at 5 of the 9 neighbouring
// positions, radius 2 at 13 of 25.
mask dilate(const mask& m, int radius) {
    mask out(m.w, m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            double v = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                    if (dx * dx + dy * dy <= radius * radius) v = std::max(v, m.at(x + dx, y + dy));
            out.a[size_t(y) * m.w + x] = v;
        }
    return out;
}

rgb_image bevel(const mask& m, int radius, double depth, const std::function<rgb(double)>& fill,
                double specular, double shininess) {
    // The blurred mask serves as a height map: flat inside wide strokes, sloping near their edges.
    // A larger radius gives a broader slope.
    mask h = blur(m, radius, 3);
    rgb_image out(m.w, m.h);
    // Light from the upper left, a little in front.
    double lx = -0.5, ly = -0.6, lz = 0.62;
    double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    lx /= ll, ly /= ll, lz /= ll;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            double dx = (h.at(x + 1, y) - h.at(x - 1, y)) * depth;
            double dy = (h.at(x, y + 1) - h.at(x, y - 1)) * depth;
            // Normal of the height surface, built from the central differences above; a larger
            // depth tilts it further.
            double nx = -dx, ny = -dy, nz = 1;
            double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= nl, ny /= nl, nz /= nl;
            double diff = std::max(0.0, nx * lx + ny * ly + nz * lz);
            // Blinn half vector with the viewer straight in front.
            double hx = lx, hy = ly, hz = lz + 1;
            double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
            double highlight =
                std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hl), shininess);
            // fill receives 0 at the top row and 1 at the bottom one. The max avoids dividing by
            // zero for a mask one row high.
            rgb base = fill(double(y) / std::max(1, m.h - 1));
            // A flat area gets a diffuse value of about 0.62 and so 0.85 of its base colour;
            // slopes facing the light can reach 1.15, hence the clamp. Pixels outside the
            // lettering are coloured too, as the mask isn't applied here.
            out.at(x, y) =
                clamp01(base * (0.35 + 0.8 * diff) + rgb{1, 1, 1} * (specular * highlight));
        }
    return out;
}

}  // namespace datagen
