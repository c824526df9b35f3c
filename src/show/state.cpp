#include "show/state.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "show/startup.h"
#include "vpc/input_file.h"
#include "vpc/jump.h"
#include "vpc/vpc.h"

namespace tarni {

uint8_t* work_area = nullptr;
uint8_t* back_buffer = nullptr;
uint8_t* scratch_buffer = nullptr;
uint8_t* angle_table = nullptr;
uint8_t* line_layer = nullptr;
uint8_t* mix_table_154 = nullptr;
uint8_t* mix_table_256 = nullptr;

int32_t quit_requested = 0;
uint32_t rand_state = 1;

static uint8_t* zero_alloc(size_t n) {
    void* p = std::calloc(n, 1);
    if (!p) {
        vpc::fatal("out of memory allocating %zu bytes", n);
    }
    return static_cast<uint8_t*>(p);
}

void allocate_buffers() {
    free_buffers();
    work_area = zero_alloc(work_area_size);
    back_buffer = work_area;
    mix_table_154 = work_area + mix_table_154_offset;
    mix_table_256 = work_area + mix_table_256_offset;
    scratch_buffer = zero_alloc(scratch_buffer_size);
    angle_table = zero_alloc(angle_table_size);
    line_layer = zero_alloc(line_layer_size);
}

void free_buffers() {
    std::free(work_area);
    std::free(scratch_buffer);
    std::free(angle_table);
    std::free(line_layer);
    work_area = back_buffer = scratch_buffer = angle_table = line_layer = nullptr;
    mix_table_154 = mix_table_256 = nullptr;
}

bool key_escape_pressed() {
    if (vpc::port_read(0x60) == 1) return true;
    vpc::jump_order order;
    if (!vpc::jump_pending() || !vpc::take_jump(order)) return false;
    // F5 lets go of the show only for a data set that can be started: a bad edit is
    // said, and the show goes on where it is.
    if (order.reload) {
        // The check reads the disk afresh; refused, the copies the show plays stay.
        vpc::held_input_files playing = vpc::take_held_input_files();
        const std::string problem = data_set_problem();
        if (!problem.empty()) {
            vpc::put_held_input_files(std::move(playing));
            std::fprintf(stderr, "tarni: F5: %s; the show goes on\n", problem.c_str());
            vpc::set_jump_message("F5: " + problem + "\nthe show goes on");
            return false;
        }
    }
    throw show_jump{order.stage, order.reload, order.paused};
}

int32_t rand() {
    rand_state = rand_state * 1103515245u + 12345u;
    return static_cast<int32_t>((rand_state >> 16) & 0x7FFF);
}

}  // namespace tarni
