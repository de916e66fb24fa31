// The static plan's lookups (the names in use, the statics by stand, the
// candidates by stand, the stands with options at a slot) against the plain
// scans over every static, candidate, parked-live entry and stand they
// replace, over seeded random states on the converted LSZH stands.
#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "parking/apfOverlaps.h"
#include "refdata/dbaseQueries.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/equivalenceFixture.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"
#include "traffic/staticIndex.h"
#include "traffic/staticPlacement.h"
#include "traffic/staticPlan.h"
#include "traffic/staticSelection.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Small pools, so that names meet: shared, coupled and empty ones.
const char* const PLAN_AIRLINES[] = {"SWR", "DLH", "EZY"};
const char* const PLAN_TYPES[] = {"A320", "B77W", "A20N", "C172"};
// SWR1 is also in PLAN_SECOND_CALLSIGNS, so one name can be the first callsign of one aircraft and
// the second callsign of another.
const char* const PLAN_CALLSIGNS[] = {"SWR1", "SWR2", "DLH3", "EZY22", ""};
const char* const PLAN_SECOND_CALLSIGNS[] = {"", "", "SWR1", "SWR9", "DLH4"};
const char* const PLAN_REGISTRATIONS[] = {"HB-JCA", "HB-JCB", "D-AIBC", "", ""};
// Parked live aircraft: some of their names are in no static or candidate.
const char* const PLAN_LIVE_CALLSIGNS[] = {"PLV1", "PLV2", "SWR1", ""};
// About 20 m east each: a crowded copy overlaps its neighbours.
constexpr double CROWD_STEP_DEG = 0.0003;
// Active fills three of the five entries, so about 60 % of the statics are Active. The other two
// states test the lookups that count a static in any state against the rules that read Active ones
// alone.
constexpr AcState PLAN_STATIC_STATES[] = {AcState::Active, AcState::Active, AcState::Active, AcState::Adding2Sim,
                                          AcState::RemovingFromSim};

// N is deduced from the array, so a pool can grow without a separate count. Drawing through the
// fixture keeps a state repeatable from its seed.
template <std::size_t N>
std::string planPick(EquivalenceFixture& f, const char* const (&pool)[N])
{
    return pool[f.rnd(N)];
}

WeekdayHalfHour planSlot(EquivalenceFixture& f)
{
    // The weekday runs from 1 to 7 and the half-hour from 0 to 47, the same ranges fillPlanOptions
    // gives an option's day and bits.
    return gf_makeWeekdayHalfHour(1 + static_cast<std::uint32_t>(f.rnd(7)), static_cast<std::uint32_t>(f.rnd(48)));
}

// 0-20 options a stand over a few half-hours, some numbered 0.
void fillPlanOptions(EquivalenceFixture& f)
{
    for (ParkPos& stand : f.engine.stands) {
        stand.opts.clear();
        // f.rnd(21) yields 0 to 20, so a stand can end up with no options at all. addPlanStatic
        // has to allow for that.
        const std::size_t count = f.rnd(21);
        for (std::size_t k = 0; k < count; ++k) {
            ParkOption option;
            option.airl = planPick(f, PLAN_AIRLINES);
            option.type = planPick(f, PLAN_TYPES);
            // PLV1 is not in PLAN_CALLSIGNS. One option in eight takes it here, so that it can
            // meet a parked-live entry by name.
            option.cs = f.rnd(8) == 0 ? "PLV1" : planPick(f, PLAN_CALLSIGNS);
            option.cs2 = f.rnd(8) == 0 ? "PLV2" : planPick(f, PLAN_SECOND_CALLSIGNS);
            option.reg = planPick(f, PLAN_REGISTRATIONS);
            option.real = f.rnd(3) == 0 ? 0 : 1;
            // refOptionUsable refuses an option numbered 0. The others take their place in the
            // list plus one, so the third option is number 3 and the nonzero numbers differ within
            // a stand.
            option.number = f.rnd(10) == 0 ? 0 : static_cast<std::uint32_t>(k + 1);
            option.day = 1 + static_cast<std::uint32_t>(f.rnd(7));
            // One to eight draws are ORed into the mask. A repeated draw sets the same bit again,
            // so draws of 5, 5 and 9 add two half-hours, not three. The loop runs at least once,
            // so no option is left without a half-hour.
            for (std::size_t bits = 1 + f.rnd(8); bits > 0; --bits) {
                option.hh |= std::uint64_t{1} << f.rnd(48);
            }
            stand.opts.push_back(option);
        }
    }
    // The options were rewritten directly in the stands, so the change is reported to the engine
    // once, after the last stand.
    gf_standsChanged(f.engine);
}

// A static on any stand, often one of the stand's own options ("cs*").
StaticAc& addPlanStatic(EquivalenceFixture& f)
{
    TrafficEngine& e = f.engine;
    const ParkPos& stand = e.stands[f.rnd(e.stands.size())];
    // The counter moves on with each static, so ids stay distinct within a fixture.
    const std::uint32_t id = f.nextStaticId++;
    // One static in twenty is put on stand number 0, which refStandOfNumber resolves to no stand,
    // although its position below is still that of the drawn stand.
    StaticAc& ac = f.addStatic(id, "", PLAN_STATIC_STATES[f.rnd(std::size(PLAN_STATIC_STATES))], 5000 + id,
                               f.rnd(20) == 0 ? 0 : stand.number);
    ac.standPos = StandPos{stand.lat, stand.lon, stand.heading};
    ac.halfSpanNm = HALF_SPANS_NM[f.rnd(std::size(HALF_SPANS_NM))];
    ac.parkedSince = planSlot(f);
    // The emptiness test comes first: without it the index draw below would ask for a value out of
    // zero options.
    if (!stand.opts.empty() && f.rnd(2) == 0) {
        const ParkOption& option = stand.opts[f.rnd(stand.opts.size())];
        ac.firstCallsign = option.cs;
        ac.secondCallsign = option.cs2;
        ac.registration = option.reg;
        // One static in five has its airline drawn again. It may then carry the option's callsign
        // but another airline, which refOrderStandOptions must not take for a match.
        ac.airline = f.rnd(5) == 0 ? planPick(f, PLAN_AIRLINES) : option.airl;
        ac.type = option.type;
        // The displayed callsign may come from the second callsign while firstCallsign keeps the
        // first. An option with cs SWR1 and cs2 SWR9 gives "SWR1*" in two cases of three and
        // "SWR9*" in the third, so both branches of the name tests are reached.
        ac.callsign = (f.rnd(3) == 0 && !option.cs2.empty() ? option.cs2 : option.cs) + "*";
    } else {
        ac.firstCallsign = planPick(f, PLAN_CALLSIGNS);
        ac.secondCallsign = planPick(f, PLAN_SECOND_CALLSIGNS);
        ac.registration = planPick(f, PLAN_REGISTRATIONS);
        ac.airline = planPick(f, PLAN_AIRLINES);
        ac.type = planPick(f, PLAN_TYPES);
        ac.callsign = ac.firstCallsign + "*";
    }
    // The fields above were written after addStatic had returned, so the engine is told once they
    // are final.
    gf_staticsChanged(e);
    return ac;
}

StaticCandidate planCandidate(EquivalenceFixture& f, std::uint32_t standNumber)
{
    StaticCandidate c;
    c.standNumber = standNumber;
    // Offsets reach 59, beyond the 47 half-hours that refKeepOrReplace caps them at, so the cap is
    // tested too.
    c.offset = static_cast<std::uint32_t>(f.rnd(60));
    c.airl = planPick(f, PLAN_AIRLINES);
    c.type = planPick(f, PLAN_TYPES);
    c.cs = planPick(f, PLAN_CALLSIGNS);
    c.cs2 = planPick(f, PLAN_SECOND_CALLSIGNS);
    c.reg = planPick(f, PLAN_REGISTRATIONS);
    return c;
}

// Options, statics, candidates, a batch, parked-live entries and callsigns in use.
std::vector<StaticCandidate> fillPlanState(EquivalenceFixture& f, unsigned seed)
{
    // Seeding before the first draw makes the whole state a function of the seed. PlanPair relies
    // on this to build two equal engines.
    f.rng.seed(seed);
    TrafficEngine& e = f.engine;
    // The options must exist before the statics, because addPlanStatic copies names from the
    // options of the stand it picks.
    fillPlanOptions(f);
    for (std::size_t k = 20 + f.rnd(40); k > 0; --k) {
        addPlanStatic(f);
    }
    // Counts from 1 to the number of stands and so leaves out 0, which stands for no stand.
    const auto anyStand = [&] { return static_cast<std::uint32_t>(1 + f.rnd(e.stands.size())); };
    for (std::size_t k = f.rnd(6); k > 0; --k) {
        e.staticCandidates.push_back(planCandidate(f, anyStand()));
    }
    // The batch is returned and not stored in the engine. It plays the part of candidates already
    // found by a search in progress, which the lookups must count together with the engine's own
    // list.
    std::vector<StaticCandidate> batch;
    for (std::size_t k = f.rnd(4); k > 0; --k) {
        batch.push_back(planCandidate(f, anyStand()));
    }
    for (std::size_t k = 1 + f.rnd(3); k > 0; --k) {
        e.parkedLive.push_back(ParkedLiveEntry{planPick(f, PLAN_LIVE_CALLSIGNS), 0, anyStand(), 0});
    }
    for (const char* name : PLAN_CALLSIGNS) {
        // The test for an empty name comes first, so such a name uses up no draw.
        if (*name != '\0' && f.rnd(5) == 0) {
            // Half of these names are stored with a trailing underscore. refAircraftInUse accepts
            // both forms, while refMatchStaticsToPlan looks for the exact name alone.
            e.usedCallsigns.insert(f.rnd(2) == 0 ? std::string(name) : std::string(name) + "_");
        }
    }
    return batch;
}

// The scans the plan's lookups replace. Empty names match nothing.
bool refNamed(const std::string& name, const ParkOption& option)
{
    // The name is compared with both callsigns of the option, so SWR1 matches an option that has
    // it as its second one. The first test also keeps an empty name from matching an option
    // without a second callsign.
    return !name.empty() && (name == option.cs || name == option.cs2);
}

// A static counts whatever its state, and by its first callsign but not its second. The
// registration is a separate argument so that a caller can ask about one other than the option's
// own.
bool refUsedByStatic(const TrafficEngine& engine, const ParkOption& option, const std::string& reg)
{
    for (const StaticAc& aircraft : engine.staticAircraft) {
        if (refNamed(aircraft.firstCallsign, option) || (!reg.empty() && aircraft.registration == reg)) {
            return true;
        }
    }
    return false;
}

bool refUsedByCandidate(const TrafficEngine& engine, const std::vector<StaticCandidate>& batch,
                        const ParkOption& option, const std::string& reg)
{
    // Candidates already in the engine and those of the running search count alike. Leaving out
    // the batch would let one search plan the same aircraft on two stands.
    for (const std::vector<StaticCandidate>* list : {&engine.staticCandidates, &batch}) {
        for (const StaticCandidate& candidate : *list) {
            if (refNamed(candidate.cs, option) || (!reg.empty() && candidate.reg == reg)) {
                return true;
            }
        }
    }
    return false;
}

// An option's aircraft is in use when the traffic feed, a static, a candidate or a parked-live
// entry has it. Statics and candidates can match by registration as well; the feed and the
// parked-live entries match by callsign alone.
bool refAircraftInUse(const TrafficEngine& engine, const std::vector<StaticCandidate>& batch, const ParkOption& option)
{
    const auto inFeed = [&engine](const std::string& name) {
        // For SWR1 either "SWR1" or "SWR1_" in the set is enough.
        return !name.empty() && (engine.usedCallsigns.contains(name) || engine.usedCallsigns.contains(name + "_"));
    };
    if (inFeed(option.cs) || inFeed(option.cs2) || refUsedByStatic(engine, option, option.reg) ||
        refUsedByCandidate(engine, batch, option, option.reg)) {
        return true;
    }
    for (const ParkedLiveEntry& entry : engine.parkedLive) {
        if (refNamed(entry.callsign, option)) {
            return true;
        }
    }
    return false;
}

// orderStandOptions over every static; true when a static's option went first.
bool refOrderStandOptions(const TrafficEngine& engine, std::vector<std::size_t>& indexes, const ParkPos& stand)
{
    // With fewer than two indexes or RANDOM off, the order stays as it is and nothing is drawn
    // from g_randomEngine. The tests compare the engine's state, so a needless draw would show.
    if (indexes.size() < 2 || !RANDOM.value()) {
        return false;
    }
    // The statics form the outer loop, so when several statics match, the first one in the static
    // list decides, not the first option in the index list.
    for (const StaticAc& aircraft : engine.staticAircraft) {
        for (std::size_t& index : indexes) {
            const ParkOption& option = stand.opts[index];
            const bool named = (!option.cs.empty() && aircraft.callsign == option.cs + "*") ||
                               (!option.cs2.empty() && aircraft.callsign == option.cs2 + "*");
            if (named && option.airl == aircraft.airline && option.type == aircraft.type &&
                aircraft.standId == stand.number) {
                // This is a swap and not a rotation: with 9 as the match, the indexes 4, 7, 9
                // become 9, 7, 4. The order behind the front is part of what the tests compare.
                std::swap(index, indexes.front());
                return true;
            }
        }
    }
    // Reached when no static matched. The shuffle draws from the shared engine, so a faster
    // version has to shuffle a list of the same length in the same order to stay in step.
    std::shuffle(indexes.begin(), indexes.end(), g_randomEngine);
    return false;
}

ParkPos* refStandOfNumber(TrafficEngine& engine, std::uint32_t number)
{
    for (ParkPos& stand : engine.stands) {
        // Zero means no stand, so it is refused even if a stand should carry that number.
        if (number != 0 && stand.number == number) {
            return &stand;
        }
    }
    return nullptr;
}

// Tells whether an aircraft of the option's type has room beside the statics on the overlapping
// stands. The distance is measured from the centre of this stand to the static's own position, not
// to its stand.
bool refSpacingAllows(const TrafficEngine& engine, const ParkPos& stand, const ParkOption& option)
{
    const double optionHalfSpanNm = gf_halfWingspanNm(engine.referenceData, option.type);
    for (const std::uint32_t neighbour : stand.overlaps) {
        for (const StaticAc& aircraft : engine.staticAircraft) {
            if (aircraft.standId != neighbour || aircraft.state != AcState::Active) {
                continue;
            }
            // The test is a negated "greater than", so touching counts as too close: half spans of
            // 0.010 and 0.009 nm at a distance of exactly 0.019 nm refuse the option.
            if (!(gf_distanceNm({stand.lat, stand.lon}, {aircraft.standPos.lat, aircraft.standPos.lon}) >
                  aircraft.halfSpanNm + optionHalfSpanNm)) {
                return false;
            }
            // The first Active static on a neighbour settles that neighbour; a further one on the
            // same stand is not measured. An indexed version must pick the same static.
            break;
        }
    }
    return true;
}

bool refOptionUsable(const TrafficEngine& engine, const ParkPos& stand, const ParkOption& option, std::uint32_t mode,
                     WeekdayHalfHour slot)
{
    // PLAN_REAL takes options with real equal to 1 and PLAN_SOFT takes the rest. In any other mode
    // both kinds pass.
    const bool modeTakes = mode == PLAN_REAL ? option.real == 1 : mode == PLAN_SOFT ? option.real != 1 : true;
    // With WEEK on, the option's day is ignored and the half-hour bit alone decides, so a Monday
    // option can serve a Thursday slot. The spacing scan stands last because it is the costliest
    // test.
    return option.number != 0 && option.skip == 0 && modeTakes && (WEEK.value() || option.day == gf_weekdayOf(slot)) &&
           (option.hh & gf_halfHourBit(gf_halfHourOf(slot))) != 0 && (stand.heli == 0 || HELICOPTERS.value()) &&
           stand.nextToPlan == 0 && refSpacingAllows(engine, stand, option);
}

// Returns 1 when the aircraft is expected to be there in the slot after the given one. An option
// without a second callsign counts as staying.
std::uint8_t refStaysNextSlot(const ParkPos& stand, const ParkOption& option, WeekdayHalfHour when)
{
    if (option.cs2.empty()) {
        return 1;
    }
    const WeekdayHalfHour next = gf_slotAfter(when);
    // Within a day the option's own mask answers: at half-hour 20 its bit 21 is read.
    if (gf_weekdayOf(next) == gf_weekdayOf(when)) {
        return (option.hh & gf_halfHourBit(gf_halfHourOf(next))) != 0 ? 1 : 0;
    }
    // After half-hour 47 the next slot lies on another weekday, which this option's mask does not
    // describe. Any live option of the stand for that day with the same airline and type and with
    // bit 0 set then counts as the same stay. Callsigns are not compared.
    for (const ParkOption& other : stand.opts) {
        if (other.number != 0 && other.skip == 0 && other.day == gf_weekdayOf(next) && other.airl == option.airl &&
            other.type == option.type && (other.hh & 1U) != 0) {
            return 1;
        }
    }
    return 0;
}

// searchStands over every stand in list order.
std::uint32_t refSearchStands(TrafficEngine& engine, WeekdayHalfHour when, std::uint32_t mode, std::uint32_t offset,
                              std::vector<StaticCandidate>& out)
{
    // The options are tested at the slot that lies offset half-hours before now, whereas
    // refStaysNextSlot below is asked about now itself. At half-hour 10 with offset 3, usability
    // is judged at half-hour 7 and staying at half-hour 11.
    const WeekdayHalfHour slot = gf_slotBefore(when, offset);
    std::uint32_t planned = 0;
    // The list order matters: a stand planned early marks its neighbours, and those are then
    // refused further on in the same pass.
    for (ParkPos& stand : engine.stands) {
        if (stand.excluded != 0 || stand.inPlan != 0) {
            continue;
        }
        std::vector<std::size_t> usable;
        for (std::size_t i = 0; i < stand.opts.size(); ++i) {
            if (refOptionUsable(engine, stand, stand.opts[i], mode, slot)) {
                usable.push_back(i);
            }
        }
        if (usable.empty()) {
            continue;
        }
        refOrderStandOptions(engine, usable, stand);
        // The front option alone is tried. If its aircraft is in use, the stand gets nothing at
        // this offset even when other options were usable.
        ParkOption& option = stand.opts[usable.front()];
        // Passing out makes the candidates added earlier in this same search count as in use.
        if (refAircraftInUse(engine, out, option)) {
            // The mark outlasts this call, so the option is passed over at later offsets until the
            // marks are reset.
            option.skip = 1;
            continue;
        }
        out.push_back(StaticCandidate{stand.number, offset, option.airl, option.type, option.cs, option.cs2, option.reg,
                                      refStaysNextSlot(stand, option, when), 0});
        stand.inPlan = 1;
        for (const std::uint32_t neighbour : stand.overlaps) {
            if (ParkPos* other = refStandOfNumber(engine, neighbour)) {
                // nextToPlan is read by refOptionUsable and so closes the neighbour to later
                // offsets as well, not just to the rest of this pass.
                other->nextToPlan = 1;
            }
        }
        ++planned;
    }
    return planned;
}

using CandidateFields =
    std::tuple<std::uint32_t, std::uint32_t, std::string, std::string, std::string, std::string, std::string, int, int>;
// Flattens the candidates into tuples that can be compared field by field. The list order is kept,
// so a right set in the wrong order still fails.
std::vector<CandidateFields> fieldsOf(const std::vector<StaticCandidate>& list)
{
    std::vector<CandidateFields> out;
    for (const StaticCandidate& c : list) {
        out.emplace_back(c.standNumber, c.offset, c.airl, c.type, c.cs, c.cs2, c.reg, c.staysNextSlot, c.deferrals);
    }
    return out;
}

// The plan's marks on the stands and options.
std::vector<std::tuple<int, int, int, std::vector<int>>> marksOf(const std::vector<ParkPos>& stands)
{
    std::vector<std::tuple<int, int, int, std::vector<int>>> out;
    for (const ParkPos& stand : stands) {
        std::vector<int> skipped;
        for (const ParkOption& option : stand.opts) {
            // One entry for every option, marked or not, so the position tells which option was
            // skipped.
            skipped.push_back(option.skip);
        }
        out.emplace_back(stand.inPlan, stand.nextToPlan, stand.excluded, std::move(skipped));
    }
    return out;
}

// The option lists settings and random draws: RANDOM on, WEEK and HELICOPTERS as each seed picks.
struct PlanSettings {
    // Setting these takes two draws from the fixture, so moving the construction would change the
    // state drawn after it for a given seed.
    explicit PlanSettings(EquivalenceFixture& f)
    {
        RANDOM.set(true);
        WEEK.set(f.rnd(3) == 0);
        HELICOPTERS.set(f.rnd(2) == 0);
    }
};

} // namespace

TEST(PlanEquivalence, NamesInUseEqualTheScansOverStaticsCandidatesAndParkedLive)
{
    // These tallies show at the end that the seeds reached both outcomes. Without them the
    // equalities could hold merely because nothing ever matched.
    std::size_t byStatic = 0;
    std::size_t byCandidate = 0;
    std::size_t inUse = 0;
    std::size_t unused = 0;
    for (const unsigned seed : {1u, 8u, 27u, 64u, 125u}) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        const std::vector<StaticCandidate> batch = fillPlanState(f, seed);
        const TrafficEngine& e = f.engine;
        // The lookup is built after the whole state has been filled, and nothing below changes
        // that state, so one lookup serves all the stands.
        const PlanLookup lookup = gf_makePlanLookup(e, batch);
        for (const ParkPos& stand : e.stands) {
            for (const ParkOption& option : stand.opts) {
                // The option's own registration, another one and none.
                for (const std::string& reg : {option.reg, planPick(f, PLAN_REGISTRATIONS), std::string()}) {
                    // The plain scan gives the expected answer for this registration, and the
                    // lookup is then asked the same question.
                    const bool statics = refUsedByStatic(e, option, reg);
                    const bool candidates = refUsedByCandidate(e, batch, option, reg);
                    ASSERT_EQ(optionUsedByStatic(lookup, option, reg), statics) << stand.id << " " << reg;
                    ASSERT_EQ(optionUsedByCandidate(lookup, option, reg), candidates) << stand.id << " " << reg;
                    byStatic += statics ? 1 : 0;
                    byCandidate += candidates ? 1 : 0;
                }
                // This question uses the option's own registration and both its callsigns, so it
                // is asked once per option, outside the registration loop.
                const bool used = refAircraftInUse(e, batch, option);
                ASSERT_EQ(optionAircraftInUse(lookup, option), used) << stand.id << " " << option.cs;
                (used ? inUse : unused) += 1;
            }
        }
    }
    EXPECT_GT(byStatic, 0u);
    EXPECT_GT(byCandidate, 0u);
    EXPECT_GT(inUse, 0u);
    EXPECT_GT(unused, 0u);
}

TEST(PlanEquivalence, OptionOrderEqualsTheScanOverEveryStaticWithTheSameDraws)
{
    std::size_t staticFirst = 0;
    std::size_t shuffled = 0;
    for (const unsigned seed : {2u, 9u, 28u}) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        const std::vector<StaticCandidate> batch = fillPlanState(f, seed);
        const PlanLookup lookup = gf_makePlanLookup(f.engine, batch);
        // With RANDOM off the expected result is an unchanged order and an untouched random
        // engine, so both settings are compared.
        for (const bool random : {true, false}) {
            RANDOM.set(random);
            g_randomEngine.seed(seed);
            for (const ParkPos& stand : f.engine.stands) {
                std::vector<std::size_t> indexes;
                for (std::size_t i = 0; i < stand.opts.size(); ++i) {
                    // About three options in four are taken, which gives lists of varying length,
                    // including ones too short to reorder.
                    if (f.rnd(4) != 0) {
                        indexes.push_back(i);
                    }
                }
                // This shuffle uses the fixture's generator so as to leave g_randomEngine for the
                // functions under comparison.
                std::shuffle(indexes.begin(), indexes.end(), f.rng);
                std::vector<std::size_t> expected = indexes;
                // The engine is copied before and after the scan, then set back for the indexed
                // call. Both start from the same state and must end in the same state, which
                // catches an extra or missing draw even when the resulting orders happen to agree.
                const std::mt19937 drawsBefore = g_randomEngine;
                const bool first = refOrderStandOptions(f.engine, expected, stand);
                const std::mt19937 drawsAfter = g_randomEngine;
                g_randomEngine = drawsBefore;
                orderStandOptions(f.engine, lookup, indexes, stand);
                ASSERT_EQ(indexes, expected) << stand.id;
                ASSERT_TRUE(g_randomEngine == drawsAfter) << stand.id;
                staticFirst += first ? 1 : 0;
                // Counts the cases where the scan really shuffled: no static matched, RANDOM was
                // on and there were at least two indexes.
                shuffled += !first && random && expected.size() >= 2 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(staticFirst, 0u);
    EXPECT_GT(shuffled, 0u);
}

TEST(PlanEquivalence, StandSearchOverEveryOffsetEqualsTheScanOverEveryStand)
{
    std::size_t candidates = 0;
    std::size_t skipped = 0;
    for (const unsigned seed : {3u, 10u, 29u, 66u}) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        std::vector<StaticCandidate> batch = fillPlanState(f, seed);
        TrafficEngine& e = f.engine;
        const PlanSettings settings(f);
        for (const std::uint32_t mode : {PLAN_REAL, PLAN_SOFT, PLAN_BOTH}) {
            SCOPED_TRACE(mode);
            for (ParkPos& stand : e.stands) {
                // The marks left by the previous mode are overwritten here and the skips cleared
                // below, so each mode starts from fresh marks. A few stands are excluded, planned
                // or next to a planned one from the outset.
                stand.excluded = f.rnd(15) == 0 ? 1 : 0;
                stand.inPlan = f.rnd(20) == 0 ? 1 : 0;
                stand.nextToPlan = f.rnd(20) == 0 ? 1 : 0;
                for (ParkOption& option : stand.opts) {
                    option.skip = 0;
                }
            }
            // The marks were changed by hand and a new slot is drawn next, so what was noted about
            // slots for the previous mode must not be carried over.
            e.standIndex.planSlotsNoted = false;
            const WeekdayHalfHour now = planSlot(f);
            std::vector<StaticCandidate> out = batch;
            // Built once for all 48 offsets while out keeps growing. searchStands therefore has to
            // enter its new candidates into the lookup, or a later offset would plan an aircraft
            // that the scan finds in use.
            PlanLookup lookup = gf_makePlanLookup(e, out);
            for (std::uint32_t offset = 0; offset < 48; ++offset) {
                SCOPED_TRACE(offset);
                // The scan writes its marks into the engine's own stands, so they are saved here
                // and put back before the indexed search runs.
                const std::vector<ParkPos> before = e.stands;
                std::vector<StaticCandidate> expected = out;
                // Both searches start from the same seed. Offsets stay below 100, so seed 3 at
                // offset 7 gives 307 and no two offsets of a seed share a value.
                g_randomEngine.seed(seed * 100 + offset);
                const std::uint32_t expectedPlanned = refSearchStands(e, now, mode, offset, expected);
                // Must be read before the stands are restored, as the restore wipes the marks of
                // the scan.
                const auto expectedMarks = marksOf(e.stands);
                const std::mt19937 drawsAfter = g_randomEngine;
                e.stands = before;
                g_randomEngine.seed(seed * 100 + offset);
                ASSERT_EQ(searchStands(e, now, mode, offset, out, lookup), expectedPlanned);
                ASSERT_EQ(fieldsOf(out), fieldsOf(expected));
                ASSERT_EQ(marksOf(e.stands), expectedMarks);
                ASSERT_TRUE(g_randomEngine == drawsAfter);
                candidates += expectedPlanned;
                for (const auto& [inPlan, next, excluded, skips] : expectedMarks) {
                    // Skips stay set from one offset to the next, so an option is counted again at
                    // later offsets. The sum serves just to show that some were set.
                    skipped += static_cast<std::size_t>(std::count(skips.begin(), skips.end(), 1));
                }
            }
        }
    }
    EXPECT_GT(candidates, 0u);
    EXPECT_GT(skipped, 0u);
}

namespace {

// matchStaticsToPlan with scans of the candidate list and order-keeping erases.
void refKeepOrReplace(TrafficEngine& engine, WeekdayHalfHour now, const StaticAc& aircraft, std::size_t index)
{
    // A candidate with offset 59 is treated as 47 half-hours old.
    const std::uint32_t age = std::min<std::uint32_t>(engine.staticCandidates[index].offset, 47);
    // The static goes when the candidate is younger than it; on a tie it stays. With an offset of
    // 10, a static parked for 12 half-hours is removed and the candidate remains, while one parked
    // for 10 is kept and the candidate is dropped.
    if (age < gf_slotAgeHalfHours(now, aircraft.parkedSince)) {
        engine.staticRemovals.push_back({aircraft.callsign, aircraft.standId});
        return;
    }
    engine.keptStatics.push_back(KeptStatic{aircraft.callsign, aircraft.firstCallsign, aircraft.secondCallsign,
                                            aircraft.registration, aircraft.airline, aircraft.type,
                                            aircraft.parkedSince, aircraft.standId, 0});
    // The erase keeps the order of the rest, so with two candidates on a stand the earlier one is
    // still found first by the statics that follow.
    engine.staticCandidates.erase(engine.staticCandidates.begin() + static_cast<std::ptrdiff_t>(index));
}

// Returns the place in the list, not a pointer, because the callers erase by position. With
// several candidates on one stand the first counts.
std::optional<std::size_t> refFirstCandidateOn(const TrafficEngine& engine, std::uint32_t standNumber)
{
    for (std::size_t i = 0; i < engine.staticCandidates.size(); ++i) {
        if (engine.staticCandidates[i].standNumber == standNumber) {
            return i;
        }
    }
    return std::nullopt;
}

bool refScheduleKeeps(const TrafficEngine& engine, WeekdayHalfHour now, const StaticAc& aircraft, const ParkPos& stand)
{
    // The larger of the two offsets sets how far back the schedule is searched. The clamp turns a
    // pair of -1 into 0 and caps the window at 47.
    const auto fit = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(std::max(engine.realFitOffset, engine.softFitOffset), 0, 47));
    const std::uint32_t halfHour = gf_halfHourOf(now);
    // Stepping back one more than the current half-hour lands on the last slot of the day before:
    // from half-hour 5, six steps lead to half-hour 47.
    const WeekdayHalfHour yesterday = gf_slotBefore(now, halfHour + 1);
    return std::any_of(stand.opts.begin(), stand.opts.end(), [&](const ParkOption& option) {
        return optionCoversTodayWindow(aircraft, now, fit, option) ||
               (fit > halfHour &&
                optionCoversYesterdayEnd(aircraft, gf_weekdayOf(yesterday), fit - halfHour - 1, option));
    });
}

void refMarkLeaving(TrafficEngine& engine, WeekdayHalfHour now)
{
    // The youngest stay comes first, and equal ages keep the order in which they were added, so
    // the sorted list has a single valid order to compare.
    std::stable_sort(engine.keptStatics.begin(), engine.keptStatics.end(),
                     [now](const KeptStatic& a, const KeptStatic& b) {
                         return gf_slotAgeHalfHours(now, a.parkedSince) < gf_slotAgeHalfHours(now, b.parkedSince);
                     });
    const WeekdayHalfHour next = gf_slotAfter(now);
    for (KeptStatic& kept : engine.keptStatics) {
        const ParkPos* stand = refStandOfNumber(engine, kept.standNumber);
        // The callsign on display must contain the first callsign. A static kept as "SWR9*" with
        // SWR1 as its first callsign is passed over here and keeps its mark of 0.
        if (kept.cs2.empty() || kept.cs.empty() || kept.callsign.find(kept.cs) == std::string::npos ||
            stand == nullptr) {
            continue;
        }
        std::string callsign = kept.callsign;
        if (!callsign.empty() && callsign.back() == '*') {
            // Options carry the bare name, so "SWR1*" is cut to "SWR1" before the comparison.
            callsign.pop_back();
        }
        for (const ParkOption& option : stand->opts) {
            if (option.number == 0 || option.day != gf_weekdayOf(now) || option.cs != callsign ||
                option.airl != kept.airl || option.type != kept.type) {
                continue;
            }
            bool present = false;
            // The same midnight rule as in refStaysNextSlot, except that skip marks are not
            // considered here.
            if (gf_weekdayOf(next) == gf_weekdayOf(now)) {
                present = (option.hh & gf_halfHourBit(gf_halfHourOf(next))) != 0;
            } else {
                for (const ParkOption& other : stand->opts) {
                    present = present || (other.number != 0 && other.day == gf_weekdayOf(next) &&
                                          other.airl == kept.airl && other.type == kept.type && (other.hh & 1U) != 0);
                }
            }
            kept.leavesNextSlot = present ? 0 : 1;
            // The first option that fits decides, even if a later one with the same names would
            // give another answer.
            break;
        }
    }
}

void refMatchStaticsToPlan(TrafficEngine& engine, WeekdayHalfHour now)
{
    const auto inUse = [&engine](const std::string& name) {
        return !name.empty() && engine.usedCallsigns.contains(name);
    };
    // The order of the statics matters, because one that is kept may erase a candidate which a
    // later static on an overlapping stand would otherwise have met.
    for (const StaticAc& aircraft : engine.staticAircraft) {
        // A static being added or removed goes into neither list.
        if (aircraft.state != AcState::Active) {
            continue;
        }
        // A name in the traffic feed outranks the plan: the static is removed before any candidate
        // is looked at.
        if (inUse(aircraft.firstCallsign) || inUse(aircraft.secondCallsign)) {
            engine.staticRemovals.push_back({aircraft.callsign, aircraft.standId});
            continue;
        }
        // A candidate on the static's own stand settles the matter in both branches below, and the
        // neighbouring stands are then not examined.
        if (const std::optional<std::size_t> index = refFirstCandidateOn(engine, aircraft.standId)) {
            const StaticCandidate& candidate = engine.staticCandidates[*index];
            const bool named = (!candidate.cs.empty() && aircraft.callsign == candidate.cs + "*") ||
                               (!candidate.cs2.empty() && aircraft.callsign == candidate.cs2 + "*");
            if (named && candidate.airl == aircraft.airline && candidate.type == aircraft.type) {
                engine.keptStatics.push_back(KeptStatic{
                    aircraft.callsign, aircraft.firstCallsign, aircraft.secondCallsign, aircraft.registration,
                    aircraft.airline, aircraft.type, aircraft.parkedSince, aircraft.standId, 0});
                // The erase ends the life of the candidate reference, so it has to come after its
                // last use.
                engine.staticCandidates.erase(engine.staticCandidates.begin() + static_cast<std::ptrdiff_t>(*index));
            } else {
                refKeepOrReplace(engine, now, aircraft, *index);
            }
            continue;
        }
        const ParkPos* stand = refStandOfNumber(engine, aircraft.standId);
        bool replaced = false;
        // Neighbours are tried in the order of the overlap list until one has a candidate that
        // would touch the static. That first conflict alone decides between keeping and removing.
        for (std::size_t k = 0; stand != nullptr && k < stand->overlaps.size() && !replaced; ++k) {
            const std::optional<std::size_t> index = refFirstCandidateOn(engine, stand->overlaps[k]);
            const ParkPos* other = refStandOfNumber(engine, stand->overlaps[k]);
            // The distance runs from the static's position to the centre of the candidate's stand.
            // Touching exactly is no conflict here, unlike in refSpacingAllows.
            if (index && other != nullptr &&
                gf_distanceNm({aircraft.standPos.lat, aircraft.standPos.lon}, {other->lat, other->lon}) <
                    gf_halfWingspanNm(engine.referenceData, engine.staticCandidates[*index].type) +
                        aircraft.halfSpanNm) {
                refKeepOrReplace(engine, now, aircraft, *index);
                replaced = true;
            }
        }
        if (replaced) {
            continue;
        }
        // Without a conflicting candidate the stand's own schedule can still justify the static.
        // If it does not, or if the stand is unknown, the static is removed below.
        if (stand != nullptr && refScheduleKeeps(engine, now, aircraft, *stand)) {
            engine.keptStatics.push_back(KeptStatic{aircraft.callsign, aircraft.firstCallsign, aircraft.secondCallsign,
                                                    aircraft.registration, aircraft.airline, aircraft.type,
                                                    aircraft.parkedSince, aircraft.standId, 0});
            continue;
        }
        engine.staticRemovals.push_back({aircraft.callsign, aircraft.standId});
    }
    // Runs after the loop because it sorts and marks the complete list of kept statics.
    refMarkLeaving(engine, now);
}

using KeptFields = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string,
                              std::uint64_t, std::uint32_t, int>;
std::vector<KeptFields> keptOf(const TrafficEngine& engine)
{
    std::vector<KeptFields> out;
    for (const KeptStatic& k : engine.keptStatics) {
        out.emplace_back(k.callsign, k.cs, k.cs2, k.reg, k.airl, k.type, k.parkedSince, k.standNumber,
                         k.leavesNextSlot);
    }
    return out;
}

std::vector<std::pair<std::string, std::uint32_t>> removalsOf(const TrafficEngine& engine)
{
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const StaticRemoval& r : engine.staticRemovals) {
        out.emplace_back(r.callsign, r.standNumber);
    }
    return out;
}

// A plan: candidates on the statics' stands (often planned as the static
// itself), on their neighbours and elsewhere; now and then two on one stand.
void fillPlanCandidates(EquivalenceFixture& f)
{
    TrafficEngine& e = f.engine;
    e.staticCandidates.clear();
    for (const StaticAc& aircraft : e.staticAircraft) {
        const ParkPos* stand = gf_standByNumber(e, aircraft.standId);
        // A static on stand 0 has no stand and brings no candidate. About one in three of the
        // others is left without one too, so that the neighbour and schedule rules get their turn.
        if (stand == nullptr || f.rnd(3) == 0) {
            continue;
        }
        std::uint32_t number = stand->number;
        if (!stand->overlaps.empty() && f.rnd(3) == 0) {
            number = stand->overlaps[f.rnd(stand->overlaps.size())];
        }
        StaticCandidate c = planCandidate(f, number);
        // Half of the candidates take over the static's first callsign, airline and type, which is
        // the match that keeps a static regardless of its age.
        if (f.rnd(2) == 0) {
            c.cs = aircraft.firstCallsign;
            c.airl = aircraft.airline;
            c.type = aircraft.type;
        }
        e.staticCandidates.push_back(c);
        // A second candidate for the same stand tests that the first in list order is the one
        // used, also after an erase has moved the others.
        if (f.rnd(10) == 0) {
            e.staticCandidates.push_back(planCandidate(f, number));
        }
    }
    // Breaks the link between the order of the candidates and that of the statics, so an index
    // cannot pass by relying on both running in parallel.
    std::shuffle(e.staticCandidates.begin(), e.staticCandidates.end(), f.rng);
}

} // namespace

TEST(PlanEquivalence, MatchingStaticsToThePlanEqualsTheScansOfTheCandidateList)
{
    std::size_t kept = 0;
    std::size_t removed = 0;
    std::size_t leaving = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        // The returned batch is not needed, as the matching reads the engine's own list, which
        // fillPlanCandidates replaces in the next step.
        fillPlanState(f, seed);
        TrafficEngine& e = f.engine;
        fillPlanCandidates(f);
        e.realFitOffset = static_cast<std::int32_t>(f.rnd(48));
        // Half of the seeds use -1 for the soft offset, so the real offset alone sets the window.
        e.softFitOffset = f.rnd(2) == 0 ? -1 : static_cast<std::int32_t>(f.rnd(48));
        const WeekdayHalfHour now = planSlot(f);
        // The scan erases from the candidate list, so the plan is saved to give the second run the
        // same input.
        const std::vector<StaticCandidate> plan = e.staticCandidates;

        refMatchStaticsToPlan(e, now);
        const auto expectedCandidates = fieldsOf(e.staticCandidates);
        const auto expectedKept = keptOf(e);
        const auto expectedRemovals = removalsOf(e);
        // These three lists are all that the scan changes, so resetting them is enough to start
        // again from the same state.
        e.staticCandidates = plan;
        e.keptStatics.clear();
        e.staticRemovals.clear();
        matchStaticsToPlan(e, now);
        ASSERT_EQ(fieldsOf(e.staticCandidates), expectedCandidates);
        ASSERT_EQ(keptOf(e), expectedKept);
        ASSERT_EQ(removalsOf(e), expectedRemovals);
        kept += expectedKept.size();
        removed += expectedRemovals.size();
        for (const KeptFields& k : expectedKept) {
            // Element 8 of the tuple is leavesNextSlot, so a field added before it in KeptFields
            // would shift this index.
            leaving += std::get<8>(k) != 0 ? 1 : 0;
        }
    }
    EXPECT_GT(kept, 0u);
    EXPECT_GT(removed, 0u);
    EXPECT_GT(leaving, 0u);
}

namespace {

// Without the time of day the first line carries.
std::vector<std::string> planLinesAfter(const testFiles::ScopedLog& log, std::size_t& seen)
{
    std::vector<std::string> lines = log.linesContaining("");
    std::vector<std::string> fresh;
    // Starts behind the lines already read; seen is then moved to the end, so each call returns
    // what was logged since the one before.
    for (std::size_t k = seen; k < lines.size(); ++k) {
        const std::size_t day = lines[k].find("(utc)");
        fresh.push_back(day == std::string::npos ? lines[k] : lines[k].substr(day));
    }
    seen = lines.size();
    return fresh;
}

// What a plan or an adjustment leaves behind.
struct PlanOutcome {
    std::vector<CandidateFields> candidates;
    std::vector<KeptFields> kept;
    std::vector<std::tuple<int, int, int, std::vector<int>>> marks;
    std::vector<std::pair<std::uint32_t, AcState>> statics;
    std::vector<std::pair<std::uint32_t, AcState>> live;
    std::vector<std::uint32_t> removeQueue;
    std::vector<std::string> lines;
    // Memberwise comparison in which the vectors compare in order, so a different sequence of
    // candidates, queue entries or log lines counts as a difference.
    bool operator==(const PlanOutcome&) const = default;
};

PlanOutcome planOutcomeOf(const TrafficEngine& e, std::vector<std::string> lines)
{
    PlanOutcome out;
    out.candidates = fieldsOf(e.staticCandidates);
    out.kept = keptOf(e);
    out.marks = marksOf(e.stands);
    for (const StaticAc& s : e.staticAircraft) {
        out.statics.emplace_back(s.id, s.state);
    }
    for (const LiveAc& a : e.liveAircraft) {
        out.live.emplace_back(a.id, a.state);
    }
    out.removeQueue.assign(e.removeQueue.begin(), e.removeQueue.end());
    out.lines = std::move(lines);
    return out;
}

// Copies of the stands a few metres apart, as the benchmark's turned copies
// of the airport lie over one another: each stand overlaps many.
void crowdStands(EquivalenceFixture& f, int copies)
{
    // The new stands grow in a separate vector while the loop below reads the engine's. Appending
    // to the vector being read could move its elements and invalidate the loop.
    std::vector<ParkPos> stands = f.engine.stands;
    for (int c = 1; c < copies; ++c) {
        for (const ParkPos& original : f.engine.stands) {
            ParkPos& copy = stands.emplace_back(original);
            copy.id = fmt::format("{}-{}", original.id, c);
            // The shift grows with the copy number: with six copies the last lies 0.0015 degrees
            // east of its original.
            copy.lon += c * CROWD_STEP_DEG;
        }
    }
    // A copy still has the number and overlap list of its original, so the stands are numbered and
    // linked anew before the engine gets them.
    gf_numberAndLinkStands(stands);
    f.engine.stands = std::move(stands);
    gf_standsChanged(f.engine);
}

// The same random state in two engines; the reference one reads every stand at every slot.
struct PlanPair {
    explicit PlanPair(unsigned seed, int copies = 1)
    {
        for (EquivalenceFixture* f : {&reference, &indexed}) {
            // Crowding has to come before the state is filled, since statics and candidates are
            // placed by stand number and position.
            if (copies > 1 && f->loaded) {
                crowdStands(*f, copies);
            }
            // This reseeds the generator, so both fixtures make the same draws from here on. A
            // draw made for one of them alone would set the two states apart.
            fillPlanState(*f, seed);
            for (int k = 0; k < 12; ++k) {
                f->addRandomLive();
            }
            TrafficEngine& e = f->engine;
            e.weekdayHalfHourNow = planSlot(*f);
            e.reservedStand = e.stands[f->rnd(e.stands.size())].id;
            // The one intended difference between the two engines: the reference run does without
            // the per-slot shortcuts.
            e.standIndex.everyStandAtEverySlot = f == &reference;
        }
    }
    EquivalenceFixture reference;
    EquivalenceFixture indexed;
};

} // namespace

TEST(PlanEquivalence, PlanAndAdjustmentEqualTheRunThatReadsEveryStand)
{
    // The per-slot masks and open hours against every stand at every offset;
    // the lookups inside are held to their scans by the tests above. The
    // last seed runs on crowded copies of the airport, as the benchmark does.
    TempDir dir{"bwx-plan-equivalence"};
    testFiles::ScopedLog log(dir / "Log.txt");
    std::size_t planned = 0;
    std::size_t removals = 0;
    for (const auto& [seed, copies] : {std::pair{4u, 1}, std::pair{12u, 1}, std::pair{30u, 1}, std::pair{8u, 6}}) {
        SCOPED_TRACE(seed);
        PlanPair pair(seed, copies);
        if (!pair.reference.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        LOG.set(true);
        RANDOM.set(true);
        PARK_SOFT.set(true);
        // True for the seeds 12 and 30 and false for 4 and 8, so both day rules are run.
        WEEK.set(seed % 3 == 0);
        parking_percentage.set(70);
        MAX_PARK_SEL.set(500);
        // Starts behind whatever the earlier seeds and the setup have logged, so the first
        // comparison holds the lines of its own run.
        std::size_t seen = log.linesContaining("").size();

        // Reseeded before each of the two runs, because both draw from the same global engine and
        // the first would otherwise shift the second.
        g_randomEngine.seed(seed);
        calcStaticParking(pair.reference.engine);
        // The lines of the reference run are collected before the indexed run starts, since both
        // write to the same log.
        const PlanOutcome expectedPlan = planOutcomeOf(pair.reference.engine, planLinesAfter(log, seen));
        g_randomEngine.seed(seed);
        calcStaticParking(pair.indexed.engine);
        ASSERT_EQ(planOutcomeOf(pair.indexed.engine, planLinesAfter(log, seen)), expectedPlan);
        planned += expectedPlan.candidates.size();

        // Twenty minutes on, against the statics and live aircraft present.
        for (EquivalenceFixture* f : {&pair.reference, &pair.indexed}) {
            // Moves both engines on by one half-hour slot. Their kept statics and aircraft stay as
            // the first plan left them, so the adjustment starts from a state that has a past.
            f->engine.weekdayHalfHourNow = gf_slotAfter(f->engine.weekdayHalfHourNow);
            f->engine.staticCandidates.clear();
        }
        g_randomEngine.seed(seed + 1);
        gf_parkingAdjustments(pair.reference.engine);
        const PlanOutcome expected = planOutcomeOf(pair.reference.engine, planLinesAfter(log, seen));
        g_randomEngine.seed(seed + 1);
        gf_parkingAdjustments(pair.indexed.engine);
        ASSERT_EQ(planOutcomeOf(pair.indexed.engine, planLinesAfter(log, seen)), expected);
        planned += expected.candidates.size();
        // Counts the entries left in the removal queue, to show at the end that the adjustments
        // did take aircraft away and not merely add some.
        removals += expected.removeQueue.size();
    }
    EXPECT_GT(planned, 0u);
    EXPECT_GT(removals, 0u);
}
