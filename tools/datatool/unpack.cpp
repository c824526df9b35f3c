// unpack: the data files as ordinary files and a manifest of what they hold.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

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
using ojson = nlohmann::ordered_json;

namespace {

// The side of the swatch that carries the palette of a picture with no pixels.
constexpr uint32_t swatch_side = 16;

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool all_zero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        if (b) return false;
    }
    return true;
}

ojson triples_json(const std::vector<int3>& list) {
    ojson a = ojson::array();
    for (const int3& t : list) a.push_back({t.a, t.b, t.c});
    return a;
}

// Picture record: the PNG and what the manifest must add to it.
std::string write_picture(const std::string& path, const picture_record& p, ojson& entry) {
    std::array<uint8_t, 768> png_palette;
    ojson high = ojson::array();
    for (size_t b = 0; b < 768; ++b) {
        const int v = p.palette[b];
        // The DAC uses the low 6 bits; the show's palette arithmetic uses the byte.
        if (v > 63) high.push_back({b, v});
        png_palette[b] = uint8_t(palette_to_png(v & 63));
    }
    if (!high.empty()) entry[key_palette_high] = high;
    if (p.pixels.empty()) {
        // PNG has no empty pictures: a swatch of the palette stands in for it.
        entry[key_empty] = {p.width, p.height};
        std::vector<uint8_t> swatch(swatch_side * swatch_side);
        for (size_t i = 0; i < swatch.size(); ++i) swatch[i] = uint8_t(i);
        return write_png_indexed(path, swatch_side, swatch_side, swatch.data(), png_palette);
    }
    return write_png_indexed(path, p.width, p.height, p.pixels.data(), png_palette);
}

std::string write_grey8(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::vector<uint16_t> v(bytes.begin(), bytes.end());
    return write_png_grey(path, 256, 256, v.data(), 8);
}

// Each file of the set is written whole or not at all (see write_via_temporary).
std::string write_text(const std::string& path, const std::string& text) {
    return write_via_temporary(path,
                               [&](const std::string& tmp) { return write_text_file(tmp, text); });
}

std::string write_map(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_via_temporary(path,
                               [&](const std::string& tmp) { return write_grey8(tmp, bytes); });
}

std::string object_file(const std::string& obj, const char* suffix) {
    return obj.substr(0, obj.size() - 4) + suffix;
}

}  // namespace

int unpack(const std::string& data_dir, const std::string& out_dir, bool overwrite, report& r) {
    std::error_code ec;
    if (const std::string problem = directory_problem(data_dir); !problem.empty()) {
        r.problems.push_back(data_dir + ": " + problem);
        return 1;
    }
    const std::string refused = show_problem(data_dir);
    if (!refused.empty()) {
        r.problems.push_back((fs::path(data_dir) / refused).string() +
                             " (the show refuses this set; nothing was unpacked)");
        return 1;
    }
    data_set d;
    const struct {
        const char* name;
        std::string (*parse)(const std::vector<uint8_t>&, data_set&);
    } files[] = {{"tarni.dat", parse_container},
                 {"tarni.3d", parse_object_file},
                 {"tarni.ofs", parse_offset_map},
                 {"tarni.gen", parse_lookup_table}};
    for (const auto& f : files) {
        std::vector<uint8_t> bytes;
        const std::string path = (fs::path(data_dir) / f.name).string();
        std::string problem = read_binary_file(path, bytes);
        if (problem.empty()) problem = f.parse(bytes, d);
        if (!problem.empty()) {
            r.problems.push_back(path + ": " + problem);
            return 1;
        }
    }
    const std::string module_path = (fs::path(data_dir) / "tarni.XM").string();
    d.has_module = fs::exists(module_path, ec);
    if (d.has_module) {
        const std::string problem = read_binary_file(module_path, d.module);
        if (!problem.empty()) {
            r.problems.push_back(module_path + ": " + problem);
            return 1;
        }
    } else {
        r.notes.push_back("no tarni.XM in " + data_dir + ": the manifest lists no module");
    }

    if (fs::exists(out_dir, ec) && !fs::is_directory(out_dir, ec)) {
        r.problems.push_back(out_dir + ": exists and is not a directory");
        return 1;
    }
    if (fs::is_directory(out_dir, ec) && !fs::is_empty(out_dir, ec) && !overwrite) {
        r.problems.push_back(out_dir +
                             ": not empty; give a new or empty directory (or --force to "
                             "overwrite the files of an earlier unpack)");
        return 1;
    }
    for (const char* sub : {"", "pictures", "paths", "objects", "tables"}) {
        fs::create_directories(fs::path(out_dir) / sub, ec);
        if (ec) {
            r.problems.push_back((fs::path(out_dir) / sub).string() +
                                 ": cannot create: " + ec.message());
            return 1;
        }
    }
    // An unpack over an earlier one must not leave its manifest describing new files.
    fs::remove(fs::path(out_dir) / manifest_name, ec);

    ojson records = ojson::array();
    const std::vector<record_info> seq = record_sequence(d.has_module);
    for (const record_info& rec : seq) {
        ojson e;
        e[key_data_file] = rec.container;
        e[key_record] = rec.record;
        if (!rec.label.empty()) e[key_label] = rec.label;
        e[key_kind] = kind_name(rec.kind);
        e[key_file] = rec.file;
        const std::string path = (fs::path(out_dir) / rec.file).string();
        std::string problem;
        switch (rec.kind) {
            case record_kind::picture: {
                const picture_slot s = picture_slot_of(rec.index);
                ojson show;
                show["use"] = s.sprite ? tarni::sprite_picture_use(s.number)
                                       : tarni::large_picture_use(s.number);
                if (s.sprite) {
                    int32_t x = 0, y = 0;
                    tarni::sprite_picture_position(s.number, x, y);
                    if (x || y) show["drawn_at"] = {x, y};
                }
                e[key_show] = show;
                problem = write_via_temporary(path, [&](const std::string& tmp) {
                    return write_picture(tmp, d.pictures[size_t(rec.index)], e);
                });
                break;
            }
            case record_kind::point_list: {
                const list_facts& facts = list_facts_of(rec.index);
                ojson show;
                show["followed"] = tarni::point_list_followed(facts.label);
                if (facts.camera_path) show["scale_16_16"] = facts.scale;
                if (facts.radius) show["ball_strength"] = facts.radius * facts.radius;
                e[key_show] = show;
                problem = write_text(path, point_list_json(d.lists[size_t(rec.index)]));
                break;
            }
            case record_kind::object: {
                const object_record& o = d.objects[size_t(rec.index)];
                const std::string light = object_file(rec.file, "-light.png");
                const std::string bump = object_file(rec.file, "-bump.png");
                const std::string texture = object_file(rec.file, "-texture.png");
                const std::string palette = object_file(rec.file, "-palette.json");
                e[key_light_map] = light;
                e[key_bump_map] = bump;
                e[key_texture] = texture;
                e[key_palette] = palette;
                if (!all_zero(o.gap1)) e[key_gap1] = hex(o.gap1);
                if (!all_zero(o.gap2)) e[key_gap2] = hex(o.gap2);
                obj_mesh m{o.vertices, o.faces, o.tex_coords, o.face_tex};
                m.face_tex.resize(o.faces.size());
                if (o.face_tex.size() > o.faces.size()) {
                    e[key_extra_face_tex] = triples_json(std::vector<int3>(
                        o.face_tex.begin() + long(o.faces.size()), o.face_tex.end()));
                }
                const auto in_out = [&](const std::string& n) {
                    return (fs::path(out_dir) / n).string();
                };
                problem = write_text(path, mesh_obj(m, rec.index));
                if (problem.empty()) problem = write_map(in_out(light), o.light_map);
                if (problem.empty()) problem = write_map(in_out(bump), o.bump_map);
                if (problem.empty()) problem = write_map(in_out(texture), o.texture);
                if (problem.empty()) problem = write_text(in_out(palette), palette_json(o.palette));
                break;
            }
            case record_kind::offset_map:
                problem = write_via_temporary(path, [&](const std::string& tmp) {
                    return write_png_grey(tmp, offset_map_width, offset_map_height,
                                          d.offsets.data(), 16);
                });
                break;
            case record_kind::lookup_table:
                problem = write_map(path, d.lookup);
                break;
            case record_kind::module:
                problem = write_via_temporary(
                    path, [&](const std::string& tmp) { return write_binary_file(tmp, d.module); });
                break;
        }
        if (!problem.empty()) {
            r.problems.push_back(path + ": " + rec.record + ": " + problem);
            return 1;
        }
        records.push_back(e);
    }
    // The manifest last: a set without one is known to be incomplete.
    const std::string problem =
        write_text((fs::path(out_dir) / manifest_name).string(), manifest_text(records));
    if (!problem.empty()) {
        r.problems.push_back((fs::path(out_dir) / manifest_name).string() + ": " + problem);
        return 1;
    }
    r.notes.push_back("unpacked " + std::to_string(seq.size()) + " records of " + data_dir +
                      " into " + out_dir + " (" + manifest_name + " lists them)");
    return 0;
}

}  // namespace datatool
