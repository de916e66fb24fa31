/*
 * Turns Unix seconds into UTC texts and weekly half-hour slots, and converts slot lists between
 * text and bits. Both the texts and the slots start from lf_splitUtc, which refuses times outside
 * its range. The shorter texts are cut out of gf_timeText by position, so its layout of 24
 * characters must not change without them. Slot lists have one parser, lf_parseHourTokens, whose
 * callers decide what happens to a bad token.
 */
#include "core/timeUtc.h"

#include "core/clock.h"
#include "core/log.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>

// The starting value 0 has weekday 0, which gf_isValidWeekdayHalfHour refuses, so readers can tell
// that no time has been stored yet.
std::atomic<WeekdayHalfHour> g_weekdayHalfHourNow{0};

namespace {

// Entry 0 is a filler, so weekdays and months counted from 1 index the tables directly.
constexpr std::array<std::string_view, 8> WEEKDAY_NAMES{"???", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// October is "Okt": learned files carry these texts, keep them.
constexpr std::array<std::string_view, 13> MONTH_NAMES{"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};

// Years 1..9999 keep every text 24 characters long.
constexpr std::int64_t MIN_SECONDS = -62135596800; // 0001-01-01 00:00:00
constexpr std::int64_t MAX_SECONDS = 253402300799; // 9999-12-31 23:59:59
constexpr std::int64_t SECONDS_PER_DAY = 86400;

// Filled by lf_splitUtc; the contents count only when that returned true.
struct UtcFields {
    int year;
    unsigned month;   // 1..12
    unsigned day;     // 1..31
    unsigned weekday; // 1..7, Sunday 7
    int hours, minutes, seconds;
};

// Thread-safe calendar split (no gmtime and its shared buffer).
bool lf_splitUtc(std::int64_t t, UtcFields& out)
{
    if (t < MIN_SECONDS || t > MAX_SECONDS) {
        return false;
    }
    using namespace std::chrono;
    std::int64_t days = t / SECONDS_PER_DAY;
    std::int64_t rest = t % SECONDS_PER_DAY;
    // Division truncates towards zero, so times before 1970 need a step back. For t = -1, days is
    // 0 and rest -1; they become -1 and 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += SECONDS_PER_DAY;
        --days;
    }
    const sys_days date{std::chrono::days{days}};
    const year_month_day ymd{date};
    out.year = static_cast<int>(ymd.year());
    out.month = static_cast<unsigned>(ymd.month());
    out.day = static_cast<unsigned>(ymd.day());
    out.weekday = weekday{date}.iso_encoding();
    out.hours = static_cast<int>(rest / 3600);
    out.minutes = static_cast<int>(rest / 60 % 60);
    out.seconds = static_cast<int>(rest % 60);
    return true;
}

std::string lf_timeOfDay(std::int64_t t)
{
    const std::string text = gf_timeText(t);
    // "Invalid time" has 12 characters; the test keeps the subtraction below from wrapping around.
    if (text.size() < 24) {
        return "??:??:??";
    }
    // In a text of 24 characters the time starts at 24 - 13 = 11, after weekday, month and day.
    return text.substr(text.size() - 13, 8);
}

} // namespace

std::string gf_timeText(std::int64_t unixSeconds)
{
    UtcFields f{};
    if (!lf_splitUtc(unixSeconds, f)) {
        return "Invalid time";
    }
    const auto weekdayName = f.weekday <= 7 ? WEEKDAY_NAMES[f.weekday] : WEEKDAY_NAMES[0];
    const auto monthName = f.month <= 12 ? MONTH_NAMES[f.month] : MONTH_NAMES[0];
    // The widths are fixed on purpose: a year below 1000 is padded with blanks to four places.
    return fmt::format("{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}", weekdayName, monthName, f.day, f.hours, f.minutes,
                       f.seconds, f.year);
}

std::string gf_nowTimeOfDay()
{
    return lf_timeOfDay(gf_utcNowSeconds());
}

std::string gf_simTimeOfDay()
{
    return lf_timeOfDay(gf_trafficClockSeconds());
}

std::string todayText()
{
    const std::string text = gf_timeText(gf_utcNowSeconds());
    if (text.size() < 24) {
        return "???";
    }
    // Month and day sit at 4 to 9 and the year at 20 to 23: "Wed Okt 01 07:05:09 2025" gives "Okt
    // 01, 2025".
    return fmt::format("{}, {}", text.substr(4, 6), text.substr(20, 4));
}

WeekdayHalfHour gf_weekdayHalfHourAt(std::int64_t unixSeconds)
{
    UtcFields f{};
    if (!lf_splitUtc(unixSeconds, f)) {
        return gf_makeWeekdayHalfHour(INVALID_HALF, INVALID_HALF);
    }
    // Slot 2h runs from hh:00:00 to hh:29:29, slot 2h+1 from hh:29:30.
    int slot = 2 * f.hours;
    // The change comes 30 seconds before the half hour: 07:29:29 is slot 14 and 07:29:30 is slot
    // 15. The full hour has no such lead, so 07:59:59 is still 15.
    if (f.minutes > 29 || (f.minutes == 29 && f.seconds >= 30)) {
        ++slot;
    }
    return gf_makeWeekdayHalfHour(f.weekday, static_cast<std::uint32_t>(slot % HALF_HOURS_PER_DAY));
}

WeekdayHalfHour gf_weekdayAndHalfHour()
{
    // One reading: weekday and slot must come from the same instant.
    return gf_weekdayHalfHourAt(gf_trafficClockSeconds());
}

namespace {

// Calls onBad for every token that is not a slot 0..47; the good ones go into the bits.
template <typename OnBad>
HoursBitset lf_parseHourTokens(std::string_view text, OnBad onBad)
{
    HoursBitset hours = 0;
    // An empty text means no slots and is no error; the loop would report it as one empty token.
    if (text.empty()) {
        return hours;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view token =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        int value = -1;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        // An empty token, as in "1,,2", and one with a leading blank fail in from_chars and count
        // as bad. Parsing goes on with the next token.
        if (ec != std::errc{} || value < 0 || value >= HALF_HOURS_PER_DAY) {
            onBad(token);
        } else {
            // The one must be 64 bits wide, since slots go up to 47. A repeated slot just sets its
            // bit again.
            hours |= HoursBitset{1} << value;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return hours;
}

} // namespace

HoursBitset gf_hours2bitset(std::string_view text)
{
    return lf_parseHourTokens(text, [text](std::string_view token) {
        gf_logAlert(fmt::format("{} invalid hour '{}' in {}", "gf_hours2bitset", token, text));
    });
}

HoursParse gf_parseHours(std::string_view text)
{
    HoursParse parse;
    // The lambda changes parse through a reference while the call runs; the bits are assigned
    // after the last token.
    parse.hours = lf_parseHourTokens(text, [&parse](std::string_view) { ++parse.badTokens; });
    return parse;
}

std::string gf_bitset2hours(HoursBitset hours)
{
    std::string text;
    // Slots come out ascending whatever order they were read in: "47,0,0" returns as "0,47". Bits
    // from 48 up are ignored.
    for (int slot = 0; slot < HALF_HOURS_PER_DAY; ++slot) {
        if ((hours >> slot) & 1u) {
            if (!text.empty()) {
                text += ',';
            }
            text += std::to_string(slot);
        }
    }
    return text;
}
