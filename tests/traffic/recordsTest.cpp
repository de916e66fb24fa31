/*
 * Checks the helpers that work on one aircraft's records: category flight values, starting fields,
 * throttle, flap and shutdown events, the stand rate limit, text columns, callsign parsing and
 * name tables. A fake simulator in the fixture records what is sent, so a test calls a helper and
 * compares the recorded calls and the stored fields. Each test gets a new fixture, but the cases
 * looped over inside one test share it, and the rate limit cases depend on their order.
 */
#include "core/parameters.h"
#include "core/textUtil.h"
#include "simconnect/simQueues.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/aircraftOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

class Records : public ::testing::Test {
protected:
    EngineFixture f;

    LiveAc& fresh(const std::string& type = "A320", std::uint32_t objectId = 77)
    {
        return f.addLive(20001, "DLH123", AcState::Active, objectId, {47.0, 8.0}, type);
    }
};

TEST_F(Records, MakeAcInfoTakesTheCategoryTables)
{
    struct Case {
        const char* type;
        SizeCategory category;
        std::uint32_t flare, settle, rotation, climbOut;
        double rotationDeg, climbDeg, turnRate;
    };
    // Turn rates are in radians per tick: 0.0012217304763960306 for the A320 is 0.07 degree, and
    // 0.0017453292519943294 is 0.1 degree.
    const Case cases[] = {
        {"C172", SizeCategory::Light, 250, 250, 100, 200, -9.0, -15.0, 0.002617993877991494},
        {"CL60", SizeCategory::Buzjets, 300, 300, 200, 250, -8.0, -18.0, 0.0017453292519943294},
        {"A320", SizeCategory::Large, 400, 350, 200, 300, -6.0, -16.5, 0.0012217304763960306},
        {"B77W", SizeCategory::Heavy, 450, 450, 250, 400, -5.0, -12.5, 0.0008726646259971647},
        {"F16", SizeCategory::HighPerf, 150, 150, 100, 200, -6.0, -20.0, 0.0017453292519943294},
        {"R44", SizeCategory::Rotorcraft, 100, 100, 100, 100, -20.0, -30.0, 0.0034906585039886587},
    };
    for (const bool random : {false, true}) {
        RANDOM.set(random);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.type) + (random ? " random" : " fixed"));
            AcIdentity identity;
            identity.type = c.type;
            identity.callsign = "ABC1";
            const AcInfo info = makeAcInfo(f.referenceData, identity);
            EXPECT_EQ(info.callsign, "ABC1");
            EXPECT_EQ(info.sizeCategory, c.category);
            EXPECT_EQ(info.flareTicks, c.flare);
            EXPECT_EQ(info.settleTicks, c.settle);
            EXPECT_EQ(info.rotationTicks, c.rotation);
            EXPECT_EQ(info.climbOutTicks, c.climbOut);
            EXPECT_DOUBLE_EQ(info.turnRatePerTick, c.turnRate);
            // Exactly the value moved up or down by its percentage, with
            // RANDOM on or off.
            EXPECT_NEAR(std::abs(info.rotationPitchRad / (c.rotationDeg * DEG) - 1.0), 0.025, 1e-12);
            // Dividing by the table value and taking the distance from 1 accepts both directions:
            // the -16.5 degrees of the A320 may become -15.675 or -17.325, but nothing in between.
            EXPECT_NEAR(std::abs(info.climbPitchRad / (c.climbDeg * DEG) - 1.0), 0.05, 1e-12);
            EXPECT_EQ(info.maxAltitudeStep, 0.0); // filled at admission
        }
    }
    AcIdentity a320;
    a320.type = "A320";
    EXPECT_DOUBLE_EQ(makeAcInfo(f.referenceData, a320).halfSpanNm, fakeReferenceData::A320_HALF_SPAN_NM);
    AcIdentity light;
    light.type = "C172";
    EXPECT_DOUBLE_EQ(makeAcInfo(f.referenceData, light).halfSpanNm, fakeReferenceData::LIGHT_HALF_SPAN_NM);
}

TEST_F(Records, NewLiveAircraftStartsInBirthWithItsFirstPoint)
{
    TrackPoint first;
    first.lat = 47.1;
    first.lon = 8.2;
    first.dueTick = 3000;
    AcInfo info;
    info.callsign = "SWR1";
    info.id = 30000;
    const LiveAc ac(first, std::move(info), 1234.5);
    EXPECT_EQ(ac.callsign, "SWR1");
    EXPECT_EQ(ac.id, 30000u);
    EXPECT_EQ(ac.state, AcState::Buffer);
    EXPECT_EQ(ac.phase, LiveAcPhase::Birth);
    EXPECT_EQ(ac.previousPhase, LiveAcPhase::Birth);
    EXPECT_EQ(ac.dueWindowEarly, 1000);
    EXPECT_EQ(ac.dueWindowLate, 1000);
    EXPECT_EQ(ac.altitudeAglFt, 2500.0);
    EXPECT_FALSE(ac.curve.active());
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(ac.curve.endParam));
    EXPECT_EQ(ac.takeOffCountdown, 1);
    // Throttle 5 and flaps 4 are the remembered values that the setters compare with on their
    // first call: asking for flaps 4 on a new aircraft sends nothing.
    EXPECT_EQ(ac.throttleIndex, 5u);
    EXPECT_EQ(ac.flapsIndex, 4u);
    EXPECT_EQ(ac.objectId, 0u);
    EXPECT_EQ(ac.standId, 0u);
    EXPECT_EQ(ac.lastFeedTime, 1234.5);
    ASSERT_EQ(ac.track.size(), 1u);
    EXPECT_EQ(ac.track.front().dueTick, 3000u);
    EXPECT_EQ(ac.holdMarker, 0);
    EXPECT_EQ(ac.extensionCounter, 0);
}

TEST_F(Records, ThrottleAndFlapsAreSentOnlyOnAChange)
{
    LiveAc& ac = fresh();
    setThrottle(f.engine, ac, 3);
    setThrottle(f.engine, ac, 3);
    gf_setFlaps(f.engine, ac, 4); // the start value: nothing
    gf_setFlaps(f.engine, ac, 2);
    gf_setFlaps(f.engine, ac, 2);
    gf_setFlaps(f.engine, ac, 7); // invalid: logged, nothing sent
    setThrottle(f.engine, ac, 5); // beyond the table: remembered only
    // Seven calls leave two events, the first throttle 3 and the first flaps 2. Repeats match the
    // remembered index, and flaps 7 and throttle 5 are stored without an event.
    const std::vector<SimCall> expected = {
        {.what = "event", .objectId = 77, .eventId = simId::THROTTLE_SET, .data = 11468},
        {.what = "event", .objectId = 77, .eventId = simId::FLAPS_SET, .data = 10240},
    };
    auto events = f.sim.clientEventsOf(77);
    for (auto& e : events) {
        // The expected entries leave the thread at its default, so the recorded one is cleared
        // before whole calls are compared.
        e.thread = {};
    }
    EXPECT_EQ(events, expected);
    EXPECT_EQ(ac.flapsIndex, 7u);
    EXPECT_EQ(ac.throttleIndex, 5u);

    LiveAc& heli = f.addLive(20002, "HELI1", AcState::Active, 78, {47.0, 8.0}, "R44");
    gf_setFlaps(f.engine, heli, 1);
    EXPECT_TRUE(f.sim.clientEventsOf(78).empty());
    // For a rotorcraft nothing is stored either: the index stays at 4, unlike the invalid 7 above,
    // which was remembered.
    EXPECT_EQ(heli.flapsIndex, 4u);
}

TEST_F(Records, ShutDownSendsEnginesOffAndParkedLights)
{
    struct Case {
        const char* name;
        bool navWhileParked;
        std::uint8_t standCargo;
        std::uint32_t nav, cabin;
    };
    const Case cases[] = {
        {"passenger stand", false, 0, 0, 1},
        {"cargo stand", false, 1, 0, 0},
        {"nav lights kept", true, 0, 1, 1},
    };
    std::uint32_t objectId = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NAV_LIGHTS_WHILE_PARKED.set(c.navWhileParked);
        LiveAc& ac = f.addLive(20000 + objectId, "X", AcState::Active, objectId);
        ac.standCargo = c.standCargo;
        setThrottle(f.engine, ac, 2);
        gf_setFlaps(f.engine, ac, 1);
        // Throttle 2 and flaps 1 give the shutdown something to change. Their own events are
        // dropped here so that only those of the shutdown are compared.
        f.sim.clearCalls();
        shutDownAircraft(f.engine, ac);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
        for (const auto& e : f.sim.clientEventsOf(objectId)) {
            events.emplace_back(e.eventId, e.data);
        }
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
            {simId::THROTTLE_SET, 0}, {simId::FLAPS_SET, 0}, {simId::ENGINE_AUTO_SHUTDOWN, 0}};
        EXPECT_EQ(events, expected);
        // The first light follows NAV_LIGHTS_WHILE_PARKED and the last is off on a cargo stand;
        // the five between are the same in all cases.
        EXPECT_EQ(f.sim.lastLights(objectId), (std::vector<std::uint32_t>{c.nav, 0, 0, 0, 0, 1, c.cabin}));
        // Already shut down: throttle and flaps are not sent again.
        f.sim.clearCalls();
        shutDownAircraft(f.engine, ac);
        ASSERT_EQ(f.sim.clientEventsOf(objectId).size(), 1u);
        EXPECT_EQ(f.sim.clientEventsOf(objectId)[0].eventId, simId::ENGINE_AUTO_SHUTDOWN);
        ++objectId;
    }
}

TEST_F(Records, RateLimitComparesHalfHoursOfTheDayOnly)
{
    const auto at = [](std::uint32_t weekday, std::uint32_t halfHour) {
        return gf_makeWeekdayHalfHour(weekday, halfHour);
    };
    // The first call for an id has no earlier slot to compare with, so it passes and stores 47.
    // The cases below build on that stored slot.
    ASSERT_TRUE(rateLimitById(f.engine, at(1, 47), 20001, false)); // stored at 47
    struct Case {
        const char* name;
        WeekdayHalfHour now;
        bool force;
        bool allowed;
    };
    // The distance runs around a day of 48 half-hours: from 47 to 1 is 2 and refused, from the
    // forced 1 to 4 is 3 and allowed. The last case is 48 half-hours after the stored 4, so its
    // distance is 0 and it is refused.
    const Case cases[] = {
        {"same half-hour", at(1, 47), false, false},
        {"next day 0", at(2, 0), false, false},
        {"next day 1", at(2, 1), false, false},
        {"forced", at(2, 1), true, true}, // stores 1
        {"3 after the forced one", at(2, 4), false, true},
        {"a week later, same slot", at(3, 4), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rateLimitById(f.engine, c.now, 20001, c.force), c.allowed);
    }
    EXPECT_TRUE(rateLimitById(f.engine, at(3, 4), 20002, false)); // another id
    EXPECT_EQ(f.engine.standRateLimits.size(), 2u);
}

TEST_F(Records, TextFunctionsKeepTheirColumns)
{
    AcIdentity ac;
    ac.callsign = "SWR12";
    ac.registration = "HB-JNA";
    ac.airline = "SWR";
    ac.type = "B77W";
    EXPECT_EQ(routeText(ac), "        ");
    // The missing route still fills its 8 columns and a space, and SWR12 is padded to 8, so the
    // registration starts in the same column as in acRouteText below.
    EXPECT_EQ(gf_acDescription(ac), "         SWR12    HB-JNA SWR B77W");
    ac.origin = "ZRH";
    ac.destination = "JFK";
    EXPECT_EQ(routeText(ac), "ZRH->JFK");
    EXPECT_EQ(acRouteText(ac), "ZRH->JFK SWR12    HB-JNA");
    EXPECT_EQ(gf_callsignRegKey(ac), "SWR12    HB-JNA SWR B77W");
    EXPECT_EQ(identityKey(ac), "SWR B77W HB-JNA");
    ac.airline = "";
    ac.type = "C17";
    EXPECT_EQ(gf_airlineTypeKey(ac), "    C17 ");

    // Lengths from 1 to 8 can pass and 9 does not; eight at signs are refused although their
    // length fits.
    const std::pair<const char*, bool> usable[] = {
        {"", false}, {"@@@@@@@@", false}, {"ABCDEFGH", true}, {"ABCDEFGHI", false}, {"D", true}};
    for (const auto& [callsign, expected] : usable) {
        SCOPED_TRACE(callsign);
        EXPECT_EQ(callsignUsable(callsign), expected);
    }
}

TEST_F(Records, AirlinePrefixNeedsThreeAsciiLettersAndADigit)
{
    // The split literals keep the hex escapes apart from the text after them: A, B and 1 are hex
    // digits too and would be read as part of the escape. Bytes outside ASCII do not count as
    // letters.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"dlh1234", "DLH"},
        {"SWR8", "SWR"},
        {"DLHA123", std::nullopt},
        {"DL1", std::nullopt},
        {"", std::nullopt},
        {"1ABC", std::nullopt},
        {"\xC3\xA9"
         "AB1",
         std::nullopt},
        {"AB\x97"
         "1",
         std::nullopt},
    };
    for (const auto& [callsign, expected] : cases) {
        SCOPED_TRACE(callsign);
        EXPECT_EQ(callsignAirlinePrefix(callsign), expected);
    }
    AcIdentity ac;
    ac.callsign = "N123AB";
    ac.airline = "XXX";
    // The second character of N123AB is a digit, so there is no prefix and the airline already set
    // must survive. A callsign with a prefix overwrites it, in capitals.
    EXPECT_FALSE(airlineFromCallsign(ac));
    EXPECT_EQ(ac.airline, "XXX");
    ac.callsign = "edw229";
    EXPECT_TRUE(airlineFromCallsign(ac));
    EXPECT_EQ(ac.airline, "EDW");
}

TEST_F(Records, NameTablesThrowTheirOwnErrorOutsideTheTable)
{
    EXPECT_EQ(groundPhaseName(LiveAcPhase::PushingBack), "pushing_back");
    EXPECT_EQ(groundPhaseName(LiveAcPhase::Birth), "birth");
    EXPECT_EQ(liveAcStateName(AcState::LiveryRespawn), "liveryrespawn");
    EXPECT_THROW(groundPhaseName(static_cast<LiveAcPhase>(8)), NameTableError);
    // The handler names std::out_of_range, which also shows that the error can be caught as that
    // standard type, and it gives access to the text. FAIL covers a call that returns normally.
    try {
        liveAcStateName(static_cast<AcState>(5));
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

} // namespace
