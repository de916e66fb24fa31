/*
 * Finds the two callsigns of a coupled flight by looking up the live aircraft's callsign among the
 * stand options. The first search builds an index from callsign to option places in
 * engine.standIndex, and gf_noteCoupledOption extends it afterwards. Single places are not taken
 * out here, so the search checks each place and the option's present content before using it.
 */
#include "traffic/coupledCallsign.h"

#include "core/timeUtc.h"
#include "refdata/sizeCategory.h"
#include "traffic/engine.h"
#include "traffic/standIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Seven hours to either side of the given time; the other sizes get five.
constexpr std::uint32_t HEAVY_WINDOW_HALF_HOURS = 14;
constexpr std::uint32_t OTHER_WINDOW_HALF_HOURS = 10;

// Sets one bit per half hour: 20 with window 10 gives bits 10 to 30, and 5 with window 14 starts
// at 0. The window is cut off at both ends of the day, not carried into the next one.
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

// An option without a second callsign is no pair and does not match, even if its first callsign
// does.
bool lf_names(const ParkOption& option, const std::string& callsign)
{
    return !option.cs2.empty() && (option.cs == callsign || option.cs2 == callsign);
}

// In list order, once.
void lf_addPlace(std::vector<OptionPlace>& places, OptionPlace place)
{
    const auto before = [](const OptionPlace& a, const OptionPlace& b) {
        return a.stand != b.stand ? a.stand < b.stand : a.option < b.option;
    };
    // Finds the first place not before the new one; if that is equal, nothing is inserted. With
    // (2,5) and (4,1) listed, (4,0) goes between them.
    const auto at = std::lower_bound(places.begin(), places.end(), place, before);
    if (at == places.end() || before(place, *at)) {
        places.insert(at, place);
    }
}

void lf_indexOption(StandIndex& index, const ParkOption& option, OptionPlace place)
{
    if (option.cs2.empty()) {
        return;
    }
    lf_addPlace(index.coupledOptions[option.cs2], place);
    if (!option.cs.empty() && option.cs != option.cs2) {
        lf_addPlace(index.coupledOptions[option.cs], place);
    }
}

// Every option that has a pair, under each of its two callsigns.
void lf_buildCoupledOptions(TrafficEngine& engine)
{
    StandIndex& index = engine.standIndex;
    index.coupledOptions.clear();
    for (std::size_t s = 0; s < engine.stands.size(); ++s) {
        const std::vector<ParkOption>& options = engine.stands[s].opts;
        for (std::size_t o = 0; o < options.size(); ++o) {
            lf_indexOption(index, options[o], {static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(o)});
        }
    }
    // From here on gf_noteCoupledOption has to report additions, as the search does not build
    // again while this is set.
    index.coupledBuilt = true;
}

} // namespace

// Both callsigns of the aircraft are written only when an option fits; otherwise they keep their
// values.
void gf_searchCoupledCallsign(TrafficEngine& engine, LiveAc& aircraft, WeekdayHalfHour when)
{
    std::string callsign = aircraft.callsign;
    // "ABC12_" is looked up as "ABC12", while a lone "_" becomes empty and ends the search below.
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
    // Only the options whose pair names the callsign, in list order, so the
    // first that fits is the one a scan of every stand would find.
    if (!engine.standIndex.coupledBuilt) {
        lf_buildCoupledOptions(engine);
    }
    const auto named = engine.standIndex.coupledOptions.find(callsign);
    if (named == engine.standIndex.coupledOptions.end()) {
        return;
    }
    for (const OptionPlace& place : named->second) {
        if (place.stand >= engine.stands.size() || place.option >= engine.stands[place.stand].opts.size()) {
            continue;
        }
        // The option must share the weekday, the airline and at least one half hour with the mask.
        // For a heavy aircraft at half hour 20 the mask covers 6 to 34, so an option with only bit
        // 5 set fails.
        const ParkOption& option = engine.stands[place.stand].opts[place.option];
        // Learning may have renamed the option since it was listed.
        if (!lf_names(option, callsign) || option.number == 0 || option.day != weekday || (option.hh & mask) == 0 ||
            option.airl != aircraft.airline) {
            continue;
        }
        // Copied in the option's order, so the aircraft's own callsign may end up as the second.
        aircraft.firstCallsign = option.cs;
        aircraft.secondCallsign = option.cs2;
        return;
    }
}

void gf_noteCoupledOption(TrafficEngine& engine, const ParkPos& stand, std::uint32_t optionNumber)
{
    const auto s = gf_standPositionOf(engine, stand);
    // Before the first build there is nothing to extend: the build reads the options of all
    // stands, this one included.
    if (!engine.standIndex.coupledBuilt || !s) {
        return;
    }
    for (std::size_t o = 0; o < stand.opts.size(); ++o) {
        // Goes through all options with this number. Noting one again is harmless, because a place
        // already listed is not added twice.
        if (stand.opts[o].number == optionNumber) {
            lf_indexOption(engine.standIndex, stand.opts[o], {*s, static_cast<std::uint32_t>(o)});
        }
    }
}
