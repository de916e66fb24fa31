/*
 * Works out which static aircraft ought to stand at an airport and checks the stages of that plan.
 * A wanted count is derived from the number of stands, searchStands gathers schedule options for
 * one half-hour at a time, going back from now, and matchStaticsToPlan and trimToWanted weigh the
 * result against what already stands there. The stages share lists in the engine: candidates, kept
 * statics, removals and parked live aircraft. calcStaticParking and gf_parkingAdjustments run a
 * whole plan, and what is left in the candidate list is what placement works from.
 */
#include "traffic/staticPlan.h"
#include "traffic/liveIndex.h"
#include "traffic/staticIndex.h"

#include "core/parameters.h"
#include "parking/apfLoad.h"
#include "parking/apfOverlaps.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/coupledCallsign.h"
#include "traffic/learnedSave.h"
#include "traffic/parkedAircraft.h"
#include "traffic/standIndex.h"
#include "traffic/staticPlacement.h"
#include "traffic/staticSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr WeekdayHalfHour slotOf(std::uint32_t weekday, std::uint32_t halfHour)
{
    return gf_makeWeekdayHalfHour(weekday, halfHour);
}

// The engine with the eight stands of tests/traffic/data/eight-stands.xml.
struct PlanFixture : EngineFixture {
    PlanFixture()
    {
        ArchivedApf archived;
        const std::string path = std::string(BWX_TRAFFIC_TEST_DATA_DIR) + "/eight-stands.xml";
        const std::string error = gf_parseArchivedApf(archived, testFiles::readFile(path), path, engine.referenceData);
        // An empty text means the file was parsed. The ASSERT macros of GoogleTest return from the
        // function and can't be used in a constructor, so a bad file stops the test by an
        // exception.
        if (!error.empty()) {
            throw std::runtime_error(error);
        }
        engine.stands = std::move(archived.stands);
        gf_numberAndLinkStands(engine.stands);
        gf_standsChanged(engine);
        engine.weekdayHalfHourNow = slotOf(1, 0);
    }
    ParkPos& stand(const std::string& id)
    {
        for (ParkPos& s : engine.stands) {
            if (s.id == id) {
                return s;
            }
        }
        throw std::out_of_range(id);
    }
    std::string standIdOf(std::uint32_t number) { return gf_standText(engine, number); }
    // "stand:cs" of each candidate, in list order.
    std::vector<std::string> texts(const std::vector<StaticCandidate>& candidates)
    {
        std::vector<std::string> out;
        for (const StaticCandidate& c : candidates) {
            out.push_back(standIdOf(c.standNumber) + ":" + c.cs);
        }
        return out;
    }
    std::vector<std::string> search(std::uint32_t mode, std::uint32_t offset)
    {
        // Searches one offset only, into a local list, so the engine's own candidates stay as the
        // test set them. The lookup is made anew for every call, after the test has finished its
        // setup.
        std::vector<StaticCandidate> out;
        PlanLookup lookup = gf_makePlanLookup(engine, out);
        searchStands(engine, engine.weekdayHalfHourNow, mode, offset, out, lookup);
        return texts(out);
    }
    StaticAc& standingStatic(std::uint32_t id, const std::string& standId, const std::string& cs,
                             const std::string& cs2, const std::string& reg, const std::string& airline,
                             const std::string& type, WeekdayHalfHour since, AcState state = AcState::Active)
    {
        const ParkPos& s = stand(standId);
        StaticAc& ac = addStatic(id, cs + "*", state, 500 + id, s.number);
        ac.firstCallsign = cs;
        ac.secondCallsign = cs2;
        ac.registration = reg;
        ac.airline = airline;
        ac.type = type;
        ac.parkedSince = since;
        ac.standPos = {s.lat, s.lon, s.heading};
        // In nautical miles: 0.0096 is about 17.8 m, half the span of an A320. Every standing
        // static gets this value whatever its type, unless the test changes it.
        ac.halfSpanNm = 0.0096;
        return ac;
    }
    LiveAc& parkedLive(std::uint32_t id, const std::string& callsign, const std::string& standId)
    {
        LiveAc& ac = addLive(id, callsign, AcState::Active, id, FIELD, "A320", true);
        gf_setLivePhase(engine, ac, LiveAcPhase::Parked);
        gf_setLiveStandId(engine, ac, stand(standId).number);
        ac.seenAtStand = 1;
        return ac;
    }
};

TEST(StaticPlan, WantedCountFollowsShareStandsAndLimit)
{
    struct Case {
        const char* name;
        std::size_t stands;
        std::int32_t percent;
        std::int32_t custom;
        std::int32_t maxPark;
        std::int64_t wanted;
    };
    // The count is stands times percent, rounded, but at least 1, and then capped by the limit: 8
    // at 30 % is 2.4 and gives 2, while 3 at 30 % is 0.9 and gives 1. The cap comes after the
    // floor of 1, so a limit of 0 still ends at 0. A custom share of -1 leaves the percentage in
    // force, while 50 replaces it.
    const Case cases[] = {
        {"3 stands at 30 %", 3, 30, -1, 500, 1},
        {"3 stands at 50 %: round(1.5)", 3, 50, -1, 500, 2},
        {"no stands still wants one", 0, 30, -1, 500, 1},
        {"8 stands at 30 %", 8, 30, -1, 500, 2},
        {"the older custom share wins", 8, 30, 50, 500, 4},
        {"the limit caps", 40, 100, -1, 10, 10},
        {"MAX_PARK_SEL 0 switches it off", 8, 100, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.engine.stands.resize(c.stands);
        parking_percentage.set(c.percent);
        CUSTOM_PARKING_PERCENTAGE.set(c.custom);
        MAX_PARK_SEL.set(c.maxPark);
        EXPECT_EQ(wantedStaticCount(f.engine), c.wanted);
        // The same number is left in maxParkCount, the limit that checkMaxPark works with.
        EXPECT_EQ(f.engine.maxParkCount, c.wanted);
    }
}

TEST(StaticPlan, SearchTakesTheSlotsOptionsOnePerOverlappingPair)
{
    struct Case {
        const char* name;
        WeekdayHalfHour now;
        bool week;
        std::uint32_t mode;
        std::uint32_t offset;
        std::vector<std::string> expected;
    };
    // Offsets step back through midnight and the week: Monday 1 less 3 passes Monday 0 and Sunday
    // 47 and reaches Sunday 46. BAW7 on B2 is a soft option, so PLAN_BOTH and PLAN_SOFT find it
    // but PLAN_REAL doesn't. WEEK drops the weekday from the match and keeps the half-hour, which
    // is why Sunday 0 then gives what Monday 0 does.
    const Case cases[] = {
        // A1 and A2 overlap: A1 is planned first and A2 left out.
        {"Monday 0, both kinds", slotOf(1, 0), false, PLAN_BOTH, 0, {"A1:SWR20", "B1:DLH5", "B2:BAW7", "H1:REGA1"}},
        {"real only leaves out the soft option",
         slotOf(1, 0),
         false,
         PLAN_REAL,
         0,
         {"A1:SWR20", "B1:DLH5", "H1:REGA1"}},
        {"soft only", slotOf(1, 0), false, PLAN_SOFT, 0, {"B2:BAW7"}},
        {"Monday 0 one back is Sunday 47", slotOf(1, 0), false, PLAN_BOTH, 1, {"A1:SWR12", "C1:FDX80"}},
        {"Monday 1 three back is Sunday 46", slotOf(1, 1), false, PLAN_BOTH, 3, {"A1:SWR12", "C1:FDX80"}},
        {"Sunday 0 without WEEK finds nothing", slotOf(7, 0), false, PLAN_BOTH, 0, {}},
        {"with WEEK another day's option counts",
         slotOf(7, 0),
         true,
         PLAN_REAL,
         0,
         {"A1:SWR20", "B1:DLH5", "H1:REGA1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f;
        WEEK.set(c.week);
        f.engine.weekdayHalfHourNow = c.now;
        EXPECT_EQ(f.search(c.mode, c.offset), c.expected);
    }
}

TEST(StaticPlan, HeliPadsOnlyWithHelicopters)
{
    PlanFixture f;
    HELICOPTERS.set(false);
    EXPECT_EQ(f.search(PLAN_REAL, 0), (std::vector<std::string>{"A1:SWR20", "B1:DLH5"}));
}

TEST(StaticPlan, SpacingKeepsOutAWideOptionButLetsANarrowOneIn)
{
    struct Case {
        const char* type;
        bool planned;
    };
    for (const Case c : {Case{"A320", false}, Case{"C172", true}}) {
        SCOPED_TRACE(c.type);
        PlanFixture f;
        // Takes A1's own options out of the plan. Otherwise A1 would be chosen first and A2 left
        // out as its overlapping stand, whatever the type.
        f.stand("A1").excluded = 1;
        StaticAc& beside = f.standingStatic(1, "A1", "XYZ1", "", "HB-XYZ", "XYZ", "R44", slotOf(1, 0));
        beside.halfSpanNm = 0.003; // the stands lie 0.0081 nm apart
        // A half-span of 0.003 beside an A320's 0.0096 makes 0.0126, more than the distance
        // between the stands. A C172, with about 0.003 of its own, comes to 0.006 and fits.
        f.stand("A2").opts[0].type = c.type;
        const std::vector<std::string> found = f.search(PLAN_REAL, 0);
        EXPECT_EQ(std::count(found.begin(), found.end(), "A2:EZY1"), c.planned ? 1 : 0);
    }
}

TEST(StaticPlan, AnOptionWhoseAircraftIsInUseIsSkippedButStillSaved)
{
    struct Case {
        const char* name;
        void (*setUp)(PlanFixture&);
    };
    // Each setup puts the option's aircraft in use through the feed callsigns, a static, a planned
    // candidate or a parked live aircraft. A matching callsign or registration is enough by
    // itself, and a trailing underscore in the feed doesn't hide a match.
    const Case cases[] = {
        {"callsign in the feed", [](PlanFixture& f) { f.engine.usedCallsigns = {"EZY1"}; }},
        {"callsign with '_' in the feed", [](PlanFixture& f) { f.engine.usedCallsigns = {"EZY1_"}; }},
        {"a static's first callsign",
         [](PlanFixture& f) { f.standingStatic(1, "R2", "EZY1", "", "", "EZY", "A320", slotOf(1, 0)); }},
        {"a static's registration",
         [](PlanFixture& f) { f.standingStatic(1, "R2", "EZY9", "", "HB-JZA", "EZY", "A320", slotOf(1, 0)); }},
        {"a planned registration",
         [](PlanFixture& f) {
             StaticCandidate planned;
             planned.standNumber = 8;
             planned.reg = "HB-JZA";
             f.engine.staticCandidates.push_back(planned);
         }},
        {"a parked live aircraft",
         [](PlanFixture& f) {
             f.engine.parkedLive.push_back({"EZY1", 0, 8, 3});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f;
        f.stand("A1").excluded = 1;
        ParkOption& option = f.stand("A2").opts[0];
        option.origin = 0; // learned, so the learned file holds it
        c.setUp(f);
        const std::vector<std::string> found = f.search(PLAN_REAL, 0);
        EXPECT_EQ(std::count(found.begin(), found.end(), "A2:EZY1"), 0);
        // The option is only marked: skip keeps it out of the plan while its number stays, so the
        // learned file below still contains it. Dropping it from the stand would lose what was
        // learned.
        EXPECT_EQ(option.skip, 1);
        EXPECT_EQ(option.number, 1U);
        const AirportFile saved = gf_learnedFileOf(f.engine);
        const bool written = std::any_of(saved.stands.begin(), saved.stands.end(), [](const ParkPos& s) {
            return s.id == "A2" && s.opts.size() == 1 && s.opts[0].cs == "EZY1";
        });
        EXPECT_TRUE(written);
    }
}

TEST(StaticPlan, EmptyNamesMatchNothing)
{
    PlanFixture f;
    // A static without callsigns or registration; B1's option has no
    // registration and A2's no second callsign.
    f.standingStatic(1, "R2", "", "", "", "XYZ", "A320", slotOf(1, 0));
    f.stand("A1").excluded = 1;
    // Empty strings equal each other, so a plain comparison would take B1's missing registration
    // for the static's and mark the option as in use. All three options must come through.
    const std::vector<std::string> found = f.search(PLAN_REAL, 0);
    EXPECT_EQ(found, (std::vector<std::string>{"A2:EZY1", "B1:DLH5", "H1:REGA1"}));
}

TEST(StaticPlan, OneRegistrationOnTwoStandsAtOneOffsetGivesOneCandidate)
{
    PlanFixture f;
    // The copy keeps the registration and slots of A1's option, and new callsigns leave the
    // registration as the link between the two. A1 is found first, so the option on R2 gets the
    // skip mark.
    ParkOption twin = f.stand("A1").opts[1];
    twin.cs = "SWR30";
    twin.cs2 = "";
    twin.number = 1;
    f.stand("R2").opts.push_back(twin);
    EXPECT_EQ(f.search(PLAN_REAL, 0), (std::vector<std::string>{"A1:SWR20", "B1:DLH5", "H1:REGA1"}));
    EXPECT_EQ(f.stand("R2").opts[0].skip, 1);
}

TEST(StaticPlan, TheFinalOffsetIsTrimmedToTheWantedCountSmallestOffsetsPlacedFirst)
{
    PlanFixture f;
    f.engine.weekdayHalfHourNow = slotOf(1, 1);
    parking_percentage.set(25); // 2 of 8
    PARK_SOFT.set(false);
    calcStaticParking(f.engine);
    // The controls are locked while it computes; the busy state then clears the line.
    EXPECT_EQ(f.display.unloggedMessages,
              std::vector<std::string>{
                  "Making changes to airport parking parameters is disabled while static parking takes place ..."});
    // Offset 0 (Monday 1) finds A1; offset 1 (Monday 0) finds B1 and H1, one too many.
    const std::vector<StaticCandidate>& planned = f.engine.staticCandidates;
    ASSERT_EQ(planned.size(), 2U);
    // The larger offset comes first because placement takes from the back of the list: A1, due in
    // the current slot, is placed before the one from a half-hour earlier. The cut falls on the
    // last offset searched, so A1 isn't at risk.
    EXPECT_EQ(planned[0].offset, 1U);
    EXPECT_EQ(f.standIdOf(planned[1].standNumber), "A1");
    EXPECT_EQ(planned[1].offset, 0U);
    EXPECT_TRUE(f.engine.staticParkingBusy.load());
    EXPECT_EQ(f.display.controlChanges.back(), (ControlChange{DisplayControl::ParkingBusy, true}));
}

TEST(StaticPlan, NothingToPlanClearsTheBusyStateAtOnce)
{
    PlanFixture f;
    f.engine.weekdayHalfHourNow = slotOf(4, 20);
    // Already busy when the run starts. The run reports nothing new for that, hence a single true
    // before the false, and with no candidates to place it clears the state itself.
    gf_setStaticParkingBusy(f.engine);
    calcStaticParking(f.engine);
    EXPECT_TRUE(f.engine.staticCandidates.empty());
    EXPECT_FALSE(f.engine.staticParkingBusy.load());
    EXPECT_EQ(f.display.controlChanges,
              (std::vector<ControlChange>{{DisplayControl::ParkingBusy, true}, {DisplayControl::ParkingBusy, false}}));
    EXPECT_EQ(f.display.nextRenewalMinutes, (std::vector<std::int32_t>{19}));
}

TEST(StaticPlan, AdjustmentKeepsStaticsByScheduleAndRecreatesOneWhoseCallsignEnds)
{
    PlanFixture f;
    f.engine.weekdayHalfHourNow = slotOf(1, 1);
    parking_percentage.set(100);
    // Its option covers Monday 0 and 1 only: it leaves under SWR21.
    f.standingStatic(1, "A1", "SWR20", "SWR21", "HB-JLB", "SWR", "A320", slotOf(1, 0));
    // Yesterday's option (Sunday 44-47) keeps it over midnight.
    f.standingStatic(2, "C1", "FDX80", "FDX81", "N801FD", "FDX", "B77W", slotOf(7, 46));
    // No second callsign: it stays.
    f.standingStatic(3, "A2", "EZY1", "", "HB-JZA", "EZY", "A320", slotOf(1, 0));
    gf_parkingAdjustments(f.engine);

    // At Monday 1 the option has no further slot, so the aircraft is removed and planned again on
    // the same stand. The new candidate's staysNextSlot of 0 makes placement name it from cs2,
    // here SWR21.
    EXPECT_EQ(f.engine.staticAircraft[0].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.engine.staticAircraft[1].state, AcState::Active);
    EXPECT_EQ(f.engine.staticAircraft[2].state, AcState::Active);
    EXPECT_TRUE(f.engine.staticRemovals.empty());
    const auto again = std::find_if(f.engine.staticCandidates.begin(), f.engine.staticCandidates.end(),
                                    [&f](const StaticCandidate& c) { return c.standNumber == f.stand("A1").number; });
    ASSERT_NE(again, f.engine.staticCandidates.end());
    EXPECT_EQ(again->cs2, "SWR21");
    EXPECT_EQ(again->staysNextSlot, 0);
    EXPECT_EQ(again->offset, 1U); // parked one half-hour ago, and so again
    EXPECT_TRUE(f.engine.staticParkingBusy.load());

    // Placed while the old one is still leaving: it waits for its stand
    // (A2's static beside it taken away, which would refuse it for good).
    const StaticCandidate recreated = *again;
    f.engine.staticAircraft.pop_back();
    gf_staticsChanged(f.engine);
    f.engine.staticCandidates = {recreated};
    placeStaticAircraft(f.engine);
    ASSERT_EQ(f.engine.staticCandidates.size(), 1U);
    EXPECT_EQ(f.engine.staticCandidates[0].deferrals, 1);
}

TEST(StaticPlan, KeepOrReplaceComparesAgesAcrossTheWeeksEnd)
{
    struct Case {
        const char* name;
        WeekdayHalfHour parkedSince;
        std::uint32_t candidateOffset;
        bool removed;
    };
    // The static is kept when it has been parked no longer than the candidate's offset. At Monday
    // 1, Sunday 40 is 8 half-hours to midnight plus 1, so 9 against an offset of 0, and it goes;
    // Monday 0 is 1 against 5 and stays.
    const Case cases[] = {
        {"parked Sunday 40, planned now: the plan is newer", slotOf(7, 40), 0, true},
        {"parked now, planned now: kept", slotOf(1, 1), 0, false},
        {"parked Monday 0, planned Sunday 44: kept", slotOf(1, 0), 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f;
        const WeekdayHalfHour now = slotOf(1, 1);
        f.standingStatic(1, "B2", "XYZ1", "", "HB-XYZ", "XYZ", "A320", c.parkedSince);
        StaticCandidate candidate;
        candidate.standNumber = f.stand("B2").number;
        candidate.offset = c.candidateOffset;
        candidate.airl = "BAW";
        candidate.type = "A320";
        candidate.cs = "BAW7";
        f.engine.staticCandidates = {candidate};
        matchStaticsToPlan(f.engine, now);
        // The static ends in one of two lists and the candidate follows: it's dropped when the
        // static is kept, since the stand is taken, and remains when the static goes.
        EXPECT_EQ(f.engine.staticRemovals.size(), c.removed ? 1U : 0U);
        EXPECT_EQ(f.engine.keptStatics.size(), c.removed ? 0U : 1U);
        EXPECT_EQ(f.engine.staticCandidates.size(), c.removed ? 1U : 0U);
    }
}

TEST(StaticPlan, AStaticWithoutSecondCallsignIsNotTakenForAnEmptyFeedName)
{
    PlanFixture f;
    f.standingStatic(1, "A2", "EZY1", "", "HB-JZA", "EZY", "A320", slotOf(1, 0));
    // An empty name in the feed must not match the empty second callsign, or the static would be
    // removed as already flying.
    f.engine.usedCallsigns = {""};
    f.engine.realFitOffset = 47;
    matchStaticsToPlan(f.engine, slotOf(1, 1));
    EXPECT_TRUE(f.engine.staticRemovals.empty());
    EXPECT_EQ(f.engine.keptStatics.size(), 1U);
}

TEST(StaticPlan, TrimmingRemovesParkedLiveAircraftOnlyWhenSomethingIsWanted)
{
    struct Case {
        std::int64_t wanted;
        std::size_t liveRemoved;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.wanted);
        PlanFixture f;
        f.parkedLive(20001, "SWR1", "B1");
        f.parkedLive(20002, "SWR2", "B2");
        // Fills the engine's list of parked live aircraft for trimming, so it runs after they are
        // on their stands and before trimToWanted.
        collectParkedLive(f.engine);
        StaticCandidate candidate;
        candidate.standNumber = 8;
        candidate.cs = "X1";
        f.engine.staticCandidates = {candidate};
        KeptStatic kept;
        kept.callsign = "Y1*";
        kept.standNumber = 7;
        f.engine.keptStatics = {kept};
        // The candidate and the kept static go in both cases. Of the two live aircraft one then
        // leaves to reach a wanted count of 1, while a count of 0 leaves both, so switching static
        // parking off doesn't clear live traffic.
        trimToWanted(f.engine, c.wanted);
        EXPECT_TRUE(f.engine.staticCandidates.empty());
        EXPECT_EQ(f.engine.staticRemovals.size(), 1U);
        const auto removed = std::count_if(f.engine.liveAircraft.begin(), f.engine.liveAircraft.end(),
                                           [](const LiveAc& ac) { return ac.state == AcState::RemovingFromSim; });
        EXPECT_EQ(static_cast<std::size_t>(removed), c.liveRemoved);
    }
}

TEST(StaticPlan, SoftLearningIsLockedOnlyByKnownGoodRealData)
{
    struct Case {
        const char* name;
        QualityFactorPair factors;
        std::size_t stands;
        bool allowed;
    };
    // The lock needs both a first factor of at least 45 and at least 20 stands; one less in
    // either, 44 or 19, leaves soft learning on. Unknown factors don't lock it either.
    const Case cases[] = {
        {"no factors known (-1)", QualityFactorPair{}, 20, true},
        {"good real data at 20 stands", QualityFactorPair{45, 10}, 20, false},
        {"good real data at 19 stands", QualityFactorPair{45, 10}, 19, true},
        {"weak real data", QualityFactorPair{44, 10}, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.engine.stands.resize(c.stands);
        f.engine.parking.qualityFactors = c.factors;
        decideSoftLearning(f.engine);
        EXPECT_EQ(f.engine.softLearningAllowed, c.allowed);
        EXPECT_EQ(LEARN_SOFT.value(), c.allowed);
        EXPECT_EQ(f.engine.parking.dirty.load(), !c.allowed);
        EXPECT_EQ(f.display.controlChanges.back(), (ControlChange{DisplayControl::LearnSoftEnable, c.allowed}));
    }
}

TEST(StaticPlan, CoupledCallsignsAreSearchedAroundNow)
{
    struct Case {
        const char* name;
        const char* callsign;
        SizeCategory category;
        const char* first;
    };
    const Case cases[] = {
        {"a Heavy looks 14 half-hours around", "SWR41_", SizeCategory::Heavy, "SWR40"},
        {"others 10", "SWR41", SizeCategory::Large, ""},
        {"an empty callsign is never searched", "_", SizeCategory::Heavy, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f;
        // Bit 12 of hh is half-hour 12, so at Monday 0 the first option lies 12 away: inside the
        // 14 of a Heavy, outside the 10 of the others. The live callsign is matched with cs2
        // without its underscore, and the option's cs then becomes the first callsign. The second
        // option has an empty cs at half-hour 0, within reach of the case with a lone underscore.
        f.stand("R2").opts = {
            ParkOption{.airl = "SWR",
                       .type = "",
                       .reg = "",
                       .cs = "SWR40",
                       .cs2 = "SWR41",
                       .hh = 1ULL << 12,
                       .number = 1,
                       .day = 1},
            ParkOption{
                .airl = "SWR", .type = "", .reg = "", .cs = "", .cs2 = "SWR50", .hh = 1ULL, .number = 2, .day = 1}};
        LiveAc& ac = f.addLive(20001, c.callsign, AcState::Active);
        ac.airline = "SWR";
        ac.sizeCategory = c.category;
        gf_searchCoupledCallsign(f.engine, ac, slotOf(1, 0));
        EXPECT_EQ(ac.firstCallsign, c.first);
    }
}

TEST(StaticPlan, StaticCountAndAverageAcrossTheWeeksEnd)
{
    PlanFixture f;
    f.standingStatic(1, "A1", "SWR12", "", "", "SWR", "A320", slotOf(7, 47));
    f.standingStatic(2, "C1", "FDX80", "", "", "FDX", "B77W", slotOf(7, 45), AcState::RemovingFromSim);
    f.standingStatic(3, "B1", "DLH5", "", "", "DLH", "A320", slotOf(1, 0), AcState::Adding2Sim);
    // Statics 1 and 2 count, the leaving one included; static 3, still being created, doesn't. The
    // ages run across the week's end, from Sunday 47 and Sunday 45 to Monday 0.
    EXPECT_EQ(gf_countStaticAc(f.engine, true), 2U);
    // 1 and 3 half-hours: 4 / (2 * 2) + 0.5
    EXPECT_EQ(f.display.staticAvgParkHours, (std::vector<float>{1.5F}));
    gf_countStaticAc(f.engine, true);
    EXPECT_EQ(f.display.staticAvgParkHours.size(), 1U); // unchanged: not shown again
}

TEST(StaticPlan, BusyStateGoesToTheWindow)
{
    EngineFixture f;
    gf_setStaticParkingBusy(f.engine);
    EXPECT_TRUE(f.engine.staticParkingBusy.load());
    // Each of the two calls changes the flag and sends one control change, while the pair together
    // sends the renewal minutes once.
    clearStaticParkingBusy(f.engine);
    EXPECT_FALSE(f.engine.staticParkingBusy.load());
    EXPECT_EQ(f.display.controlChanges,
              (std::vector<ControlChange>{{DisplayControl::ParkingBusy, true}, {DisplayControl::ParkingBusy, false}}));
    EXPECT_EQ(f.display.nextRenewalMinutes, (std::vector<std::int32_t>{19}));
}

} // namespace
