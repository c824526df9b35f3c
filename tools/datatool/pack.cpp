// pack: the files named by a manifest back into the show's data files, every value
// checked on the way, nothing written unless all of them pass.
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <unordered_set>

#include "data/checks.h"
#include "data/pictures.h"
#include "datatool.h"
#include "formats.h"
#include "manifest.h"
#include "png_io.h"
#include "temp_guard.h"
#include "text_io.h"

namespace datatool {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr uint32_t swatch_side = 16;

// Problems of one record, each "file: record: problem".
struct record_problems {
    report& r;
    std::string file;  // the input file, as a path the user can open
    std::string record;
    std::string manifest;  // for values the manifest itself holds
    void add(const std::string& problem) {
        r.problems.push_back(file + ": " + record + ": " + problem);
    }
    void add_manifest(const std::string& problem) {
        r.problems.push_back(manifest + ": " + record + ": " + problem);
    }
};

std::string describe_png(const png_image& img) {
    return std::to_string(img.width) + "x" + std::to_string(img.height) + " " +
           std::to_string(img.bit_depth) + "-bit " + colour_type_name(img.colour_type);
}

// Distinct colours of a truecolour image, counted up to limit.
size_t colour_count(const png_image& img, size_t limit) {
    std::unordered_set<uint64_t> seen;
    const size_t ch = size_t(img.channels);
    for (size_t i = 0; i + ch <= img.samples.size() && seen.size() <= limit; i += ch) {
        uint64_t key = 0;
        for (size_t k = 0; k < ch; ++k) key = (key << 16) | img.samples[i + k];
        seen.insert(key);
    }
    return seen.size();
}

// An integer field of the manifest within [lo, hi].
bool manifest_int(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return false;
    out = v.get<int64_t>();
    return out >= lo && out <= hi;
}

std::string file_of(const json& entry, const char* key, std::string& name) {
    if (!entry.contains(key) || !entry[key].is_string()) {
        return std::string("the manifest gives no '") + key + "' file name";
    }
    name = entry[key].get<std::string>();
    return file_name_problem(name);
}

void pack_picture(const json& entry, const std::string& path, int file_index, record_problems& p,
                  picture_record& out) {
    png_image img;
    std::string problem = read_png(path, img);
    if (!problem.empty()) return p.add(problem);
    if (img.colour_type != PNG_COLOR_TYPE_PALETTE) {
        if (img.colour_type == PNG_COLOR_TYPE_RGB || img.colour_type == PNG_COLOR_TYPE_RGB_ALPHA) {
            const size_t n = colour_count(img, 256);
            if (n > 256) {
                return p.add(describe_png(img) +
                             " with more than 256 colours; an indexed picture holds 256: "
                             "reduce it to the record's palette and save it as indexed colour");
            }
        }
        return p.add(describe_png(img) +
                     ", not indexed colour: save it with an indexed (paletted) colour mode "
                     "that keeps the palette order");
    }
    // The palette: components of the 6-bit form, entries past the PLTE zero.
    std::array<uint8_t, 768> png_palette{};
    for (size_t i = 0; i < img.palette.size() && i < 256; ++i) {
        for (size_t k = 0; k < 3; ++k) png_palette[3 * i + k] = img.palette[i][k];
    }
    static const char* const channel[3] = {"red", "green", "blue"};
    for (size_t b = 0; b < 768; ++b) {
        const int v = png_palette[b];
        if (palette_to_png(palette_from_png(v)) != v) {
            const int lo = palette_from_png(v), hi = lo < 63 ? lo + 1 : lo;
            p.add("palette entry " + std::to_string(b / 3) + " " + channel[b % 3] + " is " +
                  std::to_string(v) + ", not a 6-bit DAC value v written as v*4 + v/16 (" +
                  std::to_string(palette_to_png(lo)) + " for " + std::to_string(lo) + " or " +
                  std::to_string(palette_to_png(hi)) + " for " + std::to_string(hi) + ")");
            return;
        }
        out.palette[b] = uint8_t(palette_from_png(v));
    }
    if (entry.contains(key_palette_high)) {
        const json& high = entry[key_palette_high];
        if (!high.is_array()) {
            return p.add_manifest(std::string(key_palette_high) + " is not an array");
        }
        for (const json& h : high) {
            int64_t b = 0, v = 0;
            if (!h.is_array() || h.size() != 2 || !manifest_int(h[0], 0, 767, b) ||
                !manifest_int(h[1], 64, 255, v)) {
                return p.add_manifest(std::string(key_palette_high) + ": " + h.dump() +
                                      " is not [byte 0-767, value 64-255]");
            }
            // Kept while the PNG shows what unpack wrote for it; an edited entry wins.
            if (png_palette[size_t(b)] == palette_to_png(int(v) & 63))
                out.palette[size_t(b)] = uint8_t(v);
        }
    }
    if (img.width > 65535 || img.height > 65535) {
        return p.add(describe_png(img) + ": a picture record holds at most 65535x65535");
    }
    if (entry.contains(key_empty)) {
        const json& e = entry[key_empty];
        int64_t w = 0, h = 0;
        if (!e.is_array() || e.size() != 2 || !manifest_int(e[0], 0, 65535, w) ||
            !manifest_int(e[1], 0, 65535, h) || w * h != 0) {
            return p.add_manifest(std::string(key_empty) + ": " + e.dump() +
                                  " is not [width, height] of a picture with no pixels");
        }
        if (img.width != swatch_side || img.height != swatch_side) {
            return p.add("the manifest marks this picture empty (" + std::to_string(w) + "x" +
                         std::to_string(h) +
                         "), so its PNG is the 16x16 swatch of its palette; remove '" + key_empty +
                         "' from the manifest to use the picture itself");
        }
        out.width = uint16_t(w);
        out.height = uint16_t(h);
        out.pixels.clear();
    } else {
        out.width = uint16_t(img.width);
        out.height = uint16_t(img.height);
        out.pixels.assign(img.samples.begin(), img.samples.end());
    }
    const picture_slot s = picture_slot_of(file_index);
    if (s.sprite) {
        int32_t x = 0, y = 0;
        tarni::sprite_picture_position(s.number, x, y);
        problem = tarni::sprite_picture_problem(s.number, out.width, out.height, x, y);
    } else {
        problem = tarni::large_picture_problem(s.number, out.width, out.height);
    }
    if (!problem.empty()) p.add(problem);
}

// A greyscale PNG of the given size and depth; its samples or a problem.
bool read_grey(const std::string& path, uint32_t w, uint32_t h, int depth, record_problems& p,
               const char* what, std::vector<uint16_t>& samples) {
    png_image img;
    const std::string problem = read_png(path, img);
    if (!problem.empty()) {
        p.add(std::string(what) + ": " + problem);
        return false;
    }
    const std::string want = std::to_string(w) + "x" + std::to_string(h) + " " +
                             std::to_string(depth) + "-bit greyscale";
    if (img.colour_type != PNG_COLOR_TYPE_GRAY || img.width != w || img.height != h ||
        (depth == 16) != (img.bit_depth == 16)) {
        p.add(std::string(what) + ": " + describe_png(img) + "; it must be " + want);
        return false;
    }
    samples = std::move(img.samples);
    return true;
}

bool read_grey8(const std::string& path, record_problems& p, const char* what,
                std::vector<uint8_t>& out) {
    std::vector<uint16_t> s;
    if (!read_grey(path, 256, 256, 8, p, what, s)) return false;
    out.assign(s.begin(), s.end());
    return true;
}

// Bytes the show skips: hex in the manifest, zeros when absent.
void read_gap(const json& entry, const char* key, record_problems& p, std::vector<uint8_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    if (!entry.contains(key)) return;
    const json& v = entry[key];
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    bool ok = s.size() == 2 * out.size();
    for (size_t i = 0; ok && i < out.size(); ++i) {
        const int hi = digit(s[2 * i]), lo = digit(s[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        if (ok) out[i] = uint8_t(hi * 16 + lo);
    }
    if (!ok) {
        p.add_manifest(std::string(key) + " must be " + std::to_string(out.size()) + " bytes as " +
                       std::to_string(2 * out.size()) + " hex digits");
    }
}

void pack_object(const json& entry, const std::string& in_dir, record_problems& p,
                 object_record& out) {
    std::string text;
    std::string problem = read_text_file(p.file, text);
    obj_mesh m;
    if (problem.empty()) problem = parse_mesh_obj(text, m);
    if (!problem.empty()) {
        p.add(problem);
    } else {
        out.vertices = m.vertices;
        out.faces = m.faces;
        out.tex_coords = m.tex_coords;
        out.face_tex = m.face_tex;
    }
    const std::string obj_file = p.file;
    // Each further file of the object is reported under its own name.
    auto other = [&](const char* key, auto&& read) {
        std::string name;
        const std::string bad = file_of(entry, key, name);
        if (!bad.empty()) return p.add_manifest(key + std::string(": ") + bad);
        p.file = (fs::path(in_dir) / name).string();
        read(p.file);
        p.file = obj_file;
    };
    other(key_light_map,
          [&](const std::string& f) { read_grey8(f, p, "light map", out.light_map); });
    other(key_bump_map, [&](const std::string& f) { read_grey8(f, p, "bump map", out.bump_map); });
    other(key_texture, [&](const std::string& f) { read_grey8(f, p, "texture", out.texture); });
    other(key_palette, [&](const std::string& f) {
        std::string t;
        std::string bad = read_text_file(f, t);
        if (bad.empty()) bad = parse_palette_json(t, out.palette);
        if (!bad.empty()) p.add("palette: " + bad);
    });
    read_gap(entry, key_gap1, p, out.gap1);
    read_gap(entry, key_gap2, p, out.gap2);
    if (entry.contains(key_extra_face_tex)) {
        std::vector<int3> extra;
        const std::string bad = parse_point_list_json(entry[key_extra_face_tex].dump(), extra);
        if (!bad.empty()) {
            p.add_manifest(std::string(key_extra_face_tex) + ": " + bad);
        } else {
            out.face_tex.insert(out.face_tex.end(), extra.begin(), extra.end());
        }
    }
}

// Checks the manifest's record list against the sequence of a data set.
bool check_sequence(const json& records, const std::string& manifest_path,
                    std::vector<record_info>& seq, report& r) {
    const size_t base = record_sequence(false).size();
    if (!records.is_array() || (records.size() != base && records.size() != base + 1)) {
        r.problems.push_back(manifest_path + ": records: " +
                             (records.is_array() ? std::to_string(records.size()) + " records"
                                                 : std::string("not an array")) +
                             "; a data set has " + std::to_string(base) + " (" +
                             std::to_string(base + 1) + " with its module tarni.XM)");
        return false;
    }
    seq = record_sequence(records.size() == base + 1);
    for (size_t i = 0; i < seq.size(); ++i) {
        const json& e = records[i];
        const record_info& want = seq[i];
        auto field = [&e](const char* key) {
            return e.is_object() && e.contains(key) && e[key].is_string()
                       ? e[key].get<std::string>()
                       : std::string("(none)");
        };
        if (field(key_data_file) != want.container || field(key_record) != want.record ||
            field(key_kind) != kind_name(want.kind)) {
            r.problems.push_back(manifest_path + ": record " + std::to_string(i + 1) +
                                 ": expected " + want.record + " (a " + kind_name(want.kind) +
                                 " of " + want.container + "), found " + field(key_record) + " (" +
                                 field(key_kind) + " of " + field(key_data_file) +
                                 "); the records must stay in file order");
            return false;
        }
    }
    return true;
}

// Rewords a problem the show's loaders found in a packed file so it names the
// input file of the record.
std::string to_input_file(const std::string& problem, const std::vector<record_info>& seq,
                          const std::string& in_dir, const std::string& tmp_dir) {
    for (const record_info& rec : seq) {
        const std::string prefix = std::string(rec.container) + ": " + rec.record + ": ";
        if (problem.compare(0, prefix.size(), prefix) == 0) {
            return (fs::path(in_dir) / rec.file).string() + ": " +
                   problem.substr(std::string(rec.container).size() + 2);
        }
    }
    std::string p = problem;
    const size_t at = p.find(tmp_dir);
    if (at != std::string::npos) p.replace(at, tmp_dir.size(), "(packed)");
    return p;
}

}  // namespace

int pack(const std::string& in_dir, const std::string& data_dir, report& r) {
    if (const std::string problem = directory_problem(in_dir); !problem.empty()) {
        r.problems.push_back(in_dir + ": " + problem);
        return 1;
    }
    const std::string manifest_path = (fs::path(in_dir) / manifest_name).string();
    std::string text;
    std::string problem = read_text_file(manifest_path, text);
    json manifest;
    if (problem.empty()) problem = parse_json(text, manifest);
    if (problem.empty() &&
        (!manifest.is_object() || !manifest.contains("format") ||
         manifest["format"] != manifest_format || !manifest.contains("records"))) {
        problem = "not a tarni-data manifest (no \"format\": \"tarni-data\" with its records)";
    }
    if (problem.empty() && manifest["version"] != manifest_version) {
        problem = "manifest version " + manifest["version"].dump() +
                  "; this tarni-data reads version " + std::to_string(manifest_version);
    }
    if (!problem.empty()) {
        r.problems.push_back(manifest_path + ": " + problem);
        return 1;
    }
    std::vector<record_info> seq;
    if (!check_sequence(manifest["records"], manifest_path, seq, r)) return 1;

    data_set d;
    d.has_module = seq.back().kind == record_kind::module;
    for (size_t i = 0; i < seq.size(); ++i) {
        const record_info& rec = seq[i];
        const json& e = manifest["records"][i];
        std::string name;
        problem = file_of(e, key_file, name);
        if (!problem.empty()) {
            r.problems.push_back(manifest_path + ": " + rec.record + ": " + problem);
            continue;
        }
        record_problems p{r, (fs::path(in_dir) / name).string(), rec.record, manifest_path};
        switch (rec.kind) {
            case record_kind::picture:
                pack_picture(e, p.file, rec.index, p, d.pictures[size_t(rec.index)]);
                break;
            case record_kind::point_list: {
                std::vector<int3>& keys = d.lists[size_t(rec.index)];
                problem = read_text_file(p.file, text);
                if (problem.empty()) problem = parse_point_list_json(text, keys);
                if (problem.empty()) {
                    problem = tarni::point_list_problem(
                        list_facts_of(rec.index).label,
                        int32_t(std::min<size_t>(keys.size(), INT32_MAX)));
                }
                if (!problem.empty()) p.add(problem);
                break;
            }
            case record_kind::object:
                pack_object(e, in_dir, p, d.objects[size_t(rec.index)]);
                break;
            case record_kind::offset_map: {
                std::vector<uint16_t> s;
                if (read_grey(p.file, offset_map_width, offset_map_height, 16, p, "offset map",
                              s)) {
                    d.offsets = s;
                }
                break;
            }
            case record_kind::lookup_table:
                read_grey8(p.file, p, "lookup table", d.lookup);
                break;
            case record_kind::module:
                problem = read_binary_file(p.file, d.module);
                if (problem.empty()) problem = module_problem(d.module);
                if (!problem.empty()) p.add(problem);
                break;
        }
    }
    if (!r.problems.empty()) return 1;

    // Written into a new directory beside the targets, checked there by the show's
    // loaders, then renamed into place: a refused or interrupted pack changes nothing.
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) {
        r.problems.push_back(data_dir + ": cannot create: " + ec.message());
        return 1;
    }
    std::string tmp_template = (fs::path(data_dir) / ".tarni-data-XXXXXX").string();
    hold_signals(true);  // the directory is registered before a signal can end the pack
    const bool made = ::mkdtemp(tmp_template.data()) != nullptr;
    if (made) guard_temp_path(tmp_template);
    hold_signals(false);
    if (!made) {
        r.problems.push_back(data_dir +
                             ": cannot create a temporary directory: " + std::strerror(errno));
        return 1;
    }
    const std::string tmp = tmp_template;
    struct output {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<output> outputs;
    outputs.push_back({"tarni.dat", container_bytes(d)});
    outputs.push_back({"tarni.3d", object_file_bytes(d)});
    outputs.push_back({"tarni.ofs", offset_map_bytes(d)});
    outputs.push_back({"tarni.gen", d.lookup});
    if (d.has_module) outputs.push_back({"tarni.XM", d.module});
    auto discard = [&] {
        fs::remove_all(tmp, ec);
        clear_temp_paths();
    };
    for (const output& o : outputs) {
        const std::string path = (fs::path(tmp) / o.name).string();
        guard_temp_path(path);
        problem = write_binary_file(path, o.bytes);
        if (!problem.empty()) {
            r.problems.push_back(path + ": " + problem);
            discard();
            return 1;
        }
    }
    problem = show_problem(tmp);
    if (!problem.empty()) {
        r.problems.push_back(to_input_file(problem, seq, in_dir, tmp));
        discard();
        return 1;
    }
    // The files replace the earlier set together: a signal meanwhile waits until they
    // are all in place (and then ends the program with its status).
    hold_signals(true);
    for (const output& o : outputs) {
        fs::rename(fs::path(tmp) / o.name, fs::path(data_dir) / o.name, ec);
        if (ec) {
            r.problems.push_back((fs::path(data_dir) / o.name).string() +
                                 ": cannot write: " + ec.message());
            discard();
            hold_signals(false);
            return 1;
        }
    }
    discard();
    hold_signals(false);
    if (!d.has_module) {
        r.notes.push_back("the manifest lists no module: " + data_dir +
                          " needs its own tarni.XM to be played");
    }
    r.notes.push_back("packed " + std::to_string(seq.size()) + " records of " + in_dir + " into " +
                      data_dir + " (" + std::to_string(outputs.size()) + " files)");
    return 0;
}

}  // namespace datatool
