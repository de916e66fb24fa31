/*
 * Checks how a stand's use is recorded and matched against an aircraft. An option holds one
 * weekday's use of a stand, with its half-hours as bits of a 64-bit set. appendStandOption creates
 * an option and returns its number; the update functions then find it by that number to add
 * callsigns or half-hours, and parkingFits reads it to decide whether an aircraft belongs there.
 * These tests work on plain options, while the cargo test needs an engine because the learning
 * changes the engine's stands.
 */
#include "traffic/standOptions.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Weekdays count from 1 to 7, so the day before Monday is 7 and not 0.
constexpr std::uint32_t MON = 1;
constexpr std::uint32_t TUE = 2;
constexpr std::uint32_t SUN = 7;

WeekdayHalfHour at(std::uint32_t day, std::uint32_t halfHour)
{
    return gf_makeWeekdayHalfHour(day, halfHour);
}

// Half-hour h is bit h, so bits({0, 2}) is 5. The 1 is widened before the shift because half-hours
// go up to 47, more than a 32-bit value can be shifted by.
std::uint64_t bits(std::initializer_list<std::uint32_t> halfHours)
{
    std::uint64_t set = 0;
    for (const std::uint32_t h : halfHours) {
        set |= std::uint64_t{1} << h;
    }
    return set;
}

// The defaults give an option that can fit: a registration and real set to 1. A number of 0 makes
// it a switched-off one.
ParkOption option(std::uint32_t number, std::uint32_t day, std::uint64_t hours, const std::string& reg = "D-AIZZ",
                  std::uint32_t real = 1)
{
    ParkOption o;
    o.reg = reg;
    o.number = number;
    o.day = day;
    o.hh = hours;
    o.real = real;
    return o;
}

// Airline and type are the same for each aircraft, so a test can tell these fallback values from
// ones looked up by registration.
AcIdentity aircraft(const std::string& callsign, const std::string& registration = "")
{
    AcIdentity a;
    a.airline = "DLH";
    a.type = "A20N";
    a.callsign = callsign;
    a.registration = registration;
    return a;
}

// The steps share one vector, so each result depends on the steps before it.
TEST(StandOptions, AppendKeepsOneOptionPerAircraftDayAndHalfHour)
{
    const ReferenceData data = fakeReferenceData::make();
    struct Step {
        const char* name;
        std::string callsign;
        std::string key;
        WeekdayHalfHour when;
        std::optional<std::uint32_t> number; // what the append returns
    };
    // One stand's options, appended in this order.
    const Step steps[] = {
        {"an empty key appends nothing", "", "", at(MON, 10), std::nullopt},
        {"first stay", "DLH4_", "DLH4", at(MON, 10), 1},
        {"again in the same half-hour", "DLH4", "DLH4", at(MON, 10), std::nullopt},
        {"another half-hour of the day", "DLH4", "DLH4", at(MON, 11), 2},
        {"another day", "DLH4", "DLH4", at(TUE, 10), 3},
        {"another callsign, same half-hour", "DLH5", "DLH4", at(MON, 10), 4},
    };
    std::vector<ParkOption> options;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(appendStandOption(options, data, aircraft(s.callsign), 1, s.when, s.callsign, s.key), s.number);
    }
    ASSERT_EQ(options.size(), 4U);
    const ParkOption& first = options[0];
    EXPECT_EQ(first.cs, "DLH4"); // the ghost mark is not recorded
    // The aircraft has no registration, so the key it was recorded under takes that place.
    EXPECT_EQ(first.reg, "DLH4");
    EXPECT_EQ(first.hh, bits({10}));
    EXPECT_EQ(first.day, MON);
    EXPECT_EQ(first.origin, 0U);
    EXPECT_EQ(first.real, 1U);
    EXPECT_EQ(first.airl, "DLH");
    EXPECT_EQ(first.type, "A20N");
}

// The key is looked up as a registration first, and the aircraft's own airline and type are used
// just when it is unknown. N123AB is known but has no airline, so the option's airline is empty
// and not DLH.
TEST(StandOptions, AppendTakesAirlineAndTypeFromTheRegistration)
{
    const ReferenceData data = fakeReferenceData::make();
    struct Case {
        const char* key;
        const char* airline;
        const char* type;
    };
    const Case cases[] = {
        {"HB-JNA", "EDW", "B77W"}, // the operator before the airline
        {"D-AIZZ", "DLH", "A320"},
        {"N123AB", "", "C172"},
        {"XX-UNK", "DLH", "A20N"}, // unknown: the aircraft's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<ParkOption> options;
        ASSERT_TRUE(appendStandOption(options, data, aircraft("ABC1", c.key), 0, at(MON, 3), "ABC1", c.key));
        EXPECT_EQ(options[0].airl, c.airline);
        EXPECT_EQ(options[0].type, c.type);
        // The fourth argument ends up in this field; the test above passes 1 there.
        EXPECT_EQ(options[0].real, 0U);
    }
}

// A new number is one above the highest in the list, wherever that stands: 5 and 2 give 6.
// Counting on from the last option would give 3, and then in time a second 5.
TEST(StandOptions, NewNumbersNeverRepeatOneInUse)
{
    const ReferenceData data = fakeReferenceData::make();
    struct Case {
        const char* name;
        std::vector<ParkOption> options;
        std::uint32_t expected;
    };
    std::vector<ParkOption> skippedLast = {option(1, MON, bits({1})), option(2, MON, bits({2})),
                                           option(3, MON, bits({3}))};
    // A skipped option still owns its number, so the next one is 4.
    skippedLast.back().skip = 1;
    const Case cases[] = {
        {"empty", {}, 1},
        {"the last option is skipped", skippedLast, 4},
        {"a switched-off option last", {option(1, MON, 1), option(2, MON, 2), option(0, MON, 4)}, 3},
        {"numbers out of order", {option(5, MON, 1), option(2, MON, 2)}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ParkOption> options = c.options;
        // Tuesday and a new callsign match none of the prepared Monday options, so the append
        // cannot be turned down as a repeat.
        EXPECT_EQ(appendStandOption(options, data, aircraft("SWR1"), 1, at(TUE, 9), "SWR1", "SWR1"), c.expected);
        // And once more behind it: still unique.
        EXPECT_EQ(appendStandOption(options, data, aircraft("SWR2"), 1, at(TUE, 9), "SWR2", "SWR2"), c.expected + 1);
        EXPECT_EQ(options.size(), c.options.size() + 2);
    }
    EXPECT_EQ(skippedLast.back().number, 3U); // a skip leaves the number alone
}

// The first name stays in cs for good, while cs2 holds the latest one that differs from it. The
// steps build on each other.
TEST(StandOptions, CallsignsGoToCsThenCs2)
{
    // The second option is there to show that a call changes just the option whose number it
    // names.
    std::vector<ParkOption> options = {option(1, MON, 1), option(2, MON, 2)};
    struct Step {
        const char* name;
        std::uint32_t number;
        const char* callsign;
        const char* cs;
        const char* cs2;
    };
    // The ghost mark is cut off before names are compared. SWR12_ is stored as SWR12, and the
    // plain SWR12 after it is therefore no second callsign.
    const Step steps[] = {
        {"nothing without a name", 1, "", "", ""},
        {"a bare ghost mark is no name", 1, "_", "", ""},
        {"the first", 1, "SWR12_", "SWR12", ""},
        {"the same again", 1, "SWR12", "SWR12", ""},
        {"the coupled callsign", 1, "SWR13", "SWR12", "SWR13"},
        {"the coupled one again", 1, "SWR13", "SWR12", "SWR13"},
        {"a third replaces the second", 1, "SWR14", "SWR12", "SWR14"},
        {"an unknown number changes nothing", 9, "SWR99", "SWR12", "SWR14"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        updateOptionCallsigns(options, s.number, s.callsign);
        EXPECT_EQ(options[0].cs, s.cs);
        EXPECT_EQ(options[0].cs2, s.cs2);
        EXPECT_TRUE(options[1].cs.empty());
    }
}

// The list starts with the given half-hour and goes back in time, with 47 following 0. It carries
// no weekday, so a caller has to work out for itself where the day changes. A count of 0 gives an
// empty list.
TEST(StandOptions, SlotsBackwardsStepPastMidnight)
{
    EXPECT_EQ(collectSlotsBackwards(5, at(TUE, 2)), (std::vector<std::uint32_t>{2, 1, 0, 47, 46}));
    EXPECT_EQ(collectSlotsBackwards(1, at(MON, 47)), (std::vector<std::uint32_t>{47}));
    EXPECT_TRUE(collectSlotsBackwards(0, at(MON, 5)).empty());
}

// A stay over midnight belongs to two options, one for each weekday, and each must get only the
// half-hours of its own day.
TEST(StandOptions, StayAcrossMidnightFillsBothDays)
{
    struct Case {
        const char* name;
        std::uint32_t arrival; // the previous day's half-hour, set at the arrival
        WeekdayHalfHour when;
        std::uint32_t count;
        std::uint64_t previousDay; // bits after the call
        std::uint64_t currentDay;  // before: when's own half-hour
    };
    // In the first row five half-hours back from Tuesday 2 are 2, 1, 0, 47 and 46. The first three
    // go to option 2; the other two join the 45 that the arrival had set in option 1. With a count
    // of 3 the list ends at 0, so Monday keeps 45 alone.
    const Case cases[] = {
        {"Monday 45 to Tuesday 2", 45, at(TUE, 2), 5, bits({45, 46, 47}), bits({0, 1, 2})},
        {"the oldest half-hour is 0", 45, at(TUE, 2), 3, bits({45}), bits({0, 1, 2})},
        {"Sunday 23:00 to Monday 00:30", 46, at(MON, 1), 3, bits({46, 47}), bits({0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call finds both options by their numbers, 1 for the previous day and 2 for the
        // current one, not by the weekday they carry.
        std::vector<ParkOption> options = {option(1, MON, bits({c.arrival})),
                                           option(2, gf_weekdayOf(c.when), bits({gf_halfHourOf(c.when)}))};
        markOptionHoursAcrossDay(options, c.when, "EZY8_", c.count, 1, 2);
        EXPECT_EQ(options[0].hh, c.previousDay);
        EXPECT_EQ(options[1].hh, c.currentDay);
        // Both halves of the stay get the callsign, without its ghost mark.
        EXPECT_EQ(options[0].cs, "EZY8");
        EXPECT_EQ(options[1].cs, "EZY8");
    }
}

// An option number that does not exist and a half-hour outside the day both make the update
// functions return false, and the bad half-hour is logged as well.
TEST(StandOptions, MissingOptionsOrBadHalfHoursChangeNothing)
{
    testFiles::LogCapture log("standOptionsBadHalfHours");
    std::vector<ParkOption> options = {option(1, MON, bits({45})), option(2, TUE, bits({2}))};
    const std::vector<ParkOption> before = options;
    EXPECT_FALSE(updateOptions(options, {3}, 7));
    EXPECT_FALSE(updateOptionsWrapped(options, {2, 1, 0, 47}, 7, 2));
    EXPECT_FALSE(updateOptionsWrapped(options, {2, 1, 0, 47}, 1, 7));
    // Both options must be found before a bit is set. With 7 as the missing previous day,
    // half-hours 1 and 0 would otherwise already be in option 2.
    EXPECT_EQ(options[1].hh, bits({2}));
    EXPECT_FALSE(updateOptions(options, {48}, 1));
    EXPECT_FALSE(updateOptionsWrapped(options, {2, 48}, 1, 2));
    EXPECT_EQ(options[0].hh, before[0].hh);
    EXPECT_EQ(log.linesContaining("updateOptions exception:invalid bitset position").size(), 1U);
    EXPECT_EQ(log.linesContaining("updateOptionsWrapped exception:invalid bitset position").size(), 1U);

    const ReferenceData data = fakeReferenceData::make();
    // Here a bad half-hour is thrown to the caller instead of being logged and answered with
    // false. The throw comes before anything is added, so the size is still 2.
    EXPECT_THROW(appendStandOption(options, data, aircraft("X1"), 1, at(MON, 48), "X1", "X1"), std::out_of_range);
    EXPECT_THROW(parkingFits(at(MON, 48), "D-AIZZ", options[0]), std::out_of_range);
    EXPECT_EQ(options.size(), 2U);
}

// One half-hour of tolerance is allowed on either side. Each refusing row changes a single
// condition of the first one, so every condition is shown to be enough to refuse.
TEST(StandOptions, ParkingFitsTheHalfHourAndItsNeighbours)
{
    struct Case {
        const char* name;
        ParkOption option;
        WeekdayHalfHour when;
        std::string registration;
        bool fits;
    };
    // The neighbours wrap inside the bits of one option: at half-hour 0 bit 47 counts and at 47
    // bit 0, both in the Monday option, because the weekday has to match all the same.
    const Case cases[] = {
        {"its half-hour", option(1, MON, bits({20})), at(MON, 20), "D-AIZZ", true},
        {"one before", option(1, MON, bits({19})), at(MON, 20), "D-AIZZ", true},
        {"one after", option(1, MON, bits({21})), at(MON, 20), "D-AIZZ", true},
        {"two after", option(1, MON, bits({22})), at(MON, 20), "D-AIZZ", false},
        {"at 0 the evening's 47", option(1, MON, bits({47})), at(MON, 0), "D-AIZZ", true},
        {"at 47 the morning's 0", option(1, MON, bits({0})), at(MON, 47), "D-AIZZ", true},
        {"another weekday", option(1, TUE, bits({20})), at(MON, 20), "D-AIZZ", false},
        {"a soft option", option(1, MON, bits({20}), "D-AIZZ", 0), at(MON, 20), "D-AIZZ", false},
        {"another registration", option(1, MON, bits({20})), at(MON, 20), "D-AIZY", false},
        {"switched off", option(0, MON, bits({20})), at(MON, 20), "D-AIZZ", false},
        {"no registration on either side", option(1, MON, bits({20}), ""), at(MON, 20), "", false},
        {"Sunday", option(1, SUN, bits({20})), at(SUN, 20), "D-AIZZ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parkingFits(c.when, c.registration, c.option), c.fits);
    }
}

// A passenger aircraft on a stand marked for cargo shows the mark to be wrong, so it is cleared,
// counted and logged once.
TEST(StandOptions, PassengerAircraftTeachesACargoStand)
{
    testFiles::LogCapture log("standOptionsCargo");
    EngineFixture f;
    f.engine.userAirport.code = "LSZH";
    // Both stands start as cargo stands; the second must still be one at the end.
    f.engine.stands.resize(2);
    f.engine.stands[0].id = "C1";
    f.engine.stands[0].number = 1;
    f.engine.stands[0].cargo = 1;
    f.engine.stands[1].id = "C2";
    f.engine.stands[1].number = 2;
    f.engine.stands[1].cargo = 1;

    struct Case {
        const char* name;
        std::uint8_t cargoAircraft;
        // The cargo mark the aircraft carries from its stand. With 0 here nothing is learned, even
        // though the stand itself is marked.
        std::uint8_t standCargo;
        std::uint32_t standId;
        std::uint8_t stand1Cargo; // after the call
        std::int32_t updates;
    };
    // The rows share one engine, so their order matters. The first four must leave the stand
    // alone, the fifth clears the mark, and the sixth finds it cleared and leaves the update count
    // at 1.
    const Case cases[] = {
        {"a cargo aircraft changes nothing", 1, 1, 1, 1, 0},
        {"no cargo mark taken from the stand", 0, 0, 1, 1, 0},
        {"a number beyond the stands", 0, 1, 3, 1, 0},
        {"no stand", 0, 1, 0, 1, 0},
        {"a passenger aircraft", 0, 1, 1, 0, 1},
        {"the same again: already learned", 0, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StaticAc a;
        a.callsign = "DLH7";
        a.type = "A320";
        a.cargo = c.cargoAircraft;
        a.standCargo = c.standCargo;
        // Stand ids start at 1, so 0 means no stand and 3 lies past the two loaded here. Neither
        // may be used to reach into the list.
        a.standId = c.standId;
        learnStandCargo(f.engine, a);
        EXPECT_EQ(f.engine.stands[0].cargo, c.stand1Cargo);
        // The change mark is the opposite of the cargo mark in these rows: 0 while nothing is
        // learned, 1 afterwards.
        EXPECT_EQ(f.engine.stands[0].cargo_change, 1 - c.stand1Cargo);
        EXPECT_EQ(f.engine.learnedUpdates, c.updates);
    }
    EXPECT_EQ(f.engine.stands[1].cargo, 1);
    const auto lines = log.linesContaining("LSZH stand: C1, cargo attribute set to false, ");
    // Two rows bring the same passenger aircraft to the stand, but a single line is written
    // because the second changes nothing.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("DLH7"), std::string::npos);
}

} // namespace
