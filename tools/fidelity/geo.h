#pragma once
// Distances on an airport's scale: a flat earth around the points is close
// enough for a few kilometres.
#include <cmath>

namespace fidelity {

constexpr double EARTH_RADIUS_M = 6371008.8;
constexpr double PI = 3.14159265358979323846;

struct LatLonDeg {
    double latDeg = 0.0;
    double lonDeg = 0.0;
};

// East and north of an origin, metres.
struct LocalM {
    double eastM = 0.0;
    double northM = 0.0;
};

inline LocalM gf_toLocal(const LatLonDeg& origin, const LatLonDeg& p)
{
    const double toRad = PI / 180.0;
    return {(p.lonDeg - origin.lonDeg) * toRad * std::cos(origin.latDeg * toRad) * EARTH_RADIUS_M,
            (p.latDeg - origin.latDeg) * toRad * EARTH_RADIUS_M};
}

// The position east and north of an origin.
inline LatLonDeg gf_fromLocal(const LatLonDeg& origin, const LocalM& local)
{
    const double toRad = PI / 180.0;
    return {origin.latDeg + local.northM / EARTH_RADIUS_M / toRad,
            origin.lonDeg + local.eastM / (EARTH_RADIUS_M * std::cos(origin.latDeg * toRad)) / toRad};
}

inline double gf_distanceM(const LatLonDeg& a, const LatLonDeg& b)
{
    const auto d = gf_toLocal(a, b);
    return std::hypot(d.eastM, d.northM);
}

// Distance of p from the segment a-b.
inline double gf_segmentDistanceM(const LatLonDeg& p, const LatLonDeg& a, const LatLonDeg& b)
{
    const auto pl = gf_toLocal(a, p);
    const auto bl = gf_toLocal(a, b);
    const double lengthSq = bl.eastM * bl.eastM + bl.northM * bl.northM;
    double t = lengthSq > 0.0 ? (pl.eastM * bl.eastM + pl.northM * bl.northM) / lengthSq : 0.0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(pl.eastM - t * bl.eastM, pl.northM - t * bl.northM);
}

// b - a in degrees, in (-180, 180].
inline double gf_headingDiffDeg(double a, double b)
{
    double d = std::fmod(b - a, 360.0);
    if (d <= -180.0) {
        d += 360.0;
    } else if (d > 180.0) {
        d -= 360.0;
    }
    return d;
}

} // namespace fidelity
