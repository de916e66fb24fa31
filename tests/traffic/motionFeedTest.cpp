// New feed points of a known aircraft: what each does to the track, and the
// signals read from them (stand departure, push-back side, take-off).
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"

#include "core/parameters.h"
#include "simconnect/simQueues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const LatLon HERE{47.45, 8.56};

LatLon metresFrom(const LatLon& from, double bearingDeg, double metres)
{
    return gf_destinationPoint(from, bearingDeg * DEG_TO_RAD, metres / 1852.0 * FEET_PER_NM);
}

// An active aircraft on the ground (or in the air) with one point at HERE.
LiveAc& known(EngineFixture& f, LiveAcPhase phase, bool onGround)
{
    LiveAc& ac = f.addLive(50001, "SWR7", AcState::Active, OBJECT_ID, HERE, "A320", onGround);
    gf_setLivePhase(f.engine, ac, phase);
    ac.onGround = onGround ? 1 : 0;
    ac.heading = 90.0 * DEG_TO_RAD;
    ac.track.front().dueTick = 1000;
    return ac;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> eventsOf(const FakeSimPort& sim)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const SimCall& call : sim.clientEventsOf(OBJECT_ID)) {
        out.emplace_back(call.eventId, call.data);
    }
    return out;
}

} // namespace

TEST(MotionFeed, NewPointsAreOrderedSnappedOrRefused)
{
    struct Case {
        const char* name;
        bool onGround;
        double offsetDeg; // east of the last point
        std::uint32_t due;
        bool appended;
        std::uint32_t dueAfter;
        bool stationary;
    };
    const Case cases[] = {
        {"later due kept", true, 0.001, 1500, true, 1500, false},
        {"equal due moved after the last", true, 0.001, 1000, true, 1001, false},
        {"earlier due moved after the last", true, 0.001, 900, true, 1001, false},
        {"jitter on the ground snapped", true, 0.0001, 1500, true, 1500, true},
        {"jitter in the air refused", false, 0.0001, 1500, false, 0, false},
        {"same place on the ground: a stop", true, 0.0, 1500, true, 1500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(500);
        LiveAc& ac = known(f, c.onGround ? LiveAcPhase::Taxi : LiveAcPhase::Flying, c.onGround);
        ac.track.front().groundSpeedKt = c.onGround ? 10.0 : 250.0;
        const double altitude = c.onGround ? 0.0 : 5000.0;
        if (!c.onGround) {
            ac.track.front().altitudeFt = altitude;
        }
        decodeExisting(f.engine, ac, trackPointAt({HERE.lat, HERE.lon + c.offsetDeg}, altitude, 12.0, c.due));
        ASSERT_EQ(ac.track.size(), c.appended ? 2u : 1u);
        if (c.appended) {
            const TrackPoint& added = ac.track.back();
            EXPECT_EQ(added.dueTick, c.dueAfter);
            EXPECT_EQ(added.stationary, c.stationary ? 1 : 0);
            if (c.stationary) {
                EXPECT_EQ(added.lon, HERE.lon);
                EXPECT_EQ(added.groundSpeedKt, 0.0);
            }
        }
    }
}

TEST(MotionFeed, OverlongTrackOrAHoldLeftBehindRemovesTheAircraft)
{
    struct Case {
        const char* name;
        std::size_t points;
        bool holding;
        double jumpMetres;
        bool removed;
    };
    const Case cases[] = {
        {"200 points", 200, false, 10.0, false},
        {"201 points", 201, false, 10.0, true},
        {"holding, point 240 m away", 1, true, 240.0, false},
        {"holding, point 260 m away", 1, true, 260.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(500);
        LiveAc& ac = known(f, LiveAcPhase::Taxi, true);
        while (ac.track.size() < c.points) {
            TrackPoint p = ac.track.back();
            p.lat += 0.001;
            p.dueTick += 100;
            ac.track.push_back(p);
        }
        ac.holdFlag = c.holding ? 1 : 0;
        ac.holdMarker = c.holding ? 1 : 0;
        const LatLon jump = metresFrom(gf_pointPosition(ac.track.front()), 180.0, c.jumpMetres);
        decodeExisting(f.engine, ac, trackPointAt(jump, 0.0, 10.0, 90000));
        EXPECT_EQ(ac.state == AcState::RemovingFromSim, c.removed);
        if (c.removed && c.holding) {
            EXPECT_EQ(ac.holdMarker, 0);
            EXPECT_EQ(ac.holdFlag, 0);
        }
    }
}

TEST(MotionFeed, LandingRollDropsAPointBehindWhileExtended)
{
    struct Case {
        const char* name;
        double bearingDeg; // of the new point from the front
        std::int32_t extension;
        bool appended;
    };
    const Case cases[] = {
        {"ahead", 90.0, 3, true},
        {"140 deg off, extended", 230.0, 3, true},
        {"155 deg off, extended", 245.0, 3, false},
        {"155 deg off, not extended", 245.0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(500);
        LiveAc& ac = known(f, LiveAcPhase::Taxi, true);
        ac.landingRoll = 1;
        ac.extensionCounter = c.extension;
        ac.track.front().groundSpeedKt = 60.0;
        decodeExisting(f.engine, ac, trackPointAt(metresFrom(HERE, c.bearingDeg, 100.0), 0.0, 50.0, 1500));
        EXPECT_EQ(ac.track.size(), c.appended ? 2u : 1u);
        if (c.appended) {
            EXPECT_EQ(ac.extensionCounter, 0);
        }
    }
}

// On the runway a landing aircraft only slows down, so a faster point is
// noise; on final the recorded speed may rise, and holding the aircraft to
// the slower one would make it late and float past where it touched down.
TEST(MotionFeed, LandingCapsTheSpeedOfAFasterPointOnlyOnTheRunway)
{
    struct Case {
        const char* name;
        bool airborne;        // the aircraft, on final with the landing flag; else rolling out
        double newAltitudeFt; // 0: a ground point
        double newSpeedKt;
        double keptSpeedKt;
    };
    const Case cases[] = {
        {"final, faster airborne point", true, 300.0, 135.0, 135.0},
        {"final, faster touchdown point", true, 0.0, 135.0, 119.0},
        {"roll-out, faster ground point", false, 0.0, 135.0, 119.0},
        {"roll-out, slower ground point", false, 0.0, 100.0, 100.0},
        {"roll-out, faster but taxi-slow", false, 0.0, 40.0, 40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(500);
        LiveAc& ac = known(f, c.airborne ? LiveAcPhase::Flying : LiveAcPhase::Taxi, !c.airborne);
        ac.landing = c.airborne ? 1 : 0;
        ac.landingRoll = c.airborne ? 0 : 1;
        ac.track.front().groundSpeedKt = 119.0;
        decodeExisting(f.engine, ac, trackPointAt(metresFrom(HERE, 90.0, 300.0), c.newAltitudeFt, c.newSpeedKt, 1500));
        ASSERT_EQ(ac.track.size(), 2u);
        EXPECT_EQ(ac.track.back().groundSpeedKt, c.keptSpeedKt);
    }
}

TEST(MotionFeed, StandDepartureNeedsGrowingDistance)
{
    struct Case {
        const char* name;
        std::vector<double> metres; // feed distances from the stand, in order
        std::vector<bool> accepted;
        bool removed;
    };
    // An A320's half span is about 17.8 m: half of it is about 8.9 m.
    const Case cases[] = {
        {"three 3 m steps and half a half span", {0.0, 3.1, 6.2, 9.3}, {false, false, false, true}, false},
        {"three 3 m steps, not far enough", {3.0, 6.1, 9.2, 11.0}, {false, false, false, false}, false},
        {"steps of 2 m never count",
         {0.0, 2.0, 4.0, 6.0, 8.0, 10.0},
         {false, false, false, false, false, false},
         false},
        {"more than a half span at once", {0.0, 18.5}, {false, true}, false},
        {"100 m: departs at once", {100.0}, {true}, false},
        {"250 m: removed", {250.0}, {false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(500);
        LiveAc& ac = known(f, LiveAcPhase::Parked, true);
        ac.previousPhase = LiveAcPhase::Taxi; // it arrived
        gf_setLiveStandId(f.engine, ac, 3);
        ac.standPos = StandPos{HERE.lat, HERE.lon, 0.0};
        ac.extensionCounter = 1;
        ac.track.front().stationary = 1;
        std::uint32_t due = 1000;
        for (std::size_t i = 0; i < c.metres.size(); ++i) {
            SCOPED_TRACE(i);
            const std::size_t before = ac.track.size();
            due += 300;
            decodeExisting(f.engine, ac, trackPointAt(metresFrom(HERE, 0.0, c.metres[i]), 0.0, 2.0, due));
            EXPECT_EQ(ac.track.size() > before, c.accepted[i]);
            EXPECT_EQ(ac.departureSeen != 0, c.accepted[i]);
            EXPECT_EQ(ac.seenAtStand != 0, !c.accepted[i] && !c.removed);
        }
        EXPECT_EQ(ac.state == AcState::RemovingFromSim, c.removed);
        if (ac.departureSeen != 0) {
            EXPECT_EQ(ac.phase, LiveAcPhase::Parked); // the push-back or pull-out starts from here
            EXPECT_EQ(ac.extensionCounter, 0);
            EXPECT_EQ(f.standSeam.clearedStands, std::vector<std::uint32_t>{3});
        }
    }
}

// An aircraft that landed and leaves its stand soon after counts as towed:
// within 60 minutes for a Heavy, 25 for a Large, 15 for a business jet.
TEST(MotionFeed, LeavingTheStandSoonAfterLandingCountsAsTowed)
{
    constexpr std::int64_t WEEK_TICKS = 604800LL * 100;
    constexpr std::int32_t PARKED_AT = 1000;
    struct Case {
        const char* type;
        std::int64_t parkedTicks;
        bool landed;
        std::uint8_t towed;
    };
    const Case cases[] = {
        {"B77W", 359999, true, 1}, {"B77W", 360000, true, 0}, {"A320", 149999, true, 1}, {"A320", 150000, true, 0},
        {"CL60", 89999, true, 1},  {"CL60", 90000, true, 0},  {"C172", 10, true, 0},     {"A320", 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " after " + std::to_string(c.parkedTicks) + (c.landed ? "" : ", taxied in"));
        EngineFixture f;
        LiveAc& ac = f.addLive(20001, "AAA1", AcState::Active, 55, HERE, c.type, true);
        gf_setLivePhase(f.engine, ac, LiveAcPhase::Parked);
        gf_setLiveStandId(f.engine, ac, 7);
        ac.airline = "SWR";
        ac.standCargo = ac.cargo;
        ac.arrivedByLanding = c.landed ? 1 : 0;
        ac.extensionCounter = 1;
        // Parked at PARKED_AT: the point it waits for was put a week ahead then.
        ac.track.back().dueTick = static_cast<std::uint32_t>(PARKED_AT + WEEK_TICKS);
        f.setTick(static_cast<std::int32_t>(PARKED_AT + c.parkedTicks));
        departFromStand(f.engine, ac);
        EXPECT_EQ(ac.towed, c.towed);
        EXPECT_EQ(ac.arrivedByLanding, 0);
        EXPECT_EQ(ac.extensionCounter, 0);
        // The stand learns of a departure, and is free again.
        using Option = RecordingStandSeam::Option;
        EXPECT_EQ(f.standSeam.options, (std::vector<Option>{{7, 20001, f.engine.weekdayHalfHourNow, 1}}));
        EXPECT_EQ(f.standSeam.clearedStands, std::vector<std::uint32_t>{7});
    }
}

TEST(MotionFeed, PushBackSideFollowsTheHeadingDifference)
{
    struct Case {
        const char* name;
        bool straightOnly;
        bool trueHeadingValid;
        double headingDeg; // true heading, else track
        bool decided;
        bool right;
    };
    const Case cases[] = {
        {"true heading to the right", false, true, 120.0, true, true},
        {"true heading to the left", false, true, 60.0, true, false},
        {"track to the left", false, false, 30.0, true, false},
        {"track of exactly 0: no decision", false, false, 0.0, false, false},
        {"straight push-backs only", true, true, 120.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        STRAIGHT_PBS_ONLY.set(c.straightOnly);
        LiveAc& ac = known(f, LiveAcPhase::PushingBack, true);
        ac.pushBackCounter = 2;
        TrackPoint p = trackPointAt(metresFrom(HERE, 180.0, 20.0), 0.0, 3.0, 1500);
        p.trueHeadingValid = c.trueHeadingValid;
        p.trueHeadingRad = c.headingDeg * DEG_TO_RAD;
        p.trackDeg = c.trueHeadingValid ? 300.0 : c.headingDeg;
        decodeExisting(f.engine, ac, p);
        EXPECT_EQ(ac.track.size(), 1u); // never appended while pushing back
        EXPECT_EQ(ac.pushBackTurnDecided != 0, c.decided);
        EXPECT_EQ(ac.pushBackTurnRight != 0, c.right);
    }
}

// After its push-back the aircraft waits until the feed shows it moving
// away: beyond 2.75 half spans and farther than the last report, or beyond
// 6 half spans at once. The remembered distance starts far off, so the
// first way needs a report closer than that first.
TEST(MotionFeed, PushedBackAircraftTaxisOnceTheFeedMovesAway)
{
    struct Case {
        const char* name;
        std::vector<double> halfSpans; // feed distances from the aircraft, in order
        int leavesAt;                  // index of the report that ends the wait, -1 for none
    };
    const Case cases[] = {
        {"beyond 6 half spans at once", {6.1}, 0},  {"beyond 2.75 at once is not enough", {3.0}, -1},
        {"near, then farther", {3.0, 3.5}, 1},      {"closer, then a little farther", {3.0, 2.9, 2.95}, 2},
        {"never beyond 2.75", {2.0, 2.5, 2.7}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(2000);
        LiveAc& ac = known(f, LiveAcPhase::PushedBack, true);
        ac.waitDistance = 900.0; // as the push-back leaves it
        gf_setLiveStandId(f.engine, ac, 3);
        const double halfSpanMetres = ac.halfSpanNm * METRES_PER_NM;
        int left = -1;
        for (std::size_t i = 0; i < c.halfSpans.size() && left < 0; ++i) {
            decodeExisting(f.engine, ac,
                           trackPointAt(metresFrom(HERE, 180.0, c.halfSpans[i] * halfSpanMetres), 0.0, 5.0,
                                        static_cast<std::uint32_t>(3000 + 100 * i)));
            if (ac.phase == LiveAcPhase::Taxi) {
                left = static_cast<int>(i);
            } else {
                // Waiting counts as holding, from the first report on.
                EXPECT_EQ(ac.holdFlag, 1);
                EXPECT_EQ(ac.holdStartTick, 2000);
            }
        }
        EXPECT_EQ(left, c.leavesAt);
        if (left >= 0) {
            EXPECT_EQ(ac.standId, 0u);
            EXPECT_EQ(ac.holdFlag, 0);
            EXPECT_EQ(ac.track.size(), 2u);
        }
    }
}

TEST(MotionFeed, TakeOffAndTouchAndGoAreReadFromTheFeed)
{
    using Events = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* name;
        bool landingRoll;
        bool runBefore; // the take-off roll flag before the point
        double lastKt;
        double lastAltitudeFt;
        double newKt;
        double newAltitudeFt;
        bool takeOffRoll;
        Events events;
        std::vector<std::uint32_t> lights;
    };
    const Events takeOffRun{{simId::THROTTLE_SET, 0}, {simId::SPOILERS_SET, 0}, {simId::FLAPS_SET, 3072}};
    const Events touchAndGo{{simId::THROTTLE_SET, 11468}, {simId::SPOILERS_SET, 16383}, {simId::FLAPS_SET, 3072}};
    const Case cases[] = {
        {"43 kt twice", false, false, 43.0, 0.0, 43.0, 0.0, true, takeOffRun, {1, 1, 1, 1, 1, 1, 0}},
        {"42.9 kt then 43 kt", false, false, 42.9, 0.0, 43.0, 0.0, false, {}, {}},
        {"an airborne point while taxiing",
         false,
         false,
         20.0,
         0.0,
         150.0,
         1600.0,
         true,
         takeOffRun,
         {1, 1, 1, 1, 1, 1, 0}},
        {"touch-and-go", true, false, 120.0, 1500.0, 130.0, 1600.0, true, touchAndGo, {1, 1, 1, 1, 1, 1, 0}},
        {"rolling out", true, false, 120.0, 0.0, 100.0, 0.0, false, {}, {}},
        // A run seen in a landing roll or in false positions ends when it
        // slows to taxi speed; a real one only gets faster.
        {"a run back at taxi speed ends", false, true, 42.9, 0.0, 20.0, 0.0, false, {}, {}},
        {"a run slowing once goes on", false, true, 50.0, 0.0, 42.0, 0.0, true, {}, {}},
        {"a run lifting off goes on", false, true, 30.0, 0.0, 150.0, 1600.0, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(500);
        LiveAc& ac = known(f, LiveAcPhase::Taxi, true);
        ac.airline = "SWR";
        ac.landingRoll = c.landingRoll ? 1 : 0;
        ac.takeOffRoll = c.runBefore ? 1 : 0;
        ac.throttleIndex = 4;
        TrackPoint& last = ac.track.front();
        last.groundSpeedKt = c.lastKt;
        last.altitudeFt = c.lastAltitudeFt;
        last.airborne = c.lastAltitudeFt > 0.0 ? 1 : 0;
        f.sim.clearCalls();
        decodeExisting(f.engine, ac, trackPointAt(metresFrom(HERE, 90.0, 150.0), c.newAltitudeFt, c.newKt, 1500));
        EXPECT_EQ(ac.track.size(), 2u);
        EXPECT_EQ(ac.takeOffRoll != 0, c.takeOffRoll);
        EXPECT_EQ(eventsOf(f.sim), c.events);
        EXPECT_EQ(f.sim.lastLights(OBJECT_ID), c.lights);
        if (c.takeOffRoll && !c.runBefore) {
            EXPECT_EQ(ac.dueWindowLate, 5000);
            EXPECT_EQ(ac.dueWindowEarly, 3000);
            EXPECT_EQ(ac.landing, 0);
        }
    }
}

// Parked times come from the steady clock, which a test may fix; nullptr
// gives the real clock back.
TEST(MotionFeed, ParkedTimeComesFromTheSteadySource)
{
    constexpr std::int64_t FIXED = 123'456'789;
    gf_setSteadyTicksSource([]() -> std::int64_t { return FIXED; });
    EngineFixture f;
    LiveAc& ac = known(f, LiveAcPhase::Parked, true);
    gf_setLiveStandId(f.engine, ac, 3);
    ac.standPos = StandPos{HERE.lat, HERE.lon, 0.0};
    ac.extensionCounter = 1;
    decodeExisting(f.engine, ac, trackPointAt(HERE, 0.0, 0.0, 1300));
    gf_setSteadyTicksSource(nullptr);
    EXPECT_EQ(ac.seenAtStand, 1);
    EXPECT_EQ(ac.parkedSinceTicks, FIXED);

    const std::int64_t first = gf_steadyTicks100ns();
    EXPECT_NE(first, FIXED);
    EXPECT_GE(gf_steadyTicks100ns(), first);
}

// The detector still armed from the stand before: a single 3 m step from the
// new stand would complete its steps. Reset at the arrival, that step only
// arms it again.
TEST(MotionFeed, ArrivalStartsTheDepartureWatchAfresh)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset at the arrival" : "left armed");
        EngineFixture f;
        f.setTick(500);
        LiveAc& ac = known(f, LiveAcPhase::Parked, true);
        ac.previousPhase = LiveAcPhase::Taxi;
        gf_setLiveStandId(f.engine, ac, 4);
        ac.standPos = StandPos{HERE.lat, HERE.lon, 0.0};
        ac.extensionCounter = 1;
        ac.track.front().stationary = 1;
        ac.departWatching = 1;
        ac.departFirstDist = 0.0;
        ac.departLastDist = 6.2 / METRES_PER_NM;
        ac.departSteps = 2;
        ac.holdMarker = 0;
        if (reset) {
            gf_resetStandDepartureWatch(ac);
            EXPECT_EQ(ac.holdMarker, 1);
        }

        decodeExisting(f.engine, ac, trackPointAt(metresFrom(HERE, 0.0, 9.3), 0.0, 2.0, 1300));
        EXPECT_EQ(ac.departureSeen != 0, !reset);
        if (reset) {
            EXPECT_EQ(ac.departWatching, 1);
            EXPECT_EQ(ac.departSteps, 0u);
            EXPECT_NEAR(ac.departFirstDist * METRES_PER_NM, 9.3, 0.01);
        }
    }
}
