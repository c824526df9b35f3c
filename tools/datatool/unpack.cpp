// unpack: the data files as ordinary files and a manifest of what they hold.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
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
#include "record_use.h"
#include "temp_guard.h"
#include "text_io.h"

namespace datatool {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// The side of the swatch that carries the palette of a picture with no pixels.
constexpr uint32_t swatch_side = 16;

// Two lowercase digits per byte, high half first: 0x3f becomes "3f".
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// An empty list counts as zero too, so the manifest leaves out a gap that is empty or holds
// nothing but zeros.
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
        // Each high byte is noted as its position among the 768 and its full value. A byte of 200
        // at position 5 is noted as [5, 200], while the PNG gets the colour for 200 & 63 = 8.
        const int v = p.palette[b];
        // The DAC uses the low 6 bits; the show's palette arithmetic uses the byte.
        if (v > 63) high.push_back({b, v});
        png_palette[b] = uint8_t(palette_to_png(v & 63));
    }
    if (!high.empty()) entry[key_palette_high] = high;
    // The real size goes into the manifest because the PNG will have the swatch's size instead.
    if (p.pixels.empty()) {
        // PNG has no empty pictures: a swatch of the palette stands in for it.
        entry[key_empty] = {p.width, p.height};
        std::vector<uint8_t> swatch(swatch_side * swatch_side);
        // 16 x 16 pixels use each of the 256 palette indices once, so the swatch shows every
        // colour.
        for (size_t i = 0; i < swatch.size(); ++i) swatch[i] = uint8_t(i);
        return write_png_indexed(path, swatch_side, swatch_side, swatch.data(), png_palette);
    }
    return write_png_indexed(path, p.width, p.height, p.pixels.data(), png_palette);
}

std::string write_grey8(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The PNG writer takes 16-bit samples for both depths, so the bytes are widened first. The
    // list must hold 256 * 256 = 65536 of them.
    const std::vector<uint16_t> v(bytes.begin(), bytes.end());
    return write_png_grey(path, 256, 256, v.data(), 8);
}

std::string write_text(const std::string& path, const std::string& text) {
    return write_text_file(path, text);
}

std::string write_map(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_grey8(path, bytes);
}

// The "show" entry's parts that the show does not use as stored, with why and their
// checksums as unpacked (pack compares them).
void describe_unused(const data_set& d, const record_info& rec, ojson& show) {
    const std::vector<unused_part> unused = unused_parts(rec);
    if (unused.empty()) return;
    ojson why = ojson::object(), sums = ojson::object();
    for (const unused_part& u : unused) {
        // u.but is optional; when present it goes before the reason, parted by a colon.
        why[part_key(u)] = u.but ? std::string(u.but) + ": " + u.why : std::string(u.why);
        // The sum is taken from the parsed data in d, not from the files written, so the masking
        // done for PNG and JSON does not affect it.
        sums[part_key(u)] = part_checksum(d, rec, u);
    }
    show[key_unused] = why;
    show[key_unpacked_checksums] = sums;
}

// Texture coordinates beyond the texels 0-255, which pack refuses: "" or a warning.
std::string tex_coord_warning(const object_record& o) {
    // Stops at the first bad coordinate, so an object gets at most one warning. It is numbered
    // from 1, as the faces of the OBJ file count it. The third value is not tested.
    for (size_t k = 0; k < o.tex_coords.size(); ++k) {
        const int3& t = o.tex_coords[k];
        if (t.a < 0 || t.a > 255 || t.b < 0 || t.b > 255) {
            return "texture coordinate " + std::to_string(k + 1) + " (" + std::to_string(t.a) +
                   ", " + std::to_string(t.b) +
                   ") is outside the texels 0-255: pack refuses it until it is mended";
        }
    }
    return "";
}

std::string object_file(const std::string& obj, const char* suffix) {
    // Cuts a four-character extension such as ".obj" and adds the suffix: "objects/a.obj" with
    // "-light.png" gives "objects/a-light.png".
    return obj.substr(0, obj.size() - 4) + suffix;
}

std::string in_tmp_manifest(const std::string& tmp) {
    return (fs::path(tmp) / manifest_name).string();
}

// Moves the complete set from tmp into out_dir, the earlier manifest out first and
// the new one last, with signals held so the move is not cut in two. "" or the
// problem, which says what out_dir holds then.
std::string move_into_place(const std::string& tmp, const std::string& out_dir,
                            const std::vector<std::string>& subdirs,
                            const std::vector<std::string>& written) {
    std::error_code ec;
    hold_signals(true);
    std::string problem;
    // Once the old manifest is gone, a move that stops halfway cannot pass for a complete set.
    // Without an earlier manifest there is nothing to remove, and that is no error.
    fs::remove(fs::path(out_dir) / manifest_name, ec);
    for (const std::string& sub : subdirs) {
        // Directories left by an earlier unpack are accepted as they are. All of them are made
        // before the first file moves.
        fs::create_directories(fs::path(out_dir) / sub, ec);
        if (ec) {
            problem = (fs::path(out_dir) / sub).string() + ": cannot create: " + ec.message();
            break;
        }
    }
    std::vector<std::string> names = written;
    // Being last in the list, the manifest is renamed only after every other file has arrived.
    names.push_back(manifest_name);
    for (size_t i = 0; problem.empty() && i < names.size(); ++i) {
        // A rename replaces a file of the same name from an earlier unpack. Files there under
        // other names are left alone.
        fs::rename(fs::path(tmp) / names[i], fs::path(out_dir) / names[i], ec);
        if (ec) {
            problem = (fs::path(out_dir) / names[i]).string() +
                      ": cannot put in place: " + ec.message() + "; " + out_dir +
                      " holds part of this unpack and no manifest (incomplete: unpack again "
                      "with --force)";
        }
    }
    hold_signals(false);
    return problem;
}

}  // namespace

// Reads and checks all input before touching out_dir, writes every record into a temporary tree,
// then moves the tree into place. Returns 0 on success and 1 on failure, with the reason in
// r.problems; warnings and notes do not change the result.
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
    // Each parser fills its own part of the same data_set. The first file that cannot be read or
    // parsed ends the unpack.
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
    // The module is optional: has_module decides here whether it is read and later whether
    // record_sequence lists it.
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

    // A path that does not exist yet passes this test and the next; it is created further down.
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
    // The set is written into a temporary directory inside out_dir (the same file
    // system, so the files can be renamed into place) and moved only when complete:
    // a failure or a signal leaves out_dir as it was, with nothing of this unpack.
    std::vector<fs::path> made_dirs;  // out_dir and its parents that this unpack made
    // Collects the missing directories from the innermost outwards. For /a/b/c with only /a
    // present, the list is /a/b/c, then /a/b.
    for (fs::path at = fs::absolute(out_dir, ec); !at.empty() && !fs::exists(at, ec);
         at = at.parent_path()) {
        made_dirs.push_back(at);
        // The root is its own parent, so without this stop the walk could go on forever.
        if (at == at.parent_path()) break;
    }
    // Registered before a signal can end the unpack, outermost first: the handler
    // removes in reverse order, the temporary tree before the directories around it.
    hold_signals(true);
    for (auto it = made_dirs.rbegin(); it != made_dirs.rend(); ++it) guard_temp_path(it->string());
    fs::create_directories(out_dir, ec);
    if (ec) {
        // The message is copied first because the removals below reuse ec.
        const std::string why = ec.message();
        // The innermost directory comes first, so each is empty when its turn comes. Entries that
        // were never created are passed over.
        for (const fs::path& dir : made_dirs) fs::remove(dir, ec);
        clear_temp_paths();
        hold_signals(false);
        r.problems.push_back(out_dir + ": cannot create: " + why);
        return 1;
    }
    // mkdtemp replaces the six X characters in place, so tmp holds the real name afterwards.
    std::string tmp = (fs::path(out_dir) / ".tarni-data-XXXXXX").string();
    const bool made_tmp = ::mkdtemp(tmp.data()) != nullptr;
    // Saved at once, since the calls that follow may change errno before the message is built.
    const int tmp_error = errno;
    if (made_tmp) guard_temp_tree(tmp);
    hold_signals(false);
    // The one way out for failures between here and the move. Signals are held so that the handler
    // does not clean up the same paths at the same time, and the temporary tree goes first because
    // it lies inside out_dir.
    const auto give_up = [&](const std::string& problem) {
        hold_signals(true);
        if (made_tmp) remove_temp_tree(tmp);
        for (const fs::path& dir : made_dirs) fs::remove(dir, ec);  // only while empty
        clear_temp_paths();
        hold_signals(false);
        r.problems.push_back(
            problem + "; nothing was unpacked (" +
            (made_dirs.empty() ? out_dir + " is as it was" : out_dir + " was removed again") + ")");
        return 1;
    };
    if (!made_tmp) {
        return give_up(out_dir +
                       ": cannot create a temporary directory: " + std::strerror(tmp_error));
    }
    // Each directory that a record's file name starts with has to be listed here, since files are
    // opened in the temporary tree and later renamed under the same relative name.
    const std::vector<std::string> subdirs = {"pictures", "paths", "objects", "tables"};
    for (const std::string& sub : subdirs) {
        fs::create_directory(fs::path(tmp) / sub, ec);
        if (ec)
            return give_up((fs::path(out_dir) / sub).string() + ": cannot create: " + ec.message());
    }

    ojson records = ojson::array();
    std::vector<std::string> written;  // relative names, in the order written
    const std::vector<record_info> seq = record_sequence(d.has_module);
    for (const record_info& rec : seq) {
        // ordered_json keeps keys in the order they are set, so the order of these lines is the
        // order in the manifest.
        ojson e;
        e[key_data_file] = rec.container;
        e[key_record] = rec.record;
        if (!rec.label.empty()) e[key_label] = rec.label;
        e[key_kind] = kind_name(rec.kind);
        e[key_file] = rec.file;
        // Besides building the path, this puts the name on the list to be moved, so it must be
        // called once for each file. A name whose write then fails does no harm, because the
        // unpack is given up before the move.
        const auto in_tmp = [&](const std::string& n) {
            written.push_back(n);
            return (fs::path(tmp) / n).string();
        };
        const std::string path = in_tmp(rec.file);
        // An object record writes several files; failed_file follows the one in hand so that the
        // message names the right one.
        std::string problem, failed_file = rec.file;
        // Stays null, which counts as empty, until something is set, and is then left out of the
        // entry.
        ojson show;
        switch (rec.kind) {
            case record_kind::picture: {
                const picture_slot s = picture_slot_of(rec.index);
                show["use"] = s.sprite ? tarni::sprite_picture_use(s.number)
                                       : tarni::large_picture_use(s.number);
                if (s.sprite) {
                    int32_t x = 0, y = 0;
                    tarni::sprite_picture_position(s.number, x, y);
                    // The position (0, 0) is left out of the manifest.
                    if (x || y) show["drawn_at"] = {x, y};
                }
                problem = write_picture(path, d.pictures[size_t(rec.index)], e);
                break;
            }
            case record_kind::point_list: {
                const list_facts& facts = list_facts_of(rec.index);
                show["followed"] = tarni::point_list_followed(facts.label);
                if (facts.camera_path) show["scale_16_16"] = facts.scale;
                // The manifest gives the square of the radius: 5 becomes 25. A radius of 0 is left
                // out.
                if (facts.radius) show["ball_strength"] = facts.radius * facts.radius;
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
                // mesh_obj reads one texture record per face, so the list is cut or filled up to
                // the number of faces.
                m.face_tex.resize(o.faces.size());
                // Tested on o, whose list is still whole. With 10 faces and 12 records, the OBJ
                // file carries the first 10 and the manifest the other 2.
                if (o.face_tex.size() > o.faces.size()) {
                    e[key_extra_face_tex] = triples_json(std::vector<int3>(
                        o.face_tex.begin() + long(o.faces.size()), o.face_tex.end()));
                }
                // The DAC takes the low 6 bits; bytes above 63 are kept in the manifest.
                std::array<uint8_t, 768> low = o.palette;
                ojson high = ojson::array();
                for (size_t b = 0; b < low.size(); ++b) {
                    // The full value must be noted before the mask on the next line drops its
                    // upper bits.
                    if (low[b] > 63) high.push_back({b, low[b]});
                    low[b] &= 63;
                }
                if (!high.empty()) e[key_palette_high] = high;
                if (const std::string w = tex_coord_warning(o); !w.empty())
                    r.warnings.push_back((fs::path(out_dir) / rec.file).string() + ": " +
                                         rec.record + ": " + w);
                problem = write_text(path, mesh_obj(m, rec.index));
                for (const auto& [name, bytes] : {std::pair{&light, &o.light_map},
                                                  {&bump, &o.bump_map},
                                                  {&texture, &o.texture}}) {
                    // Tested at the top so that a failed OBJ write, or a failed map, stops the
                    // rest and keeps failed_file on the file at fault.
                    if (!problem.empty()) break;
                    failed_file = *name;
                    problem = write_map(in_tmp(*name), *bytes);
                }
                if (problem.empty()) {
                    failed_file = palette;
                    problem = write_text(in_tmp(palette), palette_json(low));
                }
                break;
            }
            case record_kind::offset_map:
                problem =
                    write_png_grey(path, offset_map_width, offset_map_height, d.offsets.data(), 16);
                break;
            case record_kind::lookup_table:
                problem = write_map(path, d.lookup);
                break;
            case record_kind::module:
                problem = write_binary_file(path, d.module);
                break;
        }
        if (!problem.empty()) {
            return give_up((fs::path(out_dir) / failed_file).string() + ": " + rec.record + ": " +
                           problem);
        }
        // Runs after the switch so that the notes on unused parts follow the facts already in
        // show.
        describe_unused(d, rec, show);
        if (!show.empty()) e[key_show] = show;
        records.push_back(e);
    }
    // The manifest last: a set without one is known to be incomplete.
    std::string problem = write_text(in_tmp_manifest(tmp), manifest_text(records));
    if (!problem.empty()) {
        return give_up((fs::path(out_dir) / manifest_name).string() + ": " + problem);
    }
    problem = move_into_place(tmp, out_dir, subdirs, written);
    hold_signals(true);
    // Done whether or not the move worked. After a full move only the empty subdirectories are
    // left in the tree.
    remove_temp_tree(tmp);
    // Forgetting the registered paths here keeps the signal handler from acting on directories
    // that now hold the result.
    clear_temp_paths();
    hold_signals(false);
    // give_up is not used here: files may already have been moved, so out_dir can no longer be put
    // back as it was.
    if (!problem.empty()) {
        r.problems.push_back(problem);
        return 1;
    }
    // This counts records, not files: one object record makes five files.
    r.notes.push_back("unpacked " + std::to_string(seq.size()) + " records of " + data_dir +
                      " into " + out_dir + " (" + manifest_name + " lists them)");
    return 0;
}

}  // namespace datatool
