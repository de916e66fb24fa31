/*
 * Works out great-circle distance, initial course and projected position on a sphere from
 * coordinates in degrees, which each function turns into radians first. The functions keep no
 * state and share only the header's constants, so they can run on several threads at once.
 */
#include "core/geodesy.h"

#include <algorithm>
#include <cmath>

double gf_distanceNm(const LatLon& a, const LatLon& b)
{
    const double latA = a.lat * DEG_TO_RAD;
    const double latB = b.lat * DEG_TO_RAD;
    const double sinDLat = std::sin((latB - latA) / 2.0);
    const double sinDLon = std::sin((b.lon - a.lon) * DEG_TO_RAD / 2.0);
    // Rounding can push h a hair past 1 for antipodal points; sqrt(1 - h) would be NaN.
    const double h = std::clamp(sinDLat * sinDLat + std::cos(latB) * std::cos(latA) * sinDLon * sinDLon, 0.0, 1.0);
    // The atan2 gives half the central angle, hence the doubled radius: for one degree of latitude
    // it is 0.0087266, and times 6875.49 that makes 60 nm.
    return TWO_EARTH_RADII_NM * std::atan2(std::sqrt(h), std::sqrt(1.0 - h));
}

double gf_bearingRad(const LatLon& a, const LatLon& b)
{
    const double latA = a.lat * DEG_TO_RAD;
    const double latB = b.lat * DEG_TO_RAD;
    const double dLon = (b.lon - a.lon) * DEG_TO_RAD;
    const double y = std::sin(dLon) * std::cos(latB);
    const double x = std::cos(latA) * std::sin(latB) - std::sin(latA) * std::cos(latB) * std::cos(dLon);
    double course = std::atan2(y, x);
    // atan2 gives -pi to pi, so due west along the equator arrives as -pi/2 and becomes 3 pi/2.
    if (course < 0.0) {
        course += FULL_CIRCLE_RAD;
    }
    // A tiny negative course plus 2 pi rounds to exactly 2 pi.
    return course >= FULL_CIRCLE_RAD ? 0.0 : course;
}

LatLon gf_destinationPoint(const LatLon& start, double courseRad, double distFt)
{
    const double lat1 = start.lat * DEG_TO_RAD;
    const double lon1 = start.lon * DEG_TO_RAD;
    const double d = distFt * RAD_PER_FOOT;
    const double sinLat2 =
        std::clamp(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(courseRad), -1.0, 1.0);
    const double lat2 = std::asin(sinLat2);
    const double dLon =
        std::atan2(std::sin(courseRad) * std::sin(d) * std::cos(lat1), std::cos(d) - std::sin(lat1) * sinLat2);
    // Wraps the longitude across the date line: 179 degrees plus 2 gives -179, not 181.
    const double lon2 = std::remainder(lon1 + dLon, FULL_CIRCLE_RAD);
    return {lat2 * RAD_TO_DEG, lon2 * RAD_TO_DEG};
}
