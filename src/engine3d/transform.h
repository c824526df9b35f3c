// Rotation, projection, painter's-order sorting and culling of the object models.
#pragma once
#include <cstdint>

#include "engine3d/model.h"

namespace tarni {

// Per-frame projection of the current object, rebuilt by every draw call.
extern int32_t screen_x[max_vertices];
extern int32_t screen_y[max_vertices];
extern int32_t env_u[max_vertices];  // light-map coordinates from the rotated normal, 0-256
extern int32_t env_v[max_vertices];
extern int32_t face_depth[max_faces];  // sum of the rotated z of a face's vertices
extern int32_t face_order[max_faces];  // face indices, permuted with face_depth

// Turns the first vertex_count vertices and normals of object_models[index] about
// z by a1, y by a2 and x by a3 (angles 0-16383) into its rotated arrays.
void rotate_object(int32_t a1, int32_t a2, int32_t a3, int index);

// Projects the rotated vertices (viewer at z = 512) and derives env_u / env_v.
// A vertex exactly at the viewer (z = 512) is projected as if one unit in front.
void project_object(int index);

// Quicksort of face_depth[lo..hi] ascending, middle pivot, every exchange applied
// to face_order too. The exact steps fix the order among equal keys.
void sort_faces(int32_t lo, int32_t hi);

// Twice the signed screen area of a triangle; > 0 means clockwise (y downward).
int32_t face_winding(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Project, sort back to front, cull and draw object_models[index] with the
// bump-mapped filler into back_buffer (cleared by the caller).
void draw_bump_object(int index);

// Same with the light-mapped filler; the edges of each visible face go into
// line_layer in colour 255 first (both cleared by the caller).
void draw_env_object(int index);

}  // namespace tarni
