// pack: the files named by a manifest back into the show's data files, every value
// checked on the way, nothing written unless all of them pass.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "cues.h"
#include "data/checks.h"
#include "data/pictures.h"
#include "datatool.h"
#include "formats.h"
#include "manifest.h"
#include "pack_records.h"
#include "png_io.h"
#include "record_use.h"
#include "temp_guard.h"
#include "text_io.h"

namespace datatool {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Returns "" when name holds a usable file name, otherwise the problem. name is also filled when
// file_name_problem refuses it, so callers test the result before they use it.
std::string file_of(const json& entry, const char* key, std::string& name) {
    if (!entry.contains(key) || !entry[key].is_string()) {
        return std::string("the manifest gives no '") + key + "' file name";
    }
    name = entry[key].get<std::string>();
    return file_name_problem(name);
}

// Bytes the show skips: hex in the manifest, zeros when absent.
void read_gap(const json& entry, const char* key, record_problems& p, std::vector<uint8_t>& out) {
    // Zeros first, so a missing key leaves a full gap of zeros; out keeps its size, which also
    // sets how many digits are expected.
    std::fill(out.begin(), out.end(), 0);
    if (!entry.contains(key)) return;
    const json& v = entry[key];
    // Anything but a string becomes "" and then fails the length test.
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    // The length has to match before the loop reads pairs: 10 bytes need 20 digits, and s[2 * i +
    // 1] then stays in range. "0a" gives hi 0 and lo 10, so the byte 10.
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

// The object as the show's loader judges it: its block alone, with empty blocks
// for the other three, so that every bad object is reported in one run.
std::string object_show_problem(const object_record& o, int index) {
    // The show's check takes a whole object file, so the block of this object is put at its own
    // place among default ones, and the number in the message is the right one.
    std::vector<uint8_t> bytes;
    for (int k = 0; k < object_records; ++k) {
        const std::vector<uint8_t> block = object_block_bytes(k == index ? o : object_record{});
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    std::string problem = tarni::object_bytes_problem(bytes.data(), bytes.size());
    // For index 2 the text "tarni.3d: object 2: " is cut off the front, because the caller reports
    // the problem under the input file; a message that starts otherwise is kept whole.
    const std::string prefix = "tarni.3d: object " + std::to_string(index) + ": ";
    if (problem.compare(0, prefix.size(), prefix) == 0) problem.erase(0, prefix.size());
    return problem;
}

// Reads the mesh, then the maps, the palette and the skipped bytes, and goes on after a failure so
// that one run reports what is wrong in each of them. The show's own check comes last and only on
// a complete mesh.
void pack_object(const json& entry, const std::string& in_dir, int index, record_problems& p,
                 object_record& out) {
    std::string text;
    std::string problem = read_text_file(p.file, text);
    obj_mesh m;
    if (problem.empty()) problem = parse_mesh_obj(text, m);
    const bool mesh_read = problem.empty();
    if (!mesh_read) {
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
        // p.file is switched to the part's file while read runs, so the problems it adds name that
        // file, and is set back to the OBJ afterwards. A missing or refused name is reported
        // against the manifest and leaves p.file alone.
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
        if (!bad.empty()) return p.add("palette: " + bad);
        // Comes after the file's values, which hold only the low 6 bits of a stored byte above 63;
        // the manifest supplies the full ones.
        apply_palette_high(entry, p, out.palette);
    });
    read_gap(entry, key_gap1, p, out.gap1);
    read_gap(entry, key_gap2, p, out.gap2);
    bool extra_read = true;
    if (entry.contains(key_extra_face_tex)) {
        std::vector<int3> extra;
        // Turned back into text so that the parser for point list files checks these triples too.
        const std::string bad = parse_point_list_json(entry[key_extra_face_tex].dump(), extra);
        extra_read = bad.empty();
        if (!extra_read) {
            p.add_manifest(std::string(key_extra_face_tex) + ": " + bad);
        } else {
            // Appended after the mesh's records: face_tex holds one record per face first, and the
            // extra ones follow.
            out.face_tex.insert(out.face_tex.end(), extra.begin(), extra.end());
        }
    }
    // Without the mesh or the extra records the object is incomplete, and the show's check could
    // add problems that only follow from the one already reported.
    if (mesh_read && extra_read) {
        problem = object_show_problem(out, index);
        if (!problem.empty()) p.add(problem);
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
    // The count alone decides whether a module is expected: base records mean none, one more means
    // that it stands last.
    seq = record_sequence(records.size() == base + 1);
    for (size_t i = 0; i < seq.size(); ++i) {
        const json& e = records[i];
        const record_info& want = seq[i];
        // Puts "(none)" for a missing or non-text field, so an entry that is not even an object
        // fails the comparison and can still be quoted in the message.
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
            // Ends at the first mismatch: one record left out or moved would make those after it
            // fail as well.
            return false;
        }
    }
    return true;
}

// Rewords a problem the show's loaders found in a packed file so it names the
// input file of the record.
std::string to_input_file(const std::string& problem, const std::vector<record_info>& seq,
                          const std::string& in_dir, const std::string& tmp_dir) {
    // A problem that starts "tarni.dat: sprite picture 7: " gets the path of that record's input
    // file in place of "tarni.dat"; size() + 2 is 9 + 2 = 11, the container name with its colon
    // and space.
    for (const record_info& rec : seq) {
        const std::string prefix = std::string(rec.container) + ": " + rec.record + ": ";
        if (problem.compare(0, prefix.size(), prefix) == 0) {
            return (fs::path(in_dir) / rec.file).string() + ": " +
                   problem.substr(std::string(rec.container).size() + 2);
        }
    }
    std::string p = problem;
    // A problem tied to no record may name the temporary directory, which is gone by the time the
    // text is read.
    const size_t at = p.find(tmp_dir);
    if (at != std::string::npos) p.replace(at, tmp_dir.size(), "(packed)");
    return p;
}

// The manifest key of the file that holds an object's part, or null.
const char* part_file_key(record_part part) {
    switch (part) {
        case record_part::light_map:
            return key_light_map;
        case record_part::bump_map:
            return key_bump_map;
        case record_part::texture:
            return key_texture;
        case record_part::object_palette:
            return key_palette;
        default:
            return nullptr;
    }
}

// Warnings for what was accepted but cannot show: a part the show does not use that
// differs from the unpacked one (the manifest keeps a checksum of each), and pixels
// beyond the indices a picture is shown with.
void warn_unseen_edits(const json& records, const std::vector<record_info>& seq, const data_set& d,
                       const std::string& in_dir, report& r) {
    // records and seq share their index because check_sequence has compared them pair by pair.
    for (size_t i = 0; i < seq.size(); ++i) {
        const record_info& rec = seq[i];
        const json& e = records[i];
        std::string name;
        if (!file_of(e, key_file, name).empty()) continue;
        const std::string where = (fs::path(in_dir) / name).string() + ": " + rec.record + ": ";
        // Stays null unless the whole chain down to the checksums is there; a manifest without it
        // still packs, just without these warnings.
        const json* sums = nullptr;
        if (e.contains(key_show) && e[key_show].is_object() &&
            e[key_show].contains(key_unpacked_checksums) &&
            e[key_show][key_unpacked_checksums].is_object())
            sums = &e[key_show][key_unpacked_checksums];
        for (const unused_part& u : unused_parts(rec)) {
            // A manifest from before a part was listed has no checksum of it: no warning.
            const std::string part = part_key(u);
            if (!sums || !sums->contains(part) || !(*sums)[part].is_string()) continue;
            if (!unseen_edit(u.part, (*sums)[part].get<std::string>(), part_checksum(d, rec, u)))
                continue;
            // An object's maps and palette are named by their own files.
            std::string at = where, part_file;
            if (const char* key = part_file_key(u.part); key && file_of(e, key, part_file).empty())
                at = (fs::path(in_dir) / part_file).string() + ": " + rec.record + ": ";
            r.warnings.push_back(at + part_changed(u) + ", but " +
                                 (u.but ? u.but : "the show will not show it") + ": " + u.why);
        }
        if (rec.kind != record_kind::picture) continue;
        const index_rule rule = picture_index_rule(rec.index);
        size_t above = 0;
        // Adds 1 for each pixel over the limit: with highest at 127, the pixels 127, 128 and 200
        // give 2.
        for (uint8_t px : d.pictures[size_t(rec.index)].pixels) above += px > rule.highest;
        if (above) {
            r.warnings.push_back(where + std::to_string(above) + " pixel" +
                                 (above == 1 ? " uses an index" : "s use indices") + " above " +
                                 std::to_string(rule.highest) + ": " + rule.why);
        }
    }
}

}  // namespace

// Gives 0, or 1 with the reason in r. The manifest and its order are checked first, then the
// records are read into one data_set, and only when that has no problem does writing begin.
int pack(const std::string& in_dir, const std::string& data_dir, report& r,
         const pack_options& options) {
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
    // manifest is not const, so [] on a missing version adds a null one, which differs from the
    // number and is refused here as well.
    if (problem.empty() && manifest["version"] != manifest_version) {
        problem = "manifest version " + json_excerpt(manifest["version"]) +
                  "; this tarni-data reads version " + std::to_string(manifest_version);
    }
    if (!problem.empty()) {
        r.problems.push_back(manifest_path + ": " + problem);
        return 1;
    }
    std::vector<record_info> seq;
    // From here on seq and the manifest's records have the same length and kinds and can be
    // indexed together.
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
                pack_picture(e, p.file, rec.index, options, p, d.pictures[size_t(rec.index)]);
                break;
            case record_kind::point_list: {
                std::vector<int3>& keys = d.lists[size_t(rec.index)];
                problem = read_text_file(p.file, text);
                if (problem.empty()) problem = parse_point_list_json(text, keys);
                if (problem.empty()) {
                    // The count is held to INT32_MAX before the cast: 2^32 + 1 keys would
                    // otherwise arrive as 1.
                    problem = tarni::point_list_problem(
                        list_facts_of(rec.index).label,
                        int32_t(std::min<size_t>(keys.size(), INT32_MAX)));
                }
                if (!problem.empty()) p.add(problem);
                break;
            }
            case record_kind::object:
                pack_object(e, in_dir, rec.index, p, d.objects[size_t(rec.index)]);
                break;
            case record_kind::offset_map: {
                // Read into a vector of its own, so d.offsets keeps its 320 * 200 = 64000 entries
                // when the picture is refused.
                std::vector<uint16_t> s;
                if (read_grey(p.file, offset_map_width, offset_map_height, 16, p, "", s)) {
                    d.offsets = s;
                }
                break;
            }
            case record_kind::lookup_table:
                read_grey8(p.file, p, "", d.lookup);
                break;
            case record_kind::module:
                problem = read_binary_file(p.file, d.module);
                if (problem.empty()) problem = module_problem(d.module);
                if (!problem.empty()) p.add(problem);
                break;
        }
    }
    // The gate between reading and writing: one problem in any record ends the run before data_dir
    // is created. The warnings that follow also need a complete data_set.
    if (!r.problems.empty()) return 1;
    warn_unseen_edits(manifest["records"], seq, d, in_dir, r);

    // Written into a new directory beside the targets, checked there by the show's
    // loaders, then renamed into place: a refused or interrupted pack changes nothing.
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) {
        r.problems.push_back(data_dir + ": cannot create: " + ec.message());
        return 1;
    }
    // The directory lies inside data_dir because a rename cannot cross file systems. mkdtemp
    // overwrites the six X in place, so the template has to be a writable string, and it holds the
    // real name afterwards.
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
    // The files go before their paths are forgotten, so a signal in between still finds them
    // registered. ec is overwritten here, so a caller takes its message first.
    auto discard = [&] {
        fs::remove_all(tmp, ec);
        clear_temp_paths();
    };
    for (const output& o : outputs) {
        const std::string path = (fs::path(tmp) / o.name).string();
        // Registered before it is written, so that an interruption halfway through the write is
        // covered.
        guard_temp_path(path);
        problem = write_binary_file(path, o.bytes);
        if (!problem.empty()) {
            r.problems.push_back(path + ": " + problem);
            discard();
            return 1;
        }
    }
    // Checks the packed files as a set, after the single records have passed, and must come before
    // the renames, while the earlier set is still whole.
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
        // Replaces a file of the same name. Without a module there are four outputs, and a
        // tarni.XM already in data_dir stays as it is.
        fs::rename(fs::path(tmp) / o.name, fs::path(data_dir) / o.name, ec);
        if (ec) {
            r.problems.push_back((fs::path(data_dir) / o.name).string() +
                                 ": cannot write: " + ec.message());
            discard();
            hold_signals(false);
            return 1;
        }
    }
    // Only the emptied directory is left to remove, and the registered paths are dropped while
    // signals are still held, so that the cleanup is not sent after files that have moved.
    discard();
    hold_signals(false);
    // The module against the show's cue rules: a set the show cannot play to its end is
    // written (a work in progress), with the stage and the reason.
    if (d.has_module)
        for (const std::string& w : cue_warnings(data_dir)) r.warnings.push_back(w);
    if (!d.has_module) {
        r.notes.push_back("the manifest lists no module: " + data_dir +
                          " needs its own tarni.XM to be played");
    }
    r.notes.push_back("packed " + std::to_string(seq.size()) + " records of " + in_dir + " into " +
                      data_dir + " (" + std::to_string(outputs.size()) + " files)");
    // Warnings do not change the status: an edit that cannot show or a module that stops early is
    // still packed.
    return 0;
}

}  // namespace datatool
