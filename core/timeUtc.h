#pragma once
// UTC texts and the weekly half-hour slots of the parking schedule.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Weekday 1..7 (Monday 1, Sunday 7) in the low 32 bits, half-hour slot 0..47
// of the day in the high 32 bits; a half that could not be computed holds
// INVALID_HALF.
using WeekdayHalfHour = std::uint64_t;
constexpr std::uint32_t INVALID_HALF = 0xFFFFFFFFu;
constexpr WeekdayHalfHour gf_makeWeekdayHalfHour(std::uint32_t weekday, std::uint32_t slot)
{
    return (static_cast<std::uint64_t>(slot) << 32) | weekday;
}
constexpr std::uint32_t gf_weekdayOf(WeekdayHalfHour w)
{
    return static_cast<std::uint32_t>(w & 0xFFFFFFFFu);
}
constexpr std::uint32_t gf_halfHourOf(WeekdayHalfHour w)
{
    return static_cast<std::uint32_t>(w >> 32);
}
constexpr bool gf_isValidWeekdayHalfHour(WeekdayHalfHour w)
{
    return gf_weekdayOf(w) >= 1 && gf_weekdayOf(w) <= 7 && gf_halfHourOf(w) <= 47;
}

// The current weekday and slot, refreshed by the main loop every second.
extern std::atomic<WeekdayHalfHour> g_weekdayHalfHourNow;

// Bit i set: half-hour slot i of a day is included.
using HoursBitset = std::uint64_t;
constexpr int HALF_HOURS_PER_DAY = 48;
constexpr std::uint32_t LAST_HALF_HOUR = HALF_HOURS_PER_DAY - 1;
constexpr std::uint32_t DAYS_PER_WEEK = 7;

// "Wed Okt 01 07:05:09 2025" (UTC; October is "Okt"); "Invalid time" outside
// the years 1..9999.
std::string gf_timeText(std::int64_t unixSeconds);
// hh:mm:ss of UTC now, and of the traffic clock.
std::string gf_nowTimeOfDay();
std::string gf_simTimeOfDay();
// "Dec 06, 2026" of UTC now.
std::string todayText();

WeekdayHalfHour gf_weekdayHalfHourAt(std::int64_t unixSeconds);
// Of the traffic clock, read once.
WeekdayHalfHour gf_weekdayAndHalfHour();

// "0,1,46,47" <-> bits; bad tokens are logged and skipped.
HoursBitset gf_hours2bitset(std::string_view text);
// The same parse without a log line: readers of whole files count the bad
// tokens and report them once per file instead of once per token.
struct HoursParse {
    HoursBitset hours = 0;
    std::size_t badTokens = 0;
};
HoursParse gf_parseHours(std::string_view text);
std::string gf_bitset2hours(HoursBitset hours);
