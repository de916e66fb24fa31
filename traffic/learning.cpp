#include "traffic/learning.h"

#include "core/log.h"
#include "traffic/coupledCallsign.h"
#include "traffic/engine.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <unordered_map>

namespace {

constexpr std::int64_t HALF_HOURS_PER_WEEK = 336;
constexpr std::int64_t WINDOW_CARGO = 12;
constexpr std::int64_t WINDOW_HEAVY = 8;
constexpr std::int64_t WINDOW_OTHER = 6;

using VisitMap = std::unordered_map<std::uint32_t, StandVisit>;

std::string lf_learningKey(const AcInfo& aircraft)
{
    return aircraft.registration.empty() ? aircraft.callsign : aircraft.registration;
}

// Options of this weekday, key and kind: given by the airport's file
// (origin 1) or learned (origin 0).
bool lf_matches(const ParkOption& o, std::uint32_t day, const std::string& key, std::uint32_t real,
                std::uint32_t origin)
{
    return o.number != 0 && o.day == day && o.reg == key && o.real == real && o.origin == origin;
}

// The airport's file knows this aircraft on this day at other times: it is
// not learned again.
bool lf_blockedByFile(const ParkPos& stand, WeekdayHalfHour when, const std::string& key, std::uint32_t real)
{
    const std::uint64_t bit = gf_halfHourBit(gf_halfHourOf(when));
    for (const ParkOption& o : stand.opts) {
        if (lf_matches(o, gf_weekdayOf(when), key, real, 1) && (o.hh & bit) == 0) {
            return true;
        }
    }
    return false;
}

ParkOption* lf_learnedOption(ParkPos& stand, WeekdayHalfHour when, const std::string& key, std::uint32_t real)
{
    for (ParkOption& o : stand.opts) {
        if (lf_matches(o, gf_weekdayOf(when), key, real, 0)) {
            return &o;
        }
    }
    return nullptr;
}

std::optional<std::uint32_t> lf_addOption(TrafficEngine& engine, ParkPos& stand, const AcInfo& aircraft,
                                          std::uint32_t real, WeekdayHalfHour when, const std::string& key)
{
    const auto number =
        appendStandOption(stand.opts, engine.referenceData, aircraft, real, when, aircraft.callsign, key);
    if (number) {
        gf_noteOptionAppended(engine, stand);
    }
    return number;
}

// Every change of a soft visit map goes through these, so the arrivals find
// an aircraft's visited stands without reading every map.
void lf_setVisit(TrafficEngine& engine, ParkPos& stand, VisitMap& visits, const StandVisit& entry)
{
    visits[entry.id] = entry;
    if (&visits == &stand.visitSoft) {
        gf_noteSoftVisit(engine, stand, entry.id, true);
    }
}

void lf_eraseSoftVisit(TrafficEngine& engine, ParkPos& stand, VisitMap::iterator entry)
{
    const std::uint32_t id = entry->first;
    stand.visitSoft.erase(entry);
    gf_noteSoftVisit(engine, stand, id, false);
}

// A stay that began on an earlier day and ends now, while no learned option
// of today exists yet: its start is in the entry's option, so the window
// decides as for any other departure. Otherwise a departure over midnight
// would always be cut to its two ends.
bool lf_departsAcrossMidnight(const VisitMap& visits, const AcInfo& aircraft, WeekdayHalfHour when,
                              std::uint8_t leaving)
{
    if (leaving == 0) {
        return false;
    }
    const auto entry = visits.find(aircraft.id);
    return entry != visits.end() && gf_weekdayOf(entry->second.slot) != gf_weekdayOf(when);
}

// The option that holds the start of the stay the entry tracks: today's
// learned option, or over midnight the entry's own.
std::uint32_t lf_stayOption(const StandVisit& entry, WeekdayHalfHour when, const ParkOption* learned)
{
    if (gf_weekdayOf(entry.slot) != gf_weekdayOf(when) || learned == nullptr) {
        return entry.number;
    }
    return learned->number;
}

bool lf_refuseSlot(WeekdayHalfHour when)
{
    if (gf_isValidWeekdayHalfHour(when)) {
        return false;
    }
    gf_logAlert(fmt::format("{}: hh_now: {}, invalid slot (weekday {})", "lt_addStandOption", gf_halfHourOf(when),
                            gf_weekdayOf(when)));
    return true;
}

// The first steps of a stay, the same for both maps: refused where the file
// has the aircraft, a new option where none is learned for today (unless a
// departure crosses midnight), nothing more where this half-hour is known.
// Empty when the stay goes on with the learned option (or none) in learned.
std::optional<bool> lf_beginStay(TrafficEngine& engine, ParkPos& stand, VisitMap& visits, const AcInfo& aircraft,
                                 std::uint32_t real, WeekdayHalfHour when, std::uint8_t leaving, const std::string& key,
                                 ParkOption*& learned)
{
    if (lf_blockedByFile(stand, when, key, real)) {
        return false;
    }
    learned = lf_learnedOption(stand, when, key, real);
    if (learned == nullptr && !lf_departsAcrossMidnight(visits, aircraft, when, leaving)) {
        if (const auto number = lf_addOption(engine, stand, aircraft, real, when, key)) {
            lf_setVisit(engine, stand, visits, StandVisit{aircraft.id, when, *number});
        }
        gf_countLearnedUpdate(engine);
        return true;
    }
    if (learned != nullptr && (learned->hh & gf_halfHourBit(gf_halfHourOf(when))) != 0) {
        gf_countLearnedUpdate(engine);
        return true;
    }
    return std::nullopt;
}

bool lf_addRealStay(TrafficEngine& engine, ParkPos& stand, const AcInfo& aircraft, WeekdayHalfHour when,
                    std::uint8_t leaving, const std::string& key)
{
    ParkOption* learned = nullptr;
    if (const auto done = lf_beginStay(engine, stand, stand.visitReal, aircraft, 1, when, leaving, key, learned)) {
        return *done;
    }
    const std::uint64_t bit = gf_halfHourBit(gf_halfHourOf(when));
    if (leaving == 0) {
        learned->hh |= bit;
        gf_noteOptionHours(engine, stand);
        gf_countLearnedUpdate(engine);
        return true;
    }
    const auto found = stand.visitReal.find(aircraft.id);
    if (found == stand.visitReal.end()) {
        lf_addOption(engine, stand, aircraft, 1, when, key);
    } else {
        StandVisit& entry = found->second;
        const std::uint32_t number = lf_stayOption(entry, when, learned);
        if (entry.slot != when && !inTurnaroundWindow(engine, when, stand, number, entry, aircraft, key, 1)) {
            lf_addOption(engine, stand, aircraft, 1, when, key);
        }
        stand.visitReal.erase(found);
    }
    gf_countLearnedUpdate(engine);
    return true;
}

bool lf_addSoftStay(TrafficEngine& engine, ParkPos& stand, const AcInfo& aircraft, std::uint8_t mode,
                    WeekdayHalfHour when, std::uint8_t leaving, const std::string& key)
{
    ParkOption* learned = nullptr;
    if (const auto done = lf_beginStay(engine, stand, stand.visitSoft, aircraft, 0, when, leaving, key, learned)) {
        return *done;
    }
    const std::uint64_t bit = gf_halfHourBit(gf_halfHourOf(when));
    if (mode == 0 && leaving == 0) {
        learned->hh |= bit;
        gf_noteOptionHours(engine, stand);
        gf_countLearnedUpdate(engine);
        return true;
    }
    const auto found = stand.visitSoft.find(aircraft.id);
    if (found == stand.visitSoft.end()) {
        const auto number = lf_addOption(engine, stand, aircraft, 0, when, key);
        if (number && leaving == 0) {
            lf_setVisit(engine, stand, stand.visitSoft, StandVisit{aircraft.id, when, *number});
        }
    } else {
        StandVisit& entry = found->second;
        const std::uint32_t number = lf_stayOption(entry, when, learned);
        const bool inWindow =
            entry.slot == when || inTurnaroundWindow(engine, when, stand, number, entry, aircraft, key, 0);
        if (!inWindow && leaving != 0) {
            lf_addOption(engine, stand, aircraft, 0, when, key);
        }
        if (leaving != 0) {
            lf_eraseSoftVisit(engine, stand, found);
        }
    }
    gf_countLearnedUpdate(engine);
    return true;
}

} // namespace

namespace {

// The checks both learning entries share: an aircraft with a key, a valid
// slot, a loaded stand; an error of the stay is logged, never thrown.
template <typename Stay>
bool lf_learnOnStand(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft, WeekdayHalfHour when,
                     Stay stay)
{
    const std::string key = lf_learningKey(aircraft);
    if (key.empty() || lf_refuseSlot(when)) {
        return false;
    }
    ParkPos* stand = gf_standByNumber(engine, standNumber);
    if (stand == nullptr) {
        return false;
    }
    try {
        return stay(*stand, key);
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("{}: hh_now: {}, {}", "lt_addStandOption", gf_halfHourOf(when), e.what()));
        return false;
    }
}

} // namespace

bool lt_addStandOption(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft, WeekdayHalfHour when,
                       std::uint8_t leaving)
{
    return lf_learnOnStand(engine, standNumber, aircraft, when, [&](ParkPos& stand, const std::string& key) {
        return lf_addRealStay(engine, stand, aircraft, when, leaving, key);
    });
}

bool lt_addReservedStandOption(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft,
                               std::uint8_t mode, WeekdayHalfHour when, std::uint8_t leaving)
{
    return lf_learnOnStand(engine, standNumber, aircraft, when, [&](ParkPos& stand, const std::string& key) {
        return lf_addSoftStay(engine, stand, aircraft, mode, when, leaving, key);
    });
}

bool inTurnaroundWindow(TrafficEngine& engine, WeekdayHalfHour now, ParkPos& stand, std::uint32_t number,
                        StandVisit& entry, const AcInfo& aircraft, const std::string& key, std::uint32_t real)
{
    if (number == 0) {
        return true;
    }
    // Signed: a stay from Sunday into Monday has a negative weekday step.
    const std::int64_t days =
        static_cast<std::int64_t>(gf_weekdayOf(now)) - static_cast<std::int64_t>(gf_weekdayOf(entry.slot));
    if (days == 0 && gf_halfHourOf(now) == gf_halfHourOf(entry.slot)) {
        return true;
    }
    const std::int64_t limit = aircraft.cargo != 0                            ? WINDOW_CARGO
                               : aircraft.sizeCategory == SizeCategory::Heavy ? WINDOW_HEAVY
                                                                              : WINDOW_OTHER;
    std::int64_t halfHours = days * HALF_HOURS_PER_DAY + static_cast<std::int64_t>(gf_halfHourOf(now)) -
                             static_cast<std::int64_t>(gf_halfHourOf(entry.slot));
    if (halfHours < 0) {
        halfHours += HALF_HOURS_PER_WEEK;
    }
    if (halfHours < 1 || halfHours >= limit) {
        return false;
    }
    const auto count = static_cast<std::uint32_t>(halfHours);
    if (days != 0) {
        const auto added = lf_addOption(engine, stand, aircraft, real, now, key);
        if (!added) {
            return false;
        }
        markOptionHoursAcrossDay(stand.opts, now, aircraft.callsign, count, number, *added);
        gf_noteOptionHours(engine, stand);
        entry.number = *added;
    } else {
        updateOptions(stand.opts, collectSlotsBackwards(count, now), number);
        gf_noteOptionHours(engine, stand);
        updateOptionCallsigns(stand.opts, number, aircraft.callsign);
        gf_noteCoupledOption(engine, stand, number);
    }
    entry.slot = now;
    return true;
}
