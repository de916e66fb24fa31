// Track playback at the end of a track: extension, hold and removal, and the
// position wrap over the poles and the date line.
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"

#include "core/parameters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Signed on purpose: a hold of 21 minutes is 126000 ticks, so its start lies at -26000.
constexpr std::int32_t PLAYBACK_TICK = 100000;

// Restores the range after a test changed it.
struct RangeGuard {
    // The range is a global that outlives the fixture. It is read when the guard is built and
    // written back by the destructor, which also runs when a failed ASSERT leaves the test early.
    double saved = g_rangeNm.load();
    ~RangeGuard() { g_rangeNm.store(saved); }
};

} // namespace

// endOfTrack is called with one point left and reports whether it added another. In the air it
// starts a countdown of 8 points, on the ground it repeats short holds, and on a stand it adds one
// far-off point. A false result leaves the track as it was.
TEST(MotionPlayback, EndOfTrackExtendsHoldsOrGivesUp)
{
    struct Case {
        const char* name;
        std::function<void(EngineFixture&, LiveAc&)> setUp;
        bool added;
        std::int32_t extensionAfter;
        std::int64_t dueStep; // of the added point after the front's due
        bool stationary;
    };
    // Height is given above the field, so the elevation is added. Aircraft and front point get the
    // same altitude to keep the two consistent.
    const auto flying = [](double aglFt) {
        return [aglFt](EngineFixture& f, LiveAc& ac) {
            gf_setLivePhase(f.engine, ac, LiveAcPhase::Flying);
            ac.altitudeFt = FIELD_ELEVATION_FT + aglFt;
            ac.track.front().altitudeFt = ac.altitudeFt;
        };
    };
    // One minute of latitude is one nautical mile, so moving the user north by nm / 60 degrees
    // gives the wanted distance. With a range of 10, 9.4 nm still extends and 9.6 nm does not, so
    // the limit lies slightly inside the range.
    const auto userAway = [](double nm) {
        return [nm](EngineFixture& f, LiveAc& ac) {
            gf_setLivePhase(f.engine, ac, LiveAcPhase::Flying);
            g_rangeNm.store(10.0);
            f.engine.userSnapshot.position.lat = FIELD.lat + nm / 60.0;
            f.engine.userSnapshot.position.lon = FIELD.lon;
        };
    };
    const auto taxiing = [](EngineFixture& f, LiveAc& ac) {
        gf_setLivePhase(f.engine, ac, LiveAcPhase::Taxi);
        ac.onGround = 1;
        ac.track.front().altitudeFt = 0.0;
        ac.track.front().airborne = 0;
    };
    // Puts the aircraft into a hold that began the given number of ticks ago, as if earlier calls
    // had already extended it.
    const auto holdingFor = [taxiing](std::int32_t ticks) {
        return [taxiing, ticks](EngineFixture& f, LiveAc& ac) {
            taxiing(f, ac);
            ac.holdFlag = 1;
            ac.holdStartTick = PLAYBACK_TICK - ticks;
            ac.extensionCounter = 1;
        };
    };
    // The hold's age counts in whole minutes of 6000 ticks: 125999 ticks are still 20 minutes and
    // go on, 126000 are 21 and end it. The parked step is a week in ticks, 7 * 24 * 3600 * 100 =
    // 60480000.
    const Case cases[] = {
        {"in the air: 8 points of 8 s", flying(3000.0), true, 8, 800, false},
        {"9.4 nm from the user, range 10", userAway(9.4), true, 8, 800, false},
        {"9.6 nm from the user, range 10", userAway(9.6), false, 0, 0, false},
        {"AIRBORNE_ONLY, 999 ft above the field",
         [flying](EngineFixture& f, LiveAc& ac) {
             AIRBORNE_ONLY.set(true);
             flying(999.0)(f, ac);
         },
         false, 0, 0, false},
        {"AIRBORNE_ONLY, 1000 ft above the field",
         [flying](EngineFixture& f, LiveAc& ac) {
             AIRBORNE_ONLY.set(true);
             flying(1000.0)(f, ac);
         },
         true, 8, 800, false},
        {"extension running",
         [](EngineFixture& f, LiveAc& ac) {
             gf_setLivePhase(f.engine, ac, LiveAcPhase::Flying);
             ac.extensionCounter = 3;
         },
         true, 2, 800, false},
        {"last extension point used",
         [](EngineFixture& f, LiveAc& ac) {
             // With the last point used the counter goes to -1, not 0, which keeps a spent
             // extension apart from one that was not started.
             gf_setLivePhase(f.engine, ac, LiveAcPhase::Flying);
             ac.extensionCounter = 1;
         },
         false, -1, 0, false},
        {"light aircraft switched off",
         [](EngineFixture& f, LiveAc& ac) {
             LIGHT_AIRCRAFT.set(false);
             gf_setLivePhase(f.engine, ac, LiveAcPhase::Flying);
             ac.sizeCategory = SizeCategory::Light;
         },
         false, 0, 0, false},
        {"taxiing: a hold of 3 s", taxiing, true, 1, 300, true},
        {"holding 20 whole minutes", holdingFor(20 * 6000 + 5999), true, 1, 300, true},
        {"holding 21 whole minutes", holdingFor(21 * 6000), false, 1, 0, false},
        {"holding with a taxiing neighbour close",
         [holdingFor](EngineFixture& f, LiveAc& ac) {
             holdingFor(600)(f, ac);
             LiveAc& other = f.addLive(60002, "EDW2", AcState::Active, 62, FIELD, "A320", true);
             gf_setLivePhase(f.engine, other, LiveAcPhase::Taxi);
             other.onGround = 1;
         },
         false, 1, 0, false},
        {"parked: one point a week later",
         [](EngineFixture& f, LiveAc& ac) {
             gf_setLivePhase(f.engine, ac, LiveAcPhase::Parked);
             ac.onGround = 1;
             gf_setLiveStandId(f.engine, ac, 4);
         },
         true, 1, 60480000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the set-up runs, because some cases store their own range.
        RangeGuard range;
        EngineFixture f;
        f.setTick(PLAYBACK_TICK);
        f.engine.userAirport = Airport{"LSZH", "ZRH", FIELD.lat, FIELD.lon, FIELD_ELEVATION_FT};
        f.engine.userSnapshot.position.lat = FIELD.lat;
        f.engine.userSnapshot.position.lon = FIELD.lon;
        f.engine.liveAircraft.reserve(4); // the neighbour must not move the aircraft
        LiveAc& ac = f.addLive(60001, "SWR3", AcState::Active, 61, FIELD);
        ac.heading = 90.0 * DEG_TO_RAD;
        ac.track.front().dueTick = PLAYBACK_TICK;
        ac.track.front().groundSpeedKt = 100.0;
        c.setUp(f, ac);
        // Taken from the list again after the set-up; the neighbour, if there is one, was appended
        // behind it.
        LiveAc& me = f.engine.liveAircraft.front();
        EXPECT_EQ(endOfTrack(f.engine, me), c.added);
        EXPECT_EQ(me.extensionCounter, c.extensionAfter);
        ASSERT_EQ(me.track.size(), c.added ? 2u : 1u);
        if (c.added) {
            const TrackPoint& added = me.track.back();
            EXPECT_EQ(static_cast<std::int64_t>(added.dueTick) - PLAYBACK_TICK, c.dueStep);
            EXPECT_EQ(added.stationary != 0, c.stationary);
        }
    }
}

TEST(MotionPlayback, HoldAndParkedExtensionMarks)
{
    EngineFixture f;
    f.setTick(PLAYBACK_TICK);
    LiveAc& ac = f.addLive(60003, "SWR4", AcState::Active, 63, FIELD, "A320", true);
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Taxi);
    ac.onGround = 1;
    ASSERT_TRUE(endOfTrack(f.engine, ac));
    EXPECT_EQ(ac.holdFlag, 1);
    EXPECT_EQ(ac.holdMarker, 1);
    EXPECT_EQ(ac.holdStartTick, PLAYBACK_TICK);

    // This call may move the aircraft in the list, so the first reference is not used from here
    // on.
    LiveAc& parked = f.addLive(60004, "SWR5", AcState::Active, 64, FIELD, "A320", true);
    gf_setLivePhase(f.engine, parked, LiveAcPhase::Parked);
    parked.onGround = 1;
    gf_setLiveStandId(f.engine, parked, 7);
    ASSERT_TRUE(endOfTrack(f.engine, parked));
    EXPECT_EQ(f.standSeam.clearedStands, std::vector<std::uint32_t>{7}); // the stand is no longer marked
}

TEST(MotionPlayback, PositionWrapsOverThePoleAndTheDateLine)
{
    struct Case {
        const char* name;
        LatLon start;
        LatLon increments;
        LatLon expected;
    };
    const Case cases[] = {
        {"over the north pole", {89.9995, 10.0}, {0.001, 0.0}, {89.9995, -170.0}},
        {"over the south pole", {-89.9995, -10.0}, {-0.001, 0.0}, {-89.9995, 170.0}},
        {"over the date line", {10.0, 179.9995}, {0.0, 0.001}, {10.0, -179.9995}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = f.addLive(60005, "SWR6", AcState::Active, 65, c.start);
        gf_setLivePhase(f.engine, ac, LiveAcPhase::Flying);
        ac.increments = c.increments;
        advanceOneTick(f.engine, ac);
        EXPECT_NEAR(ac.position.lat, c.expected.lat, 1e-9);
        EXPECT_NEAR(ac.position.lon, c.expected.lon, 1e-9);
    }
}

TEST(MotionPlayback, DueTickIsClampedToTheFeedWindowsUnlessExtended)
{
    struct Case {
        const char* name;
        std::int64_t feedDue; // from now
        std::int64_t ticks;   // timed from distance and speed
        std::int32_t extension;
        std::int64_t due; // from now
    };
    // The early and late windows are both 1000 ticks here, so a feed due of 5000 allows 4000 to
    // 6000. A feed due of -5000 ends its window in the past, and the result is raised to now, not
    // to the minimum of 25. That minimum applies to the timed ticks, as 3 becoming 25 shows.
    const Case cases[] = {
        {"inside the windows", 1500, 1000, 0, 1000},
        {"too early: feed due - early window", 5000, 1000, 0, 4000},
        {"too late: feed due + late window", 5000, 10000, 0, 6000},
        {"feed due long past: now", -5000, 1000, 0, 0},
        {"short: at least 25", 10, 3, 0, 25},
        {"extended: no clamp", 5000, 10000, 2, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(PLAYBACK_TICK);
        LiveAc& ac = f.addLive(60006, "SWR7", AcState::Active, 66, FIELD);
        // A copy of the front point, so the two differ in their due tick alone.
        TrackPoint next = ac.track.front();
        next.dueTick = static_cast<std::uint32_t>(PLAYBACK_TICK + c.feedDue);
        ac.track.push_back(next);
        ac.extensionCounter = c.extension;
        setNextDueTicks(f.engine, ac, c.ticks);
        EXPECT_EQ(static_cast<std::int64_t>(ac.track[1].dueTick) - PLAYBACK_TICK, c.due);
    }
}
