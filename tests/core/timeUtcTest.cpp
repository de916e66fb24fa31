/*
 * Checks the UTC time texts, the mapping of an instant to weekday and half-hour slot, the traffic
 * clock's choice between feed time and UTC, and the conversion of hour lists to bitsets and back.
 * Tests that need a fixed present create a FakeClock first, which swaps the UTC source for a
 * function returning a prepared instant and clears the feed settings at its end. The hour-list
 * tests count the alerts of the parser through a LogCapture.
 */
#include "core/timeUtc.h"

#include "core/clock.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using testFiles::LogCapture;

constexpr std::int64_t WED_2025_10_01_070509 = 1759302309;
// One second before the next constant, so the two lie on either side of a midnight.
constexpr std::int64_t MON_2025_09_29_235959 = 1759190399;
constexpr std::int64_t TUE_2025_09_30_000000 = 1759190400;
constexpr std::int64_t SUN_2025_10_05_120000 = 1759665600;

// At namespace scope because the fake sources are plain functions and can't capture a test's
// variables.
std::atomic<std::int64_t> g_fakeNow{0};
std::atomic<int> g_fakeReads{0};

std::int64_t lf_fakeUtc()
{
    return g_fakeNow.load();
}

// Mon 23:59:59 on the first reading, Tue 00:00:00 on every later one.
std::int64_t lf_midnightUtc()
{
    // fetch_add returns the count before the addition, so it is 0 for the first reading only.
    return g_fakeReads.fetch_add(1) == 0 ? MON_2025_09_29_235959 : TUE_2025_09_30_000000;
}

// Fixes UTC now and the traffic clock's inputs for one test.
class FakeClock {
public:
    explicit FakeClock(std::int64_t now, UtcSource source = &lf_fakeUtc)
    {
        // The values are in place before the source is installed, so its first reading already
        // finds them.
        g_fakeNow.store(now);
        g_fakeReads.store(0);
        gf_setUtcSource(source);
    }
    ~FakeClock()
    {
        // Resets to fixed values, not to what was there before. Two FakeClocks must therefore not
        // overlap, or the inner one would remove the source of the outer.
        gf_setUtcSource(nullptr);
        g_rtProfessional.store(false);
        g_feedTimestamp.store(0.0);
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
};

WeekdayHalfHour lf_at(std::uint32_t weekday, std::uint32_t slot)
{
    return gf_makeWeekdayHalfHour(weekday, slot);
}

} // namespace

TEST(TimeUtc, TimeText)
{
    struct Case {
        const char* name;
        std::int64_t seconds;
        const char* expected;
    };
    // Four-digit years are the upper limit: 253402300799 still prints and one second more does
    // not. Times before 1970 work, so a negative number alone is not an error.
    const Case cases[] = {
        {"October is Okt", WED_2025_10_01_070509, "Wed Okt 01 07:05:09 2025"},
        {"epoch", 0, "Thu Jan 01 00:00:00 1970"},
        {"one second before the epoch", -1, "Wed Dec 31 23:59:59 1969"},
        {"leap day", 1709208000, "Thu Feb 29 12:00:00 2024"},
        {"Sunday", SUN_2025_10_05_120000, "Sun Okt 05 12:00:00 2025"},
        {"last second of year 9999", 253402300799, "Fri Dec 31 23:59:59 9999"},
        {"year 10000", 253402300800, "Invalid time"},
        {"largest", std::numeric_limits<std::int64_t>::max(), "Invalid time"},
        {"smallest", std::numeric_limits<std::int64_t>::min(), "Invalid time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_timeText(c.seconds), c.expected);
    }
}

TEST(TimeUtc, WeekdayAndSlotBoundaries)
{
    constexpr std::int64_t WED_MIDNIGHT = 1759276800;
    struct Case {
        const char* name;
        std::int64_t seconds;
        WeekdayHalfHour expected;
    };
    // The slot is twice the hour, plus one in the second half. That half starts 30 seconds early,
    // at 10:29:30, which gives 2 * 10 + 1 = 21, while the next hour begins exactly on time, so
    // 10:59:59 is still 21. Weekdays run from Monday as 1 to Sunday as 7.
    const Case cases[] = {
        {"midnight", WED_MIDNIGHT, lf_at(3, 0)},
        {"10:29:29 is still the first half", WED_MIDNIGHT + 10 * 3600 + 29 * 60 + 29, lf_at(3, 20)},
        {"10:29:30 starts the second half", WED_MIDNIGHT + 10 * 3600 + 29 * 60 + 30, lf_at(3, 21)},
        {"10:59:59", WED_MIDNIGHT + 10 * 3600 + 59 * 60 + 59, lf_at(3, 21)},
        {"11:00:00", WED_MIDNIGHT + 11 * 3600, lf_at(3, 22)},
        {"23:59:59", WED_MIDNIGHT + 86399, lf_at(3, 47)},
        {"Monday is 1", MON_2025_09_29_235959, lf_at(1, 47)},
        {"Sunday is 7", SUN_2025_10_05_120000, lf_at(7, 24)},
        {"before the epoch", -1, lf_at(3, 47)},
        {"out of range", std::numeric_limits<std::int64_t>::max(), lf_at(INVALID_HALF, INVALID_HALF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = gf_weekdayHalfHourAt(c.seconds);
        // The two parts are compared separately, so a failure tells which one is off.
        EXPECT_EQ(gf_weekdayOf(result), gf_weekdayOf(c.expected));
        EXPECT_EQ(gf_halfHourOf(result), gf_halfHourOf(c.expected));
    }
}

TEST(TimeUtc, WeekdayAndHalfHourReadsTheClockOnce)
{
    // The 0 has no effect, since lf_midnightUtc does not read g_fakeNow.
    FakeClock clock(0, &lf_midnightUtc);
    const auto result = gf_weekdayAndHalfHour();
    // Either instant is fine; mixing them gives (Mon, 0) or (Tue, 47), a day off.
    const bool monday = result == lf_at(1, 47);
    const bool tuesday = result == lf_at(2, 0);
    EXPECT_TRUE(monday || tuesday) << "weekday " << gf_weekdayOf(result) << " slot " << gf_halfHourOf(result);
}

TEST(TimeUtc, NowTextsFollowTheInjectedClock)
{
    FakeClock clock(WED_2025_10_01_070509);
    EXPECT_EQ(gf_nowTimeOfDay(), "07:05:09");
    EXPECT_EQ(gf_simTimeOfDay(), "07:05:09");
    EXPECT_EQ(todayText(), "Okt 01, 2025");
    // 07:05:09 lies in the first half of hour 7, so the slot is 2 * 7 = 14; weekday 3 is
    // Wednesday.
    EXPECT_EQ(gf_weekdayAndHalfHour(), lf_at(3, 14));
}

TEST(TimeUtc, InvalidTimeGivesPlaceholders)
{
    struct Case {
        const char* name;
        std::int64_t now;
    };
    // The last row is the first second that no longer has a time text, so the placeholders start
    // at the same limit.
    const Case cases[] = {
        {"far future", std::numeric_limits<std::int64_t>::max()},
        {"far past", std::numeric_limits<std::int64_t>::min()},
        {"year 10000", 253402300800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(c.now);
        EXPECT_EQ(gf_nowTimeOfDay(), "??:??:??");
        EXPECT_EQ(gf_simTimeOfDay(), "??:??:??");
        EXPECT_EQ(todayText(), "???");
        EXPECT_FALSE(gf_isValidWeekdayHalfHour(gf_weekdayAndHalfHour()));
    }
}

TEST(TimeUtc, TrafficClockFallsBackToUtc)
{
    const std::int64_t utcNow = SUN_2025_10_05_120000;
    struct Case {
        const char* name;
        bool professional;
        double stamp;
        std::int64_t expected;
    };
    // The feed stamp counts only with the professional flag set and a plausible value; its
    // fraction is dropped, so .75 does not round up. NaN, infinity and 1e300 have no 64-bit
    // integer value and converting them is undefined, so they have to be turned away before any
    // cast.
    const Case cases[] = {
        {"professional with a stamp", true, 1759302309.75, WED_2025_10_01_070509},
        {"standard edition ignores the stamp", false, 1759302309.0, utcNow},
        {"no stamp yet", true, 0.0, utcNow},
        {"NaN", true, std::numeric_limits<double>::quiet_NaN(), utcNow},
        {"huge", true, 1e300, utcNow},
        {"hugely negative", true, -1e300, utcNow},
        {"infinite", true, std::numeric_limits<double>::infinity(), utcNow},
        {"negative", true, -5.0, utcNow},
        {"too early to be a feed time", true, 12345.0, utcNow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so its destructor clears the flag and the stamp before the next
        // one.
        FakeClock clock(utcNow);
        g_rtProfessional.store(c.professional);
        g_feedTimestamp.store(c.stamp);
        EXPECT_EQ(gf_trafficClockSeconds(), c.expected);
        EXPECT_EQ(gf_weekdayAndHalfHour(), gf_weekdayHalfHourAt(c.expected));
        // In "Wed Okt 01 07:05:09 2025" the time starts at index 11 and is 8 characters long.
        EXPECT_EQ(gf_simTimeOfDay(), gf_timeText(c.expected).substr(11, 8));
        // UTC-only texts never follow the feed.
        EXPECT_EQ(gf_nowTimeOfDay(), "12:00:00");
    }
}

TEST(TimeUtc, HoursTextToBitset)
{
    struct Case {
        const char* name;
        std::string text;
        HoursBitset expected;
        std::size_t alerts;
    };
    // Has the type of the bitset, so ONE << 47 is computed at full width; a plain int 1 could not
    // be shifted that far.
    constexpr HoursBitset ONE = 1;
    // A bad token is counted and skipped while the rest still apply: in "3,48,x" the 3 sets its
    // bit and the other two count as bad. Tokens are not trimmed, so " 5" fails, yet "12x" is read
    // as 12. An empty text has no token, but the comma in "5," opens an empty one, which is bad.
    const Case cases[] = {
        {"first and last slot", "0,47", ONE | (ONE << 47), 0},
        {"slot 48 rejected", "3,48", ONE << 3, 1},
        {"two bad tokens", "3,48,x", ONE << 3, 2},
        {"leading blank rejected", " 5", 0, 1},
        {"trailing characters ignored", "12x", ONE << 12, 0},
        {"empty text", "", 0, 0},
        {"negative", "-1", 0, 1},
        {"trailing comma gives an empty token", "5,", ONE << 5, 1},
        {"overflow", "99999999999", 0, 1},
        {"repeats and order", "47,0,0", ONE | (ONE << 47), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log("bwx-time");
        // The quiet form counts what the logging one reports, and logs nothing.
        const HoursParse quiet = gf_parseHours(c.text);
        EXPECT_EQ(quiet.hours, c.expected);
        EXPECT_EQ(quiet.badTokens, c.alerts);
        // Has to come before the logging call below, which writes to the same capture.
        EXPECT_TRUE(log.linesContaining("invalid hour").empty());
        EXPECT_EQ(gf_hours2bitset(c.text), c.expected);
        EXPECT_EQ(log.linesContaining("invalid hour").size(), c.alerts);
    }
}

TEST(TimeUtc, InvalidHourAlertNamesTokenAndText)
{
    LogCapture log("bwx-time");
    gf_hours2bitset("3,48");
    const auto lines = log.linesContaining("invalid hour");
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "===> gf_hours2bitset invalid hour '48' in 3,48");
}

TEST(TimeUtc, BitsetToHoursText)
{
    constexpr HoursBitset ONE = 1;
    struct Case {
        const char* name;
        HoursBitset hours;
        std::string expected;
    };
    // The output is in ascending order without repeats, whatever order the bits were set in, and
    // bits 48 to 63 are dropped without a trace in the text.
    const Case cases[] = {
        {"empty set", 0, ""},
        {"first and last", ONE | (ONE << 47), "0,47"},
        {"bits above 47 ignored", (ONE << 48) | (ONE << 63) | (ONE << 2), "2"},
        {"ascending", (ONE << 46) | ONE | (ONE << 1) | (ONE << 47), "0,1,46,47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_bitset2hours(c.hours), c.expected);
    }
    // Every slot survives a round trip.
    const HoursBitset all = (ONE << HALF_HOURS_PER_DAY) - 1;
    // Subtracting one from a single shifted bit sets all bits below it, as (1 << 3) - 1 = 7 sets
    // bits 0 to 2, so this set holds each slot of the day.
    EXPECT_EQ(gf_hours2bitset(gf_bitset2hours(all)), all);
    EXPECT_EQ(gf_bitset2hours(gf_hours2bitset("0,47")), "0,47");
}
