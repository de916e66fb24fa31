/*
 * Tests how an arriving aircraft reserves a stand, drives in, parks and clears other aircraft out
 * of its way. The fixture gives an engine three gates in a row and fixed clocks, so that
 * half-hours and tick values can be compared exactly. Table tests build a new fixture for each
 * case, call one engine function directly, then read the stands, the rate limit map and the remove
 * queue. All state sits in the engine, so what one call records, such as a rate limit entry or the
 * last searched point, decides what the next call does.
 */
#include "traffic/arrivals.h"

#include "core/clock.h"
#include "core/parameters.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/standIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Nautical miles per metre: the engine's radii and distances are in nautical miles, while the
// cases are easier to read in metres.
constexpr double ARRIVAL_NM_PER_M = 1.0 / 1852.0;
// Wednesday 2024-01-03 10:00 UTC: half-hour 20.
constexpr std::int64_t ARRIVAL_UTC = 1704276000;
constexpr std::int64_t ARRIVAL_STEADY = 5'000'000'000;

std::int64_t arrivalUtc()
{
    return ARRIVAL_UTC;
}
// Moves the clock from half-hour 20 to 21, for a second attempt by the same aircraft.
std::int64_t arrivalUtcNextHalfHour()
{
    return ARRIVAL_UTC + 1800;
}
std::int64_t arrivalSteady()
{
    return ARRIVAL_STEADY;
}

// metres north of the field
LatLon north(double metres)
{
    // One nautical mile is taken as one minute of latitude, so 1852 m gives 1/60 of a degree.
    // Negative metres go south. The longitude stays put, so distances along the row are plain
    // differences in metres.
    return {FIELD.lat + metres * ARRIVAL_NM_PER_M / 60.0, FIELD.lon};
}

// Three gates of 20 m radius, 60 m apart on a line north of the field.
// Stands 1 and 2 are linked as overlapping.
void loadArrivalStands(TrafficEngine& engine)
{
    // Starting from an empty list keeps stand number n at index n - 1, which parkedOn and staticOn
    // rely on.
    engine.stands.clear();
    const char* ids[] = {"G1", "G2", "G3"};
    for (std::uint32_t n = 1; n <= 3; ++n) {
        ParkPos stand;
        stand.id = ids[n - 1];
        stand.number = n;
        // The gates lie at 0, 60 and 120 m. With radii of 20 m their circles stay 20 m apart, so a
        // point is inside one gate at most.
        const LatLon at = north(60.0 * (n - 1));
        stand.lat = at.lat;
        stand.lon = at.lon;
        stand.heading = 1.0;
        stand.radius = 20.0 * ARRIVAL_NM_PER_M;
        engine.stands.push_back(stand);
    }
    // Overlaps hold stand numbers, not indexes, and the link is entered on both sides.
    engine.stands[0].overlaps = {2};
    engine.stands[1].overlaps = {1};
    // Comes after the last edit, because the engine has to be told when its stands were changed
    // directly.
    gf_standsChanged(engine);
}

// Counts over all stands, so a test need not know which stand was chosen. Options with real set to
// 1, such as the scheduled one added by hand, are left out.
std::size_t softOptions(const TrafficEngine& engine)
{
    std::size_t n = 0;
    for (const ParkPos& stand : engine.stands) {
        for (const ParkOption& o : stand.opts) {
            n += o.real == 0 ? 1 : 0;
        }
    }
    return n;
}

struct ArrivalFixture : EngineFixture {
    ArrivalFixture()
    {
        loadArrivalStands(engine);
        engine.userAirport = Airport{"LSZH", "ZRH", FIELD.lat, FIELD.lon, FIELD_ELEVATION_FT};
        engine.softLearningAllowed = true;
        // Weekday 3 and half-hour 20 repeat what ARRIVAL_UTC stands for. The stored value and the
        // clock must agree, since the tests compare results with both.
        engine.weekdayHalfHourNow = gf_makeWeekdayHalfHour(3, 20);
        gf_setUtcSource(&arrivalUtc);
        gf_setSteadyTicksSource(&arrivalSteady);
    }
    // The sources are set without naming an engine, so they would stay fixed for later tests if
    // they were not reset here.
    ~ArrivalFixture()
    {
        gf_setUtcSource(nullptr);
        gf_setSteadyTicksSource(nullptr);
    }
    // A copy would reset the clocks on its destruction while the first fixture still needs them.
    ArrivalFixture(const ArrivalFixture&) = delete;
    ArrivalFixture& operator=(const ArrivalFixture&) = delete;

    // The feed id doubles as the simulator object id. The phase is Taxi, the state from which an
    // arrival starts.
    LiveAc& arriving(std::uint32_t id, const std::string& callsign, LatLon at,
                     const std::string& registration = "HB-JXA")
    {
        LiveAc& ac = addLive(id, callsign, AcState::Active, id, at, "A320", true);
        ac.airline = "SWR";
        ac.registration = registration;
        gf_setLivePhase(engine, ac, LiveAcPhase::Taxi);
        ac.onGround = 1;
        ac.standSpeed = gf_standSpeedKt(ac.sizeCategory);
        return ac;
    }
    LiveAc& parkedOn(std::uint32_t id, const std::string& callsign, std::uint32_t standNumber,
                     LiveAcPhase phase = LiveAcPhase::Parked)
    {
        const ParkPos& stand = engine.stands[standNumber - 1];
        LiveAc& ac = addLive(id, callsign, AcState::Active, id, {stand.lat, stand.lon}, "A320", true);
        gf_setLivePhase(engine, ac, phase);
        gf_setLiveStandId(engine, ac, standNumber);
        return ac;
    }
    // Only an active static gets an object id, 500 plus its own id, so static 7 becomes object
    // 507. In any other state the id is 0.
    StaticAc& staticOn(std::uint32_t id, std::uint32_t standNumber, AcState state)
    {
        const ParkPos& stand = engine.stands[standNumber - 1];
        StaticAc& ac =
            addStatic(id, "S" + std::to_string(id) + "*", state, state == AcState::Active ? 500 + id : 0, standNumber);
        ac.standPos = StandPos{stand.lat, stand.lon, stand.heading};
        return ac;
    }
};

// The first case is the plain one that records an option; the others vary distance, height, stand,
// schedule or registration. Height counts only in the air, where 2400 ft passes and 2500 ft is
// already too high.
TEST(Arrivals, ReservationRecordsOneSoftOptionOnlyWhereAndWhenItMay)
{
    struct Case {
        const char* name;
        double metresFromField;
        bool onGround;
        double aglFt;
        const char* registration;
        bool hasStand;
        bool scheduled; // a real option names the registration now
        std::size_t softOptions;
    };
    const double nm51 = 5.1 * 1852.0;
    const Case cases[] = {
        {"on the ground at the field", 100.0, true, 0.0, "HB-JXA", false, false, 1},
        {"5.1 nm away", nm51, true, 0.0, "HB-JXA", false, false, 0},
        {"airborne at 2500 ft", 100.0, false, 2500.0, "HB-JXA", false, false, 0},
        {"airborne at 2400 ft", 100.0, false, 2400.0, "HB-JXA", false, false, 1},
        {"on the ground whatever its height", 100.0, true, 3000.0, "HB-JXA", false, false, 1},
        {"already has a stand", 100.0, true, 0.0, "HB-JXA", true, false, 0},
        {"the schedule already fits", 100.0, true, 0.0, "HB-JXA", false, true, 0},
        {"an empty registration never fits an option without one", 100.0, true, 0.0, "", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalFixture f;
        if (c.scheduled) {
            ParkOption o;
            o.reg = "";
            o.cs = "SWR1";
            // In the last case both registrations stay empty. That must not count as a match, so a
            // soft option is still recorded.
            if (c.registration[0] != '\0') {
                o.reg = c.registration;
            }
            o.number = 1;
            o.day = gf_weekdayOf(gf_weekdayAndHalfHour());
            // One bit per half-hour of the day: half-hour 20 sets bit 20. The shift starts from a
            // 64-bit one because the last half-hour of a day is bit 47.
            o.hh = std::uint64_t{1} << gf_halfHourOf(gf_weekdayAndHalfHour());
            o.real = 1;
            f.engine.stands[2].opts.push_back(o);
        }
        LiveAc& ac = f.arriving(20001, "SWR12", north(-c.metresFromField), c.registration);
        ac.altitudeAglFt = c.aglFt;
        // Stand number 0 means that the aircraft has no stand.
        gf_setLiveStandId(f.engine, ac, c.hasStand ? 3 : 0);
        reserveStandForArrival(f.engine, ac, c.onGround);
        EXPECT_EQ(softOptions(f.engine), c.softOptions);
        // A schedule that fits also sets the rate limit, although it adds no soft option. A
        // refusal for distance, height or an existing stand leaves no entry.
        EXPECT_EQ(f.engine.standRateLimits.contains(20001), c.softOptions == 1 || c.scheduled);
    }
}

TEST(Arrivals, ReservationIsRateLimitedForThreeHalfHours)
{
    struct Case {
        const char* name;
        std::int64_t lastHalfHourBack; // an earlier learned stand of the aircraft; -1: none
        std::size_t softOptions;
    };
    const Case cases[] = {
        {"no earlier entry", -1, 1},
        {"learned in the same half-hour", 0, 0},
        {"learned in the half-hour before", 1, 0},
        {"learned three half-hours before", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalFixture f;
        const std::uint32_t halfHour = gf_halfHourOf(gf_weekdayAndHalfHour());
        if (c.lastHalfHourBack >= 0) {
            // The map holds the half-hour of the last learning for each aircraft id. With the
            // clock at 20 the cases store 20, 19 and 17: the first two refuse, while 17, three
            // back, lets the aircraft record again.
            f.engine.standRateLimits[20001] = halfHour - static_cast<std::uint32_t>(c.lastHalfHourBack);
        }
        LiveAc& ac = f.arriving(20001, "SWR12", FIELD);
        reserveStandForArrival(f.engine, ac, true);
        EXPECT_EQ(softOptions(f.engine), c.softOptions);
    }
}

TEST(Arrivals, SecondEndOfTrackIsRefusedOrRecordedOnTheVisitedStand)
{
    ArrivalFixture f;
    LiveAc& ac = f.arriving(20001, "SWR12", FIELD);
    reserveStandForArrival(f.engine, ac, true);
    ASSERT_EQ(softOptions(f.engine), 1u);
    // Looks the aircraft up in visitSoft, so the test does not depend on which of the three stands
    // was chosen.
    const auto visited = [&f] {
        std::vector<std::uint32_t> out;
        for (const ParkPos& s : f.engine.stands) {
            if (s.visitSoft.contains(20001)) {
                out.push_back(s.number);
            }
        }
        return out;
    }();
    ASSERT_EQ(visited.size(), 1u);

    // The same half-hour: the rate limit refuses, nothing changes.
    const auto before = f.engine.stands[visited[0] - 1].opts;
    // The options were copied before this call, so a change made by it would show up in the
    // comparison.
    reserveStandForArrival(f.engine, ac, true);
    EXPECT_EQ(f.engine.stands[visited[0] - 1].opts.size(), before.size());
    EXPECT_EQ(f.engine.stands[visited[0] - 1].opts[0].hh, before[0].hh);

    // The next half-hour: the visited stand records it again, no other stand is chosen.
    gf_setUtcSource(&arrivalUtcNextHalfHour);
    // The entry is now one half-hour old, which is refused in the rate limit test above. Here the
    // earlier visit lets the aircraft through, and the entry moves from 20 to 21.
    reserveStandForArrival(f.engine, ac, true);
    EXPECT_EQ(f.engine.standRateLimits.at(20001), gf_halfHourOf(gf_weekdayAndHalfHour()));
    for (const ParkPos& s : f.engine.stands) {
        if (s.number != visited[0]) {
            EXPECT_TRUE(s.opts.empty()) << s.id;
        }
    }
}

TEST(Arrivals, FailedRecordingLeavesNoRateLimitEntry)
{
    ArrivalFixture f;
    // No registration and no callsign: nothing can be recorded.
    LiveAc& ac = f.arriving(20001, "", FIELD, "");
    // An entry left behind would hold back the aircraft's next attempts, even once it has a
    // callsign or registration.
    reserveStandForArrival(f.engine, ac, true);
    EXPECT_EQ(softOptions(f.engine), 0u);
    EXPECT_FALSE(f.engine.standRateLimits.contains(20001));
}

TEST(Arrivals, ArrivalParksWithinTwoMetresAndTaxisOnOtherwise)
{
    struct Case {
        const char* name;
        // The parking case uses 1.99 rather than 2 so that rounding in the coordinates cannot
        // decide it.
        double metresShort;
        LiveAcPhase phase;
        std::size_t learned;
    };
    const Case cases[] = {
        {"3 m short keeps taxiing", 3.0, LiveAcPhase::Taxi, 0},
        {"2 m short parks", 1.99, LiveAcPhase::Parked, 1},
        {"on the centre parks", 0.0, LiveAcPhase::Parked, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalFixture f;
        LiveAc& ac = f.arriving(20001, "SWR12", north(-c.metresShort));
        const ParkPos& stand = f.engine.stands[0];
        gf_setLiveStandId(f.engine, ac, 1);
        ac.standPos = StandPos{stand.lat, stand.lon, stand.heading};
        gf_setLivePhase(f.engine, ac, LiveAcPhase::Parking);
        // From here on the fields start with values other than those expected after parking, so
        // the checks below see a real change and not a default.
        ac.seenAtStand = 1;
        ac.departFirstDist = 0.01;
        ac.departLastDist = 0.02;
        ac.departSteps = 4;
        ac.departWatching = 1;
        ac.holdMarker = 0;
        arriveAtStand(f.engine, ac);
        EXPECT_EQ(ac.phase, c.phase);
        EXPECT_EQ(ac.previousPhase, LiveAcPhase::Parking);
        std::size_t learned = 0;
        for (const ParkOption& o : stand.opts) {
            learned += o.real == 1 ? 1 : 0;
        }
        EXPECT_EQ(learned, c.learned);
        // An aircraft that taxis on must neither occupy the stand nor enter the duplicate check.
        // The checks after this branch hold only for a parked one.
        if (c.phase != LiveAcPhase::Parked) {
            EXPECT_EQ(stand.occupied, 0);
            EXPECT_TRUE(f.engine.duplicateCheckIds.empty());
            continue;
        }
        EXPECT_EQ(stand.occupied, 1);
        EXPECT_EQ(ac.holdMarker, 1);
        EXPECT_EQ(ac.seenAtStand, 0);
        EXPECT_EQ(ac.departFirstDist, 0.0);
        EXPECT_EQ(ac.departLastDist, 0.0);
        EXPECT_EQ(ac.departSteps, 0u);
        EXPECT_EQ(ac.departWatching, 0);
        EXPECT_EQ(ac.track.front().stationary, 1);
        EXPECT_EQ(ac.parkedSince, f.engine.weekdayHalfHourNow);
        EXPECT_EQ(ac.parkedSinceTicks, ARRIVAL_STEADY);
        // 20 is the half-hour of ARRIVAL_UTC. Parking writes to the same map that limits
        // reservations.
        EXPECT_EQ(f.engine.standRateLimits.at(20001), 20u);
        EXPECT_EQ(f.engine.duplicateCheckIds, std::list<std::uint32_t>{20001});
        EXPECT_EQ(ac.state, AcState::Active);
    }
}

TEST(Arrivals, StandTakenMeanwhileRemovesTheArrival)
{
    ArrivalFixture f;
    LiveAc& ac = f.arriving(20001, "SWR12", FIELD);
    gf_setLiveStandId(f.engine, ac, 1);
    ac.standPos = StandPos{FIELD.lat, FIELD.lon, 1.0};
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Parking);
    // A stand is marked only on arrival, so two aircraft can be heading for the same one.
    f.engine.stands[0].occupied = 1; // another aircraft parked there first
    arriveAtStand(f.engine, ac);
    EXPECT_EQ(ac.standTaken, 1);
    EXPECT_EQ(ac.state, AcState::RemovingFromSim);
    EXPECT_EQ(f.engine.removeQueue, std::deque<std::uint32_t>{20001});
    EXPECT_EQ(f.standSeam.clearedStands, std::vector<std::uint32_t>{1});
    // The mark belongs to the aircraft that came first and must survive the removal of this one.
    EXPECT_EQ(f.engine.stands[0].occupied, 1);
    EXPECT_TRUE(f.engine.stands[0].opts.empty());
}

TEST(Arrivals, PassengerAircraftOnCargoStandLearnsNoOption)
{
    ArrivalFixture f;
    f.engine.stands[0].cargo = 1;
    LiveAc& ac = f.arriving(20001, "SWR12", FIELD);
    gf_setLiveStandId(f.engine, ac, 1);
    ac.standCargo = 1;
    ac.standPos = StandPos{FIELD.lat, FIELD.lon, 1.0};
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Parking);
    arriveAtStand(f.engine, ac);
    EXPECT_EQ(ac.phase, LiveAcPhase::Parked);
    // The aircraft parks as usual, but the visit clears the stand's cargo flag instead of adding
    // an option.
    EXPECT_EQ(f.engine.stands[0].cargo, 0);
    EXPECT_TRUE(f.engine.stands[0].opts.empty());
}

// Adding2Sim covers two situations, told apart by the create queue. While the request is still
// queued, static and request can both be erased. Once it has been sent, the static has to stay
// listed with a mark, so that it can be removed when the simulator has created it.
TEST(Arrivals, MakeWayForTakesEachStaticStateOutItsOwnWay)
{
    struct Case {
        const char* name;
        AcState state;
        bool queued;
        std::size_t staticsLeft;
        std::uint8_t removeWhenCreated;
        std::size_t removals;
    };
    const Case cases[] = {
        {"queued: erased, no simulator call", AcState::Adding2Sim, true, 0, 0, 0},
        {"sent: removed once created", AcState::Adding2Sim, false, 1, 1, 0},
        {"active: removed", AcState::Active, false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalFixture f;
        f.staticOn(7, 3, c.state);
        if (c.queued) {
            AiCreateRequest request;
            request.feedId = 7;
            f.engine.staticCreateQueue.push_back(request);
        }
        LiveAc& ac = f.arriving(20001, "SWR12", FIELD);
        makeWayFor(f.engine, ac, 3);
        // Stops on a wrong size, since the index used below needs an element to be there.
        ASSERT_EQ(f.engine.staticAircraft.size(), c.staticsLeft);
        EXPECT_TRUE(f.engine.staticCreateQueue.empty());
        EXPECT_EQ(f.engine.removeQueue.size(), c.removals);
        if (c.staticsLeft == 1) {
            EXPECT_EQ(f.engine.staticAircraft[0].removeWhenCreated, c.removeWhenCreated);
        }
        // Gives a leftover request time to reach the simulator, where it would bring back a static
        // that had just been cleared.
        f.runTicks(20);
        EXPECT_TRUE(f.sim.creations.empty());
    }
}

TEST(Arrivals, OverlappingStandGivesWayOnlyWithinTheWings)
{
    // Two A320s (half span 0.0096 nm): 1.1 x 0.0192 = 0.02112 nm.
    struct Case {
        const char* name;
        double distanceNm;
        bool removed;
    };
    const Case cases[] = {
        {"0.021 nm apart", 0.021, true},
        {"0.023 nm apart", 0.023, false},
    };
    for (const Case& c : cases) {
        for (const bool live : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (live ? ", parked live" : ", static"));
            ArrivalFixture f;
            // 0.021 nm is 38.9 m and 0.023 nm is 42.6 m, on either side of the limit of 39.1 m.
            const LatLon second = north(c.distanceNm * 1852.0);
            f.engine.stands[1].lat = second.lat;
            f.engine.stands[1].lon = second.lon;
            f.engine.stands[2].lat = north(200.0).lat; // out of the way
            gf_standsChanged(f.engine);
            if (live) {
                f.parkedOn(20002, "DLH4", 2);
            } else {
                f.staticOn(7, 2, AcState::Active);
            }
            // From 5 m south of stand 1 the nearer second stand is 43.9 m away, beyond the limit.
            // The first case therefore passes only if the distance is taken from stand 1, not from
            // the aircraft.
            LiveAc& ac = f.arriving(20001, "SWR12", north(-5.0));
            ASSERT_TRUE(try2Park(f.engine, ac, false));
            EXPECT_EQ(ac.standId, 1u);
            // The parked aircraft was added before the arrival, so index 0 is the one that has to
            // give way.
            const AcState state = live ? f.engine.liveAircraft[0].state : f.engine.staticAircraft[0].state;
            EXPECT_EQ(state == AcState::RemovingFromSim, c.removed);
        }
    }
}

TEST(Arrivals, Try2ParkDrivesInOnceAndNeverToTheUserStands)
{
    ArrivalFixture f;
    LiveAc& ac = f.arriving(20001, "SWR12", north(-5.0));
    // A second point keeps the first and last apart: the search goes by the last one, and the
    // first is kept in the new track.
    TrackPoint more = ac.track.front();
    more.lat = north(-3.0).lat;
    ac.track.push_back(more);
    f.engine.reservedStand = "G1";
    EXPECT_FALSE(try2Park(f.engine, ac, false)); // G1 is the only stand within 20 m
    EXPECT_EQ(ac.phase, LiveAcPhase::Taxi);

    // Freeing the stand is not enough, because a search that failed still remembers its point.
    f.engine.reservedStand.clear();
    EXPECT_FALSE(try2Park(f.engine, ac, false)); // the same last point is not searched again

    ac.track.back().lat = north(-4.0).lat;
    ASSERT_TRUE(try2Park(f.engine, ac, false));
    EXPECT_EQ(ac.standId, 1u);
    EXPECT_EQ(ac.phase, LiveAcPhase::Parking);
    EXPECT_EQ(ac.previousPhase, LiveAcPhase::Taxi);
    EXPECT_EQ(f.engine.stands[0].occupied, 0); // marked only on arrival
    ASSERT_EQ(ac.track.size(), 3u);            // its first point, then into the stand
    EXPECT_NEAR(ac.track.back().lat, f.engine.stands[0].lat, 1e-12);

    // A stand 30 m away is found only when forced.
    LiveAc& far = f.arriving(20002, "SWR14", north(92.0));
    // At 92 m the aircraft is 28 m from G3 and 32 m from G2, so G3 is nearest but out of reach of
    // an unforced search.
    EXPECT_FALSE(try2Park(f.engine, far, false));
    // Moved by half a metre so that the rule against searching the same point twice cannot decide
    // the forced call.
    far.track.back().lat = north(92.5).lat;
    EXPECT_TRUE(try2Park(f.engine, far, true));
    EXPECT_EQ(far.standId, 3u);
}

TEST(Arrivals, StaticCollisionRemovesTheFirstStaticWithinTheWings)
{
    // A320 and A320: 1.1 x (0.0096 + 0.0096) = 0.02112 nm.
    struct Case {
        const char* name;
        double metresAway;
        const char* staticCallsign;
        std::uint8_t takeOffRoll;
        bool removed;
    };
    const Case cases[] = {
        {"within the wings", 0.0211 * 1852.0, "S7*", 0, true},
        {"beyond the wings", 0.0212 * 1852.0, "S7*", 0, false},
        {"the same callsign", 10.0, "SWR12", 0, false},
        {"during the take-off roll", 10.0, "S7*", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalFixture f;
        StaticAc& parked = f.staticOn(7, 3, AcState::Active);
        parked.callsign = c.staticCallsign;
        const ParkPos& stand = f.engine.stands[2];
        LiveAc& ac = f.arriving(20001, "SWR12", north(120.0 - c.metresAway));
        ac.takeOffRoll = c.takeOffRoll;
        // The limit is 39.114 m and the two wing cases lie at 39.077 m and 39.262 m. The first is
        // only 0.037 m inside, so a tolerance of 0.01 m shows that the placement has not crossed
        // the limit.
        ASSERT_NEAR(gf_distanceNm(ac.position, {stand.lat, stand.lon}) * 1852.0, c.metresAway, 0.01);
        gf_removeForStaticCollision(f.engine, ac);
        EXPECT_EQ(f.engine.staticAircraft[0].state == AcState::RemovingFromSim, c.removed);
        // The check stores the position whether or not a static is removed. During the take-off
        // roll it stores nothing.
        EXPECT_EQ(gf_samePosition(ac.lastCheckPosition, ac.position), c.takeOffRoll == 0);
    }
}

} // namespace
