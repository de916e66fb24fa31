// Scripted flights through the motion code: a landing, a take-off and a low
// circuit, against flat terrain that reports the ground every 20 ticks as
// the simulator does. The checks are properties of the run, not traces.
#include "simconnect/simQueues.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/simEvents.h"

#include "core/log.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Height of the centre of gravity above the ground when the aircraft stands on its wheels.
// Altitudes in this file are those of the centre of gravity, so an aircraft at rest is at the
// field elevation plus 8 ft, not at the field elevation.
constexpr double FLIGHT_CG_HEIGHT_FT = 8.0;
// Positive pitch is nose-down here: the landing test reads values below minus 4 degrees as
// nose-up.
constexpr double STATIC_PITCH_RAD = 0.7 * DEG_TO_RAD;
// A tick is 10 ms, so 3000 ticks are 30 s. A point is handed to the aircraft this long before it
// is due.
constexpr std::int32_t FEED_DELAY_TICKS = 3000;
constexpr std::int32_t POINT_TICKS = 500; // one feed point every 5 s

// Zero or less aglFt makes a ground point, whose altitude stays 0 instead of the field elevation;
// above that, the altitude is measured from sea level. Airspeed equals ground speed, so the
// scripts fly without wind.
TrackPoint makePoint(const LatLon& at, double aglFt, double speedKt, double vsFpm, double trackDeg)
{
    TrackPoint p;
    p.lat = at.lat;
    p.lon = at.lon;
    p.airborne = aglFt > 0.0 ? 1 : 0;
    p.altitudeFt = aglFt > 0.0 ? FIELD_ELEVATION_FT + aglFt : 0.0;
    p.groundSpeedKt = speedKt;
    p.trueAirspeedKt = speedKt;
    p.verticalSpeed = vsFpm;
    p.trackDeg = trackDeg;
    return p;
}

// Distance flown between two feed points: 500 ticks are 5 s, so 140 kt gives 140 * 5 / 3600 =
// 0.194 NM, about 1181 ft. Spacing the points this way keeps their positions consistent with their
// speeds and due ticks.
double pointLegFt(double speedKt)
{
    return speedKt * POINT_TICKS / 100.0 / 3600.0 * FEET_PER_NM;
}

// A flight script: feed points with their due ticks, fed 30 s ahead.
struct Script {
    std::vector<TrackPoint> points;

    // Overwrites the due tick of p from its place in the list: the first point is due at 3000, the
    // second at 3500, and so on. Points must therefore be added in flight order.
    void add(TrackPoint p)
    {
        p.dueTick =
            static_cast<std::uint32_t>(FEED_DELAY_TICKS + POINT_TICKS * static_cast<std::int32_t>(points.size()));
        points.push_back(p);
    }
    LatLon last() const { return gf_pointPosition(points.back()); }
};

// State of the aircraft after the update of one tick, so an event sent during that update carries
// the same tick as the sample.
struct Sample {
    std::int32_t tick = 0;
    double altitudeFt = 0.0;
    double aglFt = 0.0;
    double pitch = 0.0;
    LiveAcPhase phase = LiveAcPhase::Birth;
    std::uint32_t flareStage = 0;
    bool onGround = false;
    // Runs down through zero into negative values during a take-off: -1 marks the end of the
    // rotation ticks, -300 the gear retraction, and past -999 the take-off phase ends.
    std::int32_t countdown = 0;
    bool takeOffRoll = false;
};

// Drives one live aircraft through a script tick by tick.
class FlightRun {
public:
    // Needs a script with at least one point and keeps a reference to it, so the script must
    // outlive the run.
    FlightRun(EngineFixture& f, const Script& script, bool startOnGround) : m_f(f), m_script(script)
    {
        f.engine.userAirport = Airport{"LSZH", "ZRH", THRESHOLD.lat, THRESHOLD.lon, FIELD_ELEVATION_FT};
        const TrackPoint& first = script.points.front();
        LiveAc& ac =
            f.addLive(20001, "SWR12", AcState::Active, OBJECT_ID, gf_pointPosition(first), "A320", startOnGround);
        // The point that addLive put on the track gives way to the script's first one, which
        // carries the script's due tick and speed. That point then counts as fed, hence m_next
        // starts at 1.
        ac.track.clear();
        ac.track.push_back(first);
        // A ground point has altitude 0, so a start on the ground takes its height from the field
        // and the centre of gravity instead.
        ac.altitudeFt = startOnGround ? FIELD_ELEVATION_FT + FLIGHT_CG_HEIGHT_FT : first.altitudeFt;
        ac.heading = first.trackDeg * DEG_TO_RAD;
        ac.staticCgHeightFt = FLIGHT_CG_HEIGHT_FT;
        ac.staticPitchRad = STATIC_PITCH_RAD;
        gf_setLivePhase(f.engine, ac, startOnGround ? LiveAcPhase::Taxi : LiveAcPhase::Flying);
        ac.onGround = startOnGround ? 1 : 0;
        ac.pitch = startOnGround ? STATIC_PITCH_RAD : 0.0;
        m_next = 1;
    }

    LiveAc& ac() { return m_f.engine.liveAircraft.front(); }

    // The order within a tick matters: clock, feed points, ground report, update, sample. The
    // update thus works on the points and ground contact of its own tick. The tick counter lives
    // on between calls, so a second call would continue the flight.
    void run(std::int32_t ticks)
    {
        // Stops early once the aircraft is no longer Active, for example when it is being removed.
        // Later ticks then have no sample.
        for (std::int32_t i = 0; i < ticks && ac().state == AcState::Active; ++i) {
            m_f.setTick(m_tick);
            // Point 1, due at 3500, is fed at tick 500, point 2 at tick 1000. The due tick is made
            // signed before the subtraction so that the comparison with m_tick stays signed.
            while (m_next < m_script.points.size() &&
                   static_cast<std::int32_t>(m_script.points[m_next].dueTick) - FEED_DELAY_TICKS <= m_tick) {
                decodeExisting(m_f.engine, ac(), m_script.points[m_next]);
                ++m_next;
            }
            if (m_tick % 20 == 0) {
                reportGround();
            }
            updateLiveAc(m_f.engine, ac());
            const LiveAc& a = ac();
            samples.push_back({m_tick, a.altitudeFt, a.altitudeAglFt, a.pitch, a.phase, a.flareStage, a.onGround != 0,
                               a.takeOffCountdown, a.takeOffRoll != 0});
            ++m_tick;
        }
    }

    // The tick of the first sample that satisfies pred; -1 when none.
    template <class Pred>
    std::int32_t firstTick(Pred pred) const
    {
        const auto it = std::find_if(samples.begin(), samples.end(), pred);
        return it == samples.end() ? -1 : it->tick;
    }
    // Returns nullptr for a tick that was not sampled. The pointer is good until the next run(),
    // which may reallocate the samples.
    const Sample* at(std::int32_t tick) const
    {
        for (const Sample& s : samples) {
            if (s.tick == tick) {
                return &s;
            }
        }
        return nullptr;
    }

    std::vector<Sample> samples;

private:
    // Flat terrain at the field elevation: on the ground within 0.5 ft of the CG height.
    void reportGround()
    {
        // Measured to the centre of gravity, so it reads 8 ft at rest, and 8.5 ft is the highest
        // value still reported as on the ground.
        const double agl = ac().altitudeFt - FIELD_ELEVATION_FT;
        SimObjectEvent event;
        event.objectId = OBJECT_ID;
        event.kind = SimEventKind::GroundData;
        event.value = agl <= FLIGHT_CG_HEIGHT_FT + 0.5 ? 1 : 0;
        event.a = FIELD_ELEVATION_FT;
        event.b = agl;
        m_f.sim.pushEvent(event);
        // Drained at once, so the report reaches the aircraft before the update of the same tick.
        gf_drainSimEvents(m_f.engine);
    }

    EngineFixture& m_f;
    const Script& m_script;
    std::size_t m_next = 0;
    std::int32_t m_tick = 0;
};

// A straight-in approach from 1400 ft at 700 ft/min and 140 kt, touchdown at
// the threshold, roll-out, and a right-angle turn off the runway.
Script landingScript()
{
    Script s;
    constexpr int AIR_POINTS = 24;
    // A minute has 6000 ticks, so 700 ft/min over 500 ticks is 58.3 ft a point, and 24 points make
    // up the 1400 ft.
    const double descentPerPointFt = 700.0 * POINT_TICKS / 6000.0;
    // Starts 24 legs west of the threshold, so the loop, moving one leg east each time, ends on
    // it. The last airborne point is one leg short at 58 ft, and the first roll-out point lies on
    // the threshold itself.
    LatLon at = gf_destinationPoint(THRESHOLD, 270.0 * DEG_TO_RAD, pointLegFt(140.0) * AIR_POINTS);
    for (int i = 0; i < AIR_POINTS; ++i) {
        s.add(makePoint(at, (AIR_POINTS - i) * descentPerPointFt, 140.0, -700.0, 90.0));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, pointLegFt(140.0));
    }
    for (double kt : {130.0, 110.0, 90.0, 70.0, 50.0, 30.0, 20.0}) {
        s.add(makePoint(at, 0.0, kt, 0.0, 90.0));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, pointLegFt(kt));
    }
    // Moves before adding, unlike the loops above, so that the first of these points is already
    // off the runway line and shows the turn from 90 to 180 degrees.
    for (int i = 0; i < 4; ++i) {
        at = gf_destinationPoint(at, 180.0 * DEG_TO_RAD, pointLegFt(15.0));
        s.add(makePoint(at, 0.0, 15.0, 0.0, 180.0));
    }
    return s;
}

// Taxi onto the runway, a roll to 150 kt and a climb at airborneVsFpm up to
// a top of topAglFt.
Script takeOffScript(double topAglFt, double airborneVsFpm)
{
    Script s;
    LatLon at = gf_destinationPoint(THRESHOLD, 0.0, 600.0);
    for (int i = 0; i < 3; ++i) {
        s.add(makePoint(at, 0.0, 15.0, 0.0, 180.0));
        at = gf_destinationPoint(at, 180.0 * DEG_TO_RAD, pointLegFt(15.0));
    }
    // The 45 and 70 kt points are the first consecutive pair at 43 kt or more, which is what the
    // feed code takes for a take-off roll. The 70 kt point is the sixth of the script, so it
    // arrives at tick 2500.
    for (double kt : {20.0, 45.0, 70.0, 95.0, 120.0, 150.0}) {
        s.add(makePoint(at, 0.0, kt, 0.0, 90.0));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, pointLegFt(kt));
    }
    double agl = 0.0;
    for (int i = 0; i < 40; ++i) {
        // At 2000 ft/min a point adds 166.7 ft, at 1000 ft/min 83.3 ft. With a 400 ft top the
        // fifth point would be at 416.7 ft and is held to 400, with a vertical speed of 0 from
        // there on.
        agl = std::min(agl + airborneVsFpm * POINT_TICKS / 6000.0, topAglFt);
        s.add(makePoint(at, agl, 160.0, agl < topAglFt ? airborneVsFpm : 0.0, 90.0));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, pointLegFt(160.0));
    }
    return s;
}

// Keeps the order in which the calls were recorded, so front() is the earliest match; the tests
// compare its tick with the samples.
std::vector<SimCall> eventsWith(const FakeSimPort& sim, std::uint32_t eventId, std::uint32_t data)
{
    std::vector<SimCall> out;
    for (const SimCall& call : sim.clientEventsOf(OBJECT_ID)) {
        if (call.eventId == eventId && call.data == data) {
            out.push_back(call);
        }
    }
    return out;
}

} // namespace

TEST(MotionFlight, ScriptedLandingConfiguresFlaresAndStaysAboveGround)
{
    EngineFixture f;
    const Script script = landingScript();
    FlightRun run(f, script, false);
    // The last of the 35 points is due at tick 20000, which leaves 10000 ticks for the aircraft to
    // finish the turn-off.
    run.run(30000);

    // Gear down and flaps 3 come below the approach gate.
    const auto flaps3 = eventsWith(f.sim, simId::FLAPS_SET, 16383);
    const auto gearDown = eventsWith(f.sim, simId::GEAR_SET, 1);
    ASSERT_FALSE(flaps3.empty());
    ASSERT_FALSE(gearDown.empty());
    ASSERT_NE(run.at(flaps3.front().tick), nullptr);
    EXPECT_LE(run.at(flaps3.front().tick)->aglFt, 2050.0);
    EXPECT_LE(run.at(gearDown.front().tick)->aglFt, 2050.0);

    // The flare runs through its stages in order.
    std::vector<std::uint32_t> stages;
    // Repeats of a stage are folded into one entry and stage 0 is skipped, so 0, 1, 1, 2, 3, 3, 4
    // becomes 1, 2, 3, 4. A fall back to an earlier stage, such as 1, 2, 1, would add an entry and
    // fail the comparison.
    for (const Sample& s : run.samples) {
        if (s.flareStage != 0 && (stages.empty() || stages.back() != s.flareStage)) {
            stages.push_back(s.flareStage);
        }
    }
    EXPECT_EQ(stages, (std::vector<std::uint32_t>{1, 2, 3, 4}));

    // Touchdown: spoilers out and the spoiler-throttle block on, at once.
    const std::int32_t touchdown = run.firstTick([](const Sample& s) { return s.onGround; });
    ASSERT_GE(touchdown, 0);
    const auto spoilersOut = eventsWith(f.sim, simId::SPOILERS_SET, 16383);
    ASSERT_FALSE(spoilersOut.empty());
    // Comparing the first such event also shows that the spoilers were not fully extended at any
    // earlier tick.
    EXPECT_EQ(spoilersOut.front().tick, touchdown);
    const auto block = f.sim.callsOf("spoilers");
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.front().tick, touchdown);
    EXPECT_EQ(block.front().eventId, 1u); // on

    for (const Sample& s : run.samples) {
        SCOPED_TRACE(s.tick);
        EXPECT_GE(s.pitch, -4.0 * DEG_TO_RAD - 1e-9) << "more than 4 degrees nose-up";
        if (s.tick >= touchdown) {
            EXPECT_GE(s.altitudeFt, FIELD_ELEVATION_FT + FLIGHT_CG_HEIGHT_FT - 1e-6) << "below ground";
        }
    }

    // It left the runway: flaps up, taxi light on, no longer rolling out.
    const LiveAc& ac = run.ac();
    EXPECT_EQ(ac.landingRoll, 0);
    EXPECT_EQ(ac.flapsIndex, 0u);
    EXPECT_EQ(ac.arrivedByLanding, 1);
    ASSERT_EQ(f.sim.lastLights(OBJECT_ID).size(), 7u);
    EXPECT_EQ(f.sim.lastLights(OBJECT_ID)[3], 1u);
}

TEST(MotionFlight, ScriptedTakeOffRotatesLiftsOffRetractsGearAndFlies)
{
    EngineFixture f;
    const Script script = takeOffScript(3000.0, 2000.0);
    FlightRun run(f, script, true);
    // By tick 19999 the points up to the fortieth have been fed, the last of them due at 22500, so
    // the aircraft still has track ahead when the run ends.
    run.run(20000);

    const std::int32_t roll = run.firstTick([](const Sample& s) { return s.takeOffRoll; });
    const std::int32_t rotation = run.firstTick([](const Sample& s) { return s.phase == LiveAcPhase::TakeOff; });
    const std::int32_t liftOff =
        run.firstTick([](const Sample& s) { return s.phase == LiveAcPhase::TakeOff && s.countdown == -1; });
    const std::int32_t gearUpTick = run.firstTick([](const Sample& s) { return s.countdown == -300; });
    // The rotation >= 0 test matters when no rotation was found: rotation is then -1 and every
    // tick would count as later.
    const std::int32_t flying = run.firstTick(
        [&](const Sample& s) { return s.phase == LiveAcPhase::Flying && s.tick > rotation && rotation >= 0; });
    ASSERT_GE(roll, 0);
    ASSERT_GT(rotation, 0);
    ASSERT_GT(liftOff, rotation);
    ASSERT_GT(gearUpTick, liftOff);
    ASSERT_GT(flying, gearUpTick);

    // The countdown starts at the rotation ticks and the wheels leave at once.
    EXPECT_EQ(run.at(rotation)->countdown, static_cast<std::int32_t>(run.ac().rotationTicks) - 1);
    EXPECT_FALSE(run.at(rotation)->onGround);
    // The rotation tick already counts down once, so its sample shows one less than the rotation
    // ticks. With 300 of them as an example, it shows 299, and -1 follows 300 ticks later.
    EXPECT_EQ(liftOff - rotation, static_cast<std::int32_t>(run.ac().rotationTicks));
    // Full throttle for the roll, gear up at -300 (the climb-out may have
    // asked before), and flying at 800 ft or at the end of the countdown.
    EXPECT_FALSE(eventsWith(f.sim, simId::THROTTLE_SET, 16383).empty());
    const auto gearUp = eventsWith(f.sim, simId::GEAR_SET, 0);
    EXPECT_TRUE(std::any_of(gearUp.begin(), gearUp.end(), [&](const SimCall& c) { return c.tick == gearUpTick; }));
    // The countdown is reset to 1 on leaving take-off, so its final value has to be read from the
    // tick before.
    const Sample& before = *run.at(flying - 1);
    EXPECT_TRUE(run.at(flying)->aglFt >= 800.0 || before.countdown == -999);
    EXPECT_EQ(run.ac().throttleIndex, 3u);
    for (const Sample& s : run.samples) {
        if (s.tick > liftOff && s.tick < flying) {
            EXPECT_EQ(s.phase, LiveAcPhase::TakeOff);
            EXPECT_GE(s.altitudeFt, FIELD_ELEVATION_FT + FLIGHT_CG_HEIGHT_FT - 1e-6);
        }
    }
}

TEST(MotionFlight, LowCircuitLeavesTakeOffWhenTheCountdownEnds)
{
    EngineFixture f;
    const Script script = takeOffScript(400.0, 1000.0); // never reaches 800 ft above ground
    FlightRun run(f, script, true);
    run.run(20000);

    const std::int32_t rotation = run.firstTick([](const Sample& s) { return s.phase == LiveAcPhase::TakeOff; });
    ASSERT_GT(rotation, 0);
    const std::int32_t flying =
        run.firstTick([&](const Sample& s) { return s.tick > rotation && s.phase == LiveAcPhase::Flying; });
    ASSERT_GT(flying, rotation) << "stuck in take_off";
    EXPECT_LT(run.at(flying - 1)->aglFt, 800.0);
    // The countdown, rotation ticks - 1 after the rotation tick, ends at -1000.
    EXPECT_EQ(flying - rotation, static_cast<std::int32_t>(run.ac().rotationTicks) + 999);
    EXPECT_EQ(run.at(flying)->countdown, 1);
}

TEST(MotionFlight, PastDueTickGivesTheMinimumSegment)
{
    struct Case {
        const char* name;
        std::int32_t now;
        std::uint32_t due;
        std::int64_t ticks;
    };
    // The result never drops below 25 ticks, so 10 ticks ahead also gives 25. The extreme cases
    // need signed 64-bit arithmetic: 10 minus 2000000000 in unsigned 32 bits would wrap to
    // 2294967306 and look like a very long leg, and 4000000000 does not fit a signed 32-bit value.
    const Case cases[] = {
        {"ahead", 1000, 1100, 100},
        {"short leg", 1000, 1010, 25},
        {"due now", 1000, 1000, 25},
        {"past", 100000, 50000, 25},
        {"far past, beyond i32 when unsigned", 2000000000, 10, 25},
        {"far ahead", 0, 4000000000u, 4000000000},
    };
    EngineFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.setTick(c.now);
        EXPECT_EQ(gf_segmentTicks(f.engine, c.due), c.ticks);
    }

    // A leg whose point is already past due is flown in 25 ticks.
    f.setTick(100000);
    LiveAc& ac = f.addLive(20002, "DLH1", AcState::Active, 77, {47.0, 8.0});
    ac.heading = 0.0;
    TrackPoint next = ac.track.front();
    next.lat = 47.01;
    next.dueTick = 50000;
    ac.track.front().dueTick = 40000;
    ac.track.push_back(next);
    // The late window pulls the timed due back to the feed's, long past.
    ASSERT_FALSE(updateLiveAc(f.engine, ac));
    // The leg covers 0.01 degrees of latitude in the minimum 25 ticks, hence 0.0004 degrees a
    // tick.
    EXPECT_NEAR(ac.increments.lat, 0.01 / 25.0, 1e-12);
    EXPECT_EQ(ac.track.front().dueTick, 100000u);
}

TEST(MotionFlight, ExceptionRemovesTheAircraftOnceWithFewLogLines)
{
    TempDir dir("bwx-motion");
    gf_initLog(dir / "Log.txt");
    {
        // The inner scope destroys the engine while the log is still open; the log is closed and
        // read afterwards.
        EngineFixture f;
        f.setTick(5000);
        LiveAc& ac = f.addLive(20003, "BAD1", AcState::Active, 88, {47.0, 8.0});
        // A category outside the tables: the air set-up throws on every try.
        ac.sizeCategory = static_cast<SizeCategory>(9);
        TrackPoint next = ac.track.front();
        next.lat = 47.02;
        next.dueTick = 6000;
        ac.track.front().dueTick = 5000;
        ac.track.push_back(next);
        // The update is called on after the failure, as a tick loop might do. One entry in the
        // remove queue and one log line show that the 499 further calls do not repeat the removal.
        for (int i = 0; i < 500; ++i) {
            f.setTick(5000 + i);
            updateLiveAc(f.engine, f.engine.liveAircraft.front());
        }
        EXPECT_EQ(f.engine.liveAircraft.front().state, AcState::RemovingFromSim);
        EXPECT_EQ(std::count(f.engine.removeQueue.begin(), f.engine.removeQueue.end(), 88u), 1);
    }
    gf_closeLog();
    std::ifstream in(dir / "Log.txt");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        lines += line.find("updateLiveAc") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
}

TEST(MotionFlight, TakeOffTickEndsAt800FeetOrAtTheCountdownFloor)
{
    struct Case {
        const char* name;
        std::int32_t countdown; // before the tick
        double aglFt;
        bool pitchAtClimb;
        LiveAcPhase phase; // after the tick
        std::int32_t countdownAfter;
    };
    // The first case meets the conditions for leaving early, and the next three each break one:
    // height, climb pitch, or a countdown far enough past the gear retraction. In the last two,
    // -999 drops to -1000 and ends the phase despite the low height, while -998 drops to -999 and
    // does not. Leaving sets the countdown to 1.
    const Case cases[] = {
        {"800 ft at climb pitch", -400, 800.0, true, LiveAcPhase::Flying, 1},
        {"799 ft", -400, 799.0, true, LiveAcPhase::TakeOff, -401},
        {"800 ft, still pitching up", -400, 800.0, false, LiveAcPhase::TakeOff, -401},
        {"800 ft before gear up", -250, 800.0, true, LiveAcPhase::TakeOff, -251},
        {"low at the floor", -999, 300.0, false, LiveAcPhase::Flying, 1},
        {"low before the floor", -998, 300.0, false, LiveAcPhase::TakeOff, -999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = f.addLive(20010, "SWR9", AcState::Active, 90);
        gf_setLivePhase(f.engine, ac, LiveAcPhase::TakeOff);
        ac.takeOffCountdown = c.countdown;
        ac.altitudeAglFt = c.aglFt;
        // The rotation pitch stands for an aircraft that has not yet reached its climb attitude.
        ac.pitch = c.pitchAtClimb ? ac.climbPitchRad : ac.rotationPitchRad;
        takeOffTick(f.engine, ac);
        EXPECT_EQ(ac.phase, c.phase);
        EXPECT_EQ(ac.takeOffCountdown, c.countdownAfter);
    }
}
