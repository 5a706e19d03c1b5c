// A camera placed for a picture in tests and benchmarks: at a point, turned by a yaw and pitched
// down, as the engine's matrices hold it (right, up, at, position; 16.16).
#pragma once

#include "qnengine/qnmath.h"

#include <cmath>

// Turned by yaw degrees (facing (sin, 0, cos)) and pitched down by pitch degrees, at (x, y, z).
inline qnMatrix ViewMatrix_Look(double x, double y, double z, double yaw, double pitch)
{
    const double a = yaw * M_PI / 180, p = pitch * M_PI / 180;
    auto f = [](double v) { return (qnFixed)std::lround(v * 65536); };
    const double at[3] = {std::sin(a) * std::cos(p), -std::sin(p), std::cos(a) * std::cos(p)};
    const double right[3] = {std::cos(a), 0, -std::sin(a)};
    const double up[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                          at[0] * right[1] - at[1] * right[0]};
    return {{f(right[0]), f(right[1]), f(right[2])}, {f(up[0]), f(up[1]), f(up[2])}, {f(at[0]), f(at[1]), f(at[2])},
            {f(x), f(y), f(z)}};
}
