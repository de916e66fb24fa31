/*
 * Checks the stand linking of gf_numberAndLinkStands against a plain all-pairs search kept here as
 * the reference. Seeded fields of stands go through quadraticOverlaps first and then through the
 * function under test, and the lists must agree element by element, order included. The fields aim
 * at places where a quicker search could lose a pair: equal positions, zero radii, the
 * antimeridian, the pole and lists longer than the cap. A second test pins the linking threshold
 * with two stands placed by hand.
 */
#include "parking/apfOverlaps.h"

#include "core/geodesy.h"
#include "parking/apfLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double METRE_NM = 1.0 / 1852.0;
constexpr double METRE_DEG = 1.0 / 1852.0 / 60.0; // a metre of latitude in degrees

// The straightforward linking: every ordered pair, the lowest numbers kept.
std::vector<std::vector<std::uint32_t>> quadraticOverlaps(const std::vector<ParkPos>& stands)
{
    std::vector<std::vector<std::uint32_t>> lists(stands.size());
    for (std::size_t i = 0; i < stands.size(); ++i) {
        for (std::size_t j = 0; j < stands.size(); ++j) {
            const ParkPos& a = stands[i];
            const ParkPos& b = stands[j];
            // Radii and distance are both in nautical miles. The comparison is strict, so two zero
            // radii on the same spot do not link (0 > 0 fails), while one positive radius there is
            // enough.
            if (i != j && a.radius + b.radius > 1.1 * gf_distanceNm(LatLon{a.lat, a.lon}, LatLon{b.lat, b.lon})) {
                // Lists hold stand numbers, which start at 1, not indices.
                lists[i].push_back(static_cast<std::uint32_t>(j + 1));
            }
        }
        // The list is ascending, so cutting its tail keeps the lowest numbers. A link can become
        // one-sided: with 40 stands more than the cap, all in reach of each other, the last stand
        // still lists stand 1, but stand 1 no longer lists the last.
        if (lists[i].size() > MAX_APF_OVERLAPS_PER_STAND) {
            lists[i].resize(MAX_APF_OVERLAPS_PER_STAND);
        }
    }
    return lists;
}

ParkPos standAt(double latDeg, double lonDeg, double radiusMetres)
{
    ParkPos stand;
    stand.lat = latDeg;
    stand.lon = lonDeg;
    stand.radius = radiusMetres * METRE_NM;
    return stand;
}

double wrapLon(double lonDeg)
{
    // One turn is enough for centres within 180 degrees and small offsets: 180.005 becomes
    // -179.995, and exactly 180 stays.
    return lonDeg > 180.0 ? lonDeg - 360.0 : (lonDeg < -180.0 ? lonDeg + 360.0 : lonDeg);
}

using Field = std::function<std::vector<ParkPos>(std::mt19937&)>;

// Stands scattered around a centre, offsets and radii in metres.
std::vector<ParkPos> scatter(std::mt19937& random, double latDeg, double lonDeg, int count, double spreadMetres,
                             double minRadius, double maxRadius)
{
    std::uniform_real_distribution<double> offset(-spreadMetres, spreadMetres);
    std::uniform_real_distribution<double> radius(minRadius, maxRadius);
    // A degree of longitude shrinks with the cosine of the latitude, so offsets are stretched to
    // keep the field as wide in metres as it is high. At 89.9 degrees the factor is about 573, and
    // 2000 m become some 10 degrees. The floor prevents a division by zero at the pole.
    const double lonScale = 1.0 / std::max(1e-9, std::cos(latDeg * DEG_TO_RAD));
    std::vector<ParkPos> stands;
    for (int i = 0; i < count; ++i) {
        const double lat = std::clamp(latDeg + offset(random) * METRE_DEG, -90.0, 90.0);
        stands.push_back(standAt(lat, wrapLon(lonDeg + offset(random) * METRE_DEG * lonScale), radius(random)));
    }
    return stands;
}

} // namespace

TEST(OverlapIndex, SameListsAsEveryPairOnSeededFields)
{
    struct Case {
        const char* name;
        Field make;
    };
    const Case cases[] = {
        {"airport of 1000 stands", [](std::mt19937& r) { return scatter(r, 47.45, 8.55, 1000, 1500.0, 8.0, 40.0); }},
        {"clusters",
         [](std::mt19937& r) {
             std::vector<ParkPos> all;
             for (int c = 0; c < 8; ++c) {
                 // Centres lie about 111 m apart in latitude and 105 m in longitude, and a cluster
                 // reaches 60 m each way, so links can also cross from one cluster to the next.
                 auto part = scatter(r, 51.0 + c * 0.001, -0.5 + c * 0.0015, 60, 60.0, 8.0, 40.0);
                 all.insert(all.end(), part.begin(), part.end());
             }
             return all;
         }},
        {"equal positions",
         [](std::mt19937& r) {
             std::vector<ParkPos> all;
             std::uniform_int_distribution<int> spot(0, 4);
             std::uniform_real_distribution<double> radius(0.0, 30.0);
             for (int i = 0; i < 200; ++i) {
                 // Only five spots, about 33 m apart, for 200 stands: many pairs have distance 0.
                 all.push_back(standAt(40.0 + spot(r) * 0.0003, 20.0, radius(r)));
             }
             return all;
         }},
        {"zero radii among others",
         [](std::mt19937& r) {
             auto all = scatter(r, -33.9, 151.2, 300, 400.0, 8.0, 40.0);
             // A stand without a radius can still link through its neighbour's: 0 + 40 m reaches
             // just over 36 m.
             for (std::size_t i = 0; i < all.size(); i += 3) {
                 all[i].radius = 0.0;
             }
             return all;
         }},
        {"all radii zero", [](std::mt19937& r) { return scatter(r, 10.0, 10.0, 50, 10.0, 0.0, 0.0); }},
        {"a row on one parallel",
         [](std::mt19937& r) {
             std::uniform_real_distribution<double> radius(8.0, 40.0);
             std::vector<ParkPos> all;
             for (int i = 0; i < 400; ++i) {
                 // 1.22 is about 1 / cos(35 degrees), which makes the spacing 30 m on the ground.
                 all.push_back(standAt(35.0, 139.0 + i * 30.0 * METRE_DEG * 1.22, radius(r)));
             }
             return all;
         }},
        {"across the antimeridian", [](std::mt19937& r) { return scatter(r, -17.0, 180.0, 400, 800.0, 8.0, 40.0); }},
        {"at 89.9 degrees",
         [](std::mt19937& r) {
             std::vector<ParkPos> all = scatter(r, 89.9, 0.0, 300, 2000.0, 8.0, 40.0);
             std::uniform_real_distribution<double> lon(-180.0, 180.0);
             // These stands lie within about 56 m of the pole, so longitudes half a turn apart can
             // still be metres apart and must link.
             std::uniform_real_distribution<double> lat(89.9995, 90.0);
             for (int i = 0; i < 100; ++i) {
                 all.push_back(standAt(lat(r), lon(r), 40.0));
             }
             return all;
         }},
        {"more overlaps than kept",
         [](std::mt19937& r) { return scatter(r, 0.0, 0.0, MAX_APF_OVERLAPS_PER_STAND + 40, 1.0, 10.0, 20.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const unsigned seed : {1u, 7u, 2024u}) {
            SCOPED_TRACE(seed);
            std::mt19937 random(seed);
            std::vector<ParkPos> stands = c.make(random);
            // Taken from the same stands before they are linked, so the comparison does not depend
            // on the exact values drawn.
            const auto expected = quadraticOverlaps(stands);

            gf_numberAndLinkStands(stands);

            for (std::size_t i = 0; i < stands.size(); ++i) {
                ASSERT_EQ(stands[i].number, i + 1);
                ASSERT_EQ(stands[i].overlaps, expected[i]) << "stand " << i + 1;
            }
        }
    }
}

// Two stands of 0.01 nm each: linked at 0.018 nm (0.02 > 0.0198), not at
// 0.0182 nm (0.02 < 0.02002).
TEST(OverlapIndex, LinksOnlyAboveTheBoundary)
{
    for (const auto& [apartNm, linked] : {std::pair{0.018, true}, std::pair{0.0182, false}}) {
        SCOPED_TRACE(apartNm);
        std::vector<ParkPos> stands{standAt(47.0, 8.0, 0.01 * 1852.0),
                                    standAt(47.0 + apartNm / 60.0, 8.0, 0.01 * 1852.0)};
        gf_numberAndLinkStands(stands);
        EXPECT_EQ(stands[0].overlaps, linked ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
        EXPECT_EQ(stands[1].overlaps, linked ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{});
    }
}
