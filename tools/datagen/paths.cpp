// Camera paths, metaball paths and the two spare point lists of tarni.dat.
//
// Path time 256 i evaluates key i + 1 exactly, so every key list below is made by
// sampling a smooth curve of the scene's own time at the key times and storing
// the sample for time 256 i as key i + 1 (key 0 is the sample one step before).
#include "paths.h"

#include <algorithm>

#include "dataset.h"

namespace datagen {

const int32_t camera_scale[5][3] = {{90000, 1048576, 90000},
                                    {65536, 65536, 65536},
                                    {45000, 45000, 45000},
                                    {45000, 45000, 45000},
                                    {65536, 8388608, 65536}};

std::array<double, 3> eval_path(const point_list& keys, int32_t t) {
    int32_t i = t >> 8;
    double s = (t & 255) / 256.0, s2 = s * s, s3 = s2 * s;
    double w[4] = {(2 * s2 - s3 - s) * 0.5, (3 * s3 - 5 * s2 + 2) * 0.5,
                   (-3 * s3 + 4 * s2 + s) * 0.5, (s3 - s2) * 0.5};
    std::array<double, 3> out{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        int32_t j = std::clamp<int32_t>(i + k, 0, int32_t(keys.size()) - 1);
        for (int c = 0; c < 3; ++c) out[c] += keys[size_t(j)][c] * w[k];
    }
    return out;
}

namespace {

int32_t raw(double units, int32_t scale) {
    return int32_t(std::lround(units * 65536.0 * 65536.0 / scale));
}

// Keys for times time_of(-1) .. time_of(n - 2): key k holds the curve at key time k - 1.
point_list sample_keys(int n, int path, const std::function<std::array<double, 3>(double)>& f) {
    point_list out;
    for (int k = 0; k < n; ++k) {
        std::array<double, 3> p = f(double(k - 1));
        out.push_back({raw(p[0], camera_scale[path][0]), raw(p[1], camera_scale[path][1]),
                       raw(p[2], camera_scale[path][2])});
    }
    return out;
}

}  // namespace

// Flare tunnel eye in world units at scene time T (path time T / 2; one key per 512).
std::array<double, 3> flare_tunnel_eye(double T) {
    double drift = flare_drift(T);
    double dist = 1.75 + 0.45 * std::sin(T / 5200.0 * 2 * pi + 0.4);
    double r = 0.30 + 0.10 * std::sin(T / 3300.0 * 2 * pi);
    double a = T / 9000.0 * 2 * pi;
    return {r * std::cos(a), flare_centre_y - drift - dist, r * std::sin(a)};
}

// Flares' mean y displacement at scene time T: 1/256 unit per time unit past 10,240.
double flare_drift(double T) {
    return T > 10240 ? (T - 10240) / 256.0 : 0.0;
}

std::array<double, 3> ellipsoid_eye(double tau) {
    return {0.40 * std::sin(0.70 * tau), 0.33 * std::sin(0.53 * tau + 1.0),
            2.4 * std::sin(0.29 * tau)};
}

std::array<double, 3> ellipsoid_target(double tau) {
    std::array<double, 3> p = ellipsoid_eye(tau);
    double h = 0.29 * tau, b = 0.25 * std::sin(0.6 * tau);
    return {p[0] + 1.2 * std::sin(h) * std::cos(b), p[1] + 1.2 * std::sin(b),
            p[2] + 1.2 * std::cos(h) * std::cos(b)};
}

std::array<double, 3> warped_tunnel_eye(double tau) {
    return {0.26 * std::sin(0.9 * tau), warped_tunnel_speed * tau,
            0.26 * std::cos(0.7 * tau + 0.5)};
}

void make_paths(dataset& ds) {
    ds.camera[0] =
        sample_keys(flare_tunnel_keys, 0, [](double k) { return flare_tunnel_eye(512.0 * k); });
    // Read by the show but never evaluated: a short, harmless list.
    ds.camera[1] = sample_keys(4, 1, [](double k) {
        return std::array<double, 3>{0.1 * k, 0.0, -0.1 * k};
    });
    ds.camera[2] = sample_keys(ellipsoid_keys, 2, ellipsoid_eye);
    ds.camera[3] = sample_keys(ellipsoid_keys, 3, ellipsoid_target);
    ds.camera[4] = sample_keys(warped_tunnel_keys, 4, warped_tunnel_eye);

    // Metaballs: raw keys, 65,536 spanning half the frame; Lissajous figures that
    // sweep the screen and cross each other every second or two.
    const double amp_x[5] = {0.55, 0.80, 0.70, 0.45, 0.85};
    const double amp_y[5] = {0.50, 0.70, 0.80, 0.60, 0.55};
    const double fx[5] = {0.62, 0.91, 1.13, 0.77, 1.31};
    const double fy[5] = {0.83, 0.59, 0.97, 1.21, 0.71};
    const double phx[5] = {0.0, 1.7, 3.1, 4.4, 2.2};
    const double phy[5] = {1.1, 0.3, 2.6, 5.0, 3.9};
    for (int b = 0; b < 5; ++b) {
        ds.balls[b].clear();
        for (int k = 0; k < ball_keys; ++k) {
            double tau = k - 1;
            ds.balls[b].push_back(
                {int32_t(std::lround(65536 * amp_x[b] * std::sin(fx[b] * tau + phx[b]))),
                 int32_t(std::lround(65536 * amp_y[b] * std::sin(fy[b] * tau + phy[b]))), 0});
        }
    }
    // The two trailing lists, unused by the show.
    for (int s = 0; s < 2; ++s) {
        ds.spare[s].clear();
        for (int k = 0; k < 4; ++k) ds.spare[s].push_back({k * 4096, s * 4096, -k * 2048});
    }
}

}  // namespace datagen
