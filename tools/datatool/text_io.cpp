/*
 * Turns point lists, palettes and triangle meshes into text and back, and reads and writes the
 * whole files that hold them. JSON input passes a depth check, then the parser, then one shared
 * reader of integer triples; meshes are read line by line, and their faces are resolved after the
 * last line. The exported functions that can fail return an empty string for success or a message
 * without the file's path, which the caller adds; the opener instead returns a null handle and
 * fills in the message. No state is kept between calls.
 */
#include "text_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vpc/input_file.h"

namespace datatool {

namespace {

using json = nlohmann::json;

// A JSON value that is an integer within [lo, hi]; otherwise the problem.
std::string integer_problem(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    // The JSON library stores a parsed number without a minus sign as unsigned, so 70 comes here
    // and -1 goes to the signed branch. Testing hi alone is enough while lo is at most 0 and hi is
    // not negative, as both callers have it.
    if (v.is_number_unsigned()) {
        // The comparison is unsigned because 18446744073709551615 cast to int64_t first would
        // become -1 and slip under hi.
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(hi)) return json_excerpt(v) + " is above " + std::to_string(hi);
        out = int64_t(u);
        return "";
    }
    if (v.is_number_integer()) {
        out = v.get<int64_t>();
        if (out < lo) return json_excerpt(v) + " is below " + std::to_string(lo);
        if (out > hi) return json_excerpt(v) + " is above " + std::to_string(hi);
        return "";
    }
    // Strings, booleans and null end here, and so does 5.0, which the parser stores as floating
    // point.
    return json_excerpt(v) + " is not an integer";
}

// Reads an array of triples of integers within [lo, hi]; what names an element.
std::string parse_triples(const std::string& text, const char* what, const char* components,
                          int64_t lo, int64_t hi, const char* rule, std::vector<int3>& out) {
    json doc;
    std::string problem = parse_json(text, doc);
    if (!problem.empty()) return problem;
    if (!doc.is_array()) return std::string("not a JSON array of ") + what + "s";
    // Emptied only after the text has proved to be an array. A bad element later leaves the ones
    // before it in out, so the list means nothing when a problem is returned.
    out.clear();
    for (size_t i = 0; i < doc.size(); ++i) {
        const json& e = doc[i];
        const std::string where = std::string(what) + " " + std::to_string(i);
        if (!e.is_array() || e.size() != 3) {
            return where + ": " + json_excerpt(e) + " is not an array of three numbers [" +
                   components + "]";
        }
        int64_t v[3];
        for (size_t k = 0; k < 3; ++k) {
            problem = integer_problem(e[k], lo, hi, v[k]);
            if (!problem.empty()) {
                // The letters in components are one space apart, so letter k is at index 2 * k.
                // With "r g b", a third value of 64 in entry 3 gives "entry 3: b 64 is above 63"
                // and then the rule.
                return where + ": " + components[2 * k] + " " + problem + rule;
            }
        }
        // The casts lose nothing because the callers' bounds lie within int32; wider bounds would
        // need a wider triple.
        out.push_back({int32_t(v[0]), int32_t(v[1]), int32_t(v[2])});
    }
    return "";
}

// An integer token of an OBJ line, the whole token, within int32.
bool parse_int(const std::string& token, int64_t& out) {
    const char* b = token.data();
    const char* e = b + token.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over and
    // "+12" reads as 12.
    if (b != e && *b == '+') ++b;
    const auto [p, ec] = std::from_chars(b, e, out);
    // Requiring p == e refuses a token with a tail: "1.5" stops at the dot. An empty token fails
    // through ec.
    return ec == std::errc() && p == e && out >= INT32_MIN && out <= INT32_MAX;
}

// Runs of spaces and tabs count as one separator, so no token is empty. A blank line gives an
// empty list, which parse_mesh_obj skips.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

// dump() without an indent puts the value on one line. Text over 60 bytes keeps its first 57 plus
// three dots.
std::string json_excerpt(const nlohmann::json& v) {
    constexpr size_t most = 60;
    std::string s = v.dump();
    if (s.size() > most) s = s.substr(0, most - 3) + "...";
    return s;
}

// A plain scan without recursion, so deep input costs it no stack. It counts brackets without
// matching their kinds; malformed text such as "[}" is left for the parser to reject.
std::string json_nesting_problem(const std::string& text) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash hides the character after it, so an escaped quote does not end the
            // string and brackets inside strings stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The depth is raised before the test: 32 open brackets pass and the 33rd is refused.
            if (++depth > max_json_depth) {
                return "arrays and objects nested more than " + std::to_string(max_json_depth) +
                       " deep (byte " + std::to_string(i + 1) +
                       "); the files of an unpacked set need at most 5";
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth is unsigned, so without the guard "]][" would wrap it to a huge number and
            // be reported as too deep instead of malformed.
            --depth;
        }
    }
    return "";
}

std::string parse_json(const std::string& text, nlohmann::json& out) {
    // The library parses any depth, but writing a value back (for a message) and
    // freeing it recurse: a deep nesting is refused before it is parsed.
    if (std::string deep = json_nesting_problem(text); !deep.empty()) {
        return "not valid JSON for tarni-data: " + deep;
    }
    try {
        // If parsing throws, out keeps its old value. parse_error is caught before its base class
        // because it alone carries the byte position.
        out = json::parse(text);
    } catch (const json::parse_error& e) {
        return "not valid JSON (byte " + std::to_string(e.byte) + ")";
    } catch (const json::exception& e) {
        // A number too large for any type (1e400) is well-formed but refused as out of
        // range: the library's message without its "[json.exception...] " tag.
        std::string what = e.what();
        const size_t tag = what.find("] ");
        if (tag != std::string::npos) what.erase(0, tag + 2);
        return "not valid JSON: " + what;
    }
    return "";
}

// Writes one key per line, the comma going before every key but the first. An empty list becomes
// "[]".
std::string point_list_json(const std::vector<int3>& keys) {
    std::string s = "[";
    for (size_t i = 0; i < keys.size(); ++i) {
        s += i ? ",\n  [" : "\n  [";
        s += std::to_string(keys[i].a) + ", " + std::to_string(keys[i].b) + ", " +
             std::to_string(keys[i].c) + "]";
    }
    s += keys.empty() ? "]\n" : "\n]\n";
    return s;
}

// The bounds are the whole int32 range, so every list point_list_json writes can be read back.
std::string parse_point_list_json(const std::string& text, std::vector<int3>& keys) {
    return parse_triples(text, "key", "x y z", INT32_MIN, INT32_MAX, "", keys);
}

// Eight entries go on a line: i = 8 starts a new one, i = 9 continues it. Bytes are written as
// they are, so the caller must bring them down to 0-63 for parse_palette_json to accept them.
std::string palette_json(const std::array<uint8_t, 768>& palette) {
    std::string s = "[";
    for (int i = 0; i < 256; ++i) {
        // The longest entry, a comma, a newline, two spaces and "[255, 255, 255]", takes 19
        // characters and the terminator.
        char entry[32];
        std::snprintf(entry, sizeof entry, "%s[%d, %d, %d]", i ? (i % 8 ? ", " : ",\n  ") : "\n  ",
                      palette[size_t(3 * i)], palette[size_t(3 * i + 1)],
                      palette[size_t(3 * i + 2)]);
        s.append(entry);
    }
    s.append("\n]\n");
    return s;
}

std::string parse_palette_json(const std::string& text, std::array<uint8_t, 768>& palette) {
    // Reading into a separate list leaves the caller's palette untouched unless all 256 entries
    // are good.
    std::vector<int3> entries;
    const std::string problem =
        parse_triples(text, "entry", "r g b", 0, 63, " (DAC values are 6-bit, 0-63)", entries);
    if (!problem.empty()) return problem;
    if (entries.size() != 256) {
        return std::to_string(entries.size()) + " entries; a palette has 256 [r, g, b]";
    }
    for (size_t i = 0; i < 256; ++i) {
        palette[3 * i] = uint8_t(entries[i].a);
        palette[3 * i + 1] = uint8_t(entries[i].b);
        palette[3 * i + 2] = uint8_t(entries[i].c);
    }
    return "";
}

std::string mesh_obj(const obj_mesh& m, int object) {
    std::string s = "# tarni object " + std::to_string(object) + ": " +
                    std::to_string(m.vertices.size()) + " vertices, " +
                    std::to_string(m.faces.size()) + " faces, " +
                    std::to_string(m.tex_coords.size()) + " texture coordinates\n";
    s += "# Integers as the show stores them: v x y z in model units, vt u v w in texels\n"
         "# (0-255; the show ignores w), f vertex/texture-coordinate numbers from 1.\n"
         "# Triangles only; normals are computed by the show.\n";
    s += "o object-" + std::to_string(object) + "\n";
    for (const int3& v : m.vertices) {
        s += "v " + std::to_string(v.a) + " " + std::to_string(v.b) + " " + std::to_string(v.c) +
             "\n";
    }
    for (const int3& t : m.tex_coords) {
        s += "vt " + std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c) +
             "\n";
    }
    for (size_t k = 0; k < m.faces.size(); ++k) {
        const int3& f = m.faces[k];
        // Needs a face_tex record for every face; the caller must size the list to match.
        const int3& t = m.face_tex[k];
        // Stored indices count from 0; OBJ counts from 1 (in 64 bits: any stored
        // value is written, the reader then reports it out of range).
        auto corner = [](int32_t v, int32_t vt) {
            return std::to_string(int64_t(v) + 1) + "/" + std::to_string(int64_t(vt) + 1);
        };
        s += "f " + corner(f.a, t.a) + " " + corner(f.b, t.b) + " " + corner(f.c, t.c) + "\n";
    }
    return s;
}

std::string parse_mesh_obj(const std::string& text, obj_mesh& m) {
    m = obj_mesh{};
    struct corner_ref {
        int64_t v, vt;
    };
    // Face numbers wait here in 64 bits with their line numbers, because a face may stand before
    // the vertices it uses.
    std::vector<std::array<corner_ref, 3>> faces;
    std::vector<int> face_lines;
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then lies past the size
        // and the loop ends.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        // Files with CRLF line ends leave a carriage return that would otherwise stick to the last
        // token.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const std::vector<std::string> t = split(line);
        if (t.empty()) continue;
        const std::string at = "line " + std::to_string(line_no) + ": ";
        const std::string& key = t[0];
        if (key == "v" || key == "vt") {
            const bool vt = key == "vt";
            if (t.size() != 4 && !(vt && t.size() == 3)) {
                return at + (vt ? "vt takes the integers u v and an optional w"
                                : "v takes three integer coordinates x y z");
            }
            // A vt line with two values keeps w at 0.
            int64_t c[3] = {0, 0, 0};
            for (size_t k = 1; k < t.size(); ++k) {
                if (!parse_int(t[k], c[k - 1])) {
                    return at + "'" + t[k] + "' is not an integer" +
                           (vt ? " (texture coordinates are texels 0-255, not 0-1)"
                               : " (coordinates are integer model units)");
                }
            }
            if (vt) {
                // Only u and v are held to the texel range; w may be any int32.
                for (size_t k = 0; k < 2; ++k) {
                    if (c[k] < 0 || c[k] > 255) {
                        return at + "texture coordinate " + "uv"[k] + " " + std::to_string(c[k]) +
                               " is outside the texels 0-255 of the 256x256 maps";
                    }
                }
            }
            (vt ? m.tex_coords : m.vertices)
                .push_back({int32_t(c[0]), int32_t(c[1]), int32_t(c[2])});
        } else if (key == "f") {
            if (t.size() != 4) {
                return at + "a face has " + std::to_string(t.size() - 1) +
                       " corners; the show draws triangles only";
            }
            std::array<corner_ref, 3> f{};
            for (size_t k = 0; k < 3; ++k) {
                const std::string& c = t[k + 1];
                // "5/7/2" gives vertex 5 and texture 7, the normal being dropped. "5" and "5//2"
                // both leave ts empty and are refused.
                const size_t s1 = c.find('/');
                const size_t s2 = s1 == std::string::npos ? s1 : c.find('/', s1 + 1);
                const std::string vs = c.substr(0, s1);
                const std::string ts =
                    s1 == std::string::npos
                        ? ""
                        : c.substr(s1 + 1,
                                   s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
                if (ts.empty()) {
                    return at + "face corner '" + c +
                           "' has no texture coordinate (write vertex/texture)";
                }
                if (!parse_int(vs, f[k].v) || !parse_int(ts, f[k].vt)) {
                    return at + "face corner '" + c +
                           "' is not vertex/texture with integer numbers";
                }
                if (f[k].v < 1 || f[k].vt < 1) {
                    return at + "face corner '" + c +
                           "': numbers count from 1 (relative, negative numbers are not used)";
                }
            }
            faces.push_back(f);
            face_lines.push_back(line_no);
        } else if (key == "vn" || key == "o" || key == "g" || key == "s" || key == "usemtl" ||
                   key == "mtllib") {
            // Names, groups, smoothing, materials and normals carry nothing the show stores.
        } else {
            return at + "'" + key + "' is not a statement of a triangle mesh (v, vt, f)";
        }
    }
    // With all lines read, the totals are final. A number may equal the total, since it counts
    // from 1, and one less is the stored index.
    for (size_t k = 0; k < faces.size(); ++k) {
        const std::string at =
            "line " + std::to_string(face_lines[k]) + ": face " + std::to_string(k + 1) + " ";
        int32_t v[3], vt[3];
        for (size_t j = 0; j < 3; ++j) {
            if (faces[k][j].v > int64_t(m.vertices.size())) {
                return at + "uses vertex " + std::to_string(faces[k][j].v) + "; the file has " +
                       std::to_string(m.vertices.size()) + " vertices";
            }
            if (faces[k][j].vt > int64_t(m.tex_coords.size())) {
                return at + "uses texture coordinate " + std::to_string(faces[k][j].vt) +
                       "; the file has " + std::to_string(m.tex_coords.size());
            }
            v[j] = int32_t(faces[k][j].v - 1);
            vt[j] = int32_t(faces[k][j].vt - 1);
        }
        m.faces.push_back({v[0], v[1], v[2]});
        m.face_tex.push_back({vt[0], vt[1], vt[2]});
    }
    return "";
}

std::string read_text_file(const std::string& path, std::string& text) {
    std::vector<uint8_t> bytes;
    const std::string problem = read_binary_file(path, bytes);
    // After a failed read the text holds whatever bytes came in before the failure, so the result
    // must be checked first.
    text.assign(bytes.begin(), bytes.end());
    return problem;
}

std::string write_text_file(const std::string& path, const std::string& text) {
    return write_binary_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string directory_problem(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory is accepted.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return "no such directory";
        return std::string("cannot open: ") + std::strerror(errno);
    }
    return S_ISDIR(st.st_mode) ? "" : "not a directory";
}

std::FILE* open_input(const std::string& path, std::string& problem) {
    // The show's own opening: a FIFO or device named by a manifest never blocks the
    // tool, and a file too large for any record is refused before it is read.
    constexpr uint64_t max_bytes = 256u << 20;
    uint64_t size = 0;
    std::string error;
    std::FILE* f = vpc::open_input_file(path, max_bytes, size, error);
    if (f) return f;
    // The cases are told apart by the wording of the error, so these strings must stay in step
    // with vpc::open_input_file.
    if (error == std::strerror(ENOENT))
        problem = "missing (the manifest names this file)";
    else if (error == "is a directory")
        problem = "is a directory, not a file";
    else if (error.rfind("is not", 0) == 0 || error.rfind("holds", 0) == 0)
        problem = error;
    else
        problem = "cannot open: " + error;
    return nullptr;
}

std::string read_binary_file(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::string problem;
    std::FILE* f = open_input(path, problem);
    if (!f) return problem;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before the file is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? "cannot read the file" : "";
}

std::string write_binary_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Opening with "wb" empties an existing file at once, so its old contents are gone even if the
    // write then fails.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string("cannot write: ") + std::strerror(errno);
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes the
    // buffer, so a full disk may show up only here.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::remove(path.c_str());
        return std::string("cannot write: ") + std::strerror(errno);
    }
    return "";
}

}  // namespace datatool
