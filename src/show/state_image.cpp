// The show's static state as the program starts, kept so that a jump can start the
// show again from exactly there (see state_image.h).
#include "show/state_image.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "data/pictures.h"
#include "data/tables.h"
#include "display/palette.h"
#include "engine3d/bump_scenes.h"
#include "engine3d/fillers.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "scenes/flares.h"
#include "scenes/grid.h"
#include "scenes/path.h"
#include "scenes/plasma.h"
#include "show/clock.h"
#include "show/part_sequence.h"
#include "show/state.h"

namespace tarni {
namespace {

struct region {
    void* at;
    size_t size;
    std::vector<uint8_t> image;
};

std::vector<region>& regions() {
    static std::vector<region> r;
    return r;
}

template <class T>
void keep(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "kept by copying its bytes");
    regions().push_back({&value, sizeof value, {}});
}

// Every value of the show that a part, the loading or the sequence writes, apart from
// the clock values (reset_clock_values) and the buffers (allocated zero-filled): the
// pointers in the picture records and blob sprites are null here, as at the start.
void list_regions() {
    keep(rand_state);
    keep(quit_requested);
    keep(saved_palette);
    keep(fade_palette);
    keep(sprite_pictures);
    keep(large_pictures);
    keep(spare_point_lists);
    keep(ball_paths);
    keep(particle_field);
    keep(offset_map);
    keep(lookup_table);
    keep(sin_table_256);
    keep(cos_table_256);
    keep(sin_table_16k);
    keep(cos_table_16k);
    keep(plasma_phase);
    keep(plasma_bank);
    keep(plasma_colour_offset);
    keep(plasma_jitter);
    keep(plasma_rand1);
    keep(plasma_rand2);
    keep(face_count);
    keep(vertex_count);
    keep(object_models);
    keep(object_palette);
    keep(light_palette);
    keep(last_cue5);
    keep(window_y);
    keep(bump_frame_angles);
    keep(long_edge);
    keep(short_edges);
    keep(env_u);
    keep(env_v);
    keep(screen_x);
    keep(screen_y);
    keep(face_depth);
    keep(face_order);
    keep(last_path_count);
    keep(path_fro);
    keep(path_j25);
    keep(path_k0);
    keep(path_k1);
    keep(path_kt);
    keep(camera_dir);
    keep(camera_eye);
    keep(camera_right);
    keep(camera_up);
    keep(grid_rays);
    keep(ray_grid);
    keep(flares);
    keep(blob_sprites);
    keep(flare_trail);
    keep(trail_pos);
}

}  // namespace

void keep_start_state() {
    if (!regions().empty()) return;
    list_regions();
    for (region& r : regions()) {
        const auto* bytes = static_cast<const uint8_t*>(r.at);
        r.image.assign(bytes, bytes + r.size);
    }
}

void with_start_state(const std::function<void()>& work) {
    keep_start_state();
    std::vector<std::vector<uint8_t>> running;
    running.reserve(regions().size());
    for (const region& r : regions()) {
        const auto* bytes = static_cast<const uint8_t*>(r.at);
        running.emplace_back(bytes, bytes + r.size);
        std::memcpy(r.at, r.image.data(), r.size);
    }
    struct put_back {
        std::vector<std::vector<uint8_t>>& bytes;
        ~put_back() {
            for (size_t i = 0; i < regions().size(); ++i)
                std::memcpy(regions()[i].at, bytes[i].data(), regions()[i].size);
        }
    } on_exit{running};
    work();
}

void restore_start_state() {
    for (const region& r : regions()) std::memcpy(r.at, r.image.data(), r.size);
    reset_clock_values();
}

}  // namespace tarni
