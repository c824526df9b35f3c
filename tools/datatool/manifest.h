// manifest.json: the records of an unpacked set in file order, with the files that
// hold them and the values that those files cannot hold.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace datatool {

constexpr const char* manifest_name = "manifest.json";
constexpr const char* manifest_format = "tarni-data";
constexpr int manifest_version = 1;

// Record fields.
constexpr const char* key_data_file = "data_file";
constexpr const char* key_record = "record";
constexpr const char* key_label = "label";
constexpr const char* key_kind = "kind";
constexpr const char* key_file = "file";
constexpr const char* key_show = "show";  // how the show uses the record
// Within "show": the parts the show does not use as stored, each with why, and a
// checksum of each as unpacked, so that pack can warn about an edit that cannot show.
constexpr const char* key_unused = "unused";
constexpr const char* key_unpacked_checksums = "unpacked_checksums";
// Pictures and object palettes: palette bytes above 63 ([byte of the 768, value]); the PNG holds
// their low 6 bits. A picture with no pixels: [width, height], its PNG a palette swatch.
constexpr const char* key_palette_high = "palette_values_above_63";
constexpr const char* key_empty = "empty";
// Objects: the maps, the palette, the bytes the show skips (hex, absent when all
// zero) and face-texture records beyond one per face.
constexpr const char* key_light_map = "light_map";
constexpr const char* key_bump_map = "bump_map";
constexpr const char* key_texture = "texture";
constexpr const char* key_palette = "palette";
constexpr const char* key_gap1 = "bytes_after_light_map";
constexpr const char* key_gap2 = "bytes_after_bump_map";
constexpr const char* key_extra_face_tex = "extra_face_texture_records";

// The whole manifest text around the record list.
std::string manifest_text(const nlohmann::ordered_json& records);

}  // namespace datatool
