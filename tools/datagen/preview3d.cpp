// Object previews drawn by the show's own engine, so the light map, bump map and
// palettes are judged exactly as the two object parts will show them.
#include <cstring>
#include <vector>

#include "data/tables.h"
#include "dataset.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "show/state.h"
#include "vpc/vpc.h"

namespace datagen {

// Draws each object in three poses, one object to a row: draw_bump_object fills columns 0-2 and
// draw_env_object columns 3-5. Both draw into the same back buffer, so each frame is copied to the
// sheet before the next one clears it.
bool write_object_previews(const std::string& data_dir, const std::string& dir) {
    constexpr int poses = 3, fw = 320, fh = 200;
    // This gives 1,920 x 800 pixels, room for four rows. put checks no bounds, so object_count
    // must not exceed 4.
    const int sheet_w = fw * poses * 2, sheet_h = fh * 4;
    std::vector<uint8_t> sheet(size_t(sheet_w) * sheet_h * 3, 0);
    tarni::allocate_buffers();
    tarni::build_sine_tables();
    vpc::set_data_dir(data_dir);
    tarni::load_objects();
    uint8_t bump_palette[768];
    std::memcpy(bump_palette, tarni::object_palette, 768);
    bump_palette[765] = bump_palette[766] = bump_palette[767] = 63;  // as the show sets it
    auto put = [&](int col, int row, const uint8_t* pal) {
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) {
                uint8_t v = tarni::back_buffer[y * fw + x];
                uint8_t* o = &sheet[((size_t(row) * fh + y) * sheet_w + size_t(col) * fw + x) * 3];
                // Palette values are 6-bit: 63 becomes 255 and 32 becomes 129.
                for (int k = 0; k < 3; ++k) o[k] = uint8_t(pal[3 * v + k] * 255 / 63);
            }
    };
    for (int k = 0; k < tarni::object_count; ++k)
        for (int p = 0; p < poses; ++p) {
            // The mask keeps angles in 0-16,383. With three poses nothing wraps yet (a3 peaks at
            // 14,600).
            int32_t a1 = (45 + 2900 * p) & 16383, a2 = (46 + 5100 * p) & 16383,
                    a3 = (7300 * p) & 16383;
            tarni::rotate_object(a1, a2, a3, k);
            std::memset(tarni::back_buffer, 0, tarni::frame_size);
            tarni::draw_bump_object(k);
            put(p, k, bump_palette);
            tarni::rotate_object(a1, a2, a3, k);
            std::memset(tarni::back_buffer, 0, tarni::frame_size);
            std::memset(tarni::line_layer, 0, tarni::line_layer_size);
            tarni::draw_env_object(k);
            put(poses + p, k, tarni::light_palette);
        }
    // The sheet holds its own copy of the pixels, so the engine's buffers can go before the PNG is
    // written.
    tarni::free_buffers();
    return write_rgb_png(dir + "/objects.png", sheet_w, sheet_h, sheet.data());
}

}  // namespace datagen
