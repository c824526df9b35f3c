/*
 * Turns the show's display requests into vpc calls. Pictures are copied into the video window
 * between begin_present and end_present, while colours go through the DAC ports: an index first,
 * then component bytes that advance it. Buffer sizes are the caller's duty.
 */
#include "display/display.h"

#include <cstring>

#include "vpc/vpc.h"

namespace tarni {

void set_bios_mode(int mode) {
    vpc::bios_set_mode(uint8_t(mode));
}

void set_vesa_mode(int mode) {
    vpc::vesa_set_mode(uint16_t(mode));
    // Rows of exactly 640 bytes let show_vesa_picture copy the picture as one unbroken run.
    vpc::vesa_set_scan_line(640);
}

void show_vesa_picture(const uint8_t* picture, bool unseen) {
    vpc::begin_present();
    for (int bank = 0; bank < 4; ++bank) {
        vpc::vesa_select_bank(0, bank);
        if (!unseen) std::memcpy(vpc::video_window(), picture, 65536);
        picture += 65536;
    }
    // The four full banks hold 262,144 of the 307,200 bytes; a full fifth copy would read 20,480
    // bytes past the picture.
    vpc::vesa_select_bank(0, 4);
    if (!unseen) std::memcpy(vpc::video_window(), picture, 45056);
    vpc::end_present();
}

void present_frame(const uint8_t* frame) {
    vpc::begin_present();
    std::memcpy(vpc::video_window(), frame, 64000);
    vpc::end_present();
}

void present_frame(const uint8_t* frame, bool unseen) {
    if (!unseen) {
        present_frame(frame);
        return;
    }
    vpc::begin_present();
    vpc::end_present();
}

void wait_vretrace() {
    vpc::wait_vertical_retrace();
}

void upload_palette(const uint8_t* palette) {
    vpc::port_write(0x3C8, 0);
    for (int i = 0; i < 768; ++i) vpc::port_write(0x3C9, palette[i]);
}

void clear_frame(uint8_t* frame) {
    std::memset(frame, 0, 64000);
}

void clear_block(int32_t n, uint8_t* buffer) {
    // The test must precede the cast, which would turn a negative n into a huge size. With n = 7,
    // 4 bytes are cleared.
    if (n > 0) std::memset(buffer, 0, size_t(n) & ~size_t(3));
}

void copy_frame(const uint8_t* source, uint8_t* destination) {
    // memmove allows the two buffers to overlap.
    std::memmove(destination, source, 64000);
}

void copy_block(int32_t n, const uint8_t* source, uint8_t* destination) {
    if (n > 0) std::memmove(destination, source, size_t(n) & ~size_t(3));
}

void set_dac_8bit() {
    vpc::vesa_set_dac_width(8);
}
void set_dac_6bit() {
    vpc::vesa_set_dac_width(6);
}
void dac_write_start(int index) {
    vpc::port_write(0x3C8, uint8_t(index));
}
void dac_write_byte(uint8_t component) {
    vpc::port_write(0x3C9, component);
}
void dac_read_start(int index) {
    // Reading has its own index port, 0x3C7, but shares data port 0x3C9 with writing.
    vpc::port_write(0x3C7, uint8_t(index));
}
uint8_t dac_read_byte() {
    return vpc::port_read(0x3C9);
}

}  // namespace tarni
