// The show's data files as plain values: every byte of tarni.dat, tarni.3d,
// tarni.ofs and tarni.gen has a place here, so writing back what was read gives
// the same file. The files are parsed only after the show's own loaders accepted
// them; the parsers still refuse a short file instead of reading past it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace datatool {

struct int3 {
    int32_t a, b, c;
    bool operator==(const int3&) const = default;
};

struct picture_record {
    uint16_t width = 0, height = 0;
    std::array<uint8_t, 768> palette{};  // DAC values as stored (the show expects 0-63)
    std::vector<uint8_t> pixels;         // width * height palette indices
};

constexpr size_t map_bytes = 65536;
constexpr size_t gap_after_light_map = 778;
constexpr size_t gap_after_bump_map = 10;

struct object_record {
    std::vector<int3> vertices;    // x, y, z
    std::vector<int3> faces;       // vertex indices
    std::vector<int3> tex_coords;  // u, v and a third value the show ignores
    std::vector<int3> face_tex;    // texture-coordinate indices, one record per face first
    std::vector<uint8_t> light_map = std::vector<uint8_t>(map_bytes);
    std::vector<uint8_t> gap1 = std::vector<uint8_t>(gap_after_light_map);  // skipped by the show
    std::vector<uint8_t> bump_map = std::vector<uint8_t>(map_bytes);
    std::vector<uint8_t> gap2 = std::vector<uint8_t>(gap_after_bump_map);  // skipped by the show
    std::array<uint8_t, 768> palette{};
    std::vector<uint8_t> texture = std::vector<uint8_t>(map_bytes);
};

constexpr int picture_records = 39;  // sprites 0-29, large 0-7, sprite 30
constexpr int point_list_records = 12;
constexpr int object_records = 4;
constexpr int offset_entries = 64000;
constexpr int offset_map_width = 320, offset_map_height = 200;
constexpr size_t lookup_bytes = 65536;

struct data_set {
    std::vector<picture_record> pictures = std::vector<picture_record>(picture_records);
    std::vector<std::vector<int3>> lists = std::vector<std::vector<int3>>(point_list_records);
    std::vector<object_record> objects = std::vector<object_record>(object_records);
    std::vector<uint16_t> offsets = std::vector<uint16_t>(offset_entries);
    std::vector<uint8_t> lookup = std::vector<uint8_t>(lookup_bytes);
    bool has_module = false;
    std::vector<uint8_t> module;  // tarni.XM, as it is
};

// What a record is, in the order of the files and of the records in them.
enum class record_kind { picture, point_list, object, offset_map, lookup_table, module };
const char* kind_name(record_kind k);

struct record_info {
    const char* container;  // "tarni.dat", ...
    std::string record;     // the name the show's loaders use ("sprite picture 7")
    record_kind kind;
    std::string label;  // the label the show gives it ("k0.dat"), or ""
    std::string file;   // the unpacked file, relative to the manifest
    int index;          // picture (file order), list, object number; 0 otherwise
};

// Every record of a data set in file order: tarni.dat, tarni.3d, tarni.ofs,
// tarni.gen, then the module when there is one.
std::vector<record_info> record_sequence(bool with_module);

// Sprite (true) or large picture and its number, for picture record k in file order.
struct picture_slot {
    bool sprite;
    int32_t number;
};
picture_slot picture_slot_of(int file_index);

// Camera path scale factors (16.16) and ball radii, as the show's start-up uses them.
struct list_facts {
    const char* label;
    bool camera_path;
    int32_t scale[3];  // camera paths
    int32_t radius;    // ball paths (strength radius * radius); 0 otherwise
};
const list_facts& list_facts_of(int list_index);

// Parsers: return "" or the problem. Writers produce the file's bytes.
std::string parse_container(const std::vector<uint8_t>& bytes, data_set& d);
std::string parse_object_file(const std::vector<uint8_t>& bytes, data_set& d);
std::string parse_offset_map(const std::vector<uint8_t>& bytes, data_set& d);
std::string parse_lookup_table(const std::vector<uint8_t>& bytes, data_set& d);
std::vector<uint8_t> container_bytes(const data_set& d);
std::vector<uint8_t> object_file_bytes(const data_set& d);
std::vector<uint8_t> object_block_bytes(const object_record& o);
std::vector<uint8_t> offset_map_bytes(const data_set& d);

}  // namespace datatool
