// The coarse ray grid of the ray-cast background scenes: one ray per 8x8 block
// corner, the camera basis it is cast through, and the two block fillers that
// turn the grid's (u, v, w) into a textured, shaded frame.
#pragma once
#include <cstdint>

#include "engine3d/fixed.h"

namespace tarni {

constexpr int grid_columns = 41;  // corners at x = 0, 8, .., 320
constexpr int grid_rows = 26;     // corners at y = 0, 8, .., 200
constexpr int grid_points = grid_columns * grid_rows;

// One grid corner: texture column u (8.8, low 16 bits used), texture row v (8.8)
// and light value w (shade = (w & 0xFFFF) >> 5).
struct grid_point {
    int32_t u;
    int32_t v;
    int32_t w;
};

// Row after row, 41 entries a row; written by the scenes every frame.
extern grid_point ray_grid[grid_points];
// Ray directions of the grid points, in grid order, from setup_grid_rays.
extern vec3 grid_rays[grid_points];

// The current camera of a tunnel scene, read by draw_flares: eye P, view D,
// up U and right R.
extern vec3 camera_eye;
extern vec3 camera_dir;
extern vec3 camera_up;
extern vec3 camera_right;

// The unnormalised "up" of a view direction d, perpendicular to d for every d:
// (dz*dz - dy*(dx-dz), dx*dx - dz*(2dx+dy), dy*dy - dx*(dz-dy)), fx_mul products.
vec3 camera_up_raw(const vec3& d);

// Normalises v in place with vec_normalize wherever that is exact (length
// 1/256 to 32 units); outside that range the vector is first scaled by a power
// of two so the result is still a unit vector. Returns false, leaving v as it
// was, for the zero vector.
bool normalize_safe(vec3& v);

// u = a unit vector perpendicular to d (from camera_up_raw when that is usable,
// else another perpendicular), r = normalised d x u.
void finish_camera_basis(const vec3& d, vec3& u, vec3& r);

// Camera basis of a normalised view direction d: u from camera_up_raw,
// normalised, r = d x u normalised. Stays defined where the formula gives u = 0.
void make_camera_basis(const vec3& d, vec3& u, vec3& r);

// Fills rays[0..1065] with the grid ray directions
// d + (34,492 - 2,752 r) u + (-55,188 + 2,752 (c + 1)) r_vec, formed incrementally.
void setup_grid_rays(const vec3& d, const vec3& u, const vec3& r, vec3* rays);

// Fills the whole 320x200 frame from the grid's u, v: each 8x8 block interpolates
// its four corners (u in 16-bit wrapping arithmetic, the short way round) and
// reads the 256x256 texture.
void map_grid_texture(const grid_point* grid, uint8_t* frame, const uint8_t* texture);

// Darkens every pixel by the interpolated (w & 0xFFFF) >> 5, clamping to 0..127.
void shade_grid(const grid_point* grid, uint8_t* frame);

// The 256x256 wall texture of the scenes: the pixels of large picture 6, or a
// blank texture when that picture is smaller than 256x256.
const uint8_t* scene_texture();

}  // namespace tarni
