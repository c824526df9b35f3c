/*
 * Fills the global tables, two from files and the rest by calculation, and places the credit
 * pictures. fold_lookup_table works in place on what load_lookup_table read, so it must follow it
 * and run once: a second pass would shrink the values again. credit_scroll_rows needs the position
 * that layout_credit_pictures stores.
 */
#include "data/tables.h"

#include <cmath>
#include <string>

#include "data/pictures.h"
#include "data/reader.h"
#include "show/state.h"
#include "vpc/vpc.h"

namespace tarni {

uint16_t offset_map[offset_map_size];
uint8_t lookup_table[lookup_table_size];
int32_t sin_table_16k[sin_table_16k_size];
int32_t cos_table_16k[sin_table_16k_size];
int32_t sin_table_256[sin_table_256_size];
int32_t cos_table_256[sin_table_256_size];
particle_cell particle_field[particle_field_size];

namespace {

constexpr double pi = 3.141592653589793;

// Opens a raw table file and insists on its exact size before reading any of it.
void open_exact(data_reader& r, const char* name, const char* record, uint64_t bytes,
                const char* layout) {
    reader_open(r, name);
    if (r.size != bytes) {
        const std::string problem = "the file holds " + std::to_string(r.size) + " bytes; " +
                                    record + " is exactly " + std::to_string(bytes) + " bytes (" +
                                    layout + ")";
        reader_abandon(r);
        data_fail(name, record, problem);
    }
}

}  // namespace

void load_offset_map() {
    data_reader r;
    open_exact(r, "tarni.ofs", "offset map", offset_map_size * 2, "64,000 16-bit offsets");
    // Static storage keeps these 128,000 bytes off the stack.
    static uint8_t raw[offset_map_size * 2];
    read_bytes(r, raw, sizeof raw, "offset map", "offsets");
    reader_close(r, true, "offset map");
    for (int i = 0; i < offset_map_size; ++i) {
        // The low byte comes first, whatever the host's byte order: 0x34, 0x12 gives 0x1234.
        offset_map[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    }
    report_record("tarni.ofs", "offset map", "64000 offsets", "");
}

void load_lookup_table() {
    data_reader r;
    open_exact(r, "tarni.gen", "lookup table", lookup_table_size, "256x256 bytes");
    read_bytes(r, lookup_table, lookup_table_size, "lookup table", "bytes");
    reader_close(r, true, "lookup table");
    report_record("tarni.gen", "lookup table", "65536 bytes", "");
}

void build_angle_table() {
    for (int y = -128; y < 128; ++y) {
        for (int x = -128; x < 128; ++x) {
            // Half a turn is 256 steps, so the low byte repeats for opposite directions: straight
            // up and down give -128 and 128, both stored as 128.
            const double a = std::atan2(double(y), double(x)) * 256.0 / pi;
            const int32_t v = static_cast<int32_t>(a);  // -256..256, toward zero
            angle_table[(y + 128) * 256 + (x + 128)] = static_cast<uint8_t>(v & 0xFF);
        }
    }
}

void build_particle_field() {
    for (int c = 0; c < frame_width; ++c) {
        for (int r = 0; r < frame_height; ++r) {
            particle_cell& p = particle_field[c * frame_height + r];
            p = particle_cell{};
            // The cleared cell makes the first test true. Both parts are redrawn until neither is
            // 0, so every particle moves on both axes, by at most 16 pixels a step.
            while (p.vx * p.vy == 0) {
                p.vx = (tarni::rand() & 0x7FF) - 1024;
                p.vy = (tarni::rand() & 0x7FF) - 1024;
            }
            p.x = c * 64;
            p.y = r * 64;
            p.alive = 1;
        }
    }
}

void build_sine_tables() {
    for (int i = 0; i < sin_table_16k_size; ++i) {
        // The factor is 1/8192: entry 4096 is a quarter turn, with sine 32768, one more than a
        // signed 16-bit value holds.
        const double angle = i * pi * 0.0001220703125;
        sin_table_16k[i] = static_cast<int32_t>(std::sin(angle) * 32768);
        cos_table_16k[i] = static_cast<int32_t>(std::cos(angle) * 32768);
    }
    for (int i = 0; i < sin_table_256_size; ++i) {
        const double angle = i * pi * 0.0078125;
        sin_table_256[i] = static_cast<int32_t>(std::sin(angle) * 128);
        cos_table_256[i] = static_cast<int32_t>(std::cos(angle) * 128);
    }
}

void fold_lookup_table() {
    for (uint8_t& b : lookup_table) {
        uint8_t v = b;
        // Mirrors the upper half, so 127 and 128 both end as 31, and 0 and 255 as 0.
        if (v > 127) v = static_cast<uint8_t>(255 - v);
        b = static_cast<uint8_t>(v >> 2);
    }
}

void layout_credit_pictures() {
    // s sums the heights of the pictures already placed. Picture 10 (i = 2) starts at s + 520 and
    // picture 16 (i = 8) at s + 580.
    int32_t s = 0;
    for (int32_t i = 0; i < 20; ++i) {
        sprite_picture& p = sprite_pictures[8 + i];
        p.y = s + 480 + 5 * i;
        s += p.height;
        if (i >= 2) p.y += 30;
        if (i >= 8) p.y += 30;
    }
    // s now covers all twenty heights; the last credit ends at s + 635, leaving 450 empty rows.
    sprite_pictures[30].y = s + 1085;
}

int64_t credit_scroll_rows() {
    const sprite_picture& closing = sprite_pictures[30];
    // Widening the first term makes the whole sum 64-bit.
    return static_cast<int64_t>(closing.height >> 1) + closing.y - 242;
}

}  // namespace tarni
