// Camera paths and the Catmull-Rom evaluation shared with the metaball point lists.
#pragma once
#include <cstdint>

#include "engine3d/fixed.h"

namespace tarni {

constexpr int32_t path_key_capacity = 100;

// A key array with the number of keys that were loaded into it. Keys past count
// stay zero. Camera paths hold 16.16 keys after loading; ball paths raw ones.
struct path_keys {
    vec3 key[path_key_capacity];
    int32_t count;
};
using camera_path = path_keys;

// The five camera paths, in the order of the data container.
extern camera_path path_j25;  // "j25.pth": flare tunnel eye
extern camera_path path_fro;  // "fro.pth": read, never evaluated
extern camera_path path_k0;   // "k0.dat": ellipsoid eye
extern camera_path path_k1;   // "k1.dat": ellipsoid look-at point
extern camera_path path_kt;   // "kt.dat": warped tunnel eye and look-ahead

// Key count of the path loaded last.
extern int32_t last_path_count;

// Fewest keys a path needs to be evaluated at all (one segment).
constexpr int32_t path_min_keys = 4;

// Reads one point list from the open data container into path, checks it by the
// rules of its label (at most 100 keys; at least 4 for a path that is followed) and
// scales each key by the 16.16 factors with fx_mul, x then y then z.
void load_path(camera_path& path, int32_t sx, int32_t sy, int32_t sz, const char* label);
// Start-up step: the five camera paths with their labels and scales.
void load_camera_paths();

// Catmull-Rom point at path time t (segment t >> 8, fraction t & 255) in
// single-precision steps, truncated to integers. The segment is clamped to the keys
// that exist: before the start gives key 1, past the end holds key count - 2.
// With fewer than 4 keys the result is key 1 (or key 0, or zero) held still.
void path_eval(vec3* out, int32_t t, const path_keys& keys);
void path_eval(vec3* out, int32_t t, const vec3* keys, int32_t count);

}  // namespace tarni
