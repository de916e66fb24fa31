/*
 * Runs queued parking candidates through placement and checks what comes out: a static aircraft
 * record with its create request, a dropped candidate, or one put back for a later pass. Each test
 * builds its own engine with four stands, fills the candidate, live and static lists by hand and
 * reads the same lists afterwards. placeStaticAircraft takes one candidate per call from the back
 * of the list, so the order of pushing decides which is tried first. Later tests cover the handing
 * out of ids, the ages of half-hour slots and the removal of parked aircraft above a limit.
 */
#include "traffic/staticPlacement.h"
#include "traffic/liveIndex.h"
#include "traffic/staticIndex.h"

#include "core/parameters.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/motion.h"
#include "traffic/standIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Weekdays run from 1 for Monday to 7 for Sunday and half-hours from 0 to 47, so (3, 20) is
// Wednesday at 10:00.
constexpr WeekdayHalfHour placementSlot(std::uint32_t weekday, std::uint32_t halfHour)
{
    return gf_makeWeekdayHalfHour(weekday, halfHour);
}

// Stands 1 and 2 overlap; 3 and 4 stand apart.
void loadPlacementStands(TrafficEngine& engine)
{
    engine.stands.clear();
    const char* ids[] = {"A1", "A2", "B3", "B4"};
    for (std::uint32_t n = 1; n <= 4; ++n) {
        ParkPos stand;
        stand.id = ids[n - 1];
        stand.number = n;
        stand.lat = 47.45 + n * 0.001;
        stand.lon = 8.56;
        stand.heading = 1.5;
        stand.radius = 0.02;
        stand.cargo = n == 4 ? 1 : 0;
        engine.stands.push_back(stand);
    }
    // Overlaps are stand numbers, not indices, and are entered on both sides: index 0 is stand 1
    // and names 2, index 1 is stand 2 and names 1.
    engine.stands[0].overlaps = {2};
    engine.stands[1].overlaps = {1};
    gf_standsChanged(engine);
}

StaticCandidate placementCandidate(std::uint32_t standNumber, const std::string& cs = "SWR12",
                                   const std::string& cs2 = "SWR13", std::uint8_t stays = 1, std::uint32_t offset = 0)
{
    StaticCandidate c;
    c.standNumber = standNumber;
    c.offset = offset;
    c.airl = "SWR";
    c.type = "A320";
    c.cs = cs;
    c.cs2 = cs2;
    c.reg = "HB-JLA";
    c.staysNextSlot = stays;
    return c;
}

struct PlacementFixture : EngineFixture {
    PlacementFixture()
    {
        loadPlacementStands(engine);
        engine.weekdayHalfHourNow = placementSlot(3, 20);
    }

    // Puts a live aircraft on a stand in a chosen state and phase. The phase matters to placement:
    // Parked or Parking blocks, even while the state is still Adding2Sim, whereas Taxi with the
    // same stand id doesn't.
    LiveAc& parkedLive(std::uint32_t id, const std::string& callsign, std::uint32_t standId, std::int64_t secondsParked,
                       AcState state = AcState::Active, LiveAcPhase phase = LiveAcPhase::Parked)
    {
        LiveAc& ac = addLive(id, callsign, state, id, FIELD, "A320", true);
        gf_setLivePhase(engine, ac, phase);
        gf_setLiveStandId(engine, ac, standId);
        // Ticks are 100 ns long, so one second is 10,000,000 of them; 60 seconds parked puts the
        // start 600,000,000 ticks before now.
        ac.parkedSinceTicks = gf_steadyTicks100ns() - secondsParked * 10'000'000;
        return ac;
    }
    StaticAc& parkedStatic(std::uint32_t id, std::uint32_t standId, AcState state,
                           WeekdayHalfHour since = placementSlot(3, 20))
    {
        StaticAc& ac = addStatic(id, "S" + std::to_string(id) + "*", state, 500 + id, standId);
        ac.parkedSince = since;
        return ac;
    }
    void place(const StaticCandidate& c)
    {
        engine.staticCandidates.push_back(c);
        placeStaticAircraft(engine);
    }
};

TEST(StaticPlacement, NothingWithoutCandidatesOrStands)
{
    PlacementFixture f;
    placeStaticAircraft(f.engine);
    EXPECT_TRUE(f.engine.staticAircraft.empty());

    // Without stands the pass ends before it takes a candidate, so the one pushed here is still
    // queued afterwards.
    f.engine.stands.clear();
    gf_standsChanged(f.engine);
    f.engine.staticCandidates.push_back(placementCandidate(1));
    placeStaticAircraft(f.engine);
    EXPECT_TRUE(f.engine.staticAircraft.empty());
    EXPECT_EQ(f.engine.staticCandidates.size(), 1u);
}

TEST(StaticPlacement, QueuesOneStaticWithItsCallsignAndStand)
{
    struct Case {
        const char* name;
        const char* cs;
        const char* cs2;
        std::uint8_t stays;
        const char* callsign;
    };
    // An aircraft that stays is named by cs, one that leaves by cs2, or by cs when cs2 is empty.
    // Trailing underscores then give way to a single star, so SWR12__ becomes SWR12* and __
    // becomes just *. In the last case cs is empty, and the name is put together from airline SWR,
    // id 1 and a star; cs2 isn't used.
    const Case cases[] = {
        {"staying takes cs", "SWR12", "SWR13", 1, "SWR12*"},
        {"trailing underscores become one star", "SWR12__", "SWR13", 1, "SWR12*"},
        {"leaving takes cs2", "SWR12", "SWR13", 0, "SWR13*"},
        {"leaving without cs2 takes cs", "SWR12", "", 0, "SWR12*"},
        {"a star is kept", "SWR12*", "", 1, "SWR12*"},
        {"only underscores", "__", "", 1, "*"},
        {"no cs: airline, id and a star", "", "SWR13", 1, "SWR1*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementFixture f;
        f.place(placementCandidate(4, c.cs, c.cs2, c.stays));
        ASSERT_EQ(f.engine.staticAircraft.size(), 1u);
        const StaticAc& ac = f.engine.staticAircraft.front();
        EXPECT_EQ(ac.callsign, c.callsign);
        EXPECT_EQ(ac.id, 1u);
        EXPECT_EQ(ac.firstCallsign, c.cs);
        EXPECT_EQ(ac.secondCallsign, c.cs2);
        EXPECT_EQ(ac.registration, "HB-JLA");
        EXPECT_EQ(ac.state, AcState::Adding2Sim);
        EXPECT_EQ(ac.standId, 4u);
        EXPECT_EQ(ac.standCargo, 1);
        EXPECT_EQ(ac.liveryTitle, "SWR A320 parked");
        ASSERT_EQ(f.engine.staticCreateQueue.size(), 1u);
        const AiCreateRequest& request = f.engine.staticCreateQueue.front();
        EXPECT_EQ(request.feedId, 1u);
        EXPECT_EQ(request.callsign, c.callsign);
        EXPECT_EQ(request.liveryTitle, "SWR A320 parked");
        EXPECT_DOUBLE_EQ(request.init.latDeg, f.engine.stands[3].lat);
        EXPECT_DOUBLE_EQ(request.init.lonDeg, 8.56);
        // The stand keeps its heading in radians and the request wants degrees: 1.5 times 57.2958
        // is about 85.94.
        EXPECT_DOUBLE_EQ(request.init.headingDeg, 1.5 * 57.29577951308232);
        EXPECT_EQ(request.init.onGround, 1u);
        EXPECT_EQ(request.init.altitudeFt, 0.0);
        EXPECT_EQ(request.init.airspeedKt, 0u);
        EXPECT_TRUE(f.engine.staticCandidates.empty());
    }
}

TEST(StaticPlacement, ParkedSinceStepsBackOverMidnightAndTheWeek)
{
    struct Case {
        const char* name;
        WeekdayHalfHour now;
        std::uint32_t offset;
        WeekdayHalfHour expected;
    };
    // The parking slot is the current slot minus the offset, borrowing a day below half-hour 0.
    // Monday 2 less 5 is -3, which becomes 48 - 3 = 45 on the day before, and the day before
    // weekday 1 is 7.
    const Case cases[] = {
        {"now", placementSlot(3, 20), 0, placementSlot(3, 20)},
        {"same day", placementSlot(3, 20), 20, placementSlot(3, 0)},
        {"previous day", placementSlot(3, 0), 1, placementSlot(2, 47)},
        {"Monday steps back to Sunday", placementSlot(1, 2), 5, placementSlot(7, 45)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementFixture f;
        f.engine.weekdayHalfHourNow = c.now;
        f.place(placementCandidate(3, "SWR12", "", 1, c.offset));
        ASSERT_EQ(f.engine.staticAircraft.size(), 1u);
        EXPECT_EQ(f.engine.staticAircraft.front().parkedSince, c.expected);
    }
}

// What blocks a candidate on stand 1 (which overlaps stand 2).
TEST(StaticPlacement, RefusesAStandThatIsTakenOrNextToATakenOne)
{
    // Placed adds a record and a create request. Refused drops the candidate for good. PutBack
    // keeps it for a later pass, because the only thing in the way is already leaving.
    enum class Outcome { Placed, Refused, PutBack };
    struct Case {
        const char* name;
        void (*setUp)(PlacementFixture&);
        Outcome outcome;
        const char* logLine; // with LOG on; "" for none
    };
    // A leaving static alone leads to PutBack, but a second blocker on the neighbouring stand
    // turns that into a refusal, since waiting for the first wouldn't free the place. Expected
    // texts are matched as parts of a log line, so some give only the blocker and its stand.
    const Case cases[] = {
        {"live parked here", [](PlacementFixture& f) { f.parkedLive(20001, "EDW1", 1, 60); }, Outcome::Refused,
         "A1      : no static parking for SWR12, live aircraft EDW1 standing here"},
        {"live parking on the neighbour, not created yet",
         [](PlacementFixture& f) { f.parkedLive(20001, "EDW1", 2, 0, AcState::Adding2Sim, LiveAcPhase::Parking); },
         Outcome::Refused,
         "A1      : no static parking for SWR12, live aircraft EDW1 is adjacent at A2, possibly colliding"},
        {"live taxiing away from here",
         [](PlacementFixture& f) { f.parkedLive(20001, "EDW1", 1, 0, AcState::Active, LiveAcPhase::Taxi); },
         Outcome::Placed, ""},
        {"live parked on a stand apart", [](PlacementFixture& f) { f.parkedLive(20001, "EDW1", 3, 60); },
         Outcome::Placed, ""},
        {"static queued here", [](PlacementFixture& f) { f.parkedStatic(7, 1, AcState::Adding2Sim); }, Outcome::Refused,
         "A1      : no static parking for SWR12, static aircraft S7* is adjacent at A1, possibly colliding"},
        {"static in the buffer here", [](PlacementFixture& f) { f.parkedStatic(7, 1, AcState::Buffer); },
         Outcome::Refused, "static aircraft S7* is adjacent at A1"},
        {"static active on the neighbour", [](PlacementFixture& f) { f.parkedStatic(7, 2, AcState::Active); },
         Outcome::Refused, "static aircraft S7* is adjacent at A2"},
        {"static leaving here", [](PlacementFixture& f) { f.parkedStatic(7, 1, AcState::RemovingFromSim); },
         Outcome::PutBack, ""},
        {"static leaving here, another staying next door",
         [](PlacementFixture& f) {
             f.parkedStatic(7, 1, AcState::RemovingFromSim);
             f.parkedStatic(8, 2, AcState::Active);
         },
         Outcome::Refused, "static aircraft S7* is adjacent at A1"},
        {"static leaving here, live parking next door",
         [](PlacementFixture& f) {
             f.parkedStatic(7, 1, AcState::RemovingFromSim);
             f.parkedLive(20001, "EDW1", 2, 0, AcState::Active, LiveAcPhase::Parking);
         },
         Outcome::Refused, "live aircraft EDW1 is adjacent at A2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PlacementFixture f;
        LOG.set(true);
        std::size_t staticsBefore = 0;
        {
            testFiles::ScopedLog log(dir / "Log.txt");
            c.setUp(f);
            staticsBefore = f.engine.staticAircraft.size();
            // Pushed first and so not due in this pass. It has to survive untouched, and it shows
            // where a put-back candidate lands.
            f.engine.staticCandidates.push_back(placementCandidate(3, "OTHER"));
            f.place(placementCandidate(1));
            if (*c.logLine != '\0') {
                EXPECT_EQ(log.linesContaining(c.logLine).size(), 1u) << log.text();
            } else {
                EXPECT_TRUE(log.linesContaining("no static parking").empty()) << log.text();
            }
        }
        const bool placed = f.engine.staticAircraft.size() == staticsBefore + 1;
        EXPECT_EQ(placed, c.outcome == Outcome::Placed);
        EXPECT_EQ(f.engine.staticCreateQueue.size(), placed ? 1u : 0u);
        // A put-back candidate waits behind the others; a refused one is gone.
        ASSERT_EQ(f.engine.staticCandidates.size(), c.outcome == Outcome::PutBack ? 2u : 1u);
        if (c.outcome == Outcome::PutBack) {
            // The front is the far end from where candidates are taken, so OTHER gets its turn
            // before this one is tried again.
            EXPECT_EQ(f.engine.staticCandidates.front().standNumber, 1u);
            EXPECT_EQ(f.engine.staticCandidates.front().deferrals, 1);
            EXPECT_EQ(f.engine.staticCandidates.back().cs, "OTHER");
        }
    }
}

TEST(StaticPlacement, ACandidateWaitsForALeavingStaticAndIsPlacedOnceItIsGone)
{
    PlacementFixture f;
    f.parkedStatic(7, 1, AcState::RemovingFromSim);
    f.place(placementCandidate(1));
    ASSERT_EQ(f.engine.staticCandidates.size(), 1u);
    EXPECT_EQ(f.engine.staticCandidates.front().deferrals, 1);

    f.engine.staticAircraft.clear(); // the simulator removed it
    placeStaticAircraft(f.engine);
    ASSERT_EQ(f.engine.staticAircraft.size(), 1u);
    EXPECT_EQ(f.engine.staticAircraft.front().standId, 1u);
    EXPECT_TRUE(f.engine.staticCandidates.empty());
}

TEST(StaticPlacement, ACandidateWaitsOnlyABoundedNumberOfTurns)
{
    PlacementFixture f;
    f.parkedStatic(7, 1, AcState::RemovingFromSim);
    f.engine.staticCandidates.push_back(placementCandidate(1));
    int turns = 0;
    while (!f.engine.staticCandidates.empty() && turns < 1000) {
        placeStaticAircraft(f.engine);
        ++turns;
    }
    // Each of the first MAX_CANDIDATE_DEFERRALS passes puts the candidate back and counts one
    // deferral; the pass after that finds the count used up and drops it.
    EXPECT_EQ(turns, MAX_CANDIDATE_DEFERRALS + 1);
    EXPECT_EQ(f.engine.staticAircraft.size(), 1u); // only the leaving one
}

TEST(StaticPlacement, AStandNoLoadedStandHasIsAnAlert)
{
    TempDir dir;
    PlacementFixture f;
    testFiles::ScopedLog log(dir / "Log.txt");
    f.place(placementCandidate(9));
    EXPECT_TRUE(f.engine.staticAircraft.empty());
    EXPECT_TRUE(f.engine.staticCandidates.empty());
    EXPECT_EQ(log.linesContaining("===> stand with id sid==? not found").size(), 1u) << log.text();
}

TEST(StaticPlacement, ALiveryMissRemovesTheRecordAndUsesTheId)
{
    PlacementFixture f;
    f.seams.parkedLiveryMisses.insert({"SWR", "A320"});
    f.place(placementCandidate(3));
    EXPECT_TRUE(f.engine.staticAircraft.empty());
    EXPECT_TRUE(f.engine.staticCreateQueue.empty());

    f.seams.parkedLiveryMisses.clear();
    f.place(placementCandidate(3));
    ASSERT_EQ(f.engine.staticAircraft.size(), 1u);
    // The failed attempt had already drawn id 1 and didn't give it back, so the next aircraft gets
    // 2.
    EXPECT_EQ(f.engine.staticAircraft.front().id, 2u);
}

TEST(StaticPlacement, IdsRunOneToTenThousandAndSkipHeldIds)
{
    struct Case {
        const char* name;
        std::uint32_t counter;
        std::vector<std::uint32_t> held;
        std::uint32_t expected;
    };
    // The counter holds the last id given out. The search starts one above it, wraps from 10000 to
    // 1 and moves past ids held by a static: from 9999 with 10000, 1 and 2 held it arrives at 3.
    const Case cases[] = {
        {"first", 0, {}, 1},
        {"9999 is followed by 10000", 9998, {}, 9999},
        {"10000", 9999, {}, 10000},
        {"after 10000 comes 1, never 0", 10000, {}, 1},
        {"held ids are passed over", 9999, {10000, 1, 2}, 3},
        {"a held id below the counter does not matter", 5, {3}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementFixture f;
        for (std::uint32_t id : c.held) {
            f.parkedStatic(id, 3, AcState::Active);
        }
        f.engine.staticIdCounter = c.counter;
        EXPECT_EQ(gf_nextStaticId(f.engine), c.expected);
        EXPECT_EQ(f.engine.staticIdCounter, c.expected);
    }
}

TEST(StaticPlacement, NoIdWhenEveryIdIsHeld)
{
    PlacementFixture f;
    // Every id from 1 to the maximum is taken. The search has to end all the same and return 0,
    // which can't be mistaken for an id because ids start at 1.
    f.engine.staticAircraft.resize(STATIC_FEED_ID_MAX);
    for (std::uint32_t i = 0; i < STATIC_FEED_ID_MAX; ++i) {
        f.engine.staticAircraft[i].id = i + 1;
    }
    EXPECT_EQ(gf_nextStaticId(f.engine), 0u);
}

TEST(StaticPlacement, SlotAgesCrossTheWeekWrap)
{
    // The age is now minus then, taken round a week of 7 * 48 = 336 half-hours. From Sunday 46 to
    // Monday 1 it passes Sunday 47 and Monday 0, which makes 3.
    EXPECT_EQ(gf_slotAgeHalfHours(placementSlot(1, 1), placementSlot(7, 46)), 3u);
    EXPECT_EQ(gf_slotAgeHalfHours(placementSlot(1, 1), placementSlot(1, 0)), 1u);
    EXPECT_EQ(gf_slotAgeHalfHours(placementSlot(3, 20), placementSlot(3, 20)), 0u);
    // A slot one half-hour ahead of now doesn't go negative but reads as almost a week old, 336 -
    // 1 = 335. A slot value of 0 gives the same figure, the highest there is.
    EXPECT_EQ(gf_slotAgeHalfHours(placementSlot(3, 20), placementSlot(3, 21)), 335u);
    EXPECT_EQ(gf_slotAgeHalfHours(placementSlot(3, 20), 0), 335u);
}

TEST(CheckMaxPark, RemovesTheLongestParkedLiveAndTheOldestStatic)
{
    struct Case {
        const char* name;
        std::int32_t maxPark;
        std::uint8_t extra;
        bool initialLoadOnly;
        std::vector<std::uint32_t> removedLive;
        std::vector<std::uint32_t> removedStatic;
    };
    // Two live aircraft parked (20002 the longest) and two active statics,
    // the Sunday one older than the Monday one across the week's end.
    const Case cases[] = {
        {"no limit", 0, 1, false, {}, {}},
        {"within the limit", 4, 0, false, {}, {}},
        {"a spawn counted through extra", 4, 1, false, {}, {1}},
        {"live over the limit", 2, 1, false, {20002}, {1}},
        {"live at the limit", 2, 0, false, {}, {1}},
        {"initial load only keeps live aircraft", 1, 0, true, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementFixture f;
        INITIAL_LOAD_ONLY.set(c.initialLoadOnly);
        f.engine.weekdayHalfHourNow = placementSlot(1, 1);
        f.parkedLive(20001, "EDW1", 3, 600);
        f.parkedLive(20002, "EDW2", 4, 3600);
        f.parkedLive(20003, "EDW3", 2, 7200, AcState::Active, LiveAcPhase::Taxi); // not parked
        f.parkedStatic(2, 1, AcState::Active, placementSlot(1, 0));
        // At Monday 1 this one is 3 half-hours old and the Monday one 1. Comparing weekday
        // numbers, 7 against 1, would pick the wrong one as the older.
        f.parkedStatic(1, 2, AcState::Active, placementSlot(7, 46));
        f.engine.maxParkCount = c.maxPark;
        // Live parked plus extra is held against the limit for live aircraft, and live plus
        // statics plus extra for statics. With limit 2 and extra 1, 3 exceeds 2 and 20002 goes,
        // and 5 exceeds 2 and static 1 goes. Here one call removes at most one of each kind, even
        // when the total is further over. A limit of 0 turns both checks off.
        checkMaxPark(f.engine, c.extra);
        std::vector<std::uint32_t> live;
        for (const LiveAc& ac : f.engine.liveAircraft) {
            if (ac.state == AcState::RemovingFromSim) {
                live.push_back(ac.id);
            }
        }
        std::vector<std::uint32_t> statics;
        for (const StaticAc& ac : f.engine.staticAircraft) {
            if (ac.state == AcState::RemovingFromSim) {
                statics.push_back(ac.id);
            }
        }
        EXPECT_EQ(live, c.removedLive);
        EXPECT_EQ(statics, c.removedStatic);
    }
}

TEST(CheckMaxPark, LeavingStaticsCountButOnlyAnActiveOldestIsRemoved)
{
    PlacementFixture f;
    f.engine.maxParkCount = 2;
    f.engine.weekdayHalfHourNow = placementSlot(2, 10);
    // This leaving static brings the count to 3 against a limit of 2, which is what triggers a
    // removal. It is 1 half-hour old and the next one 2, so the oldest is static 2, and that one
    // is active.
    f.parkedStatic(1, 1, AcState::RemovingFromSim, placementSlot(2, 9));
    f.parkedStatic(2, 3, AcState::Active, placementSlot(2, 8));
    f.parkedStatic(3, 4, AcState::Active, placementSlot(2, 10));
    checkMaxPark(f.engine, 0);
    EXPECT_EQ(f.engine.staticAircraft[1].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.engine.staticAircraft[2].state, AcState::Active);

    // The oldest still being created: nothing is removed this time.
    f.engine.staticAircraft[1].state = AcState::Adding2Sim;
    f.engine.staticAircraft[2].state = AcState::Active;
    gf_staticsChanged(f.engine);
    // Now four statics stand against a limit of 2, and the oldest is Adding2Sim. The check doesn't
    // go on to the next oldest active one but removes none.
    f.parkedStatic(4, 2, AcState::Active, placementSlot(2, 10));
    checkMaxPark(f.engine, 0);
    for (std::size_t i = 1; i < f.engine.staticAircraft.size(); ++i) {
        EXPECT_NE(f.engine.staticAircraft[i].state, AcState::RemovingFromSim) << i;
    }
}

TEST(RemoveLongestParkedLive, RemovesTheNLongestParked)
{
    PlacementFixture f;
    f.parkedLive(20001, "EDW1", 1, 600);
    f.parkedLive(20002, "EDW2", 3, 3600);
    f.parkedLive(20003, "EDW3", 4, 1800);
    // 9000 seconds is the longest time of all, but an aircraft that isn't yet Active is passed
    // over.
    f.parkedLive(20004, "EDW4", 2, 9000, AcState::Adding2Sim);
    removeLongestParkedLive(f.engine, 2);
    std::vector<std::uint32_t> removed;
    for (const LiveAc& ac : f.engine.liveAircraft) {
        if (ac.state == AcState::RemovingFromSim) {
            removed.push_back(ac.id);
        }
    }
    EXPECT_EQ(removed, (std::vector<std::uint32_t>{20002, 20003}));
    // Only EDW1 is left to remove, so asking for 5 takes that one and stops.
    removeLongestParkedLive(f.engine, 5);
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::RemovingFromSim);
}

} // namespace
