// The indexed lookups against the plain scans they replace, side by side
// over seeded random states on the converted LSZH stands: every answer,
// including "the first in list order", must be the same.
#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/timeUtc.h"
#include "parking/apfLoad.h"
#include "refdata/dbaseQueries.h"
#include "tests/parking/nullParkingPort.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/equivalenceFixture.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/arrivals.h"
#include "traffic/collisions.h"
#include "traffic/learning.h"
#include "traffic/liveIndex.h"
#include "traffic/removal.h"
#include "traffic/simEvents.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"
#include "traffic/standSearch.h"
#include "traffic/staticIndex.h"
#include "traffic/staticPlacement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Factor on the sum of two half spans. For 0.0097 and 0.0175 nm the sum is 0.0272, so aircraft up
// to 0.02992 nm apart count as touching.
constexpr double REF_WING_MARGIN = 1.1;
constexpr double FEET_PER_NM = 6076.11549;

// The scans as they were written before the indexes.
const LiveAc* refFirstLiveOnStand(const TrafficEngine& engine, std::uint32_t number)
{
    // The first match in list order wins, however many aircraft share the stand. The result points
    // into the list, so it holds only until the list changes.
    for (const LiveAc& aircraft : engine.liveAircraft) {
        if (aircraft.standId == number) {
            return &aircraft;
        }
    }
    return nullptr;
}

// Gives positions in the static list in ascending order, whatever state the aircraft is in, so the
// index must keep the same order to compare equal.
std::vector<std::size_t> refStaticsOnStand(const TrafficEngine& engine, std::uint32_t number)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        if (engine.staticAircraft[i].standId == number) {
            out.push_back(i);
        }
    }
    return out;
}

std::size_t refParkedActiveLive(const TrafficEngine& engine)
{
    std::size_t count = 0;
    for (const LiveAc& aircraft : engine.liveAircraft) {
        // The conditional binds more loosely than the comparisons, so both tests together decide
        // whether 1 or 0 is added.
        count += aircraft.state == AcState::Active && aircraft.phase == LiveAcPhase::Parked ? 1 : 0;
    }
    return count;
}

std::size_t refShownStatics(const TrafficEngine& engine)
{
    std::size_t count = 0;
    for (const StaticAc& aircraft : engine.staticAircraft) {
        // A static being removed still counts as shown. One that is only being created, buffered
        // or respawning does not.
        count += aircraft.state == AcState::Active || aircraft.state == AcState::RemovingFromSim ? 1 : 0;
    }
    return count;
}

// The static gf_removeForStaticCollision removes; the list's size for none.
std::size_t refStaticCollision(const TrafficEngine& engine, const LiveAc& aircraft)
{
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        const StaticAc& parked = engine.staticAircraft[i];
        // A static with the same callsign is passed over. That includes two empty callsigns, which
        // the fixture draws on purpose.
        if (parked.state != AcState::Active || parked.callsign == aircraft.callsign) {
            continue;
        }
        const double distanceNm = gf_distanceNm(aircraft.position, {parked.standPos.lat, parked.standPos.lon});
        // The first static within reach is the answer, even if a later one is nearer. A distance
        // exactly at the limit counts as a collision.
        if (distanceNm <= (parked.halfSpanNm + aircraft.halfSpanNm) * REF_WING_MARGIN) {
            return i;
        }
    }
    return engine.staticAircraft.size();
}

// The real options a registration has, in list order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> refRealOptions(const TrafficEngine& engine,
                                                                    const std::string& registration)
{
    // Pairs of stand position and option position, both from 0, ordered by stand and then by
    // option. An empty registration gives an empty list, although options with an empty
    // registration exist.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t s = 0; s < engine.stands.size(); ++s) {
        const auto& options = engine.stands[s].opts;
        for (std::uint32_t o = 0; o < options.size(); ++o) {
            const ParkOption& option = options[o];
            if (!registration.empty() && option.reg == registration && option.real == 1 && option.number != 0) {
                out.emplace_back(s, o);
            }
        }
    }
    return out;
}

// The first option of any stand that fits (reserveStandForArrival's schedule test).
std::pair<std::int64_t, std::int64_t> refFirstFit(const TrafficEngine& engine, WeekdayHalfHour now,
                                                  const std::string& registration)
{
    for (std::size_t s = 0; s < engine.stands.size(); ++s) {
        const auto& options = engine.stands[s].opts;
        for (std::size_t o = 0; o < options.size(); ++o) {
            // No test for real or numbered options stands here; parkingFits alone decides. The
            // indexed side looks only at real, numbered options, so equal answers also show that
            // no other option would have come first.
            if (parkingFits(now, registration, options[o])) {
                return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(o)};
            }
        }
    }
    return {-1, -1};
}

std::vector<std::uint32_t> refSoftVisitStands(const TrafficEngine& engine, std::uint32_t id)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = 0; s < engine.stands.size(); ++s) {
        // One entry at most for each stand, as visitSoft is keyed by the aircraft id; the
        // positions come out ascending.
        if (engine.stands[s].visitSoft.contains(id)) {
            out.push_back(s);
        }
    }
    return out;
}

// The stand reuseVisitedStand takes; -1 for none.
std::int64_t refVisitedStand(const TrafficEngine& engine, std::uint32_t id, WeekdayHalfHour now)
{
    for (std::size_t s = 0; s < engine.stands.size(); ++s) {
        const auto entry = engine.stands[s].visitSoft.find(id);
        // A visit in the very slot asked about does not count, and the scan goes on to the next
        // stand. With visits at stands 4 and 9, the first of them in slot now, the answer is 9.
        if (entry != engine.stands[s].visitSoft.end() && entry->second.slot != now) {
            return static_cast<std::int64_t>(s);
        }
    }
    return -1;
}

// Shared and empty registrations; the learning key falls back to the callsign.
const char* const REGISTRATIONS[] = {"HB-JCA", "HB-JCB", "D-AIBC", "", "SWR1"};
// The learning test creates its live aircraft with exactly these ids, so visits written by hand
// and visits learned later meet under the same keys.
constexpr std::uint32_t SCHEDULE_IDS[] = {20001, 20002, 20003, 20004, 20005, 20006};

// Days run from 1 to 7 and half hours from 0 to 47, the ranges fillSchedules also uses for its
// options.
WeekdayHalfHour randomSlot(EquivalenceFixture& f)
{
    return gf_makeWeekdayHalfHour(1 + static_cast<std::uint32_t>(f.rnd(7)), static_cast<std::uint32_t>(f.rnd(48)));
}

// 0-20 options a stand, real and soft, some of them numbered 0, and soft
// visits of several aircraft, written straight into the stands as a load does.
void fillSchedules(EquivalenceFixture& f)
{
    for (ParkPos& stand : f.engine.stands) {
        stand.opts.clear();
        stand.visitSoft.clear();
        const std::size_t count = f.rnd(21);
        for (std::size_t k = 0; k < count; ++k) {
            ParkOption option;
            option.reg = REGISTRATIONS[f.rnd(std::size(REGISTRATIONS))];
            option.cs = "SWR1";
            // One option in three is soft and one in ten has number 0. refRealOptions leaves both
            // out, so the index must skip them too.
            option.real = f.rnd(3) == 0 ? 0 : 1;
            option.number = f.rnd(10) == 0 ? 0 : static_cast<std::uint32_t>(k + 1);
            option.day = 1 + static_cast<std::uint32_t>(f.rnd(7));
            // The shifts bind before the or, so this sets two half-hour bits: draws 0 and 3 give 1
            // | 8 = 9. Equal draws leave a single bit.
            option.hh = std::uint64_t{1} << f.rnd(48) | std::uint64_t{1} << f.rnd(48);
            stand.opts.push_back(option);
        }
        for (const std::uint32_t id : SCHEDULE_IDS) {
            // Each stand has one chance in twelve for each aircraft, so an id usually has visits
            // at several stands and their order matters.
            if (f.rnd(12) == 0) {
                stand.visitSoft[id] = StandVisit{id, randomSlot(f), 1};
            }
        }
    }
    // The stands were written behind the engine's back; without this notice its stand index would
    // still describe the old options and visits.
    gf_standsChanged(f.engine);
}

// One change of the schedules through learning, or a reload of the stands.
void scheduleStep(EquivalenceFixture& f)
{
    TrafficEngine& e = f.engine;
    // Of 40 equal draws one replaces the list, one refills the schedules and the other 38 learn,
    // so the index is mostly kept up by small changes between rare rebuilds.
    const std::size_t choice = f.rnd(40);
    if (choice == 0) {
        // The same stands in a new list, as a reload leaves them.
        std::vector<ParkPos> copy = e.stands;
        // The moved vector brings its own storage, so each stand now lies at a new address.
        // Anything that had kept pointers to the old stands would show up in the next comparison.
        e.stands = std::move(copy);
        gf_standsChanged(e);
        return;
    }
    if (choice == 1) {
        fillSchedules(f);
        return;
    }
    // Needs at least one live aircraft, which the test adds before its first step.
    LiveAc& ac = e.liveAircraft[f.rnd(e.liveAircraft.size())];
    // The registration changes between steps, so one aircraft learns under several keys, the empty
    // one included.
    ac.registration = REGISTRATIONS[f.rnd(std::size(REGISTRATIONS))];
    // Few stands, so that the aircraft meet on them again.
    const auto number = static_cast<std::uint32_t>(1 + f.rnd(std::min<std::size_t>(e.stands.size(), 12)));
    const WeekdayHalfHour when = randomSlot(f);
    const auto leaving = static_cast<std::uint8_t>(f.rnd(2));
    // One learning step in three goes through lt_addStandOption; the rest go through
    // lt_addReservedStandOption, with a further random flag.
    if (f.rnd(3) == 0) {
        lt_addStandOption(e, number, ac, when, leaving);
    } else {
        lt_addReservedStandOption(e, number, ac, static_cast<std::uint8_t>(f.rnd(2)), when, leaving);
    }
}

// Compares the index with the scans for each registration and each aircraft id. The ASSERT macros
// leave only this helper, so the calling test has to check for a fatal failure itself.
void expectSameSchedules(EquivalenceFixture& f, WeekdayHalfHour now)
{
    TrafficEngine& e = f.engine;
    for (const char* registration : REGISTRATIONS) {
        SCOPED_TRACE(registration);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        // Stays at -1 until the first option fits, which is also what refFirstFit returns when
        // nothing does.
        std::pair<std::int64_t, std::int64_t> firstFit{-1, -1};
        for (const OptionPlace& place : gf_realOptionsOf(e, registration)) {
            got.emplace_back(place.stand, place.option);
            // Once a place is found, firstFit.first is 0 or more and later places are not tried,
            // so the order of the index decides the answer.
            if (firstFit.first < 0 && parkingFits(now, registration, e.stands[place.stand].opts[place.option])) {
                firstFit = {place.stand, place.option};
            }
        }
        ASSERT_EQ(got, refRealOptions(e, registration));
        ASSERT_EQ(firstFit, refFirstFit(e, now, registration));
    }
    for (const std::uint32_t id : SCHEDULE_IDS) {
        SCOPED_TRACE(id);
        const auto& stands = gf_softVisitStands(e, id);
        // Vector equality compares the order as well as the members. The visit search below
        // depends on that order when it stops at the first usable stand.
        ASSERT_EQ(stands, refSoftVisitStands(e, id));
        std::int64_t visited = -1;
        for (const std::uint32_t s : stands) {
            // The at() call throws if the index names a stand that has no visit of this aircraft,
            // so a stale entry cannot pass unnoticed.
            if (e.stands[s].visitSoft.at(id).slot != now) {
                visited = s;
                break;
            }
        }
        ASSERT_EQ(visited, refVisitedStand(e, id, now));
    }
}

// Drops keys whose list is empty. An index kept up by single changes may hold such a key after its
// last aircraft left, where a fresh build has no key; both answer a lookup alike.
template <typename Map>
Map withoutEmptyLists(const Map& map)
{
    Map kept;
    for (const auto& [key, list] : map) {
        if (!list.empty()) {
            kept.emplace(key, list);
        }
    }
    return kept;
}

// The static index as the program kept it equals one built afresh, but for
// the largest span, which may stay wider.
void expectStaticIndexWhole(TrafficEngine& e)
{
    // The count query brings a stale index up to date first, so the copy below is one that the
    // program would really answer from.
    gf_shownStaticCount(e);
    // Has to be a copy, since the rebuild two steps further on overwrites e.staticIndex.
    const StaticIndex kept = e.staticIndex;
    // Marks the index stale; the next query then builds it from the whole list.
    gf_staticsChanged(e);
    gf_shownStaticCount(e);
    const StaticIndex& fresh = e.staticIndex;
    EXPECT_EQ(kept.shownCount, fresh.shownCount);
    EXPECT_EQ(withoutEmptyLists(kept.positionsByStand), withoutEmptyLists(fresh.positionsByStand));
    EXPECT_EQ(withoutEmptyLists(kept.activeCells), withoutEmptyLists(fresh.activeCells));
    EXPECT_EQ(kept.activeUncelled, fresh.activeUncelled);
    // A span that is too wide only makes a search look further, while one that is too small could
    // miss a static. Thus the kept value may be 0.0432 when the fresh one is 0.0216, but not the
    // other way round.
    EXPECT_GE(kept.maxActiveHalfSpanNm, fresh.maxActiveHalfSpanNm);
    // The kept index goes back in place. If the fresh one stayed, each step would start from a
    // full rebuild and errors that add up over many small changes would be hidden.
    e.staticIndex = kept;
}

// Called after each random step. It checks the live index first, then the static index, the two
// counts and at last the stand lookups, all without changing the aircraft.
void expectSameLookups(EquivalenceFixture& f)
{
    TrafficEngine& e = f.engine;
    ASSERT_TRUE(f.indexMatches());
    expectStaticIndexWhole(e);
    EXPECT_EQ(e.liveIndex.parkedActiveCount, refParkedActiveLive(e));
    EXPECT_EQ(gf_shownStaticCount(e), refShownStatics(e));
    // Starts at 1 because 0 means no stand, and runs one past the end because randomStandNumber
    // also gives aircraft that number.
    for (std::uint32_t number = 1; number <= e.stands.size() + 1; ++number) {
        const LiveAc* expected = refFirstLiveOnStand(e, number);
        const auto& onStand = gf_liveOnStand(e, number);
        // The addresses are compared, so the index has to name the very aircraft the scan finds,
        // not just one with equal data.
        const LiveAc* got = onStand.empty() ? nullptr : &e.liveAircraft[onStand.front()];
        ASSERT_EQ(got, expected) << "stand " << number;
        ASSERT_EQ(gf_staticsOnStand(e, number), refStaticsOnStand(e, number)) << "stand " << number;
    }
}

} // namespace

TEST(IndexEquivalence, LookupsEqualTheScansOverRandomStatesOnLszh)
{
    for (const unsigned seed : {1u, 7u, 42u, 2024u}) {
        SCOPED_TRACE(seed);
        // A new fixture for each seed, so nothing is carried over from the previous run and a
        // failure can be repeated from the seed in the trace.
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        // Seeded before the first aircraft is added, since the starting state must depend on the
        // seed as well.
        f.rng.seed(seed);
        for (int i = 0; i < 40; ++i) {
            f.addRandomLive();
        }
        for (int i = 0; i < 20; ++i) {
            f.addRandomStatic();
        }
        // With four seeds this compares 1600 states, one after each single change, so a failing
        // step points to the change that caused it.
        for (int step = 0; step < 400; ++step) {
            f.randomStep();
            expectSameLookups(f);
            // A failed ASSERT in the helper returns only from the helper; without this check the
            // loop would go on and repeat the failure at each later step.
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(IndexEquivalence, StaticCollisionRemovesTheStaticTheScanFinds)
{
    for (const unsigned seed : {3u, 11u, 99u}) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        f.rng.seed(seed);
        for (int i = 0; i < 60; ++i) {
            f.addRandomStatic();
        }
        // Counts the rounds with a hit. Without it the test would pass even if no aircraft ever
        // came near a static.
        std::size_t removals = 0;
        for (int round = 0; round < 300; ++round) {
            f.addRandomLive();
            LiveAc& ac = f.engine.liveAircraft.back();
            // The scan takes no account of the two rolls, so both are zeroed before the program's
            // answer is compared with it.
            ac.takeOffRoll = 0;
            ac.landingRoll = 0;
            // The scan must run before the program's call, as the removal changes the state that
            // the scan tests.
            const std::size_t expected = refStaticCollision(f.engine, ac);
            std::vector<AcState> before;
            for (const StaticAc& s : f.engine.staticAircraft) {
                before.push_back(s.state);
            }
            gf_removeForStaticCollision(f.engine, ac);
            // The list's size stands for no change, the same value refStaticCollision returns for
            // no hit, so both can be compared directly.
            std::size_t changed = f.engine.staticAircraft.size();
            for (std::size_t i = 0; i < before.size(); ++i) {
                if (f.engine.staticAircraft[i].state != before[i]) {
                    // By the second change, changed no longer holds the list's size, so the test
                    // fails here if more than one static was touched.
                    ASSERT_EQ(changed, f.engine.staticAircraft.size()) << "two statics removed";
                    changed = i;
                }
            }
            ASSERT_EQ(changed, expected) << "round " << round;
            // expected is below the size only when the scan found a static to remove.
            removals += expected < before.size() ? 1 : 0;
            // Each hit uses up an active static. Rounds 0, 20 and so on up to 280 add 15 new ones
            // to the 60 at the start.
            if (round % 20 == 0) {
                f.addRandomStatic(); // keep some active statics to hit
            }
        }
        EXPECT_GT(removals, 0u); // the positions do reach the statics
    }
}

TEST(IndexEquivalence, CheckMaxParkCountsLikeTheScan)
{
    // A max-park just at the scanned counts removes nothing; one below removes.
    for (const unsigned seed : {5u, 17u}) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        f.rng.seed(seed);
        // This parameter is shared by the whole program, so it is set back after the rounds of
        // each seed.
        INITIAL_LOAD_ONLY.set(true); // live aircraft stay: only the static limit decides
        for (int round = 0; round < 60; ++round) {
            f.randomStep();
            // Adding a static after the step makes sure the list is not empty, even when the step
            // removed the last one.
            f.addRandomStatic();
            const auto total = static_cast<std::int32_t>(refParkedActiveLive(f.engine) + refShownStatics(f.engine));
            // With nothing counted there is no limit of 1 or more to test, so the round is left
            // out.
            if (total < 1) {
                continue;
            }
            // Set exactly to the scanned count: with 12 parked live aircraft and 9 shown statics
            // the limit is 21 and nothing may go. A count that is one too high in the index would
            // remove a static here.
            f.engine.maxParkCount = total;
            const std::size_t shownBefore = refShownStatics(f.engine);
            // Taken before either call to checkMaxPark and used for both comparisons, which works
            // because the first call is shown to change nothing.
            std::vector<AcState> before;
            for (const StaticAc& s : f.engine.staticAircraft) {
                before.push_back(s.state);
            }
            checkMaxPark(f.engine, 0);
            std::size_t changes = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                changes += f.engine.staticAircraft[i].state != before[i] ? 1 : 0;
            }
            ASSERT_EQ(changes, 0u) << "round " << round;
            ASSERT_EQ(refShownStatics(f.engine), shownBefore);

            // One below: the oldest static (every one is as old: the first) goes when active.
            f.engine.maxParkCount = total - 1;
            // A total of 1 would need a limit of 0, which this test leaves out.
            if (f.engine.maxParkCount < 1 || f.engine.staticAircraft.empty()) {
                continue;
            }
            // Noted before the call, because the call itself takes the first static out of the
            // Active state.
            const bool firstActive = f.engine.staticAircraft.front().state == AcState::Active;
            checkMaxPark(f.engine, 0);
            changes = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                changes += f.engine.staticAircraft[i].state != before[i] ? 1 : 0;
            }
            // When the first static is not active nothing at all changes; the program does not
            // move on to the next one.
            ASSERT_EQ(changes, firstActive ? 1u : 0u) << "round " << round;
            // Checks which static changed and how: the first one is now being removed, or is just
            // as it was.
            ASSERT_EQ(f.engine.staticAircraft.front().state, firstActive ? AcState::RemovingFromSim : before.front());
        }
        INITIAL_LOAD_ONLY.set(false);
    }
}

namespace {

// The plan's masks as learning kept them hold every bit a fresh build has,
// and its packed options are those a fresh build packs.
void expectPlanSlotsCover(TrafficEngine& e)
{
    // Brings the plan up to date as the program would, so that the copy below holds what learning
    // has kept.
    gf_notePlanSlots(e);
    const StandIndex kept = e.standIndex;
    // Clearing this flag makes the next call build the plan again from the stands; otherwise it
    // would leave the kept one as it is.
    e.standIndex.planSlotsNoted = false;
    gf_notePlanSlots(e);
    const StandIndex& fresh = e.standIndex;
    // Days count from 1, so the tables are walked from 0 up to and including DAYS_PER_WEEK;
    // stopping one earlier would leave out day 7.
    for (std::size_t day = 0; day <= DAYS_PER_WEEK; ++day) {
        // The pairs hold pointers, so the slot tables themselves are not copied. The loop body
        // runs once for the real and once for the soft options.
        for (const auto& [keptSlots, freshSlots] : {std::pair{&kept.realPlanSlots[day], &fresh.realPlanSlots[day]},
                                                    std::pair{&kept.softPlanSlots[day], &fresh.softPlanSlots[day]}}) {
            ASSERT_EQ(keptSlots->size(), freshSlots->size());
            for (std::size_t s = 0; s < freshSlots->size(); ++s) {
                // Finds bits the fresh plan has and the kept one lacks. Fresh 0011 against kept
                // 1011 gives 0 and passes; fresh 0100 against kept 1011 leaves 0100 and fails.
                // Extra kept bits are allowed.
                ASSERT_EQ((*freshSlots)[s] & ~(*keptSlots)[s], 0u) << "day " << day << ", stand " << s + 1;
            }
        }
    }
    for (std::size_t s = 0; s < e.stands.size(); ++s) {
        // Unlike the masks, the packed options must agree in number, order and content.
        const std::span<const PlanOption> keptOptions = gf_planOptionsOf(kept, s);
        const std::span<const PlanOption> freshOptions = gf_planOptionsOf(fresh, s);
        ASSERT_EQ(keptOptions.size(), freshOptions.size()) << "stand " << s + 1;
        for (std::size_t o = 0; o < freshOptions.size(); ++o) {
            const PlanOption& a = keptOptions[o];
            const PlanOption& b = freshOptions[o];
            // The type is stored as a position in planTypes, and the two plans may have numbered
            // their types differently, so the entries behind the positions are compared instead.
            ASSERT_EQ(std::tuple(a.hh, a.day, a.numbered, a.real, kept.planTypes.at(a.type)),
                      std::tuple(b.hh, b.day, b.numbered, b.real, fresh.planTypes.at(b.type)))
                << "stand " << s + 1 << ", option " << o;
        }
        // Compared with the stand's own list, so the order of the overlaps counts too.
        const std::span<const std::uint32_t> keptOverlaps = gf_planOverlapsOf(kept, s);
        ASSERT_TRUE(std::ranges::equal(keptOverlaps, e.stands[s].overlaps)) << "stand " << s + 1;
    }
    // Puts the kept plan back so that the next learning step goes on from it and not from the
    // fresh build.
    e.standIndex = kept;
}

} // namespace

TEST(IndexEquivalence, RegistrationAndVisitLookupsEqualTheScansWhileLearning)
{
    for (const unsigned seed : {2u, 13u, 77u}) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        f.rng.seed(seed);
        for (const std::uint32_t id : SCHEDULE_IDS) {
            // Only two callsigns for six aircraft, so several share one, and options learned under
            // a callsign can belong to more than one aircraft.
            f.addLive(id, f.rnd(2) == 0 ? "SWR1" : "EZY22", AcState::Active, id, {47.45, 8.56}, "A320", true);
        }
        // Written before the first step, so learning meets existing options and visits from the
        // start.
        fillSchedules(f);
        for (int step = 0; step < 600; ++step) {
            scheduleStep(f);
            // The slot is drawn anew each time, so the same schedules are asked about at different
            // times of the week.
            expectSameSchedules(f, randomSlot(f));
            // Runs after the lookups have been compared and puts back the plan it found, so the
            // order of the two checks does not disturb learning.
            expectPlanSlotsCover(f.engine);
            if (HasFatalFailure()) {
                return;
            }
        }
        // With no stands left each lookup must come back empty. An index that still held old
        // places would be caught here, as would a read past the end of the list.
        f.engine.stands.clear();
        gf_standsChanged(f.engine);
        expectSameSchedules(f, randomSlot(f));
    }
}

namespace {

// A state for the withdrawal: aircraft in every state and phase, their ids
// awaited or queued once, twice or not at all, the same ids in the static
// queue, and requests without an id.
void fillWithdrawals(EngineFixture& f, unsigned seed)
{
    // A generator of its own, seeded by the caller: two calls with the same seed fill two engines
    // alike, which the comparison in the test rests on.
    std::mt19937 rng(seed);
    const auto rnd = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    constexpr std::uint32_t FIRST_ID = 30001;
    constexpr std::size_t AIRCRAFT = 14;
    for (std::uint32_t k = 0; k < AIRCRAFT; ++k) {
        const std::uint32_t id = FIRST_ID + k;
        // About one aircraft in five has object id 0. The others get 100 plus their id, so the
        // first has 30101.
        LiveAc& ac =
            f.addLive(id, "LIV" + std::to_string(k), STATES[rnd(std::size(STATES))], rnd(5) == 0 ? 0 : 100 + id);
        gf_setLivePhase(f.engine, ac, PHASES[rnd(std::size(PHASES))]);
        // Stands 0 to 5, few enough for several aircraft to share one, with 0 for aircraft on no
        // stand.
        gf_setLiveStandId(f.engine, ac, static_cast<std::uint32_t>(rnd(6)));
        ac.removeWhenCreated = rnd(5) == 0 ? 1 : 0;
    }
    // Some ids belong to no aircraft.
    const auto anyId = [&] { return FIRST_ID + static_cast<std::uint32_t>(rnd(AIRCRAFT + 3)); };
    // Equal feed ids can be queued more than once, so a request also needs something of its own
    // for the test to see which of them was taken out.
    const auto request = [&](std::uint32_t id) {
        AiCreateRequest r;
        r.feedId = id;
        r.callsign = std::to_string(rnd(1000000)); // tells equal ids apart
        return r;
    };
    // Drawn with repetition, so an id may be awaited twice; a draw of 0 leaves the list empty.
    for (std::size_t k = rnd(8); k > 0; --k) {
        f.engine.idsAwaitingCreation.push_back(anyId());
    }
    // One request in eight has no id. Such a request belongs to no aircraft, and the test shows
    // whether both ways of removing treat it alike.
    for (std::size_t k = rnd(12); k > 0; --k) {
        f.engine.liveCreateQueue.push_back(request(rnd(8) == 0 ? 0 : anyId()));
    }
    // Half the requests use ids 1 to 20, which no live aircraft has, and half use the same range
    // as the live ones.
    for (std::size_t k = rnd(8); k > 0; --k) {
        f.engine.staticCreateQueue.push_back(request(rnd(2) == 0 ? static_cast<std::uint32_t>(1 + rnd(20)) : anyId()));
    }
}

bool refLeavesWithTheAirport(LiveAcPhase phase)
{
    // Aircraft in the air or at their birth are not tied to the airport's ground and stay; the
    // other phases leave.
    return phase != LiveAcPhase::Flying && phase != LiveAcPhase::Birth;
}

// Everything a withdrawal can be seen to change in these tests. The lists keep their order, so
// taking the second of two equal requests in place of the first makes the outcomes differ.
struct WithdrawalOutcome {
    std::vector<std::uint32_t> awaiting;
    std::vector<std::pair<std::uint32_t, std::string>> liveQueue;
    std::vector<std::pair<std::uint32_t, std::string>> staticQueue;
    std::vector<std::uint32_t> removeQueue;
    std::vector<std::uint32_t> clearedStands;
    std::vector<std::tuple<std::uint32_t, AcState, int, int, int>> aircraft;
    std::vector<std::string> alerts;
    // Compares member by member, so a field added here takes part in the comparison as soon as
    // outcomeOf fills it.
    bool operator==(const WithdrawalOutcome&) const = default;
};

// alertsBefore is the number of matching log lines before the withdrawal began; only later lines
// belong to this outcome.
WithdrawalOutcome outcomeOf(const EngineFixture& f, const testFiles::ScopedLog& log, std::size_t alertsBefore)
{
    WithdrawalOutcome out;
    const TrafficEngine& e = f.engine;
    out.awaiting = e.idsAwaitingCreation;
    for (const AiCreateRequest& r : e.liveCreateQueue) {
        out.liveQueue.emplace_back(r.feedId, r.callsign);
    }
    for (const AiCreateRequest& r : e.staticCreateQueue) {
        out.staticQueue.emplace_back(r.feedId, r.callsign);
    }
    out.removeQueue.assign(e.removeQueue.begin(), e.removeQueue.end());
    out.clearedStands = f.standSeam.clearedStands;
    for (const LiveAc& ac : e.liveAircraft) {
        out.aircraft.emplace_back(ac.id, ac.state, ac.eraseNow, ac.eraseDequeued, ac.removeWhenCreated);
    }
    // Without the time stamps.
    std::vector<std::string> lines = log.linesContaining("objectid=0");
    // The log is shared by both engines and all seeds, so earlier lines are passed over.
    for (std::size_t k = alertsBefore; k < lines.size(); ++k) {
        // Cuts each line down to the part from the function name on. A matching line without that
        // name would make substr throw, so the search text and the marker have to go together.
        out.alerts.push_back(lines[k].substr(lines[k].find("removeAircraftFromSim")));
    }
    return out;
}

} // namespace

TEST(IndexEquivalence, WithdrawalInOnePassEqualsOneRemovalAfterAnother)
{
    TempDir dir{"bwx-withdrawal"};
    testFiles::ScopedLog log(dir / "Log.txt");
    // These three tell whether the random states really exercise each place a creation can be
    // taken back from; they are checked after the last seed.
    std::size_t fromAwaited = 0;
    std::size_t fromLiveQueue = 0;
    std::size_t fromStaticQueue = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        // As the airport's traffic left before: each aircraft on its own.
        EngineFixture one;
        fillWithdrawals(one, seed);
        // Counted after the state is filled and before the first removal, so lines logged while
        // filling are left out.
        const std::size_t alertsBefore = log.linesContaining("objectid=0").size();
        for (LiveAc& ac : one.engine.liveAircraft) {
            // The same test of phase and state guards the removals in the second engine, so both
            // go through the same aircraft in the same order.
            if (refLeavesWithTheAirport(ac.phase) && (ac.state == AcState::Active || ac.state == AcState::Adding2Sim)) {
                removeAircraftFromSim(one.engine, ac);
            }
        }
        const WithdrawalOutcome expected = outcomeOf(one, log, alertsBefore);

        EngineFixture all;
        // The same seed gives the same aircraft and queues as in the first engine.
        fillWithdrawals(all, seed);
        const std::size_t alertsBetween = log.linesContaining("objectid=0").size();
        // A live aircraft can be passed as a StaticAc here, so the plan takes pointers to that
        // type. They point into the live list, which must not grow or move while they are in use.
        std::vector<const StaticAc*> leaving;
        for (const LiveAc& ac : all.engine.liveAircraft) {
            // The plan receives each leaving aircraft whatever its state, while only active ones
            // and those being created are removed below.
            if (refLeavesWithTheAirport(ac.phase)) {
                leaving.push_back(&ac);
            }
        }
        // Made once, before the first removal, from queues that are still untouched; the removals
        // below then take their answers from it instead of searching again.
        WithdrawalPlan plan = gf_planWithdrawals(all.engine, leaving);
        for (const auto& [id, tally] : plan.tallies) {
            fromAwaited += tally.awaitedTaken;
            // A dequeued creation is counted under the live queue if its id was there, otherwise
            // under the static queue, so none is counted twice.
            fromLiveQueue += tally.dequeued && tally.inLiveQueue ? 1 : 0;
            fromStaticQueue += tally.dequeued && !tally.inLiveQueue ? 1 : 0;
        }
        for (LiveAc& ac : all.engine.liveAircraft) {
            if (refLeavesWithTheAirport(ac.phase) && (ac.state == AcState::Active || ac.state == AcState::Adding2Sim)) {
                removeAircraftFromSim(all.engine, ac, plan);
            }
        }
        // One comparison covers the queues, the stands, the aircraft flags and the alerts. The
        // operator does not say which member differs.
        ASSERT_EQ(outcomeOf(all, log, alertsBetween), expected);
    }
    // The states reach every place a creation can be taken back from.
    EXPECT_GT(fromAwaited, 0u);
    EXPECT_GT(fromLiveQueue, 0u);
    EXPECT_GT(fromStaticQueue, 0u);
}

namespace {

// makeWayFor and makeWayOnOverlappingStand over the whole static list.
bool refWantsToGo(const StaticAc& aircraft)
{
    // A static still being created counts only while it has not been given up already: one marked
    // for removal on creation, or taken out of the queue, is left alone.
    return aircraft.state == AcState::Active ||
           (aircraft.state == AcState::Adding2Sim && aircraft.removeWhenCreated == 0 && aircraft.eraseDequeued == 0);
}

void refEraseWithdrawn(TrafficEngine& engine)
{
    // Erasing shifts the positions of the statics behind, so the index is stale after it. The
    // notice is given only when something was erased.
    if (std::erase_if(engine.staticAircraft, [](const StaticAc& s) { return s.eraseDequeued != 0; }) != 0) {
        gf_staticsChanged(engine);
    }
}

void refMakeWayOnOverlappingStand(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t overlapNumber,
                                  std::uint32_t standNumber)
{
    const ParkPos* stand = gf_standByNumber(engine, standNumber);
    if (stand == nullptr) {
        return;
    }
    const ParkPos* overlap = gf_standByNumber(engine, overlapNumber);
    // An overlap number without a stand gets latitude and longitude 0, which is so far from the
    // airport that no wingspans reach and nothing is removed.
    const LatLon overlapAt = overlap != nullptr ? LatLon{overlap->lat, overlap->lon} : LatLon{0.0, 0.0};
    const double distanceNm = gf_distanceNm(overlapAt, {stand->lat, stand->lon});
    // Half spans are looked up by type here, not read from the aircraft's own halfSpanNm, which
    // the fixture sets at random.
    const double ownHalfSpanNm = gf_halfWingspanNm(engine.referenceData, aircraft.type);
    for (StaticAc& blocker : engine.staticAircraft) {
        if (blocker.standId != overlapNumber || !refWantsToGo(blocker) ||
            !((ownHalfSpanNm + gf_halfWingspanNm(engine.referenceData, blocker.type)) * REF_WING_MARGIN >=
              distanceNm)) {
            continue;
        }
        // State and callsign are noted before the removal, because the log line needs them as they
        // were.
        const bool queued = blocker.state == AcState::Adding2Sim;
        const std::string callsign = blocker.callsign;
        removeAircraftFromSim(engine, blocker);
        // A queued static is logged only if its creation was really taken back. One already on its
        // way to the simulator leaves later, without a line here.
        if (LOG.value() && (!queued || blocker.eraseDequeued != 0)) {
            gf_logLine(fmt::format("{}{:8}: {:8} makes way for {} parking at excluded stand {}",
                                   queued ? "queued " : "", gf_standText(engine, overlapNumber), callsign,
                                   aircraft.callsign, stand->id));
        }
        // Only the first fitting blocker on the overlapping stand goes; a second one stays for
        // now.
        return;
    }
}

void refMakeWayFor(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t standNumber)
{
    for (StaticAc& blocker : engine.staticAircraft) {
        if (blocker.standId != standNumber) {
            continue;
        }
        // Decides the wording of the log line only. Two empty registrations also count as the
        // same.
        const bool sameLive =
            blocker.firstCallsign == aircraft.callsign || blocker.registration == aircraft.registration;
        // Built before anything is removed, so that it shows the blocker as it stood.
        const std::string line = fmt::format(
            "{:8}: {:8} {} makes way for{} {} {}", gf_standText(engine, standNumber), blocker.callsign,
            blocker.registration, sameLive ? " the same live version" : "", aircraft.callsign, aircraft.registration);
        // For a queued blocker the line comes after the removal, as only then is it known whether
        // the creation was taken back. For an active one it comes before. The test compares the
        // lines in order, so this matters.
        if (blocker.state == AcState::Adding2Sim) {
            removeAircraftFromSim(engine, blocker);
            if (blocker.eraseDequeued != 0 && LOG.value()) {
                gf_logLine("queued " + line);
            }
        } else if (blocker.state == AcState::Active) {
            if (LOG.value()) {
                gf_logLine(line);
            }
            removeAircraftFromSim(engine, blocker);
        }
        // The loop ends at the first static on the stand, even if its state meant that nothing was
        // done with it.
        break;
    }
    // Withdrawn statics leave the list before the overlapping stands are searched, so they cannot
    // be picked there. This also ends the use of the references into the list above.
    refEraseWithdrawn(engine);
    if (const ParkPos* stand = gf_standByNumber(engine, standNumber)) {
        for (const std::uint32_t overlap : stand->overlaps) {
            refMakeWayOnOverlappingStand(engine, aircraft, overlap, standNumber);
        }
    }
    refEraseWithdrawn(engine);
}

bool refOnOrBeside(std::uint32_t standId, std::uint32_t standNumber, const ParkPos* stand)
{
    // 0 means on no stand, so it must not match even when the asked number is 0 as well.
    if (standId == 0) {
        return false;
    }
    return standId == standNumber || (stand != nullptr && std::find(stand->overlaps.begin(), stand->overlaps.end(),
                                                                    standId) != stand->overlaps.end());
}

// The line placeStaticAircraft logs when it refuses the candidate; "" when it
// places it or puts it back behind a leaving static.
std::string refPlacementRefusal(const TrafficEngine& engine, const StaticCandidate& candidate)
{
    const ParkPos* stand = gf_standByNumber(engine, candidate.standNumber);
    const std::string standText = gf_standText(engine, candidate.standNumber);
    for (const LiveAc& live : engine.liveAircraft) {
        // Live aircraft in other phases do not block a placement, even if they have the stand
        // assigned.
        if ((live.phase == LiveAcPhase::Parking || live.phase == LiveAcPhase::Parked) &&
            refOnOrBeside(live.standId, candidate.standNumber, stand)) {
            // The first blocking aircraft in list order sets the message, so one beside the stand
            // can be named although another stands on it.
            if (live.standId == candidate.standNumber) {
                return fmt::format("{:8}: no static parking for {}, live aircraft {} standing here", standText,
                                   candidate.cs, live.callsign);
            }
            return fmt::format("{:8}: no static parking for {}, live aircraft {} is adjacent at {}, possibly colliding",
                               standText, candidate.cs, live.callsign, gf_standText(engine, live.standId));
        }
    }
    // Statics are looked at only after no live aircraft was found, so a live blocker takes
    // precedence in the log.
    const StaticAc* first = nullptr;
    bool allLeaving = true;
    for (const StaticAc& parked : engine.staticAircraft) {
        if (refOnOrBeside(parked.standId, candidate.standNumber, stand)) {
            first = first == nullptr ? &parked : first;
            // All statics on or beside the stand have to be leaving; a single one that stays makes
            // this false for good.
            allLeaving = allLeaving && parked.state == AcState::RemovingFromSim;
        }
    }
    // With every blocker leaving, the candidate is put back quietly until its deferrals reach
    // MAX_CANDIDATE_DEFERRALS; from then on the refusal below is logged.
    if (first == nullptr || (allLeaving && candidate.deferrals < MAX_CANDIDATE_DEFERRALS)) {
        return "";
    }
    return fmt::format("{:8}: no static parking for {}, static aircraft {} is adjacent at {}, possibly colliding",
                       standText, candidate.cs, first->callsign, gf_standText(engine, first->standId));
}

// The same random state in two engines, one cleared by the scans, one by the program.
struct ClearingPair {
    // Both engines get the same seed and the same calls in the same order, which makes their
    // aircraft and generators equal. Anything added to one later must be added to the other.
    explicit ClearingPair(unsigned seed)
    {
        for (EquivalenceFixture* f : {&scan, &indexed}) {
            f->rng.seed(seed);
            for (int i = 0; i < 30; ++i) {
                f->addRandomLive();
            }
            for (int i = 0; i < 40; ++i) {
                f->addRandomStatic();
            }
            // Half the statics being created wait in the queue, the rest are on their way.
            for (const StaticAc& s : f->engine.staticAircraft) {
                // Even ids get a request in the queue and can still be taken back; odd ones have
                // none and must wait for their creation. Both branches of the log rules are
                // reached this way.
                if (s.state == AcState::Adding2Sim && s.id % 2 == 0) {
                    AiCreateRequest request;
                    request.feedId = s.id;
                    f->engine.staticCreateQueue.push_back(request);
                }
            }
        }
    }
    // The fields that clearing may change, in list order, so a static erased in one engine only
    // shows up as well.
    std::vector<std::tuple<std::uint32_t, AcState, int, int>> statics(const EquivalenceFixture& f) const
    {
        std::vector<std::tuple<std::uint32_t, AcState, int, int>> out;
        for (const StaticAc& s : f.engine.staticAircraft) {
            out.emplace_back(s.id, s.state, s.eraseDequeued, s.removeWhenCreated);
        }
        return out;
    }
    EquivalenceFixture scan;
    EquivalenceFixture indexed;
};

// Returns the lines added since the last call and moves seen to the end, so each call must follow
// directly on the action it is meant to observe.
std::vector<std::string> linesAfter(const testFiles::ScopedLog& log, std::size_t& seen)
{
    std::vector<std::string> lines = log.linesContaining("");
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(seen, lines.size())),
                                   lines.end());
    seen = lines.size();
    return fresh;
}

} // namespace

TEST(IndexEquivalence, ArrivalClearsAndPlacementBlockersLogLikeTheScans)
{
    TempDir dir{"bwx-clearing"};
    testFiles::ScopedLog log(dir / "Log.txt");
    std::size_t clearLines = 0;
    std::size_t refusals = 0;
    for (const unsigned seed : {4u, 21u, 64u}) {
        SCOPED_TRACE(seed);
        ClearingPair pair(seed);
        if (!pair.scan.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        // The makes-way lines are written only while this is on.
        LOG.set(true);
        // Starts behind the lines logged while the pair was filled.
        std::size_t seen = log.linesContaining("").size();
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE(round);
            // The random steps can remove the last live aircraft. Both engines then get a new one,
            // since drawing from an empty list is not allowed.
            if (pair.scan.engine.liveAircraft.empty()) {
                pair.scan.addRandomLive();
                pair.indexed.addRandomLive();
            }
            // The draw is repeated in the other engine just below. Skipping it there would let the
            // two generators drift apart and the states with them.
            const std::size_t arriving = pair.scan.rnd(pair.scan.engine.liveAircraft.size());
            const std::uint32_t number = pair.scan.randomStandNumber();
            // The same draws in both.
            ASSERT_EQ(pair.indexed.rnd(pair.indexed.engine.liveAircraft.size()), arriving);
            ASSERT_EQ(pair.indexed.randomStandNumber(), number);
            // The scan's engine goes first and its lines are read off before the program runs on
            // the other, because both write to the same log.
            refMakeWayFor(pair.scan.engine, pair.scan.engine.liveAircraft[arriving], number);
            const std::vector<std::string> expected = linesAfter(log, seen);
            makeWayFor(pair.indexed.engine, pair.indexed.engine.liveAircraft[arriving], number);
            ASSERT_EQ(linesAfter(log, seen), expected);
            // Equal lines are not enough: a static removed without a line would show only here.
            ASSERT_EQ(pair.statics(pair.indexed), pair.statics(pair.scan));
            clearLines += expected.size();

            StaticCandidate candidate;
            // Goes through stands 1 to 24 in turn, the same range in which the fixture puts its
            // statics.
            candidate.standNumber = 1 + static_cast<std::uint32_t>(round % 24);
            candidate.cs = "CND" + std::to_string(round);
            // Each third candidate has used up its deferrals, so it is refused even if all the
            // blockers are leaving.
            candidate.deferrals = round % 3 == 0 ? MAX_CANDIDATE_DEFERRALS : 0;
            // Worked out before either engine places the candidate. One engine is enough, as their
            // statics were just found equal and live aircraft change alike in both.
            const std::string refusal = refPlacementRefusal(pair.indexed.engine, candidate);
            // The candidate is placed in both engines to keep them equal, so a refusal appears
            // twice in the log and a placement or deferral not at all.
            for (EquivalenceFixture* f : {&pair.scan, &pair.indexed}) {
                f->engine.staticCandidates = {candidate};
                placeStaticAircraft(f->engine);
            }
            const std::vector<std::string> placed = linesAfter(log, seen);
            const std::vector<std::string> expectedRefusals =
                refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{refusal, refusal};
            ASSERT_EQ(placed, expectedRefusals);
            refusals += refusal.empty() ? 0 : 1;

            // The same random change in both engines; the next round begins from equal states
            // again.
            pair.scan.randomStep();
            pair.indexed.randomStep();
        }
    }
    // The states reach both kinds of line.
    EXPECT_GT(clearLines, 0u);
    // A run in which no candidate was ever refused would compare only empty lists, so it fails
    // here.
    EXPECT_GT(refusals, 0u);
}

namespace {

// Larger than the distances the searches accept, so the first stand within range always beats it.
constexpr double REF_FAR_NM = 900.0;

// gf_standNameAt's loop over every stand, without its cache.
std::string refStandNameAt(TrafficEngine& engine, const LatLon& position)
{
    // Without stands, or with the user in the air, there is no name, however near the position is
    // to a stand.
    if (engine.stands.empty() || !engine.sim.userOnGround()) {
        return {};
    }
    double best = REF_FAR_NM;
    std::string name;
    for (const ParkPos& stand : engine.stands) {
        const double d = gf_distanceNm(position, {stand.lat, stand.lon});
        // The strict comparison keeps the earlier of two stands at the same distance, which the
        // stands placed on one spot depend on.
        if (d <= STAND_FORCED_NM && d < best) {
            best = d;
            name = stand.id;
        }
    }
    return name;
}

// Says which stand was found and also how, so the test can count whether each way was reached. No
// number means that no stand would do.
struct RefFreeStand {
    std::optional<std::uint32_t> number;
    bool learnsSize = false;
    bool listedOnly = false; // only the schedule found it
};

// findFreeStand's loop over every stand in order; the stand is left as it was.
RefFreeStand refFindFreeStand(TrafficEngine& engine, const AcInfo& aircraft, const FreeStandSearch& search)
{
    // The user's stand is looked up only when such stands are to be skipped; an empty name matches
    // nothing below.
    const std::string userStand = search.skipUserStands ? refStandNameAt(engine, engine.userSnapshot.position) : "";
    const double halfSpan = aircraft.halfSpanNm;
    bool listed = search.listed;
    std::optional<std::uint32_t> best;
    double bestDist = REF_FAR_NM;
    std::optional<std::uint32_t> listedBest;
    double listedDist = REF_FAR_NM;
    std::optional<std::uint32_t> shrinkStand;
    for (std::uint32_t i = 0; i < engine.stands.size(); ++i) {
        const ParkPos& stand = engine.stands[i];
        // Helicopters take only helicopter stands and other aircraft only the rest.
        const bool wrongKind = (stand.heli != 0) != (aircraft.sizeCategory == SizeCategory::Rotorcraft);
        if (stand.occupied != 0 || wrongKind) {
            continue;
        }
        // Both names are tested for being empty first, so a stand with an empty id is not skipped
        // by accident.
        if (search.skipUserStands && ((!engine.reservedStand.empty() && stand.id == engine.reservedStand) ||
                                      (!userStand.empty() && stand.id == userStand))) {
            continue;
        }
        const double d = gf_distanceNm(search.position, {stand.lat, stand.lon});
        // The half span may exceed the stand's radius by the tolerance before the stand counts as
        // too small.
        const bool tooLarge = halfSpan - stand.radius > STAND_SIZE_TOLERANCE_NM;
        if (d <= search.maxDistNm && d < bestDist) {
            // A stand that is too small is taken only within STAND_FREE_NORMAL_NM. Further away it
            // is dropped altogether, without a try as a listed stand.
            if (tooLarge && d > STAND_FREE_NORMAL_NM) {
                continue;
            }
            best = i + 1;
            bestDist = d;
            // Once any stand is found by distance, the schedule is no longer asked for the stands
            // that follow.
            listed = false;
            if (tooLarge) {
                // Remembers the last small stand that became the best; a nearer one may still
                // replace it.
                shrinkStand = i + 1;
            }
        } else if (listed && d <= STAND_LISTED_NM && d < listedDist && !tooLarge && !aircraft.callsign.empty() &&
                   std::any_of(stand.opts.begin(), stand.opts.end(),
                               [&](const ParkOption& o) { return optionMatchesAircraft(aircraft, o); })) {
            // Reached only while no stand was found by distance. Of several listed stands the
            // nearest wins, and the earlier one if they are equally far.
            listedBest = i + 1;
            listedDist = d;
        }
    }
    RefFreeStand out;
    // A stand found by distance goes before a listed one, even if the listed one came first in the
    // list.
    out.number = best ? best : listedBest;
    // True only if the final choice is the small stand itself. If small stand 3 was best and stand
    // 5, nearer and large enough, replaced it, best is 5, shrinkStand is 3 and nothing is learned.
    out.learnsSize = best && best == shrinkStand;
    out.listedOnly = !best && listedBest;
    return out;
}

// Near a stand, between two, on a grid cell's edge, just past the search
// distance, or far off.
LatLon standSearchPosition(EquivalenceFixture& f, double maxDistNm)
{
    // The stand the position is built from; with two equal draws the midpoint below is the stand
    // itself.
    const ParkPos& a = f.engine.stands[f.rnd(f.engine.stands.size())];
    const LatLon at{a.lat, a.lon};
    switch (f.rnd(6)) {
    case 0: return at;
    case 1: return gf_destinationPoint(at, f.uniform(0.0, 2.0 * std::numbers::pi), f.uniform(0.0, 0.06));
    case 2: {
        const ParkPos& b = f.engine.stands[f.rnd(f.engine.stands.size())];
        return {(a.lat + b.lat) / 2.0, (a.lon + b.lon) / 2.0};
    }
    // Rounds the latitude to a thousandth of a degree and moves it by at most a millionth: 47.4583
    // becomes 47.458, give or take, so positions fall on either side of the line.
    case 3: return {std::round(a.lat * 1000.0) / 1000.0 + f.uniform(-1e-6, 1e-6), a.lon};
    // Within two per cent of the limit on both sides: for 0.05 nm that is 0.049 to 0.051, where a
    // search that looks at too few cells would miss a stand.
    case 4: return gf_destinationPoint(at, f.uniform(0.0, 2.0 * std::numbers::pi), maxDistNm * f.uniform(0.98, 1.02));
    default: return {a.lat + 0.05, a.lon - 0.05};
    }
}

// Options naming the test's callsigns or airline and type, occupied and
// helicopter stands, and stands on the same spot, where the first in list
// order must win.
void prepareStandsForSearch(EquivalenceFixture& f)
{
    std::vector<ParkPos>& stands = f.engine.stands;
    // One move for every eight stands, so 100 stands give 12. A stand may be drawn as its own
    // original, which changes nothing.
    for (std::size_t twins = stands.size() / 8; twins > 0; --twins) {
        ParkPos& copy = stands[f.rnd(stands.size())];
        const ParkPos& original = stands[f.rnd(stands.size())];
        copy.lat = original.lat;
        copy.lon = original.lon;
    }
    for (ParkPos& stand : stands) {
        // About one stand in six is occupied, and heli is only ever set here, so stands loaded as
        // helicopter stands stay so.
        stand.occupied = f.rnd(6) == 0 ? 1 : 0;
        if (f.rnd(12) == 0) {
            stand.heli = 1;
        }
        stand.opts.clear();
        // Two stands in three have no option at all and can be found by distance only.
        if (f.rnd(3) == 0) {
            ParkOption option;
            option.number = 1;
            option.real = f.rnd(4) == 0 ? 0 : 1;
            option.cs = f.rnd(2) == 0 ? "SWR1" : "EZY22";
            option.airl = f.rnd(2) == 0 ? "SWR" : "DLH";
            option.type = "A320";
            stand.opts.push_back(option);
        }
    }
    // Positions and options were both changed directly, so the grid and the lists built from the
    // stands have to be made anew.
    gf_standsChanged(f.engine);
}

constexpr SizeCategory SEARCH_CATEGORIES[] = {SizeCategory::Light, SizeCategory::Large, SizeCategory::Heavy,
                                              SizeCategory::Rotorcraft};

} // namespace

TEST(IndexEquivalence, FreeStandAndStandNameThroughTheGridEqualTheScanOverEveryStand)
{
    // These count how often each way out of the search is taken and are checked at the end, so the
    // test cannot pass on misses alone.
    std::size_t found = 0;
    std::size_t listedOnly = 0;
    std::size_t learnsSize = 0;
    std::size_t named = 0;
    for (const unsigned seed : {6u, 31u, 512u}) {
        SCOPED_TRACE(seed);
        EquivalenceFixture f;
        if (!f.loaded) {
            GTEST_SKIP() << "no converted LSZH.xml in the build tree";
        }
        f.rng.seed(seed);
        prepareStandsForSearch(f);
        // The 0.0 at the end is a marker: it is replaced below by a random distance up to 0.07 nm.
        const double distances[] = {STAND_FREE_NORMAL_NM, STAND_FORCED_NM, STAND_LISTED_NM, 0.0};
        for (int round = 0; round < 1500; ++round) {
            SCOPED_TRACE(round);
            TrafficEngine& e = f.engine;
            if (round % 50 == 0) {
                // The user on (or beside) some stand, the reserved stand some other.
                f.sim.userOnGroundFlag = f.rnd(5) != 0;
                // Kept for 50 rounds while other positions are searched, so a remembered stand
                // name is asked for again with the user in the same place.
                e.userSnapshot.position = standSearchPosition(f, STAND_FORCED_NM);
                // Empty in one case out of three at least, when no stand is reserved.
                e.reservedStand = f.rnd(3) == 0 ? "" : e.stands[f.rnd(e.stands.size())].id;
            }
            AcInfo aircraft;
            aircraft.callsign = CALLSIGNS[f.rnd(std::size(CALLSIGNS))];
            aircraft.airline = f.rnd(2) == 0 ? "SWR" : "EZY";
            aircraft.type = "A320";
            aircraft.sizeCategory = SEARCH_CATEGORIES[f.rnd(std::size(SEARCH_CATEGORIES))];
            aircraft.halfSpanNm = HALF_SPANS_NM[f.rnd(std::size(HALF_SPANS_NM))];
            FreeStandSearch search;
            search.maxDistNm = distances[f.rnd(std::size(distances))];
            if (search.maxDistNm == 0.0) {
                search.maxDistNm = f.uniform(0.0, 0.07);
            }
            search.listed = f.rnd(2) == 0;
            search.skipUserStands = f.rnd(2) == 0;
            // Half the positions are laid out around the search distance and half around
            // STAND_LISTED_NM, so both limits are tried from either side.
            search.position = standSearchPosition(f, f.rnd(2) == 0 ? search.maxDistNm : STAND_LISTED_NM);

            const std::string expectedName = refStandNameAt(e, search.position);
            ASSERT_EQ(gf_standNameAt(e, search.position), expectedName);
            named += expectedName.empty() ? 0 : 1;

            // The scan has to come first, since findFreeStand may change the stand it picks.
            const RefFreeStand expected = refFindFreeStand(e, aircraft, search);
            const std::vector<ParkPos> before = e.stands;
            ASSERT_EQ(findFreeStand(e, aircraft, search), expected.number);
            for (std::size_t i = 0; i < e.stands.size(); ++i) {
                // The number is read only when learnsSize is true, and that in turn needs a stand
                // to have been found.
                const bool learned = expected.learnsSize && i + 1 == *expected.number;
                // Exactly the stand that learns its size may have a different radius_change; a
                // change at any other stand, or none at that one, fails.
                ASSERT_EQ(e.stands[i].radius_change != before[i].radius_change, learned) << "stand " << i + 1;
            }
            // Undoes what the search learned, so that each round is judged on the same stands.
            e.stands = before; // the next search sees the stands the scan sees
            found += expected.number ? 1 : 0;
            listedOnly += expected.listedOnly ? 1 : 0;
            learnsSize += expected.learnsSize ? 1 : 0;
        }
    }
    // The states reach every way out of the loop.
    EXPECT_GT(found, 0u);
    EXPECT_GT(listedOnly, 0u);
    EXPECT_GT(learnsSize, 0u);
    EXPECT_GT(named, 0u);
}

namespace {

// The first stand whose number or id is that one, by a scan.
const ParkPos* refStandByNumber(const TrafficEngine& engine, std::uint32_t number)
{
    for (const ParkPos& stand : engine.stands) {
        // Number 0 finds nothing, even if a stand should carry it.
        if (number != 0 && stand.number == number) {
            return &stand;
        }
    }
    return nullptr;
}

std::optional<std::uint32_t> refStandNumberOfId(const TrafficEngine& engine, const std::string& id)
{
    for (const ParkPos& stand : engine.stands) {
        // An empty id finds nothing either. If two stands share an id, the first in the list gives
        // its number.
        if (!id.empty() && stand.id == id) {
            return stand.number;
        }
    }
    return std::nullopt;
}

} // namespace

TEST(IndexEquivalence, StandByNumberAndByIdEqualTheScans)
{
    EquivalenceFixture f;
    if (!f.loaded) {
        GTEST_SKIP() << "no converted LSZH.xml in the build tree";
    }
    // The whole list, a shorter one (old numbers now past its end), none.
    const std::size_t sizes[] = {f.engine.stands.size(), f.engine.stands.size() / 3, 0};
    // A copy of the full list, from which each shorter one is cut; the engine's own list is
    // overwritten in the loop.
    const std::vector<ParkPos> all = f.engine.stands;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        TrafficEngine& e = f.engine;
        e.stands.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
        // Without the notice the lookups could still answer from the longer list of the round
        // before.
        gf_standsChanged(e);
        // The lookup is asked through a const and a non-const engine, and both have to give the
        // same stand.
        const TrafficEngine& constEngine = e;
        // Goes up to one past the full list in every round, so in the shorter lists the numbers of
        // removed stands are asked for as well.
        for (std::uint32_t number = 0; number <= all.size() + 1; ++number) {
            const ParkPos* expected = refStandByNumber(e, number);
            // Compares addresses: the answer must be the stand in the present list, not a pointer
            // kept from an earlier one.
            ASSERT_EQ(gf_standByNumber(e, number), expected) << number;
            ASSERT_EQ(gf_standByNumber(constEngine, number), expected) << number;
            // Three cases: number 0, a stand that exists and shows its id, and a number without a
            // stand.
            const std::string text = number == 0 ? "sid==0?" : expected != nullptr ? expected->id : "sid==?";
            ASSERT_EQ(gf_standText(e, number), text) << number;
        }
        std::vector<std::string> ids{"", "no such stand"};
        // The ids are taken from the full list, so after the cut many of them must no longer be
        // found.
        for (const ParkPos& stand : all) {
            ids.push_back(stand.id);
        }
        for (const std::string& id : ids) {
            ASSERT_EQ(findStandByName(e, id), refStandNumberOfId(e, id)) << id;
        }
    }
}
