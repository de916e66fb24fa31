// Ground geometry: the curve, the corner rules, midpoints, push-backs and the
// drive into a stand.
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"

#include "core/parameters.h"
#include "tests/traffic/support/testAngles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// gf_destinationPoint takes its distance in feet, so legs given in metres are converted with this
// factor: 100 m becomes about 328.1 ft.
constexpr double METRES_TO_FEET = 3.280839895;
const LatLon START{47.45, 8.56};

// Sets position, speed and due tick; the other fields keep TrackPoint's defaults, so a test that
// needs a stop marks the point stationary itself.
TrackPoint groundPoint(const LatLon& at, double speedKt, std::uint32_t due)
{
    TrackPoint p;
    p.lat = at.lat;
    p.lon = at.lon;
    p.groundSpeedKt = speedKt;
    p.dueTick = due;
    return p;
}

// Gives an A320 on the ground at START, facing north, with an empty track to which each test
// pushes its own points. The reference points into the engine's list of aircraft, so adding
// another aircraft can leave it dangling.
LiveAc& taxiing(EngineFixture& f)
{
    LiveAc& ac = f.addLive(30001, "EDW1", AcState::Active, 50, START, "A320", true);
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Taxi);
    ac.onGround = 1;
    ac.heading = 0.0;
    ac.standSpeed = gf_standSpeedKt(ac.sizeCategory);
    ac.workingTurnRate = ac.turnRatePerTick;
    // addLive leaves one point in the track. Without the clear it would stay in front of the
    // test's points and shift their indices by one.
    ac.track.clear();
    return ac;
}

} // namespace

TEST(MotionGround, CurvePointOnRightAngleCorners)
{
    struct Case {
        const char* name;
        double endEast; // control 100 m north, end 100 m north and this far east
        double u;
        double north;
        double east;
        double headingDeg;
    };
    const Case cases[] = {
        {"right turn, start", 100.0, 0.0, 0.0, 0.0, 0.0},
        {"right turn, middle", 100.0, 0.5, 75.0, 25.0, 45.0},
        {"right turn, end", 100.0, 1.0, 100.0, 100.0, 90.0},
        {"left turn, middle wraps", -100.0, 0.5, 75.0, -25.0, 315.0},
        {"left turn, end wraps", -100.0, 1.0, 100.0, -100.0, 270.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroundCurve curve;
        curve.origin = START;
        // The origin is a position in degrees, but the control point and the end use LatLon for
        // metres north and east of that origin.
        curve.control = LatLon{100.0, 0.0};
        curve.end = LatLon{100.0, c.endEast};
        curve.startParam = 0.0;
        curve.endParam = 1.0;
        LatLon at;
        // Starts outside the valid range, so a heading that gf_curvePoint left unwritten would
        // fail the checks below.
        double heading = -1.0;
        ASSERT_TRUE(gf_curvePoint(curve, c.u, at, heading));
        EXPECT_NEAR((at.lat - START.lat) * 111132.95, c.north, 1e-6);
        // A degree of longitude shrinks with the cosine of the latitude, here to about 0.676 of a
        // degree of latitude, so the east offset needs the extra factor.
        EXPECT_NEAR((at.lon - START.lon) * 111132.95 * std::cos(START.lat * DEG_TO_RAD), c.east, 1e-6);
        EXPECT_NEAR(heading * RAD_TO_DEG, c.headingDeg, 1e-9);
        EXPECT_GE(heading, 0.0);
        EXPECT_LT(heading, 2.0 * std::numbers::pi);
    }
    // A default-built curve gives no point at all. The curve after it runs up to parameter 1.0 and
    // has to refuse 1.01 rather than extrapolate past its end.
    GroundCurve inactive;
    LatLon at;
    double heading = 0.0;
    EXPECT_FALSE(gf_curvePoint(inactive, 0.5, at, heading));
    GroundCurve curve;
    curve.control = LatLon{100.0, 0.0};
    curve.endParam = 1.0;
    EXPECT_FALSE(gf_curvePoint(curve, 1.01, at, heading));
}

TEST(MotionGround, CornerRulesChooseStraightCurveOrMidpoint)
{
    struct Case {
        const char* name;
        double turnDeg;
        std::uint32_t feedTicksToCorner; // due of point 1 minus due of the front
        bool curve;
        std::size_t pointsAfter; // before the front is popped
    };
    // Three points go in, so the size afterwards tells the choice: 3 means the track was left as
    // it is, 2 that the curve took the corner point out, 4 that a midpoint was put in. The last
    // two 90-degree cases differ just in the feed's time to the corner, 500 against 600 ticks.
    const Case cases[] = {
        {"3.0 deg: straight", 3.0, 500, false, 3},
        {"3.1 deg: curve", 3.1, 500, true, 2},
        {"90 deg: curve", 90.0, 500, true, 2},
        {"160 deg: curve", 160.0, 500, true, 2},
        {"160.5 deg: never curved", 160.5, 500, false, 3},
        {"90 deg after a long slow leg: midpoint", 90.0, 600, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = taxiing(f);
        f.setTick(1000);
        const LatLon corner = gf_destinationPoint(START, 0.0, 100.0 * METRES_TO_FEET);
        const LatLon after = gf_destinationPoint(corner, c.turnDeg * DEG_TO_RAD, 100.0 * METRES_TO_FEET);
        ac.track.push_back(groundPoint(START, 15.0, 1000));
        ac.track.push_back(groundPoint(corner, 15.0, 1000 + c.feedTicksToCorner));
        // 100 m at 15 kt takes about 1296 ticks, so 1300 gives the second leg a due time that fits
        // its speed.
        ac.track.push_back(groundPoint(after, 15.0, 1000 + c.feedTicksToCorner + 1300));
        // The turn measured at the corner is exactly the case's angle.
        ac.heading = gf_normalize2Pi(gf_bearingRad(corner, after) - c.turnDeg * DEG_TO_RAD);
        // nextPosGround is called directly, so the direction of the current leg, which it expects
        // to find set, is filled in by hand.
        ac.bearingToNext = gf_bearingRad(START, corner);
        nextPosGround(f.engine, ac);
        EXPECT_EQ(ac.curve.active(), c.curve);
        EXPECT_EQ(ac.track.size(), c.pointsAfter);
        if (c.curve) {
            EXPECT_NEAR(ac.curveTurnAngleDeg, c.turnDeg, 1e-6);
            EXPECT_EQ(ac.turnToBearing, 0);
        }
    }
}

// A midpoint splits a leg whose speed changes enough and which is long enough. For 10 to 20 kt
// over 150 m it lies at 75 m with 15 kt. A running extension suppresses it even when speed and
// length would call for one.
TEST(MotionGround, SpeedChangeInsertsAMidpoint)
{
    struct Case {
        const char* name;
        double fromKt;
        double toKt;
        double legMetres;
        std::int32_t extension;
        bool inserted;
    };
    const Case cases[] = {
        {"10 to 20 kt over 150 m", 10.0, 20.0, 150.0, 0, true},
        {"10 to 20 kt over exactly 100 m", 10.0, 20.0, 100.5, 0, true},
        {"10 to 20 kt over 90 m", 10.0, 20.0, 90.0, 0, false},
        {"a change of 5 kt", 10.0, 15.0, 150.0, 0, false},
        {"standing", 0.0, 0.0, 150.0, 0, false},
        {"while extended", 10.0, 20.0, 150.0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = taxiing(f);
        f.setTick(1000);
        ac.extensionCounter = c.extension;
        const LatLon next = gf_destinationPoint(START, 0.0, c.legMetres * METRES_TO_FEET);
        ac.track.push_back(groundPoint(START, c.fromKt, 1000));
        // The feed allows 2001 ticks for the leg; 150 m at the mean of 15 kt needs about 1944.
        ac.track.push_back(groundPoint(next, c.toKt, 3001));
        ac.bearingToNext = 0.0;
        nextPosGround(f.engine, ac);
        ASSERT_EQ(ac.track.size(), c.inserted ? 3u : 2u);
        if (c.inserted) {
            const TrackPoint& middle = ac.track[1];
            EXPECT_NEAR(middle.groundSpeedKt, (c.fromKt + c.toKt) / 2.0, 1e-9);
            EXPECT_NEAR(gf_distanceNm(START, gf_pointPosition(middle)) * 1852.0, c.legMetres / 2.0, 0.01);
            EXPECT_EQ(middle.stationary, 0);
            EXPECT_EQ(middle.airborne, 0);
            // Due ticks have to stay in order along the track, so the old next point may not fall
            // due before the new middle one.
            EXPECT_GE(ac.track[2].dueTick, middle.dueTick);
        }
    }
}

// A taxi leg is timed from the reported speeds within the feed's windows; a
// stop ends on the feed's schedule, so an aircraft that arrives late waits
// only what is left of it.
TEST(MotionGround, GroundTimingUsesReportedSpeedsAndEndsStopsOnTheFeedsTime)
{
    constexpr std::int32_t NOW = 10000;
    constexpr double LEG_NM = 100.0 / 1852.0;
    struct Case {
        const char* name;
        bool stop; // point 1 lies on the front point
        double frontKt;
        double nextKt;
        std::int64_t frontDue; // from now: when the front point was due
        std::int64_t nextDue;  // from now: point 1's feed due
        std::int64_t due;      // from now
    };
    // A tick is a hundredth of a second, so an hour has 360000. 100 m at a mean of 15 kt gives
    // about 1296 ticks. With 0 and 20 kt the mean is 10 kt and the leg would take 1944 ticks, but
    // the feed's 500 plus a late window of 1000 caps it at 1500.
    const Case cases[] = {
        {"stop reached on time: the whole wait", true, 0.0, 0.0, 0, 500, 500},
        {"stop reached 300 ticks after the front's due: the rest of the wait", true, 0.0, 0.0, -300, 200, 200},
        {"stop already over: 25 ticks", true, 0.0, 0.0, 0, -200, 25},
        {"taxi at the mean of both speeds", false, 10.0, 20.0, 0, 1300, std::lround(LEG_NM * 360000.0 / 15.0)},
        {"a 0-kt point halves the speed, capped at the late window", false, 0.0, 20.0, 0, 500, 1500},
        {"both at 0 kt: the feed's time", false, 0.0, 0.0, 0, 700, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = taxiing(f);
        f.setTick(NOW);
        const LatLon next = c.stop ? START : gf_destinationPoint(START, 0.0, 100.0 * METRES_TO_FEET);
        ac.track.push_back(groundPoint(START, c.frontKt, static_cast<std::uint32_t>(NOW + c.frontDue)));
        ac.track.push_back(groundPoint(next, c.nextKt, static_cast<std::uint32_t>(NOW + c.nextDue)));
        ac.track[1].stationary = c.stop ? 1 : 0;
        groundTiming(f.engine, ac);
        // The unsigned due tick is widened to a signed type before the subtraction; otherwise a
        // due tick before NOW would wrap to a huge number instead of giving a negative difference.
        EXPECT_NEAR(static_cast<double>(static_cast<std::int64_t>(ac.track[1].dueTick) - NOW),
                    static_cast<double>(c.due), 2.0);
    }
}

namespace {

// About 37 m. The push-back distance is derived from it: 2.5 radii, or 0.05 nm.
constexpr double STAND_RADIUS_NM = 0.02;

// A Large aircraft parked on stand 1, which faces north.
LiveAc& parkedOnStand(EngineFixture& f)
{
    ParkPos stand;
    stand.id = "E12";
    stand.number = 1;
    stand.lat = START.lat;
    stand.lon = START.lon;
    stand.heading = 0.0;
    stand.radius = STAND_RADIUS_NM;
    // The push-back looks its stand up in this list, so without the entry pushBackStart would
    // leave the aircraft parked.
    f.engine.stands.push_back(stand);
    LiveAc& ac = taxiing(f);
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Parked);
    ac.previousPhase = LiveAcPhase::Parked;
    gf_setLiveStandId(f.engine, ac, 1);
    ac.standPos = StandPos{START.lat, START.lon, 0.0};
    ac.position = START;
    ac.track.push_back(groundPoint(START, 0.0, 1000));
    return ac;
}

} // namespace

// The push-back runs in two calls: pushBackStart lays out four points behind the stand, and
// pushBackStep, called once the front point is gone, either keeps the straight line or replaces
// its end with a curve. The stand faces north, so point A lies due south of it.
TEST(MotionGround, PushBackGoesStraightOrTurnsAQuarterToTheDecidedSide)
{
    struct Case {
        const char* name;
        bool decided;
        bool right;
        bool curve;
        double noseDeg; // at the end of the turn
    };
    const Case cases[] = {
        {"undecided: straight", false, false, false, 0.0},
        {"right turn", true, true, true, 90.0},
        {"left turn", true, false, true, 270.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = parkedOnStand(f);
        f.setTick(1000);
        pushBackStart(f.engine, ac);
        ASSERT_EQ(ac.phase, LiveAcPhase::PushingBack);
        ASSERT_EQ(ac.track.size(), 4u); // here, midway, A, the turn's end
        const LatLon a = gf_pointPosition(ac.track[2]);
        EXPECT_NEAR(gf_distanceNm(START, a), 2.5 * STAND_RADIUS_NM, 1e-6);
        EXPECT_NEAR(gf_bearingRad(START, a) * RAD_TO_DEG, 180.0, 1e-6);
        EXPECT_EQ(ac.holdMarker, 0);

        // The front point is left, the middle one reached: the turn is built now.
        ac.track.pop_front();
        ac.position = gf_pointPosition(ac.track.front());
        // The side is set after pushBackStart, which shows that the decision is read when the turn
        // is built and may still be open when the push-back begins.
        ac.pushBackTurnDecided = c.decided ? 1 : 0;
        ac.pushBackTurnRight = c.right ? 1 : 0;
        pushBackStep(f.engine, ac);
        EXPECT_EQ(ac.curve.active(), c.curve);
        if (!c.curve) {
            // The turn's end is dropped, leaving the midway point and A.
            ASSERT_EQ(ac.track.size(), 2u);
            EXPECT_NEAR(gf_distanceNm(START, gf_pointPosition(ac.track.back())), 2.5 * STAND_RADIUS_NM, 1e-6);
            continue;
        }
        // A Large aircraft's quarter turn: 90 / turn rate / 100 = 737 ticks.
        EXPECT_DOUBLE_EQ(ac.curve.step, 1.0 / 737.0);
        LatLon end;
        double motion = 0.0;
        ASSERT_TRUE(gf_curvePoint(ac.curve, 1.0, end, motion));
        // The aircraft moves tail first, so its nose points opposite to the motion. In the right
        // turn it ends moving west, 270 degrees, and 270 + 180 wraps to a nose heading of 90.
        EXPECT_NEAR(degreesBetween(motion + std::numbers::pi, c.noseDeg * DEG_TO_RAD), 0.0, 1e-3);
        EXPECT_NEAR(gf_distanceNm(a, end), ac.halfSpanNm, 1e-6);
    }
}

TEST(MotionGround, PushBackFromAStandNoLongerLoadedDoesNothing)
{
    EngineFixture f;
    LiveAc& ac = parkedOnStand(f);
    f.engine.stands.clear();
    pushBackStart(f.engine, ac);
    EXPECT_EQ(ac.phase, LiveAcPhase::Parked);
    EXPECT_EQ(ac.track.size(), 1u);
}

TEST(MotionGround, PushBackEndsWaitingInPushedBack)
{
    EngineFixture f;
    LiveAc& ac = parkedOnStand(f);
    f.setTick(1000);
    pushBackStart(f.engine, ac);
    ac.track.pop_front();
    // No side was decided, so this call takes the straight branch. Each pop stands for a point the
    // playback has reached; the step after the second pop finishes the push-back.
    pushBackStep(f.engine, ac); // counter 1: straight
    ac.track.pop_front();
    pushBackStep(f.engine, ac); // counter 0: done
    EXPECT_EQ(ac.phase, LiveAcPhase::PushedBack);
    EXPECT_EQ(ac.waitDistance, 900.0);
    EXPECT_EQ(ac.departureSeen, 0);
    EXPECT_EQ(ac.flapsIndex, 1u);
}

TEST(MotionGround, PullOutLeavesForwardsByTwoHalfSpansAndForgetsTheDeparture)
{
    EngineFixture f;
    LiveAc& ac = parkedOnStand(f);
    f.setTick(1000);
    // Both values start non-zero so that the checks at the end prove that pullOut resets them.
    ac.departureSeen = 1;
    ac.extensionCounter = 3;
    pullOut(f.engine, ac);
    EXPECT_EQ(ac.phase, LiveAcPhase::Taxi);
    ASSERT_EQ(ac.track.size(), 2u);
    const LatLon p = gf_pointPosition(ac.track[1]);
    EXPECT_NEAR(gf_distanceNm(START, p), 2.0 * ac.halfSpanNm, 1e-6);
    EXPECT_NEAR(gf_bearingRad(START, p), 0.0, 1e-6); // the stand faces north
    EXPECT_EQ(ac.track[1].groundSpeedKt, ac.standSpeed);
    EXPECT_GT(static_cast<std::int64_t>(ac.track[1].dueTick), 1000);
    EXPECT_EQ(ac.departureSeen, 0);
    EXPECT_EQ(ac.extensionCounter, 0);
}

TEST(MotionGround, AGroundStepOffTheStandForgetsTheStand)
{
    EngineFixture f;
    LiveAc& ac = parkedOnStand(f);
    ac.seenAtStand = 1;
    ac.holdMarker = 1;
    groundStep(f.engine, ac);
    EXPECT_EQ(ac.phase, LiveAcPhase::Taxi);
    EXPECT_EQ(ac.previousPhase, LiveAcPhase::Parked);
    EXPECT_EQ(ac.seenAtStand, 0);
    EXPECT_EQ(ac.holdMarker, 0);
}

TEST(MotionGround, DriveIntoAStandOnTheLastPointStillTakes100Ticks)
{
    EngineFixture f;
    LiveAc& ac = taxiing(f);
    f.setTick(2000);
    ac.track.push_back(groundPoint(START, 0.0, 2000));
    ac.extensionCounter = 4;
    ac.holdMarker = 1;
    // The aircraft is already at the stand's position, so the distance is zero and gives no usable
    // time. The first added point still falls due 100 ticks after now and the second 50 ticks
    // later. The third member of StandPos is the heading in radians, which becomes the bearing to
    // turn to.
    drive2Stand(f.engine, ac, StandPos{START.lat, START.lon, 1.0});
    ASSERT_EQ(ac.track.size(), 3u);
    EXPECT_EQ(ac.track[1].dueTick, 2100u);
    EXPECT_EQ(ac.track[1].stationary, 1);
    EXPECT_EQ(ac.track[2].dueTick, 2150u);
    EXPECT_EQ(ac.track[2].groundSpeedKt, 0.0);
    EXPECT_EQ(ac.bearingToNext, 1.0);
    EXPECT_EQ(ac.extensionCounter, 0);
    EXPECT_EQ(ac.holdMarker, 0);
}
