/*
 * Converts the data files between raw bytes and a data_set, and lists their records in file order.
 * The parse functions read through a bounds-checking cursor and return an empty string or the
 * first problem; the *_bytes functions write the same fields in the same order, so the two sides
 * must be changed together. A failed parse may leave the data_set partly filled.
 */
#include "formats.h"

#include <cstdio>

namespace datatool {

namespace {

// Row order is the order of the lists in the container, and record_sequence() also numbers the
// balls by row, so rows cannot be moved freely.
constexpr list_facts list_table[point_list_records] = {
    {"j25.pth", true, {90000, 1048576, 90000}, 0},
    {"fro.pth", true, {65536, 65536, 65536}, 0},
    {"k0.dat", true, {45000, 45000, 45000}, 0},
    {"k1.dat", true, {45000, 45000, 45000}, 0},
    {"kt.dat", true, {65536, 8388608, 65536}, 0},
    {"d1.dat", false, {0, 0, 0}, 660},
    {"d2.dat", false, {0, 0, 0}, 384},
    {"d3.dat", false, {0, 0, 0}, 336},
    {"d4.dat", false, {0, 0, 0}, 600},
    {"d5.dat", false, {0, 0, 0}, 288},
    {"p0.dat", false, {0, 0, 0}, 0},
    {"p1.dat", false, {0, 0, 0}, 0},
};

// Little-endian reading that refuses to run past the end.
struct cursor {
    // Held by reference, so the vector must outlive the cursor.
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    // Subtracting from the size avoids the overflow that pos + n could have. pos never passes the
    // end as long as callers ask here first; the readers below do no check themselves.
    bool need(size_t n) const { return bytes.size() - pos >= n; }
    uint16_t u16() {
        const uint16_t v = uint16_t(bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return v;
    }
    int32_t i32() {
        // Built in unsigned arithmetic, since the top byte may reach the sign bit.
        const uint32_t v = uint32_t(bytes[pos]) | (uint32_t(bytes[pos + 1]) << 8) |
                           (uint32_t(bytes[pos + 2]) << 16) | (uint32_t(bytes[pos + 3]) << 24);
        pos += 4;
        return int32_t(v);
    }
    template <class Out>
    void copy(Out& out, size_t n) {
        // Writes over existing elements, so out must already hold at least n.
        std::copy(bytes.begin() + long(pos), bytes.begin() + long(pos + n), out.begin());
        pos += n;
    }
};

std::string short_file(const std::string& record) {
    return record + ": the file ends inside this record";
}

// Reads a count and that many triples; false when the file is too short.
bool read_triples(cursor& c, std::vector<int3>& out, int32_t n) {
    // The sign is tested before the cast, which would turn -1 into a huge size. Checking the bytes
    // before the resize also keeps a damaged count from causing a large allocation: a count of 3
    // needs 36 bytes left.
    if (n < 0 || !c.need(size_t(n) * 12)) return false;
    out.resize(size_t(n));
    for (int3& t : out) {
        t.a = c.i32();
        t.b = c.i32();
        t.c = c.i32();
    }
    return true;
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

// Goes through unsigned so that negative values shift predictably: -2 becomes FE FF FF FF.
void put_i32(std::vector<uint8_t>& out, int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(u >> (8 * k)));
}

// Leaves out the count, which callers write themselves because objects store two counts ahead of
// their first two lists.
void put_triples(std::vector<uint8_t>& out, const std::vector<int3>& list) {
    for (const int3& t : list) {
        put_i32(out, t.a);
        put_i32(out, t.b);
        put_i32(out, t.c);
    }
}

template <class Bytes>
void put_bytes(std::vector<uint8_t>& out, const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
}

}  // namespace

const char* kind_name(record_kind k) {
    switch (k) {
        case record_kind::picture:
            return "picture";
        case record_kind::point_list:
            return "point list";
        case record_kind::object:
            return "object";
        case record_kind::offset_map:
            return "offset map";
        case record_kind::lookup_table:
            return "lookup table";
        case record_kind::module:
            return "module";
    }
    return "?";
}

// Maps file order to picture numbers: 0 to 29 are sprites 0 to 29, 30 to 37 are large pictures 0
// to 7, and 38 is sprite 30, stored after the large ones.
picture_slot picture_slot_of(int file_index) {
    if (file_index < 30) return {true, file_index};
    if (file_index < 38) return {false, file_index - 30};
    return {true, 30};
}

// Does no range check; the index must lie within the table.
const list_facts& list_facts_of(int list_index) {
    return list_table[list_index];
}

// Pictures come first and point lists next, as in the container, because parse_container() finds
// record names by these positions. The optional module goes last and so moves no other entry.
std::vector<record_info> record_sequence(bool with_module) {
    std::vector<record_info> seq;
    char name[64];
    for (int k = 0; k < picture_records; ++k) {
        const picture_slot s = picture_slot_of(k);
        if (s.sprite) {
            std::snprintf(name, sizeof name, "pictures/sprite-%02d.png", s.number);
        } else {
            std::snprintf(name, sizeof name, "pictures/large-%d.png", s.number);
        }
        seq.push_back({"tarni.dat",
                       (s.sprite ? "sprite picture " : "large picture ") + std::to_string(s.number),
                       record_kind::picture, "", name, k});
    }
    for (int k = 0; k < point_list_records; ++k) {
        const std::string label = list_table[k].label;
        std::string record = "point list " + label;
        // Rows 5 to 9 carry a ball number, so d1.dat is ball 0 and d5.dat is ball 4.
        if (k >= 5 && k < 10) record += " (ball " + std::to_string(k - 5) + ")";
        // Drops the extension: j25.pth becomes paths/j25.json.
        const std::string stem = label.substr(0, label.find('.'));
        seq.push_back(
            {"tarni.dat", record, record_kind::point_list, label, "paths/" + stem + ".json", k});
    }
    for (int k = 0; k < object_records; ++k) {
        seq.push_back({"tarni.3d", "object " + std::to_string(k), record_kind::object, "",
                       "objects/object-" + std::to_string(k) + ".obj", k});
    }
    seq.push_back(
        {"tarni.ofs", "offset map", record_kind::offset_map, "", "tables/offset-map.png", 0});
    seq.push_back(
        {"tarni.gen", "lookup table", record_kind::lookup_table, "", "tables/lookup-table.png", 0});
    if (with_module) seq.push_back({"tarni.XM", "module", record_kind::module, "", "tarni.XM", 0});
    return seq;
}

std::string parse_container(const std::vector<uint8_t>& bytes, data_set& d) {
    cursor c{bytes};
    const std::vector<record_info> seq = record_sequence(false);
    for (int k = 0; k < picture_records; ++k) {
        picture_record& p = d.pictures[size_t(k)];
        // Size fields and palette are checked together, 772 bytes in all; the pixels need a second
        // check once their number is known.
        if (!c.need(4 + 768)) return short_file(seq[size_t(k)].record);
        p.width = c.u16();
        p.height = c.u16();
        c.copy(p.palette, 768);
        // Widened before multiplying, as two large 16-bit sizes would overflow an int.
        const size_t n = size_t(p.width) * p.height;
        if (!c.need(n)) return short_file(seq[size_t(k)].record);
        p.pixels.resize(n);
        c.copy(p.pixels, n);
    }
    for (int k = 0; k < point_list_records; ++k) {
        const std::string& record = seq[size_t(picture_records + k)].record;
        if (!c.need(4)) return short_file(record);
        // The count is read while the arguments are evaluated, so the cursor already stands at the
        // first triple when read_triples() starts.
        if (!read_triples(c, d.lists[size_t(k)], c.i32())) return short_file(record);
    }
    // Leftover bytes are refused, since writing the set back would lose them.
    if (c.pos != bytes.size()) return "bytes follow the last point list";
    return "";
}

std::string parse_object_file(const std::vector<uint8_t>& bytes, data_set& d) {
    cursor c{bytes};
    for (int k = 0; k < object_records; ++k) {
        const std::string record = "object " + std::to_string(k);
        object_record& o = d.objects[size_t(k)];
        if (!c.need(8)) return short_file(record);
        // Vertex and face counts stand side by side ahead of both lists, unlike the texture
        // counts, which directly precede their own.
        const int32_t v = c.i32(), f = c.i32();
        // The order of these tests is the file order, and || stops at the first failure. Each
        // need(4) must stay in front of the i32() it guards.
        if (!read_triples(c, o.vertices, v) || !read_triples(c, o.faces, f) || !c.need(4) ||
            !read_triples(c, o.tex_coords, c.i32()) || !c.need(4) ||
            !read_triples(c, o.face_tex, c.i32())) {
            return short_file(record);
        }
        // One check covers all six fixed-size blocks, so the copies below need none of their own.
        if (!c.need(map_bytes * 3 + gap_after_light_map + gap_after_bump_map + 768)) {
            return short_file(record);
        }
        c.copy(o.light_map, map_bytes);
        // The gap bytes are kept so that object_block_bytes() can write them back unchanged.
        c.copy(o.gap1, gap_after_light_map);
        c.copy(o.bump_map, map_bytes);
        c.copy(o.gap2, gap_after_bump_map);
        c.copy(o.palette, 768);
        c.copy(o.texture, map_bytes);
    }
    if (c.pos != bytes.size()) return "bytes follow the fourth object";
    return "";
}

std::string parse_offset_map(const std::vector<uint8_t>& bytes, data_set& d) {
    if (bytes.size() != size_t(offset_entries) * 2) return "offset map: not 128,000 bytes";
    for (size_t i = 0; i < size_t(offset_entries); ++i) {
        // Fills by index, so offsets must already have offset_entries elements.
        d.offsets[i] = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return "";
}

std::string parse_lookup_table(const std::vector<uint8_t>& bytes, data_set& d) {
    if (bytes.size() != lookup_bytes) return "lookup table: not 65,536 bytes";
    d.lookup = bytes;
    return "";
}

// Inverse of parse_container(). Nothing here compares the pixel count with width times height; if
// they differ, a reader would take the following records from the wrong place.
std::vector<uint8_t> container_bytes(const data_set& d) {
    std::vector<uint8_t> out;
    for (const picture_record& p : d.pictures) {
        put_u16(out, p.width);
        put_u16(out, p.height);
        put_bytes(out, p.palette);
        put_bytes(out, p.pixels);
    }
    for (const std::vector<int3>& list : d.lists) {
        put_i32(out, int32_t(list.size()));
        put_triples(out, list);
    }
    return out;
}

// Field order must match parse_object_file(), with the palette between the second gap and the
// texture.
std::vector<uint8_t> object_block_bytes(const object_record& o) {
    std::vector<uint8_t> out;
    put_i32(out, int32_t(o.vertices.size()));
    put_i32(out, int32_t(o.faces.size()));
    put_triples(out, o.vertices);
    put_triples(out, o.faces);
    put_i32(out, int32_t(o.tex_coords.size()));
    put_triples(out, o.tex_coords);
    put_i32(out, int32_t(o.face_tex.size()));
    put_triples(out, o.face_tex);
    put_bytes(out, o.light_map);
    put_bytes(out, o.gap1);
    put_bytes(out, o.bump_map);
    put_bytes(out, o.gap2);
    put_bytes(out, o.palette);
    put_bytes(out, o.texture);
    return out;
}

// Blocks follow one another without a header or separator; the reader finds each start by having
// consumed the previous block exactly.
std::vector<uint8_t> object_file_bytes(const data_set& d) {
    std::vector<uint8_t> out;
    for (const object_record& o : d.objects) {
        const std::vector<uint8_t> block = object_block_bytes(o);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::vector<uint8_t> offset_map_bytes(const data_set& d) {
    std::vector<uint8_t> out;
    out.reserve(size_t(offset_entries) * 2);
    for (uint16_t v : d.offsets) put_u16(out, v);
    return out;
}

}  // namespace datatool
