/*
 * Tests the searches that pick a parking stand: the name of the stand under a position, a free
 * stand near a point, a stand assigned by kind, size and schedule, and the user's own stand saved
 * as reserved. Stands are laid out in metres around ORIGIN, converted to nautical miles and
 * degrees, stored in the engine and reported with gf_standsChanged; then a search runs and its
 * result is compared. The cases of a table share one engine, so they reset what they touch. The
 * last test compares two of the searches with plain loops over the stands.
 */
#include "traffic/standSearch.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/standIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double NM_PER_M = 1.0 / 1852.0;
constexpr double NAN_NM = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_NM = std::numeric_limits<double>::infinity();
const LatLon ORIGIN{47.45, 8.56};

// metres east of the origin
LatLon east(double metres)
{
    // A degree of latitude is taken as 60 nautical miles, and a degree of longitude shrinks with
    // the cosine of the latitude. 100 m are 0.054 nm or 0.0009 degrees of arc, which at 47.45
    // degrees north becomes about 0.00133 degrees of longitude.
    return {ORIGIN.lat, ORIGIN.lon + metres * NM_PER_M / (60.0 * std::cos(ORIGIN.lat * DEG_TO_RAD))};
}

// Bit flags, so that a stand can be two kinds at once, as RAMP | CARGO is below. GATE is the
// absence of the other bits and can't be tested with &.
enum Kind : std::uint8_t { GATE = 0, RAMP = 1, CARGO = 2, HELI = 4 };

struct StandSpec {
    const char* id;
    double metresEast;
    double radiusM;
    std::uint8_t kind = GATE;
};

// Replaces the engine's stands and then reports the change. Without that report the name lookup
// can still answer from the earlier stands, as the renaming in the first test shows.
void loadStands(TrafficEngine& engine, std::initializer_list<StandSpec> specs)
{
    engine.stands.clear();
    for (const StandSpec& s : specs) {
        ParkPos stand;
        stand.id = s.id;
        const LatLon p = east(s.metresEast);
        stand.lat = p.lat;
        stand.lon = p.lon;
        stand.radius = s.radiusM * NM_PER_M;
        stand.ramp = (s.kind & RAMP) != 0;
        stand.cargo = (s.kind & CARGO) != 0;
        stand.heli = (s.kind & HELI) != 0;
        // Numbers start at 1 and follow the order of the list: the size is read before push_back,
        // so the first stand gets 1. A found stand is therefore stands[number - 1].
        stand.number = static_cast<std::uint32_t>(engine.stands.size() + 1);
        engine.stands.push_back(stand);
    }
    gf_standsChanged(engine);
}

// Takes the half-span in metres and stores it in nautical miles, the unit of the stand radius it
// is compared with. The callsign SWR12, the airline SWR and the type are what the listed-stand
// tests match options against.
AcInfo aircraftOf(const char* type, double halfSpanM, SizeCategory category, std::uint8_t cargo = 0)
{
    AcInfo a;
    a.id = 20001;
    a.airline = "SWR";
    a.type = type;
    a.callsign = "SWR12";
    a.registration = "HB-JXA";
    a.halfSpanNm = halfSpanM * NM_PER_M;
    a.sizeCategory = category;
    a.cargo = cargo;
    return a;
}

std::string nameOf(const TrafficEngine& engine, std::optional<std::uint32_t> number)
{
    // Gives "nothing found" a text of its own, so one string comparison covers both outcomes.
    return number ? gf_standText(engine, *number) : "none";
}

ParkOption realOption(const char* cs, std::uint32_t day, std::uint32_t halfHour)
{
    ParkOption o;
    o.cs = cs;
    o.reg = "X";
    o.number = 1;
    o.day = day;
    // One bit for each half-hour of the day. The shift has to be done in 64 bits, since slot 47,
    // used below, lies outside a 32-bit value.
    o.hh = std::uint64_t{1} << halfHour;
    o.real = 1;
    return o;
}

class StandSearch : public ::testing::Test {
protected:
    EngineFixture f;
    TrafficEngine& e = f.engine;
    // The name lookup gives an empty name while the user is airborne, so the tests start on the
    // ground.
    StandSearch() { f.sim.userOnGroundFlag = true; }
};

TEST_F(StandSearch, StandNameUnderTheUser)
{
    EXPECT_EQ(gf_standNameAt(e, east(0)), ""); // no stands
    loadStands(e, {{"A1", 30, 20}, {"A2", -30, 20}, {"A3", 100, 20}});
    struct Case {
        const char* name;
        double metresEast;
        bool onGround;
        const char* stand;
    };
    // The stands lie at 30, -30 and 100 m. Position 0 is 30 m from both A1 and A2 and goes to the
    // earlier one. Positions 154 and 156 are 54 and 56 m past A3, one on each side of the distance
    // limit.
    const Case cases[] = {
        {"airborne", 30, false, ""},
        {"on A1", 31, true, "A1"},
        {"between A1 and A2: the first", 0, true, "A1"},
        {"54 m from A3", 154, true, "A3"},
        {"56 m from A3", 156, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.sim.userOnGroundFlag = c.onGround;
        EXPECT_EQ(gf_standNameAt(e, east(c.metresEast)), c.stand);
    }
    // The answer is kept for the same position until the stands change.
    f.sim.userOnGroundFlag = true;
    EXPECT_EQ(gf_standNameAt(e, east(31)), "A1");
    e.stands[0].id = "RENAMED";
    EXPECT_EQ(gf_standNameAt(e, east(31)), "A1");
    gf_standsChanged(e);
    EXPECT_EQ(gf_standNameAt(e, east(31)), "RENAMED");
    e.stands.clear();
    gf_standsChanged(e);
    EXPECT_EQ(gf_standNameAt(e, east(31)), "");
}

TEST_F(StandSearch, FreeStandByDistanceSizeAndKind)
{
    struct Case {
        const char* name;
        std::initializer_list<StandSpec> stands;
        AcInfo aircraft;
        double maxDistM;
        const char* found;
        double radiusAfterM; // of the found stand; 0: unchanged
    };
    const AcInfo a320 = aircraftOf("A320", 18, SizeCategory::Large);
    const AcInfo r44 = aircraftOf("R44", 5, SizeCategory::Rotorcraft);
    // The A320 has a half-span of 18 m. A radius of 16.5 m is 1.5 m short and within the
    // tolerance. A radius of 15 m is 3 m short, which is accepted at 15 m, where the stand grows
    // to 17 m, but not at 25 m. Those cases at 25 m use a 55 m limit, so that distance alone
    // doesn't rule the stand out.
    const Case cases[] = {
        {"two equally near: the first", {{"B1", 10, 20}, {"B2", -10, 20}}, a320, 20, "B1", 0},
        {"the nearer", {{"B1", 15, 20}, {"B2", -8, 20}}, a320, 20, "B2", 0},
        {"beyond the distance", {{"B1", 25, 20}}, a320, 20, "none", 0},
        {"1.5 m too small fits unchanged", {{"B1", 10, 16.5}}, a320, 20, "B1", 0},
        {"3 m too small at 15 m: enlarged", {{"B1", 15, 15}}, a320, 20, "B1", 17},
        {"3 m too small at 25 m: not taken", {{"B1", 25, 15}}, a320, 55, "none", 0},
        {"too small and far, a fitting one behind", {{"B1", 25, 15}, {"B2", 40, 20}}, a320, 55, "B2", 0},
        {"a nearer heli pad hides no gate", {{"H1", 5, 20, HELI}, {"B1", 15, 20}}, a320, 20, "B1", 0},
        {"a fixed-wing aircraft never on a heli pad", {{"H1", 5, 20, HELI}}, a320, 20, "none", 0},
        {"a rotorcraft takes the heli pad", {{"B1", 5, 20}, {"H1", 15, 20, HELI}}, r44, 20, "H1", 0},
        {"a rotorcraft never on a gate", {{"B1", 5, 20}}, r44, 20, "none", 0},
        {"a NaN radius counts as fitting", {{"B1", 10, NAN_NM}}, a320, 20, "B1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadStands(e, c.stands);
        // The counter belongs to the engine the cases share; without the reset an enlargement
        // would show up again in the cases after it.
        e.learnedUpdates = 0;
        const auto found = findFreeStand(e, c.aircraft, {.position = ORIGIN, .maxDistNm = c.maxDistM * NM_PER_M});
        EXPECT_EQ(nameOf(e, found), c.found);
        // Enlarging leaves three traces: the new radius, the mark on the stand and one learned
        // update. A stand taken as it is must leave the mark and the counter at 0.
        if (found && c.radiusAfterM > 0.0) {
            EXPECT_NEAR(e.stands[*found - 1].radius / NM_PER_M, c.radiusAfterM, 1e-9);
            EXPECT_EQ(e.stands[*found - 1].radius_change, 1);
            EXPECT_EQ(e.learnedUpdates, 1);
        } else if (found) {
            EXPECT_EQ(e.stands[*found - 1].radius_change, 0);
            EXPECT_EQ(e.learnedUpdates, 0);
        }
    }
}

TEST_F(StandSearch, OccupiedReservedAndUserStandsAreNeverGiven)
{
    // O1 at 5 m is nearer to the origin than B1 at 12 m, and R1 at 3 m is nearer still, so B1 is
    // the answer only if both the occupied and the reserved stand are passed over.
    loadStands(e, {{"R1", 3, 20}, {"U1", -200, 20}, {"O1", 5, 20}, {"B1", 12, 20}});
    // Set after loadStands has reported its change, so the search must notice it without another
    // report.
    e.stands[2].occupied = 1;
    e.reservedStand = "R1";
    e.userSnapshot.position = east(-200);
    const AcInfo a = aircraftOf("A320", 18, SizeCategory::Large);
    EXPECT_EQ(nameOf(e, findFreeStand(e, a, {.position = east(0), .skipUserStands = true})), "B1");
    // The reservation counts only with skipUserStands. Without it R1 is an ordinary free stand,
    // and the nearest.
    EXPECT_EQ(nameOf(e, findFreeStand(e, a, {.position = east(0)})), "R1");
    // The user's stand, here the nearest.
    EXPECT_EQ(nameOf(e, findFreeStand(e, a, {.position = east(-195), .skipUserStands = true})), "none");
    // U1 is 5 m from here and the next stand 198 m, so skipping U1 left nothing in reach; without
    // the flag it is given.
    EXPECT_EQ(nameOf(e, findFreeStand(e, a, {.position = east(-195)})), "U1");
}

TEST_F(StandSearch, ListedStandOnlyWhenForcedAndNeverBeforeADirectOne)
{
    const AcInfo a = aircraftOf("A320", 18, SizeCategory::Large);
    struct Case {
        const char* name;
        std::initializer_list<StandSpec> stands;
        bool listed;
        const char* found;
    };
    // The listed search reaches past maxDistNm: with a limit of 20 m a stand at 60 m is still
    // found when its option names the aircraft, but one at 90 m is not. In the last case B1 at 50
    // m lies inside the 55 m limit and L1 at 60 m outside it, so only B1 is a direct find.
    const Case cases[] = {
        {"listed at 60 m, forced", {{"L1", 60, 20}}, true, "L1"},
        {"listed at 60 m, not forced", {{"L1", 60, 20}}, false, "none"},
        {"listed at 90 m: too far", {{"L1", 90, 20}}, true, "none"},
        {"a direct one beats a listed one", {{"L1", 60, 20}, {"B1", 50, 20}}, true, "B1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadStands(e, c.stands);
        // The option goes to the first stand, so the listed stand has to come first in each case.
        e.stands[0].opts = {realOption("SWR12", 1, 3)};
        // The limit hangs on the case's name: one that doesn't start with "a direct" gets 20 m, so
        // renaming a case can change what it tests.
        const double maxDist = std::string(c.name).starts_with("a direct") ? 55.0 : 20.0;
        const auto found =
            findFreeStand(e, a, {.position = ORIGIN, .maxDistNm = maxDist * NM_PER_M, .listed = c.listed});
        EXPECT_EQ(nameOf(e, found), c.found);
    }
}

TEST_F(StandSearch, AssignByKindSizeAndSchedule)
{
    // The second argument is a half-hour slot, not an hour: slot 10 starts at 05:00.
    const WeekdayHalfHour monday10 = gf_makeWeekdayHalfHour(1, 10);
    const AcInfo a320 = aircraftOf("A320", 17, SizeCategory::Large);
    const AcInfo freighter = aircraftOf("A320", 17, SizeCategory::Large, 1);
    AcInfo cessna = aircraftOf("C172", 5.5, SizeCategory::Light);
    // A copy of the A320 with only the airline changed, so the ramp it gets can come from PVT
    // alone.
    AcInfo pvt = a320;
    pvt.airline = "PVT";
    const AcInfo r44 = aircraftOf("R44", 5, SizeCategory::Rotorcraft);
    struct Case {
        const char* name;
        std::initializer_list<StandSpec> stands;
        AcInfo aircraft;
        const char* found;
    };
    // The stands share one place, as assignStands takes no position; kind and size decide. Kind
    // goes before size: the freighter with a half-span of 17 m takes C1 with 40 m rather than the
    // gate with 18 m, and the C172 takes a 30 m ramp rather than a 7 m gate. Unlike in
    // findFreeStand, a NaN radius rules a stand out here.
    const Case cases[] = {
        {"gate first", {{"R1", 0, 18, RAMP}, {"G1", 0, 18}}, a320, "G1"},
        {"a ramp when no gate", {{"R1", 0, 18, RAMP}, {"C1", 0, 18, CARGO}}, a320, "R1"},
        {"cargo first", {{"G1", 0, 18}, {"C1", 0, 40, CARGO}}, freighter, "C1"},
        {"cargo on a gate when no cargo stand", {{"H1", 0, 18, HELI}, {"G1", 0, 18}}, freighter, "G1"},
        {"light on a ramp", {{"G1", 0, 7}, {"R1", 0, 30, RAMP}}, cessna, "R1"},
        {"PVT on a ramp", {{"G1", 0, 18}, {"R1", 0, 18, RAMP}}, pvt, "R1"},
        {"light never on a cargo ramp", {{"R1", 0, 7, RAMP | CARGO}}, cessna, "none"},
        {"a rotorcraft on a heli pad", {{"R1", 0, 6, RAMP}, {"H1", 0, 6, HELI}}, r44, "H1"},
        {"a rotorcraft on a ramp", {{"G1", 0, 6}, {"R1", 0, 6, RAMP}}, r44, "R1"},
        {"the best size step", {{"G1", 0, 40}, {"G2", 0, 18}, {"G3", 0, 30}}, a320, "G2"},
        // Any size scores in nautical miles: 0 for every real stand.
        {"too small everywhere: the first", {{"G1", 0, 10}, {"G2", 0, 14}}, a320, "G1"},
        {"a NaN radius is never offered", {{"G1", 0, NAN_NM}, {"G2", 0, 40}}, a320, "G2"},
        {"an infinite radius is never offered", {{"G1", 0, INF_NM}, {"G2", 0, 40}}, a320, "G2"},
        {"a negative infinite radius is never offered", {{"G1", 0, -INF_NM}, {"G2", 0, 40}}, a320, "G2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadStands(e, c.stands);
        // The stands carry no options, so none is booked, and the final false asks for no retry in
        // the next half-hour.
        EXPECT_EQ(nameOf(e, assignStands(e, monday10, c.aircraft, false)), c.found);
    }
}

TEST_F(StandSearch, AssignPassesOverBookedStandsAndRetriesTheNextHalfHour)
{
    const AcInfo a = aircraftOf("A320", 17, SizeCategory::Large);
    // The last slot of the week, Sunday 23:30. The slot after it is day 1, slot 0, so the retry
    // has to wrap round to Monday.
    const WeekdayHalfHour sunday47 = gf_makeWeekdayHalfHour(7, 47);
    loadStands(e, {{"G1", 0, 18}, {"G2", 0, 18}});
    // Booked for another callsign in the searched slot, which passes G1 over although it comes
    // first and fits as well as G2.
    e.stands[0].opts = {realOption("OTHER1", 7, 47)};
    EXPECT_EQ(nameOf(e, assignStands(e, sunday47, a, false)), "G2");
    e.stands[1].opts = {realOption("OTHER2", 7, 47)};
    EXPECT_EQ(nameOf(e, assignStands(e, sunday47, a, false)), "none");
    // Monday 0 is free on G1 only.
    e.stands[1].opts.push_back(realOption("OTHER3", 1, 0));
    // realOption gives each option the number 1, so the second option of the same stand is set to
    // 2.
    e.stands[1].opts.back().number = 2;
    // Sunday's slot 47 fails for both stands. In the retry at Monday 0 OTHER3 holds G2, which
    // leaves G1.
    EXPECT_EQ(nameOf(e, assignStands(e, sunday47, a, true)), "G1");
    // More than 10 stands: no retry.
    std::vector<ParkPos> many(11, e.stands[1]);
    for (std::uint32_t i = 0; i < many.size(); ++i) {
        // The copies all carry the number of G2. Renumbering restores the rule that loadStands
        // keeps, number = index + 1.
        many[i].number = i + 1;
    }
    e.stands = many;
    gf_standsChanged(e);
    EXPECT_EQ(nameOf(e, assignStands(e, sunday47, a, true)), "none");
    // An invalid slot finds nothing and throws nothing.
    EXPECT_EQ(nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(0, 3), a, true)), "none");
    // Slots run from 0 to 47, so 48 is the first one past the day, just as day 0 above is the one
    // before Monday.
    EXPECT_EQ(nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(1, 48), a, true)), "none");
}

TEST_F(StandSearch, ListedStandComesFirstWhateverItsScore)
{
    const AcInfo a = aircraftOf("A320", 17, SizeCategory::Large);
    loadStands(e, {{"G1", 0, 18}, {"G2", 0, 18}, {"G3", 0, 30}});
    // Listed for slot 40 while the search asks for slot 10: the option names the aircraft but
    // doesn't cover the searched time.
    e.stands[2].opts = {realOption("SWR12", 1, 40)};
    EXPECT_EQ(nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(1, 10), a, false)), "G1");
    // The running best: G3 scores worse than G1 and is not even a candidate.
    // Put it first, and it is listed and taken.
    loadStands(e, {{"G3", 0, 30}, {"G1", 0, 18}});
    e.stands[0].opts = {realOption("SWR12", 1, 40)};
    EXPECT_EQ(nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(1, 10), a, false)), "G3");
    // By airline and type as well; a soft option names nobody.
    e.stands[0].opts[0].cs = "OTHER";
    e.stands[0].opts[0].airl = "SWR";
    e.stands[0].opts[0].type = "A320";
    EXPECT_EQ(nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(1, 10), a, false)), "G3");
    // With real at 0 the option no longer matches. G3 loses its precedence and size decides: for a
    // half-span of 17 m, 18 m is the closer fit than 30 m.
    e.stands[0].opts[0].real = 0;
    EXPECT_EQ(nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(1, 10), a, false)), "G1");
}

TEST_F(StandSearch, GateFirstAtAKAirportEvenWithRandom)
{
    const AcInfo a = aircraftOf("A320", 17, SizeCategory::Large);
    loadStands(e, {{"R1", 0, 18, RAMP}, {"G1", 0, 18}});
    RANDOM.set(true);
    e.userAirport.code = "KJFK";
    for (int i = 0; i < 50; ++i) {
        // Seeding before each call makes its random choice repeatable, and the loop tries 50
        // different seeds.
        g_randomEngine.seed(static_cast<std::uint32_t>(i));
        ASSERT_EQ(nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(1, 10), a, false)), "G1");
    }
    // Elsewhere about one in ten goes to the ramp first.
    e.userAirport.code = "LSZH";
    int ramp = 0;
    for (int i = 0; i < 200; ++i) {
        g_randomEngine.seed(static_cast<std::uint32_t>(i));
        ramp += nameOf(e, assignStands(e, gf_makeWeekdayHalfHour(1, 10), a, false)) == "R1" ? 1 : 0;
    }
    // One in ten of 200 would be about 20. The limits of 1 to 59 leave room for chance but still
    // fail if the ramp never comes first or the choice is near even.
    EXPECT_GT(ramp, 0);
    EXPECT_LT(ramp, 60);
    // The parameter is not part of the engine, so it is switched off by hand for the tests that
    // follow.
    RANDOM.set(false);
}

TEST_F(StandSearch, SaveUserStandReservesItAtTheCurrentParkAirport)
{
    loadStands(e, {{"E27", 0, 20}, {"E28", 60, 20}});
    struct Case {
        const char* name;
        bool valid;
        double speedKt;
        double metresEast;
        const char* firstCode;
        const char* reservedBefore;
        bool written;
        const char* reservedAfter;
    };
    // 3 kt counts as taxiing, 2 kt as standing still. The position at 200 m is 140 m from E28, the
    // nearer stand, and so on no stand. In the last case E27, the stand under the user, replaces
    // E28 as the reserved one.
    const Case cases[] = {
        {"no position yet", false, 0, 0, "LSZH", "", false, ""},
        {"taxiing", true, 3, 0, "LSZH", "", false, ""},
        {"not on a stand", true, 0, 200, "LSZH", "", false, ""},
        {"another airport first", true, 0, 0, "EGTK", "", false, ""},
        {"already reserved", true, 0, 0, "LSZH", "E27", false, "E27"},
        {"a new stand", true, 2, 0, "LSZH", "E28", true, "E27"},
    };
    e.userAirport.code = "LSZH";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The front entry has to be the airport in userAirport; with EGTK in front nothing is
        // written. Rebuilding the list for each case keeps an earlier reservation from counting in
        // the next.
        e.nearbyAirports = {ParkAirport{c.firstCode, c.reservedBefore, ORIGIN, 0.0}};
        UserSnapshot user;
        user.position = east(c.metresEast);
        user.groundSpeedKt = c.speedKt;
        EXPECT_EQ(gf_saveUserStand(e, user, c.valid), c.written);
        EXPECT_EQ(e.nearbyAirports.front().reservedStand, c.reservedAfter);
    }
    e.nearbyAirports.clear();
    UserSnapshot user;
    // With no entry there is nothing to write to, and the call must return false without touching
    // the front of the list.
    EXPECT_FALSE(gf_saveUserStand(e, user, true));
}

// The searches as written, over every stand; the grid must give the same.
std::optional<std::uint32_t> referenceFreeStand(TrafficEngine& engine, const AcInfo& a, const FreeStandSearch& s)
{
    // Looked up once, before the loop. The name is empty when the user is on no stand, and the
    // loop then leaves the comparison out, so a stand with an empty id would not be skipped by
    // mistake.
    const std::string userStand = s.skipUserStands ? gf_standNameAt(engine, engine.userSnapshot.position) : "";
    bool listed = s.listed;
    std::optional<std::uint32_t> best, listedBest, shrink;
    // 900 nm stands for "nothing yet", far above the distances compared here.
    double bestDist = 900.0, listedDist = 900.0;
    for (std::uint32_t i = 0; i < engine.stands.size(); ++i) {
        const ParkPos& st = engine.stands[i];
        if (st.occupied || (st.heli != 0) != (a.sizeCategory == SizeCategory::Rotorcraft) ||
            (s.skipUserStands && ((!engine.reservedStand.empty() && st.id == engine.reservedStand) ||
                                  (!userStand.empty() && st.id == userStand)))) {
            continue;
        }
        const double d = gf_distanceNm(s.position, {st.lat, st.lon});
        // Half-span 18 m against radius 15 m is 3 m over, more than the tolerance. A NaN radius
        // makes the comparison false, so such a stand counts as fitting.
        const bool tooLarge = a.halfSpanNm - st.radius > STAND_SIZE_TOLERANCE_NM;
        // The strict < keeps the first of equally near stands, a tie rule the grid has to
        // reproduce.
        if (d <= s.maxDistNm && d < bestDist) {
            // Moving on without touching bestDist lets a fitting stand farther out win: a 15 m
            // radius at 25 m gives way to a 20 m radius at 40 m.
            if (tooLarge && d > STAND_FREE_NORMAL_NM) {
                continue;
            }
            best = i + 1;
            bestDist = d;
            // From the first direct find on, listed stands are no longer sought. One noted earlier
            // loses at the return, where best comes first.
            listed = false;
            if (tooLarge) {
                shrink = i + 1;
            }
        } else if (listed && d <= STAND_LISTED_NM && d < listedDist && !tooLarge && !a.callsign.empty()) {
            for (const ParkOption& o : st.opts) {
                if (optionMatchesAircraft(a, o)) {
                    listedBest = i + 1;
                    listedDist = d;
                    break;
                }
            }
        }
    }
    return best ? best : listedBest;
}

std::string referenceNameAt(const TrafficEngine& engine, const LatLon& p)
{
    double best = 900.0;
    std::string name;
    for (const ParkPos& st : engine.stands) {
        const double d = gf_distanceNm(p, {st.lat, st.lon});
        // There is no check for being on the ground, which the fixture has switched on. Airborne,
        // the real lookup would give an empty name and the two would differ.
        if (d <= STAND_FORCED_NM && d < best) {
            best = d;
            name = st.id;
        }
    }
    return name;
}

TEST_F(StandSearch, GridGivesTheAnswersOfTheFullScan)
{
    // With a fixed seed, a state and probe that fail come up again on the next run.
    std::mt19937 random(15);
    std::uniform_real_distribution<double> metres(-400.0, 400.0);
    std::uniform_real_distribution<double> radiusM(4.0, 45.0);
    std::uniform_int_distribution<int> kind(0, 9);
    int found = 0;
    int named = 0;
    const AcInfo types[] = {aircraftOf("R44", 5, SizeCategory::Rotorcraft),
                            aircraftOf("C172", 5.5, SizeCategory::Light), aircraftOf("A320", 18, SizeCategory::Large),
                            aircraftOf("A388", 40, SizeCategory::Heavy)};
    for (int state = 0; state < 40; ++state) {
        e.stands.clear();
        // From 1 stand in the first state to 274 in the last (1 + 39 * 7), so the grid is tried
        // both nearly empty and crowded.
        const int count = 1 + state * 7;
        for (int i = 0; i < count; ++i) {
            ParkPos st;
            st.id = "S" + std::to_string(i);
            st.number = static_cast<std::uint32_t>(i + 1);
            const double north = metres(random) * NM_PER_M / 60.0;
            const LatLon p = east(metres(random));
            st.lat = p.lat + north;
            st.lon = p.lon;
            st.radius = radiusM(random) * NM_PER_M;
            const int k = kind(random);
            st.heli = k == 0;
            st.occupied = k == 1;
            if (k == 2) {
                st.opts = {realOption("SWR12", 1, 3)};
            }
            // Two stands on one spot tie at each probe. The first that qualifies must win, in
            // whatever order the grid visits them.
            if (k == 3 && i > 0) {
                st.lat = e.stands[i - 1].lat; // same place as the one before
                st.lon = e.stands[i - 1].lon;
            }
            if (k == 4 && state % 5 == 0) {
                st.radius = NAN_NM;
            }
            e.stands.push_back(st);
        }
        gf_standsChanged(e);
        // S1 is the second stand, so in state 0, which has a single stand, the reserved name
        // matches none.
        e.reservedStand = state % 3 == 0 ? "S1" : "";
        // Puts the user on S0, so the searches that skip the user's stand have one to skip.
        e.userSnapshot.position = {e.stands[0].lat, e.stands[0].lon};
        for (int probe = 0; probe < 30; ++probe) {
            // east keeps the latitude of ORIGIN, so the draw passed to it for the latitude doesn't
            // move the probe. It still advances the generator, and removing it would change the
            // probes that follow.
            const LatLon p = {east(metres(random)).lat + metres(random) * NM_PER_M / 60.0, east(metres(random)).lon};
            SCOPED_TRACE(::testing::Message() << "state " << state << " probe " << probe);
            const FreeStandSearch search{p, probe % 2 == 0 ? STAND_FREE_NORMAL_NM : STAND_FORCED_NM, probe % 3 == 0,
                                         probe % 4 == 0};
            const AcInfo& a = types[probe % 4];
            // Before the search, which may enlarge the stand it finds.
            const auto expected = referenceFreeStand(e, a, search);
            // An enlarged stand keeps its new radius for the later probes of the state. The
            // reference reads the same stands, so the two stay in step.
            EXPECT_EQ(findFreeStand(e, a, search), expected);
            const std::string name = referenceNameAt(e, p);
            EXPECT_EQ(gf_standNameAt(e, p), name);
            // Two empty answers agree but prove little, so the real finds among the 1200 probes
            // are counted.
            found += expected ? 1 : 0;
            named += name.empty() ? 0 : 1;
        }
    }
    // The states must reach both answers often enough to compare.
    EXPECT_GT(found, 100);
    EXPECT_GT(named, 100);
}

} // namespace
