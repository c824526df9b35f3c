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
struct unused_part {
    record_part part;
    const char* why;  // for the manifest and the warning
    // A palette part: the entries meant (0-255: the whole palette).
    int first_entry = 0, last_entry = 255;
    // How the warning goes on after "... was changed, but "; null: "the show will not
    // show it" (for a part that does show, though not as stored).
    const char* but = nullptr;
};

// As the manifest names the part: "palette", "palette_entry_0", "palette_entries_154_255".
std::string part_key(const unused_part& u);
// As a warning begins: "the palette was changed", "palette entries 154-255 were changed".
std::string part_changed(const unused_part& u);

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
std::string part_checksum(const data_set& d, const record_info& rec, const unused_part& u);

}  // namespace datatool
