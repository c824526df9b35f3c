#include "effects2d/metaballs.h"

#include "data/pictures.h"
#include "display/display.h"
#include "display/palette.h"
#include "scenes/path.h"
#include "show/clock.h"
#include "show/seek_skip.h"
#include "show/state.h"
#include "show/warm.h"

namespace tarni {

namespace {

constexpr int ball_count = 5;

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// a / b for 32-bit unsigned a and b > 0, by a double division: both are exact in a
// double, and the correctly rounded quotient never reaches the next integer (it is at
// least 1/b below it, more than half a unit of its last place), so truncating it is
// the integer quotient. Several of these run side by side; integer divisions do not.
inline uint32_t exact_quotient(uint32_t a, uint32_t b) {
    return static_cast<uint32_t>(static_cast<double>(a) / static_cast<double>(b));
}

}  // namespace

uint32_t* metaball_field() {
    return reinterpret_cast<uint32_t*>(scratch_buffer);
}

void move_metaballs(int32_t t) {
    for (int i = 0; i < ball_count; ++i) {
        ball_path& b = ball_paths[i];
        vec3 p;
        path_eval(&p, t, b.keys);
        b.x = wrap_add(wrap_mul(p.x, 160) >> 16, 160);
        b.y = wrap_add(wrap_mul(p.y, 100) >> 16, 100);
        b.term_x = b.term_x_start = wrap_mul(b.x, b.x);
        b.step_x = b.step_x_start = wrap_add(4, wrap_mul(-4, b.x));
        b.term_y = wrap_mul(b.y, b.y);
        b.step_y = wrap_add(4, wrap_mul(-4, b.y));
    }
}

uint32_t sum_metaball_field(ball_path* balls, uint32_t* field) {
    // The balls' running terms in locals: stores to the field could otherwise change
    // them (the same integer type), which would keep every term in memory and the
    // five divisions of a cell one after another.
    uint32_t strength[ball_count], term_y[ball_count], step_y[ball_count];
    uint32_t term_x_start[ball_count], step_x_start[ball_count];
    for (int i = 0; i < ball_count; ++i) {
        strength[i] = static_cast<uint32_t>(balls[i].strength);
        term_y[i] = static_cast<uint32_t>(balls[i].term_y);
        step_y[i] = static_cast<uint32_t>(balls[i].step_y);
        term_x_start[i] = static_cast<uint32_t>(balls[i].term_x_start);
        step_x_start[i] = static_cast<uint32_t>(balls[i].step_x_start);
    }
    uint32_t max = 0;
    for (int j = 0; j < metaball_grid_height; ++j) {
        uint32_t term_x[ball_count], step_x[ball_count], row_term[ball_count];
        for (int i = 0; i < ball_count; ++i) {
            term_x[i] = term_x_start[i];
            step_x[i] = step_x_start[i];
            row_term[i] = term_y[i] + 64u;
        }
        uint32_t* out = field + j * metaball_grid_width;
        for (int k = 0; k < metaball_grid_width; ++k) {
            uint32_t sum = 0;
            for (int i = 0; i < ball_count; ++i) {
                const uint32_t d = term_x[i] + row_term[i];
                // A zero divisor needs a centre ~65,536 pixels away; it adds nothing.
                if (d != 0) sum += exact_quotient(strength[i], d);
                term_x[i] += step_x[i];
                step_x[i] += 8;
            }
            if (sum >= max) max = sum;
            out[k] = sum;
        }
        for (int i = 0; i < ball_count; ++i) {
            term_y[i] += step_y[i];
            step_y[i] += 8;
        }
    }
    for (int i = 0; i < ball_count; ++i) {
        balls[i].term_x = balls[i].term_x_start;
        balls[i].step_x = balls[i].step_x_start;
        balls[i].term_y = static_cast<int32_t>(term_y[i]);
        balls[i].step_y = static_cast<int32_t>(step_y[i]);
    }
    return max;
}

void upscale_metaball_field(uint32_t bias, const uint32_t* field, uint8_t* frame) {
    auto level = [bias](uint32_t v) -> uint8_t {
        const uint32_t l = (v + bias) >> 3;
        return static_cast<uint8_t>(l < 255 ? l : 255);
    };
    for (int j = 0; j < 100; ++j) {
        const uint32_t* row = field + j * metaball_grid_width;
        const uint32_t* below = row + metaball_grid_width;
        uint8_t* top = frame + 2 * j * frame_width;
        uint8_t* bottom = top + frame_width;
        for (int k = 0; k < 160; ++k) {
            const uint32_t f = row[k], r = row[k + 1], d = below[k];
            top[2 * k] = level(f);
            top[2 * k + 1] = level((f + r) >> 1);
            bottom[2 * k] = level((f + d) >> 1);
            bottom[2 * k + 1] = level((r + d) >> 1);
        }
    }
}

void warp_by_field(const uint8_t* field_image, const uint8_t* texture, uint8_t* output) {
    warm_table(texture, 65536);  // read at random by every pixel
    for (int y = 0; y < frame_height; ++y) {
        for (int x = 0; x < frame_width; ++x) {
            const int32_t v = field_image[y * frame_width + x];
            const int32_t u = (v - x + 64) & 255;
            const int32_t w = (v + y + 56) & 255;
            output[y * frame_width + x] = texture[w * 256 + u];
        }
    }
}

void draw_metaball_frame() {
    move_metaballs(stage17_ramp);
    const bool unseen = drawing_unseen();
    if (!unseen) {
        clear_frame(back_buffer);
        const uint32_t m = sum_metaball_field(ball_paths, metaball_field());
        const uint32_t bias = (m * m) >> 16;
        upscale_metaball_field(bias, metaball_field(), back_buffer);
    }
    wait_vretrace();
    present_frame(back_buffer, unseen);
}

void draw_metaball_warp_frame() {
    const large_picture& picture = large_pictures[4];
    const bool unseen = drawing_unseen();
    const int32_t ramp = stage18_ramp;
    if (ramp < 256) fade_to_white(ramp + 1, picture.palette);
    move_metaballs(ramp);
    if (!unseen) {
        clear_frame(back_buffer);
        sum_metaball_field(ball_paths, metaball_field());
        upscale_metaball_field(0, metaball_field(), back_buffer);
        if (picture.pixels != nullptr && int64_t(picture.width) * picture.height >= 65536)
            warp_by_field(back_buffer, picture.pixels, scratch_buffer);
        else
            clear_frame(scratch_buffer);
    }
    wait_vretrace();
    present_frame(scratch_buffer, unseen);
}

}  // namespace tarni
