// What the show does with each part of each record, where that is less than the file
// holds: parts it never shows, and values it shows otherwise than stored. unpack
// writes these into the manifest with a checksum of each such part as unpacked;
// pack warns when one of them was changed, since the edit cannot show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"

namespace datatool {

// A part of a record that an edit may touch.
enum class record_part {
    palette,       // a picture's palette
    pixel_values,  // a picture's nonzero pixel values (its shape being what counts)
    light_map,     // an object's maps and palette
    bump_map,
    texture,
    object_palette,
    keys,  // a point list's keys
};
const char* part_name(record_part part);   // "palette", as the manifest names it
const char* part_label(record_part part);  // "palette", as messages name it

struct unused_part {
    record_part part;
    const char* why;  // for the manifest and the warning
};

// The parts of record rec that the show does not use as stored.
std::vector<unused_part> unused_parts(const record_info& rec);

// The highest palette index the show shows as painted in a picture record (255 for
// all but the tunnel texture), and why.
struct index_rule {
    int highest;
    const char* why;
};
index_rule picture_index_rule(int file_index);

// Whether a part whose checksum was `was` when unpacked and is `now` was edited in a
// way that cannot show (for pixel values: the values changed, the shape did not).
bool unseen_edit(record_part part, const std::string& was, const std::string& now);

// Checksum of a part of a record of the data set, as manifests hold it ("1a2b3c4d");
// "" when the record has no such part.
std::string part_checksum(const data_set& d, const record_info& rec, record_part part);

}  // namespace datatool
