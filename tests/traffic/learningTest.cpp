/*
 * Exercises how a stand learns which aircraft use it at which half-hours, by calling the learning
 * functions on an engine with two stands and reading back options, visit entries and the update
 * counter. An arrival (last argument 0) opens a visit entry for the aircraft and a departure (1)
 * normally closes it; a short stay between them is filled in, a longer one leaves only its two
 * ends. lt_addStandOption works on real options and visitReal, lt_addReservedStandOption on soft
 * options and visitSoft. Each call builds on what earlier calls left on the stand, so the order of
 * calls within a test matters.
 */
#include "traffic/learning.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/engineFixture.h"

#include <gtest/gtest.h>

namespace {

// Weekdays run from 1 to 7, so Sunday to Monday is a wrap from 7 to 1. The last test here checks
// that 0 and 8 are refused.
constexpr std::uint32_t MON = 1;
constexpr std::uint32_t TUE = 2;
constexpr std::uint32_t SUN = 7;
// The visit maps are keyed by this id. As easyJet() gives it to every aircraft it builds, separate
// copies still count as one aircraft.
constexpr std::uint32_t ID = 20001;

WeekdayHalfHour at(std::uint32_t day, std::uint32_t halfHour)
{
    return gf_makeWeekdayHalfHour(day, halfHour);
}

// Both ends are included: span(10, 14) sets the five bits 10 to 14, and a first beyond last gives
// an empty set. Bits 0 to 47 are the half-hours of a day; last must stay below 64, or the shift is
// undefined.
std::uint64_t span(std::uint32_t first, std::uint32_t last)
{
    std::uint64_t set = 0;
    for (std::uint32_t h = first; h <= last; ++h) {
        // The one must be 64 bits wide before the shift, since half-hours go up to 47 and would
        // run out of a plain int.
        set |= std::uint64_t{1} << h;
    }
    return set;
}

std::uint64_t bit(std::uint32_t h)
{
    return std::uint64_t{1} << h;
}

// Category and cargo are the two inputs the stay test varies, because they change how long a stay
// may be and still be filled in. The registration is the key that learned options are stored
// under.
AcInfo easyJet(SizeCategory category = SizeCategory::Large, std::uint8_t cargo = 0)
{
    AcInfo a;
    a.id = ID;
    a.airline = "EZY";
    a.type = category == SizeCategory::Heavy ? "B77W" : "A320";
    a.callsign = "EZY8";
    a.registration = "G-EZAA";
    a.sizeCategory = category;
    a.cargo = cargo;
    return a;
}

class Learning : public ::testing::Test {
protected:
    EngineFixture f;
    Learning()
    {
        // Stand numbers start at 1 while the vector starts at 0, so the number 1 passed to the
        // learning calls is the stand that stand() returns.
        f.engine.stands.resize(2);
        for (std::uint32_t i = 0; i < 2; ++i) {
            f.engine.stands[i].number = i + 1;
            f.engine.stands[i].id = "S" + std::to_string(i + 1);
        }
    }
    ParkPos& stand() { return f.engine.stands[0]; }
    // Gives one set per option, in the order of the stand's options, so a comparison checks their
    // count and order too. The day is not part of it: Tuesday's first half-hour shows as plain
    // bit(0).
    std::vector<std::uint64_t> hours() const
    {
        std::vector<std::uint64_t> out;
        for (const ParkOption& o : f.engine.stands[0].opts) {
            out.push_back(o.hh);
        }
        return out;
    }
};

// The key is the registration, or the callsign if there is none. With both empty the calls return
// false, add no option and leave the counter alone.
TEST_F(Learning, AnAircraftWithoutAnyNameIsNeverLearned)
{
    AcInfo nameless = easyJet();
    nameless.callsign.clear();
    nameless.registration.clear();
    EXPECT_FALSE(lt_addStandOption(f.engine, 1, nameless, at(MON, 10), 0));
    EXPECT_FALSE(lt_addReservedStandOption(f.engine, 1, nameless, 0, at(MON, 10), 0));
    EXPECT_TRUE(stand().opts.empty());
    EXPECT_EQ(f.engine.learnedUpdates, 0);
    // Without a registration the callsign is the key.
    AcInfo callsignOnly = easyJet();
    callsignOnly.registration.clear();
    EXPECT_TRUE(lt_addStandOption(f.engine, 1, callsignOnly, at(MON, 10), 0));
    ASSERT_EQ(stand().opts.size(), 1U);
    EXPECT_EQ(stand().opts[0].reg, "EZY8");
}

TEST_F(Learning, ArrivalThenDepartureRecordsTheStay)
{
    struct Case {
        const char* name;
        AcInfo aircraft;
        WeekdayHalfHour arrival;
        WeekdayHalfHour departure;
        std::vector<std::uint64_t> hours; // of the stand's options afterwards
    };
    const AcInfo large = easyJet();
    const AcInfo heavy = easyJet(SizeCategory::Heavy);
    const AcInfo cargo = easyJet(SizeCategory::Large, 1);
    // The longest stay filled in is 5 half-hours for the Large aircraft, 7 for Heavy and 11 for
    // cargo, and the cases sit on both sides of each limit. A stay over midnight gives one option
    // per day: Sunday 46 to Monday 1 is 2 + 1 = 3 half-hours, so 46 to 47 go to Sunday and 0 to 1
    // to Monday. Sunday 42 to Monday 4 is 6 + 4 = 10, so only the ends are marked.
    const Case cases[] = {
        {"the same half-hour", large, at(MON, 10), at(MON, 10), {bit(10)}},
        {"4 half-hours: all of it", large, at(MON, 10), at(MON, 14), {span(10, 14)}},
        {"5 half-hours: the window's last", large, at(MON, 10), at(MON, 15), {span(10, 15)}},
        {"6 half-hours: both ends only", large, at(MON, 10), at(MON, 16), {bit(10), bit(16)}},
        {"8 half-hours", large, at(MON, 10), at(MON, 18), {bit(10), bit(18)}},
        {"Heavy, 7 half-hours", heavy, at(MON, 10), at(MON, 17), {span(10, 17)}},
        {"Heavy, 8 half-hours", heavy, at(MON, 10), at(MON, 18), {bit(10), bit(18)}},
        {"cargo, 11 half-hours", cargo, at(MON, 10), at(MON, 21), {span(10, 21)}},
        {"cargo, 12 half-hours", cargo, at(MON, 10), at(MON, 22), {bit(10), bit(22)}},
        {"Sunday 23:00 to Monday 00:30", large, at(SUN, 46), at(MON, 1), {span(46, 47), span(0, 1)}},
        {"Monday 22:30 to Tuesday 01:00", large, at(MON, 45), at(TUE, 2), {span(45, 47), span(0, 2)}},
        {"Sunday 21:00 to Monday 02:00: too long", large, at(SUN, 42), at(MON, 4), {bit(42), bit(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves its visit entry open, so without this reset the next arrival would
        // meet an entry from the case before.
        stand().opts.clear();
        stand().visitReal.clear();
        f.engine.learnedUpdates = 0;
        EXPECT_TRUE(lt_addStandOption(f.engine, 1, c.aircraft, c.arrival, 0));
        EXPECT_TRUE(stand().visitReal.contains(ID));
        EXPECT_TRUE(lt_addStandOption(f.engine, 1, c.aircraft, c.departure, 1));
        EXPECT_EQ(hours(), c.hours);
        // The stay is closed, unless the departure found its half-hour
        // already recorded, which ends the recording early.
        EXPECT_EQ(stand().visitReal.contains(ID), c.arrival == c.departure);
        // Both calls count, even a departure that finds its half-hour already recorded.
        EXPECT_EQ(f.engine.learnedUpdates, 2);
        for (const ParkOption& o : stand().opts) {
            EXPECT_EQ(o.real, 1U);
            EXPECT_EQ(o.cs, "EZY8");
        }
    }
}

TEST_F(Learning, AStayOverMidnightLinksTheNewDayToTheOldOne)
{
    const AcInfo a = easyJet();
    ASSERT_TRUE(lt_addStandOption(f.engine, 1, a, at(SUN, 46), 0));
    // Recorded again while it stands there (a creation on the stand, say):
    // the entry follows into Monday without closing the stay.
    StandVisit& entry = stand().visitReal.at(ID);
    ASSERT_TRUE(inTurnaroundWindow(f.engine, at(MON, 1), stand(), entry.number, entry, a, "G-EZAA", 1));
    ASSERT_EQ(stand().opts.size(), 2U);
    EXPECT_EQ(stand().opts[0].day, SUN);
    EXPECT_EQ(stand().opts[1].day, MON);
    EXPECT_EQ(hours(), (std::vector<std::uint64_t>{span(46, 47), span(0, 1)}));
    // The entry has moved on to Monday's option and the later slot, while Sunday's option stays
    // filled up to 47.
    EXPECT_EQ(entry.number, stand().opts[1].number);
    EXPECT_EQ(entry.slot, at(MON, 1));
}

TEST_F(Learning, SecondArrivalInTheSameHalfHourOnlyCounts)
{
    const AcInfo a = easyJet();
    ASSERT_TRUE(lt_addStandOption(f.engine, 1, a, at(MON, 10), 0));
    // A copy, because the next call works on the stand's own options.
    const std::vector<ParkOption> before = stand().opts;
    EXPECT_TRUE(lt_addStandOption(f.engine, 1, a, at(MON, 10), 0));
    ASSERT_EQ(stand().opts.size(), before.size());
    EXPECT_EQ(stand().opts[0].hh, before[0].hh);
    // The repeated arrival succeeds and is counted although it changes no half-hour.
    EXPECT_EQ(f.engine.learnedUpdates, 2);
    // A later arrival that day extends the same option.
    EXPECT_TRUE(lt_addStandOption(f.engine, 1, a, at(MON, 30), 0));
    // From 10 to 30 is far beyond the window, so nothing between them is filled. Unlike a late
    // departure, which gets a second option, an arrival on the same day adds its bit to the
    // existing one.
    EXPECT_EQ(hours(), (std::vector<std::uint64_t>{bit(10) | bit(30)}));
}

TEST_F(Learning, TheAirportFileBlocksAnAircraftItKnowsAtOtherTimes)
{
    struct Case {
        const char* name;
        std::uint64_t fileHours; // of the file's real option for this aircraft on Monday
        std::uint32_t fileReal;
        bool learned;
    };
    const Case cases[] = {
        {"known at other times of the day", bit(30), 1, false},
        {"known at this half-hour", bit(10) | bit(30), 1, true},
        {"known only as a soft option", bit(30), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParkOption file;
        file.reg = "G-EZAA";
        file.day = MON;
        file.hh = c.fileHours;
        file.number = 1;
        // Origin 1 marks the option as the airport file's; options in the other tests leave it
        // unset.
        file.origin = 1;
        file.real = c.fileReal;
        stand().opts = {file};
        f.engine.learnedUpdates = 0;
        // In the second case bit 10 is already in the file's set, so the call succeeds without
        // touching it. In the third the file's option is soft, and learning from a real visit is
        // not blocked by that.
        EXPECT_EQ(lt_addStandOption(f.engine, 1, easyJet(), at(MON, 10), 0), c.learned);
        EXPECT_EQ(f.engine.learnedUpdates, c.learned ? 1 : 0);
        EXPECT_EQ(stand().opts[0].hh, c.fileHours); // the file's option is never changed
    }
    // The same block for soft learning looks at the file's soft options.
    ParkOption soft;
    // The real field keeps its default here, which makes this a soft option.
    soft.reg = "G-EZAA";
    soft.day = MON;
    soft.hh = bit(30);
    soft.number = 1;
    soft.origin = 1;
    stand().opts = {soft};
    EXPECT_FALSE(lt_addReservedStandOption(f.engine, 1, easyJet(), 0, at(MON, 10), 0));
}

// The mode decides what a repeated reservation does while the visit is open. Mode 0 adds the
// half-hour and leaves the entry's slot alone; mode 1 fills the stay and moves the slot, but only
// within the window. Leaving removes the entry in both modes.
TEST_F(Learning, SoftLearningOverModeAndLeaving)
{
    // Each case starts from a reservation recorded at Monday 10 (one soft
    // option and the aircraft's soft visit entry).
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::uint8_t leaving;
        WeekdayHalfHour when;
        std::vector<std::uint64_t> hours;
        bool entryKept;
        // Compared only when the entry is kept, so the leaving cases put 0 here.
        WeekdayHalfHour entrySlot;
    };
    // The window is again 5 half-hours. From 10 to 13 is 3, so mode 1 fills 10 to 13 and moves the
    // slot to 13; from 10 to 20 is 10, so it changes neither the option nor the slot. A departure
    // at 20 is still recorded, as an option of its own.
    const Case cases[] = {
        {"mode 0 again, later: the bit", 0, 0, at(MON, 12), {bit(10) | bit(12)}, true, at(MON, 10)},
        {"mode 1 within the window: the stay", 1, 0, at(MON, 13), {span(10, 13)}, true, at(MON, 13)},
        {"mode 1 beyond the window: nothing", 1, 0, at(MON, 20), {bit(10)}, true, at(MON, 10)},
        {"mode 1 in the same half-hour", 1, 0, at(MON, 10), {bit(10)}, true, at(MON, 10)},
        {"leaving within the window", 1, 1, at(MON, 13), {span(10, 13)}, false, 0},
        {"leaving beyond the window: a second option", 1, 1, at(MON, 20), {bit(10), bit(20)}, false, 0},
        {"leaving in mode 0 beyond the window", 0, 1, at(MON, 20), {bit(10), bit(20)}, false, 0},
        {"leaving the next day: a second option", 1, 1, at(TUE, 0), {bit(10), bit(0)}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stand().opts.clear();
        stand().visitSoft.clear();
        f.engine.learnedUpdates = 0;
        ASSERT_TRUE(lt_addReservedStandOption(f.engine, 1, easyJet(), 0, at(MON, 10), 0));
        // Without an open entry the second call would take the path of a departure with no stay,
        // which has its own test below.
        ASSERT_TRUE(stand().visitSoft.contains(ID));
        EXPECT_TRUE(lt_addReservedStandOption(f.engine, 1, easyJet(), c.mode, c.when, c.leaving));
        EXPECT_EQ(hours(), c.hours);
        EXPECT_EQ(stand().visitSoft.contains(ID), c.entryKept);
        if (c.entryKept) {
            EXPECT_EQ(stand().visitSoft.at(ID).slot, c.entrySlot);
        }
        EXPECT_TRUE(stand().visitReal.empty()); // the real map is not touched
        for (const ParkOption& o : stand().opts) {
            EXPECT_EQ(o.real, 0U);
        }
        // A successful call counts even when it changes nothing, as in mode 1 beyond the window.
        EXPECT_EQ(f.engine.learnedUpdates, 2);
    }
}

TEST_F(Learning, SoftDepartureWithoutEntryMakesNone)
{
    ParkOption other;
    other.reg = "G-EZAA";
    other.day = MON;
    other.hh = bit(5);
    other.number = 1;
    stand().opts = {other}; // a learned soft option of the morning, no open stay
    // With no entry there is no stay to fill, so the departure gets its own option next to the
    // morning's and opens no visit.
    EXPECT_TRUE(lt_addReservedStandOption(f.engine, 1, easyJet(), 1, at(MON, 20), 1));
    EXPECT_EQ(hours(), (std::vector<std::uint64_t>{bit(5), bit(20)}));
    EXPECT_TRUE(stand().visitSoft.empty());
    EXPECT_TRUE(lt_addReservedStandOption(f.engine, 1, easyJet(), 1, at(MON, 30), 0));
    ASSERT_TRUE(stand().visitSoft.contains(ID));
    // Two options are on the stand by now, so the arrival gets a third and its entry holds that
    // number.
    EXPECT_EQ(stand().visitSoft.at(ID).number, 3U);
}

TEST_F(Learning, NewOptionsNumberPastASkippedLastOne)
{
    for (std::uint32_t n = 1; n <= 3; ++n) {
        ParkOption o;
        o.reg = "OTHER" + std::to_string(n);
        o.day = MON;
        o.hh = bit(n);
        o.number = n;
        o.real = 1;
        stand().opts.push_back(o);
    }
    // The numbering must still count this option. Going on from the last one not skipped would
    // give 2 + 1 = 3, a number already in use, and a visit entry holding 3 could then lead to the
    // wrong option.
    stand().opts.back().skip = 1;
    ASSERT_TRUE(lt_addStandOption(f.engine, 1, easyJet(), at(MON, 10), 0));
    EXPECT_EQ(stand().opts.back().number, 4U);
    EXPECT_EQ(stand().visitReal.at(ID).number, 4U);
    // Its departure extends its own option, not the skipped one.
    ASSERT_TRUE(lt_addStandOption(f.engine, 1, easyJet(), at(MON, 12), 1));
    EXPECT_EQ(stand().opts[2].hh, bit(3));
    EXPECT_EQ(stand().opts[3].hh, span(10, 12));
}

TEST_F(Learning, InvalidSlotsAndStandsAreRefusedWithoutAThrow)
{
    // Set up before the first call, so that the lines of all cases are captured.
    testFiles::LogCapture log("learningInvalidSlots");
    struct Case {
        const char* name;
        std::uint32_t stand;
        WeekdayHalfHour when;
        bool alert;
    };
    // Half-hour 48 is one past the last, 47, and stand 3 is one past the two stands of the
    // fixture.
    const Case cases[] = {
        {"weekday 0 (the reset's slot)", 1, 0, true}, {"weekday 8", 1, at(8, 10), true},
        {"half-hour 48", 1, at(MON, 48), true},       {"the invalid half", 1, at(MON, INVALID_HALF), true},
        {"stand 0", 0, at(MON, 10), false},           {"a number beyond the stands", 3, at(MON, 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW({
            EXPECT_FALSE(lt_addStandOption(f.engine, c.stand, easyJet(), c.when, 0));
            EXPECT_FALSE(lt_addStandOption(f.engine, c.stand, easyJet(), c.when, 1));
            EXPECT_FALSE(lt_addReservedStandOption(f.engine, c.stand, easyJet(), 1, c.when, 0));
        });
    }
    // Nothing is cleared between the cases, so these checks cover all of them together.
    EXPECT_TRUE(stand().opts.empty());
    EXPECT_TRUE(f.engine.stands[1].opts.empty());
    EXPECT_EQ(f.engine.learnedUpdates, 0);
    // Four cases have an invalid slot and each makes three calls, 4 * 3 = 12 lines. The reserved
    // calls log under the same text, and a wrong stand number is refused without this line.
    EXPECT_EQ(log.linesContaining("lt_addStandOption: hh_now: ").size(), 12U);
}

} // namespace
