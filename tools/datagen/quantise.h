// Reduction of true-colour pictures to the show's 256-colour, 6-bit palettes.
#pragma once
#include <vector>

#include "common.h"

namespace datagen {

enum class dither { none, floyd_steinberg, ordered };

// Quantises the images together to one palette: colours first .. first+count-1 are
// chosen (median cut refined by k-means, in 6-bit DAC space); entries below first
// must already be set in every output's palette and take part in the mapping;
// entries from first+count on are left as the caller set them and never used.
// Every output receives the same palette and its own pixels.
void quantise(const std::vector<const rgb_image*>& images, int first, int count, dither mode,
              std::vector<indexed_image*>& outputs);

// Maps an image onto a fixed palette (entries 0 .. used-1), with optional dither.
void map_to_palette(const rgb_image& im, const uint8_t* palette, int used, dither mode,
                    indexed_image& out);

}  // namespace datagen
