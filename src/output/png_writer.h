// PNG frames of the offline renderer, encoded on worker threads. Each refresh is
// its own file, so the order the workers finish in does not matter, and the bytes
// are the same on every run (fixed compression settings, no time stamps).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vpc::detail {

// A paletted PNG file of an image at its native size (a screenshot); false if it could
// not be written. The web build has its own encoder behind the same call.
bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* indices,
                       const uint8_t* rgb_palette);

// The PNG bytes of a paletted image (the fast settings of the renderer).
std::vector<uint8_t> encode_png_indexed(int width, int height, const uint8_t* indices,
                                        const uint8_t* rgb_palette);

// The PNG bytes of an RGB image (3 bytes a pixel): a frame with the overlay drawn in.
std::vector<uint8_t> encode_png_rgb(int width, int height, const uint8_t* rgb);

// Starts the workers (none yet: started on the first frame).
void png_frames_begin();
// Queues path for the image given (copied), or, with same_as_last, for the image of
// the previous call, which is then encoded once for both. Returns false after a
// worker failed to write a file; png_frames_error() says which and why.
bool png_frames_add(const std::string& path, int width, int height, const uint8_t* indices,
                    const uint8_t* rgb_palette, bool same_as_last);
// Queues path for an RGB image (copied), never shared with another call.
bool png_frames_add_rgb(const std::string& path, int width, int height, const uint8_t* rgb);
// Writes what is queued and stops the workers. False if any file failed (after a
// failure the rest of the queue is still written, each file whole or not at all).
bool png_frames_end();
std::string png_frames_error();
// The files that could not be written (none of them is left behind, not even in part).
std::vector<std::string> png_frames_failed();

}  // namespace vpc::detail
