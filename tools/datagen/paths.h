// The curves behind the generated camera paths, shared by the generator and its
// rule checks. Positions are world units (1.0 = 65,536 in the show).
#pragma once
#include <array>
#include <functional>

namespace datagen {

// Key counts: each path covers its scene's longest time in the soundtrack's stage
// plan with a wide margin, so the soundtrack can grow its stages without new paths.
constexpr int flare_tunnel_keys = 100;  // needs 56: path time 13,312 (stages 19-21)
constexpr int ellipsoid_keys = 48;      // needs 20: path time 4,096 (stage 26)
constexpr int warped_tunnel_keys = 32;  // needs 9: about 1,284 frames (stage 29)
constexpr int ball_keys = 32;           // needs 9: ramps up to 1,246 (stages 17, 18)

// Mean y of the three flares' base positions ((-81 - 30 - 51) / 3 * 256 / 65,536).
constexpr double flare_centre_y = -54.0 * 256 / 65536;
constexpr double warped_tunnel_speed = 5.0;  // units of y per key (256 frames)

double flare_drift(double T);
std::array<double, 3> flare_tunnel_eye(double T);  // T: scene time
std::array<double, 3> ellipsoid_eye(double tau);   // tau: key time
std::array<double, 3> ellipsoid_target(double tau);
std::array<double, 3> warped_tunnel_eye(double tau);

}  // namespace datagen
