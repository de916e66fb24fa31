/*
 * Edits and tests the options of one stand, which tie an aircraft to a weekday and to a set of
 * half-hours kept as bits of one integer. Appending starts an option with a single bit; the
 * marking functions find it again by number and add bits. Half-hours become bits through
 * gf_halfHourBit, which throws outside 0..47: the two functions that add bits catch this and
 * return false, while appending and the schedule test let it out. The cargo lesson works on the
 * engine's stands instead.
 */
#include "traffic/standOptions.h"

#include "core/log.h"
#include "refdata/dbaseQueries.h"
#include "traffic/aircraftOps.h"
#include "traffic/engine.h"
#include "traffic/standIndex.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Drops one mark at most: "AB1_" gives "AB1", "AB1__" gives "AB1_", and "_" alone gives an empty
// name.
std::string lf_withoutGhostMark(std::string name)
{
    if (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

// Number 0 finds nothing, even if an option carries it. The pointer goes into the vector, so it
// must not be kept once options are added or removed.
ParkOption* lf_optionNumbered(std::vector<ParkOption>& options, std::uint32_t number)
{
    const auto found = std::find_if(options.begin(), options.end(),
                                    [number](const ParkOption& o) { return o.number != 0 && o.number == number; });
    return found != options.end() ? &*found : nullptr;
}

// Every entry's bit, before any is set: a bad entry leaves the options as
// they were. Throws std::out_of_range.
std::uint64_t lf_bitsOf(const std::vector<std::uint32_t>& halfHours)
{
    std::uint64_t bits = 0;
    for (const std::uint32_t h : halfHours) {
        bits |= gf_halfHourBit(h);
    }
    return bits;
}

std::uint32_t lf_nextNumber(const std::vector<ParkOption>& options)
{
    // Starting from 0, an empty vector gives 1, so 0 stays free to mean no option; numbers 3 and 7
    // give 8, and the gap is not filled.
    std::uint32_t highest = 0;
    for (const ParkOption& o : options) {
        highest = std::max(highest, o.number);
    }
    return highest + 1;
}

} // namespace

std::uint64_t gf_halfHourBit(std::uint32_t halfHour)
{
    // Tested before the shift, because shifting a 64-bit value by 64 or more is undefined.
    // Half-hour 3 gives 8.
    if (halfHour >= static_cast<std::uint32_t>(HALF_HOURS_PER_DAY)) {
        throw std::out_of_range("invalid bitset position");
    }
    return std::uint64_t{1} << halfHour;
}

std::optional<std::uint32_t> appendStandOption(std::vector<ParkOption>& options, const ReferenceData& data,
                                               const AcIdentity& aircraft, std::uint32_t real, WeekdayHalfHour when,
                                               const std::string& callsign, const std::string& key)
{
    if (key.empty()) {
        return std::nullopt;
    }
    const std::string cs = lf_withoutGhostMark(callsign);
    // Built before the options are touched, so a half-hour that throws leaves them unchanged.
    const std::uint64_t hours = gf_halfHourBit(gf_halfHourOf(when));
    const std::uint32_t day = gf_weekdayOf(when);
    std::string airline = aircraft.airline;
    std::string type = aircraft.type;
    if (const auto record = gf_findRegcode(data, key)) {
        airline = record->opr.empty() ? record->airl : record->opr;
        type = record->type;
    }
    // The set is compared whole: an option whose hours have been widened no longer equals a single
    // bit, so the same aircraft gets a new option.
    for (const ParkOption& o : options) {
        if (o.reg == key && o.day == day && o.hh == hours && o.cs == cs) {
            return std::nullopt;
        }
    }
    ParkOption option;
    option.airl = std::move(airline);
    option.type = std::move(type);
    option.reg = key;
    option.cs = cs;
    option.hh = hours;
    option.number = lf_nextNumber(options);
    option.day = day;
    option.origin = 0;
    option.real = real;
    options.push_back(std::move(option));
    return options.back().number;
}

void updateOptionCallsigns(std::vector<ParkOption>& options, std::uint32_t number, const std::string& name)
{
    const std::string cs = lf_withoutGhostMark(name);
    if (cs.empty()) {
        return;
    }
    ParkOption* option = lf_optionNumbered(options, number);
    if (option == nullptr) {
        return;
    }
    // With "AB1" in cs, "AB2" goes to cs2 and a later "AB3" replaces it there; "AB1" again changes
    // nothing.
    if (option->cs.empty()) {
        option->cs = cs;
    } else if (cs != option->cs && cs != option->cs2) {
        option->cs2 = cs;
    }
}

std::vector<std::uint32_t> collectSlotsBackwards(std::uint32_t count, WeekdayHalfHour when)
{
    std::vector<std::uint32_t> halfHours;
    halfHours.reserve(HALF_HOURS_PER_DAY);
    std::uint32_t halfHour = gf_halfHourOf(when);
    for (std::uint32_t i = 0; i < count; ++i) {
        // From half-hour 1 a count of 4 gives 1, 0, 47, 46; a count above 48 repeats entries.
        halfHours.push_back(halfHour);
        // The weekday plays no part in the list: the caller knows where midnight lies.
        halfHour = halfHour == 0 ? HALF_HOURS_PER_DAY - 1 : halfHour - 1;
    }
    return halfHours;
}

bool updateOptions(std::vector<ParkOption>& options, const std::vector<std::uint32_t>& halfHours, std::uint32_t number)
{
    ParkOption* option = lf_optionNumbered(options, number);
    if (option == nullptr) {
        return false;
    }
    try {
        option->hh |= lf_bitsOf(halfHours);
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("{} exception:{}", "updateOptions", e.what()));
        return false;
    }
    return true;
}

bool updateOptionsWrapped(std::vector<ParkOption>& options, const std::vector<std::uint32_t>& halfHours,
                          std::uint32_t previous, std::uint32_t current)
{
    // Both options first: a missing one changes neither.
    ParkOption* before = lf_optionNumbered(options, previous);
    ParkOption* after = lf_optionNumbered(options, current);
    if (before == nullptr || after == nullptr) {
        return false;
    }
    try {
        // Called only for its exception: a bad entry throws here, before the loops below set bits
        // one at a time.
        lf_bitsOf(halfHours);
        // Oldest first: the end of the previous day, up to its last half-hour.
        auto next = halfHours.rbegin();
        // The list 1, 0, 47, 46 is read from its end: 46 and 47 go to the previous option, 0 to
        // the current one, and 1 is left out. An oldest entry of 0 skips the previous option. The
        // split relies on the list reaching midnight, since 47 is what ends this loop early.
        if (!halfHours.empty() && halfHours.back() != 0) {
            while (next != halfHours.rend()) {
                const std::uint32_t halfHour = *next++;
                before->hh |= gf_halfHourBit(halfHour);
                if (halfHour == HALF_HOURS_PER_DAY - 1) {
                    break;
                }
            }
        }
        // The newest entry is the half-hour the option was appended for.
        while (halfHours.rend() - next >= 2) {
            after->hh |= gf_halfHourBit(*next++);
        }
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("{} exception:{}", "updateOptionsWrapped", e.what()));
        return false;
    }
    return true;
}

void markOptionHoursAcrossDay(std::vector<ParkOption>& options, WeekdayHalfHour when, const std::string& callsign,
                              std::uint32_t count, std::uint32_t previous, std::uint32_t current)
{
    const std::vector<std::uint32_t> halfHours = collectSlotsBackwards(count, when);
    // A false result does not stop the callsigns: they are recorded on whichever of the two
    // options exists.
    updateOptionsWrapped(options, halfHours, previous, current);
    updateOptionCallsigns(options, previous, callsign);
    updateOptionCallsigns(options, current, callsign);
}

bool parkingFits(WeekdayHalfHour when, const std::string& registration, const ParkOption& option)
{
    // These tests come before the half-hour is read, so a bad half-hour throws only for an option
    // that matches otherwise.
    if (option.number == 0 || option.day != gf_weekdayOf(when) || option.real != 1 || registration.empty() ||
        option.reg != registration) {
        return false;
    }
    // Adding 47 modulo 48 steps back by one without going below zero: 0 gives 47, and 47 plus 1
    // gives 0.
    const std::uint32_t h = gf_halfHourOf(when);
    // Tested in this order, so that a bad half-hour throws before the
    // neighbours, which are always in range, are read.
    return (option.hh & gf_halfHourBit(h)) != 0 || (option.hh & gf_halfHourBit((h + 47) % 48)) != 0 ||
           (option.hh & gf_halfHourBit((h + 1) % 48)) != 0;
}

void gf_countLearnedUpdate(TrafficEngine& engine)
{
    ++engine.learnedUpdates;
}

void learnStandCargo(TrafficEngine& engine, const StaticAc& aircraft)
{
    if (aircraft.cargo != 0 || aircraft.standCargo == 0) {
        return;
    }
    // The stand's own mark is tested besides the aircraft's standCargo, so a stand that has
    // already lost it is not counted and logged again.
    ParkPos* stand = gf_standByNumber(engine, aircraft.standId);
    if (stand == nullptr || stand->cargo == 0) {
        return;
    }
    stand->cargo = 0;
    stand->cargo_change = 1;
    gf_countLearnedUpdate(engine);
    gf_logAlert(fmt::format("{} stand: {}, cargo attribute set to false, {} parked here", engine.userAirport.code,
                            gf_standText(engine, aircraft.standId), gf_acDescription(aircraft)));
}
