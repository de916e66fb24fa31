/*
 * Checks great-circle distance, starting course and destination point, with positions in degrees,
 * courses in radians, and lengths in nautical miles or feet. Three table tests use positions whose
 * answers follow from one degree of arc being 60 nm, one test goes over and onto the pole, and the
 * last feeds a computed destination back into the distance and course functions. The tests share
 * no changing state, so they can run in any order.
 */
#include "core/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
constexpr double PI = std::numbers::pi;
} // namespace

TEST(Geodesy, DistanceNm)
{
    struct Case {
        const char* name;
        LatLon a;
        LatLon b;
        double expectedNm;
    };
    const Case cases[] = {
        {"equal points", {47.5, 8.5}, {47.5, 8.5}, 0.0},
        {"one degree of latitude", {10.0, 20.0}, {11.0, 20.0}, 60.0},
        {"one degree of longitude on the equator", {0.0, 0.0}, {0.0, 1.0}, 60.0},
        {"across the antimeridian", {0.0, 179.5}, {0.0, -179.5}, 60.0},
        {"pole to pole", {90.0, 0.0}, {-90.0, 0.0}, 10800.0},
        {"antipodal on the equator", {0.0, 0.0}, {0.0, 180.0}, 10800.0},
        // Rounding pushes the haversine term past 1 for this pair.
        {"antipodal near the pole", {-87.5, -179.0}, {87.5, 1.0}, 10800.0},
        {"antipodal elsewhere", {45.0, 10.0}, {-45.0, -170.0}, 10800.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double d = gf_distanceNm(c.a, c.b);
        // A haversine term even slightly above 1 lies outside the domain of the inverse functions
        // and would turn the distance into NaN instead of half a turn, 180 * 60 = 10800 nm.
        ASSERT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, c.expectedNm, 1e-6);
        EXPECT_NEAR(gf_distanceNm(c.b, c.a), d, 1e-9);
    }
}

TEST(Geodesy, BearingRad)
{
    struct Case {
        const char* name;
        LatLon a;
        LatLon b;
        double expectedRad;
    };
    const Case cases[] = {
        {"equal points", {47.5, 8.5}, {47.5, 8.5}, 0.0},
        {"due north", {0.0, 0.0}, {1.0, 0.0}, 0.0},
        {"due east", {0.0, 0.0}, {0.0, 1.0}, PI / 2},
        {"due south", {0.0, 0.0}, {-1.0, 0.0}, PI},
        {"due west", {0.0, 0.0}, {0.0, -1.0}, 3 * PI / 2},
        {"east across the antimeridian", {0.0, 179.9}, {0.0, -179.9}, PI / 2},
        {"a hair west of north", {0.0, 0.0}, {1.0, -1e-10}, 2 * PI},
        // atan2 gives a tiny negative angle here; adding 2 pi rounds to exactly 2 pi.
        {"a hair's hair west of north", {0.0, 0.0}, {1.0, -1e-300}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double course = gf_bearingRad(c.a, c.b);
        EXPECT_GE(course, 0.0);
        // The range is half open, so a full turn must come out as 0. The 1e-10 case gives an angle
        // of about -1e-10 rad and ends just below 2 pi, which the tolerance below accepts.
        EXPECT_LT(course, FULL_CIRCLE_RAD);
        EXPECT_NEAR(course, c.expectedRad, 1e-9);
    }
}

TEST(Geodesy, DestinationPoint)
{
    // gf_destinationPoint takes feet, so the table distances are converted here; 60 nm is then one
    // whole degree in the expected positions.
    const double sixtyNmFt = 60.0 * FEET_PER_NM;
    const double twelveNmFt = 12.0 * FEET_PER_NM; // 0.2 degrees
    struct Case {
        const char* name;
        LatLon start;
        double courseRad;
        double distFt;
        LatLon expected;
    };
    const Case cases[] = {
        {"60 nm east on the equator", {0.0, 0.0}, PI / 2, sixtyNmFt, {0.0, 1.0}},
        {"60 nm north", {0.0, 0.0}, 0.0, sixtyNmFt, {1.0, 0.0}},
        {"60 nm west", {0.0, 10.0}, 3 * PI / 2, sixtyNmFt, {0.0, 9.0}},
        {"no distance", {47.5, 8.5}, 1.0, 0.0, {47.5, 8.5}},
        {"east across the antimeridian", {0.0, 179.9}, PI / 2, twelveNmFt, {0.0, -179.9}},
        {"west across the antimeridian", {0.0, -179.9}, 3 * PI / 2, twelveNmFt, {0.0, 179.9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LatLon p = gf_destinationPoint(c.start, c.courseRad, c.distFt);
        EXPECT_NEAR(p.lat, c.expected.lat, 1e-9);
        EXPECT_NEAR(p.lon, c.expected.lon, 1e-9);
        // The longitude has to be wrapped: 179.9 plus 0.2 degrees is 180.1, which must come out as
        // -179.9.
        EXPECT_LE(p.lon, 180.0);
        EXPECT_GE(p.lon, -180.0);
    }
}

TEST(Geodesy, DestinationOverThePoleStaysFinite)
{
    // From 89.99 N one degree due north ends 0.99 degrees beyond the pole.
    const LatLon p = gf_destinationPoint({89.99, 0.0}, 0.0, 60.0 * FEET_PER_NM);
    EXPECT_NEAR(p.lat, 89.01, 1e-9);
    // Past the pole the track runs down the opposite meridian. 180 and -180 are the same meridian,
    // so the sign is left open.
    EXPECT_NEAR(std::abs(p.lon), 180.0, 1e-9);

    // At the pole the cosine of the latitude is almost zero and a course has no clear meaning, so
    // only NaN is ruled out and no position is compared.
    const LatLon pole = gf_destinationPoint({90.0, 0.0}, 0.0, 1.0);
    EXPECT_FALSE(std::isnan(pole.lat));
    EXPECT_FALSE(std::isnan(pole.lon));
}

TEST(Geodesy, DestinationAgreesWithDistanceAndCourse)
{
    struct Case {
        const char* name;
        LatLon start;
        double courseRad;
        double distNm;
    };
    const Case cases[] = {
        {"short hop north-east", {47.5, 8.5}, 1.0, 5.0},
        {"long leg south-west", {51.5, -0.5}, 4.0, 3000.0},
        {"southern hemisphere westward", {-33.9, 151.2}, 4.5, 250.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LatLon end = gf_destinationPoint(c.start, c.courseRad, c.distNm * FEET_PER_NM);
        EXPECT_NEAR(gf_distanceNm(c.start, end), c.distNm, 1e-6);
        // The course of a great circle changes along the way, so it is compared at the start
        // point. The table courses lie between 0 and 2 pi and need no wrapping first.
        EXPECT_NEAR(gf_bearingRad(c.start, end), c.courseRad, 1e-9);
    }
}
