// The set-up of airborne segments: the altitude step towards the next point,
// the configuration by height and vertical speed, and the roll-out.
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"

#include "simconnect/simQueues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The front point of each segment is due at this tick, the next one 1000 ticks later.
constexpr std::int32_t SEGMENT_TICK = 50000;

// An altitude of 0 means on the ground, and the airborne flag is derived from it. The offset in
// longitude puts the next point to the east, which agrees with the track of 90 degrees.
TrackPoint airPoint(double altitudeFt, double vsFpm, std::uint32_t due, double lonOffset)
{
    TrackPoint p;
    p.lat = FIELD.lat;
    p.lon = FIELD.lon + lonOffset;
    p.altitudeFt = altitudeFt;
    p.airborne = altitudeFt > 0.0 ? 1 : 0;
    p.groundSpeedKt = 140.0;
    p.trueAirspeedKt = 140.0;
    p.verticalSpeed = vsFpm;
    p.trackDeg = 90.0;
    p.dueTick = due;
    return p;
}

// A flying aircraft at altitudeFt on segment F -> N (N due in 1000 ticks).
LiveAc& flyingSegment(EngineFixture& f, double altitudeFt, double aglFt, const TrackPoint& front,
                      const TrackPoint& next, const std::string& type = "A320")
{
    // The clock stands at the front point's due tick, so the full 1000 ticks of the segment lie
    // ahead and a step is simply the height difference divided by 1000.
    f.setTick(SEGMENT_TICK);
    LiveAc& ac = f.addLive(70001, "SWR8", AcState::Active, OBJECT_ID, FIELD, type);
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Flying);
    ac.heading = 90.0 * DEG_TO_RAD;
    ac.altitudeFt = altitudeFt;
    ac.altitudeAglFt = aglFt;
    // Any track the record already has is dropped, so that front is the segment's start and next
    // its end.
    ac.track.clear();
    ac.track.push_back(front);
    ac.track.push_back(next);
    return ac;
}

// Leaves out the cabin lights, which are not part of the configuration, and keeps the order of
// sending, so comparisons also check which event went first.
std::vector<std::pair<std::uint32_t, std::uint32_t>> configurationEvents(const FakeSimPort& sim)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const SimCall& call : sim.clientEventsOf(OBJECT_ID)) {
        if (call.eventId != simId::CABIN_LIGHTS_SET) {
            out.emplace_back(call.eventId, call.data);
        }
    }
    return out;
}

} // namespace

TEST(MotionAir, AltitudeStepTowardsTheNextPoint)
{
    struct Case {
        const char* name;
        double aglFt;
        double frontAltitudeFt; // 0: on the ground
        double nextAltitudeFt;
        double vsFpm; // of both points
        bool landing;
        bool parkAirport;
        int qnh;
        // A tick is a hundredth of a second, so a rate in ft/min is divided by 6000.
        double step; // ft per tick
    };
    const double e = FIELD_ELEVATION_FT;
    // Where the step aims at a height, it is the difference over 1000 ticks: -500 / 1000 = -0.5 to
    // the field, -100 / 1000 = -0.1 to the next point. The cases with 0.2 climb instead, from 800
    // to 1000 ft above the field. The steep case would need -2000 / 1000 = -2.0 and is held at
    // -0.6. The remaining cases follow a descent rate: -601 / 6000 is about -0.1 ft per tick.
    const Case cases[] = {
        {"touchdown ahead, QNH 1013: aims at the field", 500.0, e + 500.0, 0.0, -700.0, true, true, 1013, -0.5},
        {"touchdown ahead, QNH 1014: descent rate", 500.0, e + 500.0, 0.0, -700.0, true, true, 1014,
         (-700.0 - 0.75 * 6.0) / 6000.0},
        {"touchdown ahead, no park airport", 500.0, e + 500.0, 0.0, -700.0, false, false, 1013, -601.0 / 6000.0},
        {"low and descending without landing, no park airport", 800.0, e + 800.0, e + 700.0, -600.0, false, false, 1013,
         0.2},
        {"low, sinking slower than an approach", 800.0, e + 800.0, e + 790.0, -200.0, false, true, 1013, 0.2},
        // A light aircraft's gate is lower: it descends towards it.
        {"low, approaching the park airport", 800.0, e + 800.0, e + 700.0, -600.0, false, true, 1013, -0.1},
        {"low and climbing", 800.0, e + 800.0, e + 1100.0, 600.0, false, true, 1013, 0.3},
        {"high and steep: capped", 3000.0, e + 3000.0, e + 1000.0, -3000.0, false, true, 1013, -0.6},
        {"landing on a level final: descent rate", 300.0, e + 300.0, e + 300.0, 0.0, true, true, 1013, -601.0 / 6000.0},
        {"landing, points descend", 300.0, e + 300.0, e + 200.0, -600.0, true, true, 1013, -0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own engine, since the airport, the QNH and the aircraft would
        // otherwise carry over.
        EngineFixture f;
        f.feed.qnh = c.qnh;
        // Without this the engine keeps its default airport, which is what the cases without a
        // park airport rely on.
        if (c.parkAirport) {
            f.engine.userAirport = Airport{"LSZH", "ZRH", FIELD.lat, FIELD.lon, FIELD_ELEVATION_FT};
        }
        LiveAc& ac =
            flyingSegment(f, c.frontAltitudeFt, c.aglFt, airPoint(c.frontAltitudeFt, c.vsFpm, SEGMENT_TICK, 0.0),
                          airPoint(c.nextAltitudeFt, c.vsFpm, SEGMENT_TICK + 1000, 0.05));
        ac.landing = c.landing ? 1 : 0;
        airStep(f.engine, ac);
        EXPECT_NEAR(ac.altitudeStep, c.step, 1e-9);
    }
}

TEST(MotionAir, ConfigurationBelowTheGate)
{
    using Events = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* name;
        std::string type;
        double vsFpm;
        bool landing;
        double airportOffsetNm; // the park airport's distance
        // Differs from the starting value where the step itself decides: a descent near the field
        // sets landing, a go-around or a field too far away clears it.
        bool landingAfter;
        Events events;
    };
    // Values run from 0 to 16383, so 4914 is just under 30 percent throttle and 16383 is full. The
    // order counts as well: flaps before gear for landing, gear before flaps when climbing out.
    const Events landingConfig{{simId::THROTTLE_SET, 4914}, {simId::FLAPS_SET, 16383}, {simId::GEAR_SET, 1}};
    const Events climbOut{{simId::THROTTLE_SET, 16383}, {simId::GEAR_SET, 0}, {simId::FLAPS_SET, 0}};
    const Case cases[] = {
        {"descending near the field: landing configuration", "A320", -700.0, false, 3.0, true, landingConfig},
        {"descending 11 nm away: nothing", "A320", -700.0, false, 11.0, false, {}},
        {"go-around above 600 ft/min", "A320", 800.0, true, 3.0, false, climbOut},
        {"landing away from the field: climb-out", "A320", 0.0, true, 11.0, false, climbOut},
        {"rotorcraft landing: throttle stays at 4, no gear or flaps",
         "R44",
         -700.0,
         false,
         3.0,
         true,
         {{simId::THROTTLE_SET, 16383}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        // A minute of latitude is about one nautical mile, so the offset divided by 60 moves the
        // airport north by that many degrees. The cases at 3 and 11 nm lie on either side of the
        // distance that still counts as near.
        f.engine.userAirport =
            Airport{"LSZH", "ZRH", FIELD.lat + c.airportOffsetNm / 60.0, FIELD.lon, FIELD_ELEVATION_FT};
        // Below every category's gate.
        const double altitude = FIELD_ELEVATION_FT + 500.0;
        LiveAc& ac = flyingSegment(f, altitude, 500.0, airPoint(altitude, c.vsFpm, SEGMENT_TICK, 0.0),
                                   airPoint(altitude - 100.0, c.vsFpm, SEGMENT_TICK + 1000, 0.05), c.type);
        ac.landing = c.landing ? 1 : 0;
        // The low-altitude lights are marked as already set, which fits an aircraft this far below
        // 10,000 ft.
        ac.lightsBelow10k = 1;
        airStep(f.engine, ac);
        EXPECT_EQ(ac.landing != 0, c.landingAfter);
        EXPECT_EQ(configurationEvents(f.sim), c.events);
        if (c.type == "R44") {
            // The stored index has to stay at 4 along with the full throttle that was sent.
            EXPECT_EQ(ac.throttleIndex, 4u);
        }
    }
}

TEST(MotionAir, TenThousandFeetLightsChangeOncePerCrossing)
{
    EngineFixture f;
    LiveAc& ac = flyingSegment(f, 9000.0, 2500.0, airPoint(9000.0, 0.0, SEGMENT_TICK, 0.0),
                               airPoint(9000.0, 0.0, SEGMENT_TICK + 1000, 0.05));
    // The values change sides of 10,000 ft at the second, fourth and last entry and repeat in
    // between. The first step also sends lights, as none have been set yet.
    const std::vector<double> altitudes{9000.0, 11000.0, 11000.0, 9000.0, 9000.0, 12000.0};
    std::vector<std::vector<std::uint32_t>> lights;
    std::size_t calls = 0;
    for (double altitude : altitudes) {
        // Both points and the aircraft are moved together, so each step sees level flight at the
        // new altitude.
        ac.track.front().altitudeFt = altitude;
        ac.track[1].altitudeFt = altitude;
        ac.altitudeFt = altitude;
        airStep(f.engine, ac);
        const std::size_t now = f.sim.callsOf("lights").size();
        // An empty list stands for a step that sent no lights. Reading only the last lights would
        // show the old ones again and hide that nothing was sent.
        lights.push_back(now > calls ? f.sim.lastLights(OBJECT_ID) : std::vector<std::uint32_t>{});
        calls = now;
    }
    const std::vector<std::uint32_t> allOn{1, 1, 1, 1, 1, 1, 1};
    const std::vector<std::uint32_t> high{1, 1, 0, 0, 0, 0, 1};
    const std::vector<std::vector<std::uint32_t>> expected{allOn, high, {}, allOn, {}, high};
    EXPECT_EQ(lights, expected);
}

TEST(MotionAir, RollOutEndsWhenTheAircraftTurnsOffTheRunway)
{
    struct Case {
        const char* name;
        double turnedDeg;
        double speedKt;
        bool rolling;
        std::uint32_t flaps;
    };
    const Case cases[] = {
        {"fast on the runway: nothing changes", 0.0, 100.0, true, 3},
        {"slowing on the runway: flaps 1", 10.0, 80.0, true, 1},
        {"14 deg off: still on the runway", 14.0, 30.0, true, 1},
        {"15 deg off: left the runway", 15.0, 30.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = flyingSegment(f, FIELD_ELEVATION_FT + 8.0, 8.0, airPoint(0.0, 0.0, SEGMENT_TICK, 0.0),
                                   airPoint(0.0, 0.0, SEGMENT_TICK + 1000, 0.001));
        // The case's speed goes into the front point, which is where the roll-out gets it from.
        ac.track.front().groundSpeedKt = c.speedKt;
        // The helper leaves the aircraft flying, so the phase and the ground flags are changed to
        // those of a landing roll.
        gf_setLivePhase(f.engine, ac, LiveAcPhase::Taxi);
        ac.onGround = 1;
        ac.landingRoll = 1;
        ac.flapsIndex = 3;
        ac.touchdownHeading = 90.0 * DEG_TO_RAD;
        // The tiny extra angle keeps rounding in the conversion to radians from putting the 15
        // degree case just below the limit.
        ac.heading = (90.0 + c.turnedDeg + 1e-9) * DEG_TO_RAD;
        rollOut(f.engine, ac);
        EXPECT_EQ(ac.landingRoll != 0, c.rolling);
        EXPECT_EQ(ac.flapsIndex, c.flaps);
        if (!c.rolling) {
            // Leaving the runway switches the lights and sends one spoilers call, so these are
            // looked at only when the roll has ended.
            EXPECT_EQ(f.sim.lastLights(OBJECT_ID), (std::vector<std::uint32_t>{1, 1, 0, 1, 0, 1, 1}));
            EXPECT_EQ(f.sim.callsOf("spoilers").size(), 1u);
        }
    }
}

// At touchdown pitch and bank settle to the static attitude over the
// settle ticks; without any, the attitude is taken at once, never divided
// by zero.
TEST(MotionAir, TouchdownSettlesTheAttitudeOverTheSettleTicks)
{
    struct Case {
        const char* name;
        std::uint32_t settleTicks;
        double pitchRate, bankRate, pitchAfter;
    };
    // Over 100 ticks the pitch changes by 0.06 / 100 = 0.0006 rad per tick and the bank by -0.001
    // towards level. The call only sets these rates, so the pitch is still -0.05 afterwards. With
    // 0 ticks both rates are 0 and the pitch is 0.01 at once.
    const Case cases[] = {
        {"over 100 ticks", 100, (0.01 - (-0.05)) / 100.0, -0.1 / 100.0, -0.05},
        {"no settle ticks", 0, 0.0, 0.0, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = f.addLive(20001, "AAA1", AcState::Active, 55);
        ac.settleTicks = c.settleTicks;
        ac.pitch = -0.05;
        ac.bank = 0.1;
        ac.staticPitchRad = 0.01;
        onGroundSlots(f.engine, ac);
        EXPECT_DOUBLE_EQ(ac.pitchRate, c.pitchRate);
        EXPECT_DOUBLE_EQ(ac.bankRate, c.bankRate);
        EXPECT_DOUBLE_EQ(ac.pitch, c.pitchAfter);
        // Both flags are set in either case, also when there are no settle ticks.
        EXPECT_EQ(ac.arrivedByLanding, 1);
        EXPECT_EQ(ac.touchdownSettling, 1);
    }
}
