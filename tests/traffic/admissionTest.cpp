/*
 * Checks which feed records the engine lets in, by passing hand-made records to handleFeedRecord
 * on a fresh EngineFixture for each table row. For an aircraft already known, the sign of
 * acceptance is lastFeedTime moving from T0 to the record's time. For a new one it is the size of
 * liveAircraft, followed by the values the new entry starts with. The last test covers the case
 * between the two, where a thinned record still moves the end of the track.
 */
#include "traffic/admission.h"
#include "core/parameters.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"

#include <gtest/gtest.h>

namespace {

// Feed time of the last accepted record; the tables give times relative to it.
constexpr double T0 = 1000.0;

TEST(Admission, RecordsOfAKnownAircraftAreThinnedAndChecked)
{
    struct Case {
        const char* name;
        double dt;
        double lastKt, kt;
        double lastTrack, track;
        bool airborne;
        std::int32_t holdMarker;
        bool accepted;
        // Defaulted so that only the rows about other states need to name one.
        AcState state = AcState::Active;
    };
    // Most rows come in pairs on either side of a limit: 1.0 s is dropped and 1.01 s passes. The
    // speed jump limit is neither a fixed ratio nor a fixed difference: 5 to 60 kt (twelvefold)
    // passes while 9 to 90 kt (tenfold) fails, and 9 to 89 kt (80 kt more) passes while 5 to 80 kt
    // (75 kt more) fails. A steady course needs a longer gap, which a turn of 1.5 degrees or a
    // holdMarker of 1 lifts; -1 does not. From 359 to 1 degree counts as a turn of 358, so that
    // row passes after 5 s.
    const Case cases[] = {
        {"same time", 0.0, 200, 200, 90, 100, true, 0, false},
        {"1.0 s later", 1.0, 200, 200, 90, 100, true, 0, false},
        {"1.01 s later", 1.01, 200, 200, 90, 100, true, 0, true},
        {"60 kt after 5 kt", 10.0, 5, 60, 90, 100, true, 0, true},
        {"80 kt after 5 kt", 10.0, 5, 80, 90, 100, true, 0, false},
        {"5 kt after 80 kt", 10.0, 80, 5, 90, 100, true, 0, false},
        {"90 kt after 9 kt", 10.0, 9, 90, 90, 100, true, 0, false},
        {"89 kt after 9 kt", 10.0, 9, 89, 90, 100, true, 0, true},
        {"9 kt after 90 kt", 10.0, 90, 9, 90, 100, true, 0, false},
        {"250 kt straight, 3 s", 3.0, 250, 250, 90, 90, true, 0, false},
        {"250 kt straight, 5 s", 5.0, 250, 250, 90, 90, true, 0, true},
        {"250 kt turning 1.5 deg, 3 s", 3.0, 250, 250, 90, 91.5, true, 0, true},
        {"250 kt straight, 3 s, holding", 3.0, 250, 250, 90, 90, true, 1, true},
        {"standing, 15 s", 15.0, 0, 0, 90, 90, false, 0, false},
        {"standing, 15.01 s", 15.01, 0, 0, 90, 90, false, 0, true},
        {"standing at its stand, 5 s", 5.0, 0, 0, 90, 90, false, 1, true},
        {"standing, 5 s, marker negative", 5.0, 0, 0, 90, 90, false, -1, false},
        {"taxi 20 kt, 1.5 s (20 m take 1.94 s)", 1.5, 20, 20, 90, 91, false, 0, false},
        {"taxi 20 kt, 2 s", 2.0, 20, 20, 90, 91, false, 0, true},
        {"standing across north (no wrap)", 5.0, 0, 0, 359, 1, false, 0, true},
        {"respawning", 10.0, 200, 200, 90, 100, true, 0, false, AcState::LiveryRespawn},
        {"being removed", 10.0, 200, 200, 90, 100, true, 0, false, AcState::RemovingFromSim},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        // The id is the one the record carries, so the record is matched to this aircraft instead
        // of being tried as a new one.
        LiveAc& ac = f.addLive(20001, "AAA1", c.state, 55, {47.45, 8.56}, "A320", !c.airborne);
        ac.lastFeedTime = T0;
        ac.holdMarker = c.holdMarker;
        // The last track point supplies the speed and course that the new record is compared with.
        ac.track.back().groundSpeedKt = c.lastKt;
        ac.track.back().trackDeg = c.lastTrack;
        FeedRecord record = makeFeedRecord(20001, "AAA1", "A320", T0 + c.dt, c.kt, c.track, c.airborne ? 5000.0 : 0.0);
        handleFeedRecord(f.engine, record);
        // An accepted record is handed on with its time taken.
        EXPECT_EQ(ac.lastFeedTime, c.accepted ? T0 + c.dt : T0);
    }
}

TEST(Admission, ARecordAtTheFieldElevationWaitsWhileNotCreated)
{
    struct Case {
        const char* name;
        AcState state;
        bool parkAirport;
        double altitudeFt;
        bool accepted;
    };
    // With the field at 40 ft, 148 ft is 108 ft above it and waits, while 149 ft is 109 ft above
    // it and passes. The rule needs a park airport and applies to the Buffer state here; an
    // aircraft that is already Active passes at 50 ft.
    const Case cases[] = {
        {"no park airport", AcState::Buffer, false, 50.0, true},
        {"within 108 ft", AcState::Buffer, true, 148.0, false},
        {"109 ft above", AcState::Buffer, true, 149.0, true},
        {"created already", AcState::Active, true, 50.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        if (c.parkAirport) {
            f.engine.userAirport.code = "LSZH";
            f.engine.userAirport.alt = 40.0;
        }
        LiveAc& ac = f.addLive(20001, "AAA1", c.state);
        ac.lastFeedTime = T0;
        FeedRecord record = makeFeedRecord(20001, "AAA1", "A320", T0 + 10.0, 200.0, 45.0, c.altitudeFt);
        handleFeedRecord(f.engine, record);
        EXPECT_EQ(ac.lastFeedTime, c.accepted ? T0 + 10.0 : T0);
    }
}

TEST(Admission, NewAircraftPassByCategoryOptionAndAltitude)
{
    struct Case {
        const char* name;
        const char* type;
        bool optionsOn; // LIGHT_AIRCRAFT, HIGH_PERF_AIRCRAFT and HELICOPTERS
        double altitudeFt;
        bool parkAirport;
        bool admitted;
        // Left at 0 in the rows that are dropped, where they are not compared.
        double maxAltitudeStep = 0.0, standSpeed = 0.0;
    };
    // The three options govern light, high performance and helicopter types; the heavy, buzjet and
    // large rows pass with all of them off. In the last rows the field lies at 40 ft: a record at
    // 50 ft is just 10 ft above it and is dropped, yet one at 0 ft counts as on the ground and is
    // admitted.
    const Case cases[] = {
        {"light, options on", "C172", true, 5000.0, false, true, 0.5, 5.0},
        {"light, options off", "C172", false, 5000.0, false, false},
        {"high performance, off", "F16", false, 5000.0, false, false},
        {"high performance, on", "F16", true, 5000.0, false, true, 1.0, 4.5},
        {"helicopter, off", "R44", false, 5000.0, false, false},
        {"helicopter, on", "R44", true, 5000.0, false, true, 0.75, 5.0},
        {"heavy, options off", "B77W", false, 5000.0, false, true, 0.5, 3.0},
        {"buzjet, options off", "CL60", false, 5000.0, false, true, 0.75, 4.5},
        {"large, options off", "A320", false, 5000.0, false, true, 0.6, 4.0},
        {"50 ft, no park airport", "A320", true, 50.0, false, true, 0.6, 4.0},
        {"50 ft, field at 40 ft", "A320", true, 50.0, true, false},
        {"on the ground at the field", "A320", true, 0.0, true, true, 0.6, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        // These settings are shared by the whole program, so each row sets all three and does not
        // depend on the row before.
        LIGHT_AIRCRAFT.set(c.optionsOn);
        HIGH_PERF_AIRCRAFT.set(c.optionsOn);
        HELICOPTERS.set(c.optionsOn);
        if (c.parkAirport) {
            f.engine.userAirport.code = "LSZH";
            f.engine.userAirport.alt = 40.0;
        }
        FeedRecord record = makeFeedRecord(20001, "AAA1", c.type, T0, 150.0, 45.0, c.altitudeFt);
        // Filled with leftovers on purpose: admission must replace the first callsign with the
        // record's own, empty the second and reset coupledSearched to 0.
        record.identity.firstCallsign = "OLD";
        record.identity.secondCallsign = "OLD2";
        record.identity.coupledSearched = 1;
        handleFeedRecord(f.engine, record);
        // An ASSERT, because the code below reads liveAircraft[0], which must exist.
        ASSERT_EQ(f.engine.liveAircraft.size(), c.admitted ? 1u : 0u);
        if (!c.admitted) {
            continue;
        }
        const LiveAc& ac = f.engine.liveAircraft[0];
        EXPECT_EQ(ac.id, 20001u);
        EXPECT_EQ(ac.state, AcState::Buffer);
        EXPECT_EQ(ac.firstCallsign, "AAA1");
        EXPECT_TRUE(ac.secondCallsign.empty());
        EXPECT_EQ(ac.coupledSearched, 0u);
        EXPECT_DOUBLE_EQ(ac.maxAltitudeStep, c.maxAltitudeStep);
        EXPECT_DOUBLE_EQ(ac.standSpeed, c.standSpeed);
        EXPECT_DOUBLE_EQ(ac.workingTurnRate, ac.turnRatePerTick);
        EXPECT_EQ(ac.lastFeedTime, T0);
        // Adding an aircraft must also update the lookup index, or later records for the same id
        // would miss it.
        EXPECT_TRUE(f.indexMatches());
    }
}

TEST(Admission, TypeComesFromTheRegistrationWhenTheFeedHasNoneOrAnUnknownOne)
{
    struct Case {
        const char* name;
        const char* type;
        const char* registration;
        const char* admittedAs; // "" = dropped
    };
    // The registration is consulted when the type is empty or unknown, and it is found with or
    // without its dash. If it gives no type either, the record is dropped. In the last row the
    // feed's A20N is known and stays, although the registration would give A320.
    const Case cases[] = {
        {"empty type, unknown registration", "", "D-XXXX", ""},
        {"empty type, no registration", "", "", ""},
        {"empty type, registration gives one", "", "D-AIZZ", "A320"},
        {"dashless registration", "", "DAIZZ", "A320"},
        {"unknown type, registration gives one", "ZZZZ", "HB-JNA", "B77W"},
        {"unknown type, registration without type", "ZZZZ", "HB-ZZZ", ""},
        {"known type kept", "A20N", "D-AIZZ", "A20N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        FeedRecord record = makeFeedRecord(20001, "AAA1", c.type, T0, 150.0, 45.0, 5000.0, c.registration);
        handleFeedRecord(f.engine, record);
        const std::string expected = c.admittedAs;
        ASSERT_EQ(f.engine.liveAircraft.size(), expected.empty() ? 0u : 1u);
        if (!expected.empty()) {
            EXPECT_EQ(f.engine.liveAircraft[0].type, expected);
        }
    }
}

TEST(Admission, TheSameFlightUnderAnotherFeedIdIsDropped)
{
    EngineFixture f;
    // An aircraft on its way out of the simulator still blocks its duplicate.
    f.addLive(20001, "SWR8", AcState::RemovingFromSim, 55, {47.0, 8.0}, "A320");
    FeedRecord same = makeFeedRecord(20002, "SWR8", "A320", T0);
    handleFeedRecord(f.engine, same);
    EXPECT_EQ(f.engine.liveAircraft.size(), 1u);
    // Callsign and type must both agree to make it the same flight, so SWR8 as a B77W is admitted.
    // The sizes run on through the test: 1 after the duplicate, 2 here and 3 after the record
    // without a callsign.
    FeedRecord otherType = makeFeedRecord(20003, "SWR8", "B77W", T0);
    handleFeedRecord(f.engine, otherType);
    EXPECT_EQ(f.engine.liveAircraft.size(), 2u);
    FeedRecord noCallsign = makeFeedRecord(20004, "", "A320", T0);
    handleFeedRecord(f.engine, noCallsign);
    EXPECT_EQ(f.engine.liveAircraft.size(), 3u);
    EXPECT_TRUE(f.indexMatches());
}

} // namespace

// A slow ground record that the straight-course rule thins replaces the
// track's last point, so the track ends where the feed last showed the
// aircraft; only where the track runs on straight, and never the point the
// aircraft is driving to.
TEST(Admission, AThinnedGroundRecordReplacesTheLastPointOnAStraightCourse)
{
    const LatLon start{47.4546, 8.5588};
    // Converts metres to the feet gf_destinationPoint takes, by way of nautical miles, and the
    // bearing to radians.
    const auto south = [&](double metres, double bearingDeg = 180.0) {
        return gf_destinationPoint(start, bearingDeg * DEG_TO_RAD, metres / METRES_PER_NM * FEET_PER_NM);
    };
    struct Case {
        const char* name;
        std::size_t points; // front, the one driven to, ... every 20 m south
        double kt;
        LatLon at;
        bool replaced;
    };
    // Three points lie 0, 20 and 40 m south, so the last may move to 50 m. With two points the
    // last one, at 20 m, is the one being driven to and stays. The third row leaves the 40 m point
    // on a bearing of 150 instead of 180 degrees. The last two rows fail on speed, 3.0 kt, and on
    // distance, since 40 m is where the track already ends.
    const Case cases[] = {
        {"straight on", 3, 6.6, south(50.0), true},
        {"the point driven to", 2, 6.6, south(30.0), false},
        {"30 degrees off the line", 3, 6.6,
         gf_destinationPoint(south(40.0), 150.0 * DEG_TO_RAD, 10.0 / METRES_PER_NM * FEET_PER_NM), false},
        {"walking pace", 3, 3.0, south(45.0), false},
        {"no move", 3, 6.6, south(40.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = f.addLive(20001, "AAA1", AcState::Active, 55, start, "A320", true);
        gf_setLivePhase(f.engine, ac, LiveAcPhase::Taxi);
        ac.lastFeedTime = T0;
        // Removes what addLive put there, so the track holds exactly the points laid out below.
        ac.track.clear();
        for (std::size_t i = 0; i < c.points; ++i) {
            TrackPoint p;
            const LatLon at = south(20.0 * static_cast<double>(i));
            p.lat = at.lat;
            p.lon = at.lon;
            p.groundSpeedKt = 8.0;
            p.trackDeg = 180.0;
            // Due ticks rise along the track: 1000, 1500, 2000.
            p.dueTick = static_cast<std::uint32_t>(1000 + 500 * i);
            ac.track.push_back(p);
        }
        // A copy, since the call below may overwrite the point itself.
        const TrackPoint lastBefore = ac.track.back();
        // At 6.6 kt the aircraft covers about 10 m in 3 s, well short of the 20 m that the taxi
        // rows of the first test work with, so the record is one to be thinned.
        FeedRecord record = makeFeedRecord(20001, "AAA1", "A320", T0 + 3.0, c.kt, 180.0, 0.0);
        record.point.lat = c.at.lat;
        record.point.lon = c.at.lon;
        record.point.dueTick = lastBefore.dueTick + 300;
        handleFeedRecord(f.engine, record);

        // The count stays the same in all rows: the point is replaced or left, never appended.
        EXPECT_EQ(ac.track.size(), c.points);
        const LatLon end = gf_pointPosition(ac.track.back());
        EXPECT_TRUE(gf_samePosition(end, c.replaced ? c.at : gf_pointPosition(lastBefore)));
        // Replacing the point also takes over the record's time, so the next record is measured
        // from there; otherwise T0 stays.
        EXPECT_EQ(ac.lastFeedTime, c.replaced ? T0 + 3.0 : T0);
    }
}
