#include "traffic/coupledCallsign.h"

#include "core/timeUtc.h"
#include "refdata/sizeCategory.h"
#include "traffic/engine.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::uint32_t HEAVY_WINDOW_HALF_HOURS = 14;
constexpr std::uint32_t OTHER_WINDOW_HALF_HOURS = 10;

std::uint64_t lf_halfHoursAround(std::uint32_t halfHour, std::uint32_t window)
{
    const std::uint32_t from = halfHour > window ? halfHour - window : 0;
    const std::uint32_t to = std::min(halfHour + window, LAST_HALF_HOUR);
    std::uint64_t mask = 0;
    for (std::uint32_t bit = from; bit <= to; ++bit) {
        mask |= std::uint64_t{1} << bit;
    }
    return mask;
}

} // namespace

void gf_searchCoupledCallsign(const TrafficEngine& engine, LiveAc& aircraft, WeekdayHalfHour when)
{
    std::string callsign = aircraft.callsign;
    if (!callsign.empty() && callsign.back() == '_') {
        callsign.pop_back();
    }
    if (callsign.empty() || !gf_isValidWeekdayHalfHour(when)) {
        return;
    }
    const std::uint32_t window =
        aircraft.sizeCategory == SizeCategory::Heavy ? HEAVY_WINDOW_HALF_HOURS : OTHER_WINDOW_HALF_HOURS;
    const std::uint64_t mask = lf_halfHoursAround(gf_halfHourOf(when), window);
    const std::uint32_t weekday = gf_weekdayOf(when);
    for (const ParkPos& stand : engine.stands) {
        for (const ParkOption& option : stand.opts) {
            if (option.number == 0 || option.day != weekday || (option.hh & mask) == 0 ||
                option.airl != aircraft.airline || option.cs2.empty() ||
                (option.cs != callsign && option.cs2 != callsign)) {
                continue;
            }
            aircraft.firstCallsign = option.cs;
            aircraft.secondCallsign = option.cs2;
            return;
        }
    }
}
