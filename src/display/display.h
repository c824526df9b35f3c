// Video modes, frame presentation, retrace and DAC access: the show's only
// contact with the display hardware. No routine checks its arguments.
#pragma once
#include <cstdint>

namespace tarni {

constexpr int hires_width = 640;
constexpr int hires_height = 480;
constexpr int hires_size = 307200;

void set_bios_mode(int mode);  // 0x13 or 3: clears the screen, resets the DAC
void set_vesa_mode(int mode);  // 0x101, with a logical scan line of 640 pixels
// Copies a 640x480 picture through window A: banks 0..3 of 65,536 bytes, bank 4 of 45,056.
// Unseen (a frame loop's frame that a seek leaves out, see show/seek_skip.h): the
// present's waits and bank switches as ever, nothing copied; the loop's next frames
// write the whole screen before anything reads it.
void show_vesa_picture(const uint8_t* picture, bool unseen = false);
void present_frame(const uint8_t* frame);  // 64,000 bytes to 0xA0000
void present_frame(const uint8_t* frame, bool unseen);
void wait_vretrace();                         // returns at the start of the next retrace
void upload_palette(const uint8_t* palette);  // index 0, then 768 bytes
void clear_frame(uint8_t* frame);
void clear_block(int32_t n, uint8_t* buffer);  // n rounded down to a multiple of 4
void copy_frame(const uint8_t* source, uint8_t* destination);
void copy_block(int32_t n, const uint8_t* source, uint8_t* destination);  // n & ~3 bytes
void set_dac_8bit();
void set_dac_6bit();
void dac_write_start(int index);
void dac_write_byte(uint8_t component);  // red, green, blue; index advances every third
void dac_read_start(int index);
uint8_t dac_read_byte();

}  // namespace tarni
