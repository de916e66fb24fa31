#pragma once
// Spherical-earth distance, course and projection. The sphere's radius makes
// one nautical mile exactly one minute of arc.

struct LatLon {
    double lat = 0.0; // degrees, north positive
    double lon = 0.0; // degrees, east positive
};

constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double TWO_EARTH_RADII_NM = 6875.493541569878; // 2 x 10800 / pi
constexpr double RAD_PER_FOOT = 4.787404208238998e-8;    // 1 / earth radius in feet
constexpr double FULL_CIRCLE_RAD = 6.283185307179586;
constexpr double FEET_PER_NM = 6076.11549;
constexpr double METRES_PER_NM = 1852.0;

// Great-circle distance in nautical miles, never negative or NaN for finite input.
double gf_distanceNm(const LatLon& a, const LatLon& b);
// Initial course from a to b in radians, [0, 2 pi), clockwise from true north.
double gf_bearingRad(const LatLon& a, const LatLon& b);
// The position reached from start along courseRad over distFt feet.
LatLon gf_destinationPoint(const LatLon& start, double courseRad, double distFt);
