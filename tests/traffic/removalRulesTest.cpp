/*
 * Pins down when a parked, ghost or duplicate aircraft has to leave: who gets an occupied stand,
 * what a reserved stand clears, how long a stay may last, and what the parked counts show. A ghost
 * carries the callsign of another aircraft with an underscore added. Each test builds an engine
 * with two stands and a fixed clock, places aircraft, calls a rule and reads the states, queues or
 * display values it leaves.
 */
#include "core/parameters.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/arrivals.h"
#include "traffic/ghosts.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/parkedAircraft.h"
#include "traffic/standIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Steady ticks run at 10,000,000 per second, so now is 100 hours. That is well above the longest
// stay used, 300 minutes, and keeps the parking times positive. The LL makes the product 64 bits
// wide.
constexpr std::int64_t RULES_STEADY_NOW = 100LL * 3600 * 10'000'000;
constexpr std::int64_t RULES_TICKS_PER_MINUTE = 600'000'000;

std::int64_t rulesSteadyNow()
{
    return RULES_STEADY_NOW;
}

// Provides stands E27 and E28 as numbers 1 and 2, with half-hour 20 of weekday 3 as the current
// one. The steady clock is set outside the engine and would outlive the fixture, so the destructor
// gives it back. Copying is forbidden because the end of a copy would reset the clock while the
// original still needs it.
struct RulesFixture : EngineFixture {
    RulesFixture()
    {
        for (std::uint32_t n = 1; n <= 2; ++n) {
            ParkPos stand;
            stand.id = n == 1 ? "E27" : "E28";
            stand.number = n;
            stand.lat = 47.46 + n * 0.001;
            stand.lon = 8.55;
            engine.stands.push_back(stand);
        }
        gf_standsChanged(engine);
        engine.weekdayHalfHourNow = gf_makeWeekdayHalfHour(3, 20);
        gf_setSteadyTicksSource(&rulesSteadyNow);
    }
    ~RulesFixture() { gf_setSteadyTicksSource(nullptr); }
    RulesFixture(const RulesFixture&) = delete;
    RulesFixture& operator=(const RulesFixture&) = delete;

    // The feed id serves as the object id too. Phase and stand go through their setters instead of
    // plain assignments, and stand 0 means no stand.
    LiveAc& live(std::uint32_t id, const std::string& callsign, std::uint32_t standNumber = 0,
                 LiveAcPhase phase = LiveAcPhase::Parked, const std::string& type = "A320")
    {
        LiveAc& ac = addLive(id, callsign, AcState::Active, id, FIELD, type, true);
        gf_setLivePhase(engine, ac, phase);
        gf_setLiveStandId(engine, ac, standNumber);
        return ac;
    }
    StaticAc& statik(std::uint32_t id, std::uint32_t standNumber, AcState state = AcState::Active)
    {
        return addStatic(id, "S" + std::to_string(id) + "*", state, state == AcState::Active ? 500 + id : 0,
                         standNumber);
    }
};

TEST(RemovalRules, SpawnOnAnOccupiedStandFollowsTheGhostTable)
{
    struct Case {
        const char* name;
        const char* parked;
        std::uint8_t seenAtStand;
        const char* spawning;
        bool wanted;
        bool removed;
    };
    // The callsign rules outrank seenAtStand: AB1 replaces a parked AB1 that is still seen, and
    // the ghost AB1_ is refused even when AB1 is no longer seen. When no callsign rule applies,
    // seenAtStand decides. A bare underscore without its mark would be an empty callsign, so it
    // counts neither as a ghost nor as a match for one.
    const Case cases[] = {
        {"the same callsign replaces it", "AB1", 1, "AB1", true, true},
        {"its ghost does not get the stand", "AB1", 0, "AB1_", false, false},
        {"the original replaces its ghost", "AB1_", 1, "AB1", true, true},
        {"any non-ghost replaces a ghost", "AB1_", 1, "XY2", true, true},
        {"a ghost never replaces a non-ghost", "AB1", 0, "XY2_", false, false},
        {"still seen at the stand: kept", "AB1", 1, "XY2", false, false},
        {"no longer seen: replaced", "AB1", 0, "XY2", true, true},
        {"two empty callsigns are not the same", "", 1, "", false, false},
        {"\"_\" is nobody's ghost", "_", 1, "", false, false},
        {"\"_\" parked is no ghost to replace", "_", 1, "AB1", false, false},
        {"an empty newcomer is no original", "AB1_", 1, "", false, false},
        {"an empty newcomer takes a stand no longer seen", "", 0, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesFixture f;
        LiveAc& parked = f.live(20001, c.parked, 1);
        parked.seenAtStand = c.seenAtStand;
        EXPECT_EQ(standWantedByLive(f.engine, 1, c.spawning), c.wanted);
        EXPECT_EQ(f.engine.liveAircraft[0].state == AcState::RemovingFromSim, c.removed);
    }
}

TEST(RemovalRules, OnlyAnActiveParkedOrPushingAircraftHoldsItsStand)
{
    // seenAtStand is 1 in all three situations, so the phase alone decides. In Taxi and Parking
    // the newcomer gets the stand and the other aircraft stays active; in PushedBack the stand is
    // still held.
    for (const LiveAcPhase phase : {LiveAcPhase::Taxi, LiveAcPhase::Parking}) {
        RulesFixture f;
        f.live(20001, "AB1", 1, phase).seenAtStand = 1;
        EXPECT_TRUE(standWantedByLive(f.engine, 1, "XY2"));
        EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Active);
    }
    RulesFixture f;
    f.live(20001, "AB1", 1, LiveAcPhase::PushedBack).seenAtStand = 1;
    EXPECT_FALSE(standWantedByLive(f.engine, 1, "XY2"));
}

TEST(RemovalRules, RemoveGhostBlocksAndRemovesTheGhostOnly)
{
    RulesFixture f;
    f.live(20001, "AB12", 0, LiveAcPhase::Taxi);
    f.live(20002, "AB12_", 1);
    // An empty callsign plus the ghost mark would give exactly this one, and the second
    // removeGhost call must not hit it.
    f.live(20003, "_", 0, LiveAcPhase::Taxi);
    removeGhost(f.engine, "AB12");
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Active);
    EXPECT_EQ(f.engine.liveAircraft[1].state, AcState::RemovingFromSim);
    EXPECT_TRUE(f.engine.blockedCallsigns.contains("AB12_"));

    removeGhost(f.engine, "");
    EXPECT_EQ(f.engine.liveAircraft[2].state, AcState::Active);
    EXPECT_EQ(f.engine.blockedCallsigns.size(), 1u);
}

TEST(RemovalRules, GhostOriginalExistsOnlyForAShownOriginal)
{
    struct Case {
        const char* name;
        const char* shown;
        AcState state;
        const char* ghost;
        bool exists;
    };
    // An original still being created counts, one being removed does not. The fifth row places a
    // live aircraft with an empty callsign, so that simply stripping the underscore would find a
    // match.
    const Case cases[] = {
        {"original shown", "AB12", AcState::Active, "AB12_", true},
        {"original queued", "AB12", AcState::Adding2Sim, "AB12_", true},
        {"original being removed", "AB12", AcState::RemovingFromSim, "AB12_", false},
        {"not a ghost callsign", "AB12", AcState::Active, "AB12", false},
        {"\"_\" has no original", "", AcState::Active, "_", false},
        {"an empty callsign", "", AcState::Active, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesFixture f;
        f.addLive(20001, c.shown, c.state, 0, FIELD, "A320", true);
        EXPECT_EQ(ghostOriginalExists(f.engine, c.ghost), c.exists);
    }
}

TEST(RemovalRules, DuplicateStaticGoesByRegistrationOrCoupledCallsign)
{
    struct Case {
        const char* name;
        const char* callsign;
        const char* coupled; // the live aircraft's second callsign
        const char* registration;
        const char* staticFirst;
        const char* staticSecond;
        const char* staticRegistration;
        AcState staticState;
        bool removed;
    };
    // A static matches by registration, or when a callsign of the live aircraft, without a ghost's
    // underscore, equals one of its own. Empty strings must not match, or a live underscore would
    // hit an empty second callsign. An empty live callsign turns off the registration match as
    // well, and a static still being created is left alone even when everything matches.
    const Case cases[] = {
        {"same registration", "DLH4", "", "HB-JXA", "SWR12", "SWR13", "HB-JXA", AcState::Active, true},
        {"the static's first callsign", "SWR12", "", "", "SWR12", "SWR13", "HB-JXA", AcState::Active, true},
        {"the static's coupled callsign", "SWR13", "", "", "SWR12", "SWR13", "HB-JXA", AcState::Active, true},
        {"the live coupled callsign", "XYZ9", "SWR12", "", "SWR12", "SWR13", "HB-JXA", AcState::Active, true},
        {"a ghost of the flight", "SWR12_", "", "", "SWR12", "SWR13", "HB-JXA", AcState::Active, true},
        {"a live \"_\" and an empty cs2", "_", "", "", "SWR12", "", "HB-JXA", AcState::Active, false},
        {"a live \"_\" and empty callsigns", "_", "", "", "", "", "HB-JXA", AcState::Active, false},
        {"empty live callsign", "", "", "HB-JXA", "SWR12", "SWR13", "HB-JXA", AcState::Active, false},
        {"two empty registrations", "DLH4", "", "", "SWR12", "SWR13", "", AcState::Active, false},
        {"a static not shown yet", "SWR12", "", "HB-JXA", "SWR12", "SWR13", "HB-JXA", AcState::Adding2Sim, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesFixture f;
        // Comes first in the list and matches nothing, so the search has to go past it and must
        // not take the first static it meets.
        f.statik(1, 2, AcState::Active).registration = "D-AIZZ"; // another aircraft, first in order
        StaticAc& parked = f.statik(2, 1, c.staticState);
        parked.firstCallsign = c.staticFirst;
        parked.secondCallsign = c.staticSecond;
        parked.registration = c.staticRegistration;
        LiveAc& ac = f.live(20001, c.callsign, 0, LiveAcPhase::Taxi);
        ac.secondCallsign = c.coupled;
        ac.registration = c.registration;
        gf_removeDuplicates(f.engine, ac, true);
        EXPECT_EQ(f.engine.staticAircraft[0].state, AcState::Active);
        EXPECT_EQ(f.engine.staticAircraft[1].state == AcState::RemovingFromSim, c.removed);
    }
}

TEST(RemovalRules, ClearReservedStandTakesAStaticFirstThenAParkedLive)
{
    RulesFixture f;
    f.live(20001, "AB1", 1);
    f.live(20002, "XY0", 0);
    f.statik(1, 0);
    // An unknown name must clear nothing, above all not the aircraft with stand number 0, which is
    // why a live and a static one are placed there.
    f.engine.reservedStand = "Z99"; // not among the loaded stands
    gf_clearReservedStand(f.engine);
    EXPECT_TRUE(f.engine.removeQueue.empty());

    f.engine.reservedStand = "E27";
    f.statik(2, 1, AcState::Adding2Sim);
    f.statik(3, 1);
    gf_clearReservedStand(f.engine);
    EXPECT_EQ(f.engine.staticAircraft[2].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Active);
    // One call takes one aircraft. Static 3 is already being removed, so the second call gets to
    // the live aircraft parked on E27.
    gf_clearReservedStand(f.engine);
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.engine.liveAircraft[1].state, AcState::Active);
    EXPECT_EQ(f.engine.staticAircraft[0].state, AcState::Active);
}

TEST(RemovalRules, RemoveAllStaticWithdrawsQueuedOnesInOnePass)
{
    RulesFixture f;
    f.statik(1, 1, AcState::Active);
    f.statik(2, 2, AcState::Adding2Sim); // queued
    f.statik(3, 0, AcState::Adding2Sim); // sent
    f.statik(4, 0, AcState::Buffer);
    f.statik(5, 0, AcState::Adding2Sim); // queued
    // Ids 5 and 2 are queued against the order of the aircraft list, so the withdrawal cannot rely
    // on both running alike. Static 3 has the same state but no request, which is what makes it a
    // sent one.
    for (const std::uint32_t id : {5U, 2U}) {
        AiCreateRequest request;
        request.feedId = id;
        f.engine.staticCreateQueue.push_back(request);
    }
    gf_removeAllStaticAc(f.engine);
    std::vector<std::uint32_t> left;
    for (const StaticAc& s : f.engine.staticAircraft) {
        left.push_back(s.id);
    }
    // The queued ones are erased at once, so the indexes below have moved: 0 is static 1, 1 is
    // static 3 and 2 is static 4. Static 3 has no object yet and is marked for removal on
    // creation.
    EXPECT_EQ(left, (std::vector<std::uint32_t>{1, 3, 4}));
    EXPECT_TRUE(f.engine.staticCreateQueue.empty());
    EXPECT_EQ(f.engine.staticAircraft[0].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.engine.removeQueue, std::deque<std::uint32_t>{501});
    EXPECT_EQ(f.engine.staticAircraft[1].removeWhenCreated, 1);
    EXPECT_EQ(f.engine.staticAircraft[2].state, AcState::Buffer);
    f.runTicks(20);
    EXPECT_TRUE(f.sim.creations.empty());
}

TEST(RemovalRules, CollectParkedLiveRemovesLongStaysOnTheSteadyClock)
{
    struct Case {
        const char* name;
        const char* type;
        std::int64_t minutes;
        std::uint8_t seenAtStand;
        bool initialLoadOnly;
        std::int32_t listedMinutes; // -1: removed
    };
    // The limits are inclusive: a Large aircraft stays at 90 minutes and goes at 91, a Heavy one
    // stays at 180 and goes at 181. Being seen at the stand overrides the age and lists 0 minutes,
    // while INITIAL_LOAD_ONLY keeps the aircraft and lists the full 300.
    const Case cases[] = {
        {"Large at 90 minutes", "A320", 90, 0, false, 90},
        {"Large at 91 minutes", "A320", 91, 0, false, -1},
        {"Heavy at 120 minutes", "B77W", 120, 0, false, 120},
        {"Heavy at 180 minutes", "B77W", 180, 0, false, 180},
        {"Heavy at 181 minutes", "B77W", 181, 0, false, -1},
        {"still seen at its stand", "A320", 300, 1, false, 0},
        {"INITIAL_LOAD_ONLY keeps it", "A320", 300, 0, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesFixture f;
        INITIAL_LOAD_ONLY.set(c.initialLoadOnly);
        LiveAc& ac = f.live(20001, "AB1", 1, LiveAcPhase::Parked, c.type);
        ac.parkedSinceTicks = RULES_STEADY_NOW - c.minutes * RULES_TICKS_PER_MINUTE;
        ac.seenAtStand = c.seenAtStand;
        collectParkedLive(f.engine);
        if (c.listedMinutes < 0) {
            EXPECT_TRUE(f.engine.parkedLive.empty());
            EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::RemovingFromSim);
        } else {
            ASSERT_EQ(f.engine.parkedLive.size(), 1u);
            EXPECT_EQ(f.engine.parkedLive[0].minutesParked, c.listedMinutes);
            EXPECT_EQ(f.engine.parkedLive[0].standNumber, 1u);
            EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Active);
        }
    }
}

TEST(RemovalRules, CollectParkedLiveSortsShortestFirstAndSkipsOthers)
{
    RulesFixture f;
    // The longer stay is added first, so the expected order needs a sort. Both stays are below the
    // 90 minutes at which a Large aircraft may still remain.
    f.live(20001, "AB1", 1).parkedSinceTicks = RULES_STEADY_NOW - 60 * RULES_TICKS_PER_MINUTE;
    f.live(20002, "AB2", 2).parkedSinceTicks = RULES_STEADY_NOW - 10 * RULES_TICKS_PER_MINUTE;
    f.live(20003, "AB3", 0, LiveAcPhase::Taxi);
    collectParkedLive(f.engine);
    ASSERT_EQ(f.engine.parkedLive.size(), 2u);
    EXPECT_EQ(f.engine.parkedLive[0].callsign, "AB2");
    EXPECT_EQ(f.engine.parkedLive[1].callsign, "AB1");
}

TEST(RemovalRules, ParkedCountsShowTheirAverageHoursOnChangeOnly)
{
    RulesFixture f;
    EXPECT_EQ(gf_countParkedLiveAc(f.engine, true), 0u);
    EXPECT_EQ(f.display.liveAvgParkHours, std::vector<float>{0.0F}); // nothing was shown before

    f.live(20001, "AB1", 1).parkedSince = gf_makeWeekdayHalfHour(3, 17);
    f.live(20002, "AB2", 0, LiveAcPhase::Taxi);
    EXPECT_EQ(gf_countParkedLiveAc(f.engine, true), 1u);
    EXPECT_EQ(gf_countParkedLiveAc(f.engine, true), 1u);
    // From slot 17 to slot 20 is 3 half-hours, or 1.5 hours, plus 0.5. The second call finds the
    // same count and shows nothing.
    EXPECT_EQ(f.display.liveAvgParkHours, (std::vector<float>{0.0F, 2.0F})); // 3 / 2 + 0.5

    // Parked in the current half-hour adds nothing; parked on the Sunday before
    // counts its age across the week's wrap (124 half-hours).
    f.live(20003, "AB3", 2).parkedSince = gf_makeWeekdayHalfHour(3, 20);
    f.live(20004, "AB4", 2).parkedSince = gf_makeWeekdayHalfHour(7, 40);
    // With false the count is returned but not shown, so the next call with true still sees a
    // change.
    EXPECT_EQ(gf_countParkedLiveAc(f.engine, false), 3u);
    EXPECT_EQ(f.display.liveAvgParkHours.size(), 2u);
    EXPECT_EQ(gf_countParkedLiveAc(f.engine, true), 3u);
    // Ages of 3, 0 and 124 make 127 half-hours; over 3 aircraft and 2 half-hours per hour that is
    // about 21.17, plus 0.5.
    EXPECT_FLOAT_EQ(f.display.liveAvgParkHours.back(), 127.0F / 6.0F + 0.5F);

    f.statik(1, 1).parkedSince = gf_makeWeekdayHalfHour(2, 20); // a day before: 48
    f.statik(2, 2, AcState::RemovingFromSim).parkedSince = gf_makeWeekdayHalfHour(3, 20);
    f.statik(3, 2, AcState::Adding2Sim).parkedSince = gf_makeWeekdayHalfHour(1, 0);
    EXPECT_EQ(gf_countStaticAc(f.engine, true), 2u);
    // The static being removed is left out. The one being added counts as an aircraft but adds no
    // age, so 48 half-hours over 2 aircraft give 12 hours, plus 0.5.
    EXPECT_EQ(f.display.staticAvgParkHours, std::vector<float>{48.0F / 4.0F + 0.5F});
    WEEK.set(true);
    // An age of 10 half-hours would make the average 3.0, but the count is still 2 and no second
    // value is shown.
    f.engine.staticAircraft[0].parkedSince = gf_makeWeekdayHalfHour(3, 10);
    EXPECT_EQ(gf_countStaticAc(f.engine, true), 2u);
    EXPECT_EQ(f.display.staticAvgParkHours.size(), 1u);
}

} // namespace
