/*
 * Turns a list of records into the finished text of the manifest. manifest_text puts the format
 * name, the version and a set of rules in prose ahead of the records, lets the JSON library indent
 * the whole, and passes the result through inline_number_arrays, which joins arrays of plain
 * numbers onto one line. That last step works on characters, not on parsed values, and relies on
 * its input being valid JSON; it changes white space only.
 */
#include "manifest.h"

namespace datatool {

namespace {

// Arrays of numbers on one line ([30, 30] rather than four lines), so positions,
// scales and palette exceptions read as values.
std::string inline_number_arrays(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {  // strings are copied whole
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string, and a '[' inside a string is not taken for an array.
            size_t k = i + 1;
            while (k < text.size() && text[k] != '"') k += text[k] == '\\' ? 2 : 1;
            out.append(text, i, k + 1 - i);
            i = k;
            continue;
        }
        if (text[i] == '[') {
            // Stops at the first character that cannot belong to a list of numbers. In [[1, 2],
            // [3, 4]] the outer bracket stops at an inner '[' and is copied as it is, while each
            // inner array is joined; an empty [] stays [].
            const size_t close = text.find_first_not_of("0123456789-+.eE, \n", i + 1);
            if (close != std::string::npos && text[close] == ']') {
                std::string inner;
                for (size_t k = i + 1; k < close; ++k) {
                    if (text[k] == '\n' || text[k] == ' ') continue;
                    inner += text[k];
                    if (text[k] == ',') inner += ' ';
                }
                out += "[" + inner + "]";
                i = close;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string manifest_text(const nlohmann::ordered_json& records) {
    nlohmann::ordered_json m;
    m["format"] = manifest_format;
    m["version"] = manifest_version;
    // Prose for whoever reads the manifest: pack looks only at the format, the version and the
    // records. A palette value v of 20 is written as 20*4 + 20/16 = 81, and 81 >> 2 gives 20
    // again.
    m["rules"] = {
        {"records",
         "in the order of the data files, each file's records in file order; "
         "'tarni-data pack' expects exactly this sequence"},
        {"pictures",
         "indexed-colour PNG with 256 palette entries; pixel values are the "
         "record's palette indices"},
        {"palette",
         "each 6-bit DAC value v (0-63) is the PNG palette component v*4 + v/16; "
         "pack reads a component p back as p >> 2 and refuses one that is not of "
         "that form; palette_values_above_63 lists [byte 0-767, value] for stored "
         "bytes above 63, used while the PNG keeps their low 6 bits"},
        {"point lists",
         "JSON arrays of [x, y, z] integers as stored (camera paths before "
         "the show's scaling)"},
        {"objects",
         "Wavefront OBJ with the stored integers: v x y z, vt u v w (texels; w "
         "is ignored by the show), f vertex/texture numbers from 1; light, bump "
         "and texture maps as 256x256 8-bit greyscale PNG; the palette as JSON "
         "[r, g, b] DAC values 0-63 (stored bytes above 63 in palette_values_above_63, "
         "as for pictures)"},
        {"tables",
         "offset map: 320x200 16-bit greyscale PNG; lookup table: 256x256 8-bit "
         "greyscale PNG"},
        {"show",
         "how the show uses a record, for reading; 'unused' names the parts of it that "
         "the show does not show as stored, and pack warns when one of them differs from "
         "its checksum in 'unpacked_checksums' (pixel_values: the shape's, then the "
         "values'; *_entry_N and *_entries_A_B: those entries of the palette)"},
    };
    m["records"] = records;
    return inline_number_arrays(m.dump(2)) + "\n";
}

}  // namespace datatool
