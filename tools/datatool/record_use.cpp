/*
 * Finds which stored parts of a record the show leaves unused or shows otherwise than stored,
 * names them and takes their checksums. A record's kind and number are looked up in one constant
 * table, and each matching row becomes an unused_part. That value then selects the manifest key,
 * the warning text and the bytes to checksum, so these agree on the palette entries meant. Two
 * checksums of the same part, an earlier and a later one, are finally compared to tell whether an
 * edit is one that cannot show. The code keeps no changing state; the highest usable palette index
 * is a separate question, answered from the picture's slot alone.
 */
#include "record_use.h"

#include <cstdio>
#include <cstring>

#include "output/crc32.h"

namespace datatool {

namespace {

// Records are named by kind and number range, as the show's messages name them.
struct use_row {
    const char* records;  // "sprite picture", "object", "point list"
    // Both ends are included. Sprite and large pictures are numbered separately, so the same
    // number can occur in both families.
    int first, last;      // numbers (point lists: file order)
    record_part part;
    // Points to a string literal, so the copies of this pointer in unused_part stay valid for the
    // whole run.
    const char* why;
    // Both ends are included. Rows for parts other than palettes keep 0-255, which makes whole()
    // true and leaves the range out of their names.
    int first_entry = 0, last_entry = 255;  // of a palette part
    const char* but = nullptr;              // as unused_part's
};

constexpr const char* credit_colour =
    "the credits are lettering drawn in colour 255 of large picture 3's palette";

// Stands in the four rows for objects 0-2. Object 3 is left out of them because its maps are the
// ones used; its own row covers palette entry 255 only.
constexpr const char* shared_maps =
    "each object's maps and palette replace those of the object before it, so the show uses "
    "object 3's for all four";

constexpr const char* logo_colour_0 =
    "the logo part shows colour 0 black, whatever this entry holds (the entry still counts "
    "when the part mixes the logo's colours, so an edit changes the mixed colours, not "
    "colour 0)";

// The one table of what the show leaves unused; each row was read off the show's
// parts (the sprites, plasma section, stills and the 3D objects' loader; the palette
// entries from the logos, the explosion, the tunnels and the object parts).
constexpr use_row use_table[] = {
    {"sprite picture", 0, 6, record_part::palette,
     "the melting sprites are shown with a fixed grey and red-to-cyan ramp, not their own "
     "palettes"},
    {"sprite picture", 8, 27, record_part::palette, credit_colour},
    {"sprite picture", 8, 27, record_part::pixel_values,
     "a credit pixel is either 0 (transparent) or lettering in colour 255 of large picture 3: "
     "only its shape shows"},
    {"sprite picture", 29, 29, record_part::palette,
     "the second plasma-section sprite is shown with sprite picture 28's palette"},
    {"sprite picture", 30, 30, record_part::palette, credit_colour},
    {"sprite picture", 30, 30, record_part::pixel_values,
     "the closing picture's pixels are either 0 (transparent) or lettering in colour 255 of "
     "large picture 3: only its shape shows"},
    {"object", 0, 2, record_part::light_map, shared_maps},
    {"object", 0, 2, record_part::bump_map, shared_maps},
    {"object", 0, 2, record_part::texture, shared_maps},
    {"object", 0, 2, record_part::object_palette, shared_maps},
    {"point list", 10, 11, record_part::keys, "the show reads this list and makes no use of it"},
    // Palette entries a part sets itself, or never draws with.
    {"sprite picture", 7, 7, record_part::palette, logo_colour_0, 0, 0},
    {"sprite picture", 7, 7, record_part::palette,
     "the first logo is drawn in colours 0-153 only, mixed from those entries alone: these "
     "neither show nor count in the mix",
     154, 255},
    {"large picture", 2, 2, record_part::palette, logo_colour_0, 0, 0},
    {"large picture", 1, 1, record_part::palette,
     "its own palette is shown only while the explosion fades it to black, over the first 30 "
     "frames of stage 14 (from 240/256 of its brightness down)",
     0, 255, "stage 13 shows this picture with large picture 0's palette"},
    {"large picture", 6, 6, record_part::palette,
     "the walls are drawn in colours 0-127 (the flares' light stops at 127): entries 128-255 "
     "show only for texels above 127 (in the ellipsoid room), and for one refresh as the "
     "ellipsoid part begins, on the light-mapped objects' last frame",
     128, 255},
    {"object", 3, 3, record_part::object_palette,
     "the bump-mapped objects' part sets colour 255 to white (their brightest shade), and the "
     "light-mapped objects' part lights them with a palette of its own",
     255, 255},
};

// The returned text must match the records column of use_table letter for letter, since
// unused_parts compares the two. Other kinds give an empty name, which matches no row, so their
// number of 0 has no effect.
const char* family_of(const record_info& rec, int& number) {
    switch (rec.kind) {
        case record_kind::picture: {
            const picture_slot s = picture_slot_of(rec.index);
            number = s.number;
            return s.sprite ? "sprite picture" : "large picture";
        }
        case record_kind::point_list:
            number = rec.index;
            return "point list";
        case record_kind::object:
            number = rec.index;
            return "object";
        default:
            number = 0;
            return "";
    }
}

// Zero-padded to eight digits, so 0x1a2b becomes "00001a2b"; the buffer's ninth byte holds the
// terminator. Checksums are compared as text, so one value must have one spelling.
std::string hex32(uint32_t v) {
    char s[9];
    std::snprintf(s, sizeof s, "%08x", unsigned(v));
    return s;
}

template <class Bytes>
uint32_t crc_of(const Bytes& b) {
    return vpc::crc32_update(0, b.data(), b.size());
}

// Chains the checksum through a, b and c of each triple, so the order of the list counts. An empty
// list gives 0.
uint32_t crc_of_triples(const std::vector<int3>& list) {
    uint32_t crc = 0;
    for (const int3& t : list) {
        for (int32_t v : {t.a, t.b, t.c}) {
            const uint32_t u = uint32_t(v);
            // Lowest byte first, whatever the machine's byte order: -2 is fed as fe ff ff ff. The
            // same list thus has the same checksum on every machine.
            const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
            crc = vpc::crc32_update(crc, b, 4);
        }
    }
    return crc;
}

// These names go into manifest keys, so another spelling here would no longer match manifests
// already written.
const char* part_name(record_part part) {
    switch (part) {
        case record_part::palette:
            return "palette";
        case record_part::pixel_values:
            return "pixel_values";
        case record_part::light_map:
            return "light_map";
        case record_part::bump_map:
            return "bump_map";
        case record_part::texture:
            return "texture";
        case record_part::object_palette:
            return "object_palette";
        case record_part::keys:
            return "keys";
    }
    return "?";
}

// Both kinds of palette read the same in a warning, though their keys differ. The nouns are
// singular to fit "was changed".
const char* part_noun(record_part part) {
    switch (part) {
        case record_part::palette:
        case record_part::object_palette:
            return "palette";
        case record_part::pixel_values:
            return "pixels' colour";
        case record_part::light_map:
            return "light map";
        case record_part::bump_map:
            return "bump map";
        case record_part::texture:
            return "texture";
        case record_part::keys:
            return "list";
    }
    return "?";
}

bool whole(const unused_part& u) {
    return u.first_entry == 0 && u.last_entry == 255;
}

// The bytes of a palette that an unused part covers.
template <class Palette>
uint32_t crc_of_entries(const Palette& palette, const unused_part& u) {
    // Three values per entry, last entry included: entries 154-255 start at 462 and take 306,
    // ending exactly at 768. The palette must hold that many, as nothing here checks it.
    const size_t from = size_t(3 * u.first_entry),
                 count = size_t(3 * (u.last_entry - u.first_entry + 1));
    return vpc::crc32_update(0, palette.data() + from, count);
}

}  // namespace

std::string part_key(const unused_part& u) {
    std::string key = part_name(u.part);
    if (whole(u)) return key;
    if (u.first_entry == u.last_entry) return key + "_entry_" + std::to_string(u.first_entry);
    return key + "_entries_" + std::to_string(u.first_entry) + "_" + std::to_string(u.last_entry);
}

std::string part_changed(const unused_part& u) {
    const std::string noun = part_noun(u.part);
    if (whole(u)) return "the " + noun + " was changed";
    if (u.first_entry == u.last_entry)
        return noun + " entry " + std::to_string(u.first_entry) + " was changed";
    return noun + " entries " + std::to_string(u.first_entry) + "-" + std::to_string(u.last_entry) +
           " were changed";
}

// Several rows may match, and they come out in table order: sprite picture 7 yields entry 0 and
// then entries 154-255. A record without a row yields an empty list.
std::vector<unused_part> unused_parts(const record_info& rec) {
    int number = 0;
    const char* family = family_of(rec, number);
    std::vector<unused_part> out;
    for (const use_row& row : use_table) {
        if (std::strcmp(row.records, family) == 0 && number >= row.first && number <= row.last)
            out.push_back({row.part, row.why, row.first_entry, row.last_entry, row.but});
    }
    return out;
}

index_rule picture_index_rule(int file_index) {
    const picture_slot s = picture_slot_of(file_index);
    // The sprite test is needed because sprite picture 6 is a different picture with the same
    // number.
    if (!s.sprite && s.number == 6) {
        return {127,
                "the tunnel and ellipsoid walls are shaded within indices 0-127: a texel of "
                "128-255 shows as 127"};
    }
    return {255, ""};
}

bool unseen_edit(record_part part, const std::string& was, const std::string& now) {
    if (was == now) return false;
    if (part != record_part::pixel_values) return true;
    const size_t cut = was.find('/');
    // Pixel checksums read "shape/values". From "11111111/22222222" to "11111111/33333333" only
    // the values differ, so the edit cannot show; a different first half means a changed shape,
    // which does. Comparing up to and including the slash covers the whole first half. An old
    // checksum without a slash gives false.
    return cut != std::string::npos && now.compare(0, cut + 1, was, 0, cut + 1) == 0;
}

// The index in rec is used unchecked, so it must belong to this data set. For pictures it is the
// file index, not the number within the family that the table uses.
std::string part_checksum(const data_set& d, const record_info& rec, const unused_part& u) {
    const record_part part = u.part;
    switch (rec.kind) {
        case record_kind::picture: {
            const picture_record& p = d.pictures[size_t(rec.index)];
            if (part == record_part::palette) return hex32(crc_of_entries(p.palette, u));
            if (part != record_part::pixel_values) return "";
            // The values where the shape (the size and which pixels are 0) is the same.
            std::vector<uint8_t> mask(p.pixels.size());
            // Pixels 5, 0, 9 become 1, 0, 1, so recolouring a nonzero pixel to another nonzero
            // value leaves the mask alone, while setting it to 0 alters it.
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = p.pixels[i] != 0;
            // The size goes in after the mask, because an 8 by 2 and a 4 by 4 picture could
            // otherwise share a mask. Each dimension gives its low 16 bits, low byte first: 320 is
            // 40 01 in hex.
            const uint8_t size[4] = {uint8_t(p.width), uint8_t(p.width >> 8), uint8_t(p.height),
                                     uint8_t(p.height >> 8)};
            return hex32(vpc::crc32_update(crc_of(mask), size, 4)) + "/" + hex32(crc_of(p.pixels));
        }
        case record_kind::object: {
            const object_record& o = d.objects[size_t(rec.index)];
            if (part == record_part::light_map) return hex32(crc_of(o.light_map));
            if (part == record_part::bump_map) return hex32(crc_of(o.bump_map));
            if (part == record_part::texture) return hex32(crc_of(o.texture));
            if (part == record_part::object_palette) return hex32(crc_of_entries(o.palette, u));
            return "";
        }
        case record_kind::point_list:
            return part == record_part::keys ? hex32(crc_of_triples(d.lists[size_t(rec.index)]))
                                             : "";
        default:
            return "";
    }
}

}  // namespace datatool
