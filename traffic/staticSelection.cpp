#include "traffic/staticSelection.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"
#include "traffic/engine.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"
#include "traffic/staticPlacement.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <optional>
#include <utility>

namespace {

constexpr std::uint32_t WEEK_HALF_HOURS = 336;
constexpr std::size_t OPTION_ROOM = 256;
constexpr std::int32_t RENEWAL_MINUTES = 19;

std::uint32_t lf_weekIndexOf(WeekdayHalfHour slot)
{
    return (gf_weekdayOf(slot) - 1) * HALF_HOURS_PER_DAY + gf_halfHourOf(slot);
}

WeekdayHalfHour lf_slotOfIndex(std::uint32_t index)
{
    return gf_makeWeekdayHalfHour(index / HALF_HOURS_PER_DAY + 1, index % HALF_HOURS_PER_DAY);
}

void lf_insertName(PlanLookup& lookup, const std::string& name, std::uint8_t use)
{
    if (!name.empty()) {
        lookup.names[name] |= use;
    }
}

// The name is held in one of the sets of `uses`.
bool lf_holds(const PlanLookup& lookup, const std::string& name, std::uint8_t uses)
{
    if (name.empty()) {
        return false;
    }
    const auto found = lookup.names.find(name);
    return found != lookup.names.end() && (found->second & uses) != 0;
}

bool lf_sameAirlineType(const ParkOption& a, const ParkOption& b)
{
    return a.airl == b.airl && a.type == b.type;
}

bool lf_modeTakes(std::uint32_t mode, const ParkOption& option)
{
    if (mode == PLAN_REAL) {
        return option.real == 1;
    }
    if (mode == PLAN_SOFT) {
        return option.real != 1;
    }
    return true;
}

// The first active static on that neighbour stand, if any: it alone decides
// the spacing there.
std::optional<PlanLookup::ActiveStatic> lf_firstActiveOn(const TrafficEngine& engine, const PlanLookup& lookup,
                                                         std::uint32_t neighbour)
{
    if (neighbour < lookup.firstActiveStatic.size()) {
        const std::uint32_t entry = lookup.firstActiveStatic[neighbour];
        if (entry == PlanLookup::NO_STATIC) {
            return std::nullopt;
        }
        return lookup.activeStatics[entry];
    }
    // A number beyond the list: only a static of an older list can carry it.
    const auto found = lookup.staticsByStand.find(neighbour);
    if (found != lookup.staticsByStand.end()) {
        for (const std::size_t position : found->second) {
            const StaticAc& aircraft = engine.staticAircraft[position];
            if (aircraft.state == AcState::Active) {
                return PlanLookup::ActiveStatic{aircraft.standPos.lat, aircraft.standPos.lon, aircraft.halfSpanNm};
            }
        }
    }
    return std::nullopt;
}

// The stand's run in lookup.neighbours: the first active static of each
// overlapping stand, read at the stand's first test.
std::pair<std::uint32_t, std::uint32_t> lf_neighbourRun(const TrafficEngine& engine, PlanLookup& lookup, std::size_t s)
{
    if (lookup.neighbourRuns.size() != engine.stands.size()) {
        lookup.neighbourRuns.assign(engine.stands.size(), {PlanLookup::NOT_READ, 0});
        lookup.neighbours.clear();
    }
    std::pair<std::uint32_t, std::uint32_t>& run = lookup.neighbourRuns[s];
    if (run.first != PlanLookup::NOT_READ) {
        return run;
    }
    const ParkPos& stand = engine.stands[s];
    const LatLon here{stand.lat, stand.lon};
    run.first = static_cast<std::uint32_t>(lookup.neighbours.size());
    for (const std::uint32_t neighbour : stand.overlaps) {
        if (const auto aircraft = lf_firstActiveOn(engine, lookup, neighbour)) {
            const LatLon there{aircraft->latDeg, aircraft->lonDeg};
            lookup.neighbours.push_back({gf_distanceNm(here, there), aircraft->halfSpanNm});
        }
    }
    run.second = static_cast<std::uint32_t>(lookup.neighbours.size());
    return run;
}

// An active static on an overlapping stand leaves room for the option's
// aircraft only when the two half spans fit between the stand centres. s:
// the stand's list position.
bool lf_spacingAllows(const TrafficEngine& engine, PlanLookup& lookup, std::size_t s, const ParkOption& option)
{
    const auto [begin, end] = lf_neighbourRun(engine, lookup, s);
    if (begin == end) {
        return true;
    }
    auto [span, added] = lookup.halfSpansNm.try_emplace(option.type, 0.0);
    if (added) {
        span->second = gf_halfWingspanNm(engine.referenceData, option.type);
    }
    const double optionHalfSpanNm = span->second;
    for (std::uint32_t i = begin; i < end; ++i) {
        const PlanLookup::Neighbour& neighbour = lookup.neighbours[i];
        if (!(neighbour.distNm > neighbour.halfSpanNm + optionHalfSpanNm)) {
            return false;
        }
    }
    return true;
}

bool lf_optionUsable(const TrafficEngine& engine, PlanLookup& lookup, std::size_t s, const ParkOption& option,
                     std::uint32_t mode, WeekdayHalfHour slot)
{
    if (option.number == 0 || option.skip != 0 || !lf_modeTakes(mode, option)) {
        return false;
    }
    if (!WEEK.value() && option.day != gf_weekdayOf(slot)) {
        return false;
    }
    if ((option.hh & gf_halfHourBit(gf_halfHourOf(slot))) == 0) {
        return false;
    }
    const ParkPos& stand = engine.stands[s];
    if ((stand.heli != 0 && !HELICOPTERS.value()) || stand.nextToPlan != 0) {
        return false;
    }
    return lf_spacingAllows(engine, lookup, s, option);
}

// Whether the aircraft of the option is still on the stand after now: in
// the next half-hour, or past midnight in an option of the next weekday.
std::uint8_t lf_staysNextSlot(const ParkPos& stand, const ParkOption& option, WeekdayHalfHour when)
{
    if (option.cs2.empty()) {
        return 1;
    }
    const WeekdayHalfHour next = gf_slotAfter(when);
    if (gf_weekdayOf(next) == gf_weekdayOf(when)) {
        return (option.hh & gf_halfHourBit(gf_halfHourOf(next))) != 0 ? 1 : 0;
    }
    for (const ParkOption& other : stand.opts) {
        if (other.number != 0 && other.skip == 0 && other.day == gf_weekdayOf(next) &&
            lf_sameAirlineType(other, option) && (other.hh & 1U) != 0) {
            return 1;
        }
    }
    return 0;
}

void lf_closeStand(const TrafficEngine& engine, PlanLookup& lookup, const ParkPos& stand)
{
    if (const auto s = gf_standPositionOf(engine, stand); s && *s < lookup.openHours.size()) {
        lookup.openHours[*s] = 0;
    }
}

void lf_markPlanned(TrafficEngine& engine, PlanLookup& lookup, ParkPos& stand)
{
    stand.inPlan = 1;
    lf_closeStand(engine, lookup, stand);
    for (const std::uint32_t neighbour : stand.overlaps) {
        if (ParkPos* other = gf_standByNumber(engine, neighbour)) {
            other->nextToPlan = 1;
            lf_closeStand(engine, lookup, *other);
        }
    }
}

// The day key of the slot for PlanLookup::dayOf: any day with WEEK on.
std::uint8_t lf_dayKey(WeekdayHalfHour slot)
{
    return WEEK.value() ? std::uint8_t{0} : static_cast<std::uint8_t>(gf_weekdayOf(slot));
}

// The hours of the stand's options that a later search of this mode may
// still take, of any day and of the slot's day: an option kept off by the
// spacing stays off while the lookup lives.
void lf_noteOpenHours(const TrafficEngine& engine, PlanLookup& lookup, std::size_t s, std::uint32_t mode,
                      WeekdayHalfHour slot)
{
    const std::uint8_t key = lf_dayKey(slot);
    std::uint64_t all = 0;
    std::uint64_t day = 0;
    for (const ParkOption& option : engine.stands[s].opts) {
        if (option.number == 0 || option.skip != 0 || !lf_modeTakes(mode, option)) {
            continue;
        }
        const bool ofDay = key == 0 || option.day == key;
        const bool adds = ofDay ? (option.hh & ~day) != 0 : (option.hh & ~all) != 0;
        if (adds && lf_spacingAllows(engine, lookup, s, option)) {
            all |= option.hh;
            day |= ofDay ? option.hh : 0;
        }
    }
    lookup.openHours[s] = all;
    lookup.dayOpenHours[s] = day;
    lookup.dayOf[s] = key;
}

// Searches one open stand, s its list position (see PlanLookup::openHours);
// true when it got a candidate.
bool lf_searchStand(TrafficEngine& engine, std::size_t s, std::uint32_t mode, std::uint32_t offset,
                    WeekdayHalfHour when, WeekdayHalfHour slot, std::vector<StaticCandidate>& out, PlanLookup& lookup,
                    std::vector<std::size_t>& usable)
{
    ParkPos& stand = engine.stands[s];
    usable.clear();
    for (std::size_t i = 0; i < stand.opts.size() && usable.size() < OPTION_ROOM; ++i) {
        if (lf_optionUsable(engine, lookup, s, stand.opts[i], mode, slot)) {
            usable.push_back(i);
        }
    }
    if (usable.empty()) {
        lf_noteOpenHours(engine, lookup, s, mode, slot);
        return false;
    }
    orderStandOptions(engine, lookup, usable, stand);
    ParkOption& option = stand.opts[usable.front()];
    if (optionAircraftInUse(engine, lookup, option)) {
        // Passed over in this plan only: the learned option stays and is saved.
        option.skip = 1;
        lf_noteOpenHours(engine, lookup, s, mode, slot);
        return false;
    }
    StaticCandidate candidate;
    candidate.standNumber = stand.number;
    candidate.offset = offset;
    candidate.airl = option.airl;
    candidate.type = option.type;
    candidate.cs = option.cs;
    candidate.cs2 = option.cs2;
    candidate.reg = option.reg;
    candidate.staysNextSlot = lf_staysNextSlot(stand, option, when);
    gf_notePlanned(lookup, candidate);
    out.push_back(std::move(candidate));
    lf_markPlanned(engine, lookup, stand);
    return true;
}

// The day's masks of the plan (StandIndex::realPlanSlots) for the slot;
// nullptr for a slot without a weekday.
const std::vector<std::uint64_t>* lf_slotMasks(const std::array<std::vector<std::uint64_t>, 8>& days,
                                               WeekdayHalfHour slot)
{
    const std::size_t day = WEEK.value() ? DAYS_PER_WEEK : gf_weekdayOf(slot) - 1;
    return day > DAYS_PER_WEEK ? nullptr : &days[day];
}

std::string lf_slotText(WeekdayHalfHour when)
{
    return fmt::format("[{},{}]", gf_weekdayOf(when), gf_halfHourOf(when));
}

} // namespace

WeekdayHalfHour gf_slotBefore(WeekdayHalfHour when, std::uint32_t offset)
{
    const std::uint32_t index = (lf_weekIndexOf(when) + WEEK_HALF_HOURS - offset % WEEK_HALF_HOURS) % WEEK_HALF_HOURS;
    return lf_slotOfIndex(index);
}

WeekdayHalfHour gf_slotAfter(WeekdayHalfHour when)
{
    return lf_slotOfIndex((lf_weekIndexOf(when) + 1) % WEEK_HALF_HOURS);
}

PlanLookup gf_makePlanLookup(const TrafficEngine& engine, const std::vector<StaticCandidate>& batch)
{
    PlanLookup lookup;
    // Two names per static and per candidate, one per parked aircraft: no
    // rehash while they go in.
    lookup.names.reserve(2 * (engine.staticAircraft.size() + engine.staticCandidates.size() + batch.size()) +
                         engine.parkedLive.size());
    for (const StaticCandidate& candidate : engine.staticCandidates) {
        gf_notePlanned(lookup, candidate);
    }
    for (const StaticCandidate& candidate : batch) {
        gf_notePlanned(lookup, candidate);
    }
    lookup.firstActiveStatic.assign(engine.stands.size() + 1, PlanLookup::NO_STATIC);
    lookup.staticsByStand.reserve(engine.staticAircraft.size());
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        const StaticAc& aircraft = engine.staticAircraft[i];
        lf_insertName(lookup, aircraft.registration, PlanLookup::STATIC_REG);
        lf_insertName(lookup, aircraft.firstCallsign, PlanLookup::STATIC_CALLSIGN);
        if (aircraft.standId != 0) {
            lookup.staticsByStand[aircraft.standId].push_back(i);
        }
        if (aircraft.standId != 0 && aircraft.standId < lookup.firstActiveStatic.size() &&
            aircraft.state == AcState::Active && lookup.firstActiveStatic[aircraft.standId] == PlanLookup::NO_STATIC) {
            lookup.firstActiveStatic[aircraft.standId] = static_cast<std::uint32_t>(lookup.activeStatics.size());
            lookup.activeStatics.push_back({aircraft.standPos.lat, aircraft.standPos.lon, aircraft.halfSpanNm});
        }
    }
    for (const ParkedLiveEntry& entry : engine.parkedLive) {
        lf_insertName(lookup, entry.callsign, PlanLookup::PARKED_LIVE_CALLSIGN);
    }
    return lookup;
}

void gf_notePlanned(PlanLookup& lookup, const StaticCandidate& candidate)
{
    lf_insertName(lookup, candidate.reg, PlanLookup::CANDIDATE_REG);
    lf_insertName(lookup, candidate.cs, PlanLookup::CANDIDATE_CALLSIGN);
}

std::uint32_t searchStands(TrafficEngine& engine, WeekdayHalfHour when, std::uint32_t mode, std::uint32_t offset,
                           std::vector<StaticCandidate>& out, PlanLookup& lookup)
{
    std::uint32_t planned = 0;
    try {
        const WeekdayHalfHour slot = gf_slotBefore(when, offset);
        gf_notePlanSlots(engine);
        const StandIndex& index = engine.standIndex;
        const std::vector<std::uint64_t>* real = lf_slotMasks(index.realPlanSlots, slot);
        const std::vector<std::uint64_t>* soft = lf_slotMasks(index.softPlanSlots, slot);
        std::vector<std::size_t> usable;
        usable.reserve(OPTION_ROOM);
        if (lookup.openHours.size() != engine.stands.size() || lookup.openMode != mode) {
            lookup.openHours.assign(engine.stands.size(), ~std::uint64_t{0});
            lookup.dayOpenHours.assign(engine.stands.size(), 0);
            lookup.dayOf.assign(engine.stands.size(), PlanLookup::NO_DAY);
            lookup.openStands.resize(engine.stands.size());
            std::iota(lookup.openStands.begin(), lookup.openStands.end(), std::uint32_t{0});
            lookup.openMode = mode;
        }
        const std::uint64_t bit = gf_halfHourBit(gf_halfHourOf(slot));
        const std::uint8_t key = lf_dayKey(slot);
        const auto visit = [&](std::uint32_t s) {
            const ParkPos& stand = engine.stands[s];
            if (stand.excluded != 0 || stand.inPlan != 0 || stand.nextToPlan != 0 ||
                (stand.heli != 0 && !HELICOPTERS.value())) {
                lookup.openHours[s] = 0;
            } else if (lf_searchStand(engine, s, mode, offset, when, slot, out, lookup, usable)) {
                ++planned;
            }
        };
        if (index.everyStandAtEverySlot) {
            for (std::uint32_t s = 0; s < engine.stands.size(); ++s) {
                visit(s);
            }
        } else if (real != nullptr && soft != nullptr) {
            // In list order, as the search reads them: the first planned
            // stand closes its neighbours further down.
            for (const std::uint32_t s : lookup.openStands) {
                const std::uint64_t covered = mode == PLAN_REAL   ? (*real)[s]
                                              : mode == PLAN_SOFT ? (*soft)[s]
                                                                  : (*real)[s] | (*soft)[s];
                if ((covered & bit) != 0 && (lookup.openHours[s] & bit) != 0 &&
                    (lookup.dayOf[s] != key || (lookup.dayOpenHours[s] & bit) != 0)) {
                    visit(s);
                }
            }
            std::erase_if(lookup.openStands, [&lookup](std::uint32_t s) { return lookup.openHours[s] == 0; });
        }
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("{}: day: {}, offset {}: {}", "lf_searchStands", lf_slotText(when), offset, e.what()));
    }
    return planned;
}

void orderStandOptions(const TrafficEngine& engine, const PlanLookup& lookup, std::vector<std::size_t>& optionIndexes,
                       const ParkPos& stand)
{
    if (optionIndexes.size() < 2 || !RANDOM.value()) {
        return;
    }
    const auto found = lookup.staticsByStand.find(stand.number);
    if (found != lookup.staticsByStand.end()) {
        for (const std::size_t position : found->second) {
            const StaticAc& aircraft = engine.staticAircraft[position];
            for (std::size_t& index : optionIndexes) {
                const ParkOption& option = stand.opts[index];
                const bool named = (!option.cs.empty() && aircraft.callsign == option.cs + "*") ||
                                   (!option.cs2.empty() && aircraft.callsign == option.cs2 + "*");
                if (named && option.airl == aircraft.airline && option.type == aircraft.type) {
                    std::swap(index, optionIndexes.front());
                    return;
                }
            }
        }
    }
    std::shuffle(optionIndexes.begin(), optionIndexes.end(), g_randomEngine);
}

bool callsignInUse(const TrafficEngine& engine, const std::string& name)
{
    return !name.empty() && (engine.usedCallsigns.contains(name) || engine.usedCallsigns.contains(name + "_"));
}

bool optionUsedByStatic(const PlanLookup& lookup, const ParkOption& option, const std::string& reg)
{
    return lf_holds(lookup, option.cs, PlanLookup::STATIC_CALLSIGN) ||
           lf_holds(lookup, option.cs2, PlanLookup::STATIC_CALLSIGN) || lf_holds(lookup, reg, PlanLookup::STATIC_REG);
}

bool optionUsedByCandidate(const PlanLookup& lookup, const ParkOption& option, const std::string& reg)
{
    return lf_holds(lookup, option.cs, PlanLookup::CANDIDATE_CALLSIGN) ||
           lf_holds(lookup, option.cs2, PlanLookup::CANDIDATE_CALLSIGN) ||
           lf_holds(lookup, reg, PlanLookup::CANDIDATE_REG);
}

bool optionAircraftInUse(const TrafficEngine& engine, const PlanLookup& lookup, const ParkOption& option)
{
    constexpr std::uint8_t REGS = PlanLookup::CANDIDATE_REG | PlanLookup::STATIC_REG;
    constexpr std::uint8_t CALLSIGNS =
        PlanLookup::CANDIDATE_CALLSIGN | PlanLookup::STATIC_CALLSIGN | PlanLookup::PARKED_LIVE_CALLSIGN;
    return lf_holds(lookup, option.reg, REGS) || lf_holds(lookup, option.cs, CALLSIGNS) ||
           lf_holds(lookup, option.cs2, CALLSIGNS) || callsignInUse(engine, option.cs) ||
           callsignInUse(engine, option.cs2);
}

bool optionCoversTodayWindow(const AcIdentity& aircraft, WeekdayHalfHour when, std::uint32_t window,
                             const ParkOption& option)
{
    if (option.day != gf_weekdayOf(when) || option.reg != aircraft.registration || option.airl != aircraft.airline ||
        option.type != aircraft.type) {
        return false;
    }
    const std::uint32_t now = gf_halfHourOf(when);
    const std::uint32_t first = now > window ? now - window : 0;
    for (std::uint32_t h = now + 1; h-- > first;) {
        if ((option.hh & gf_halfHourBit(h)) != 0) {
            return true;
        }
    }
    return false;
}

bool optionCoversYesterdayEnd(const AcIdentity& aircraft, std::uint32_t weekday, std::uint32_t window,
                              const ParkOption& option)
{
    if (option.day != weekday || option.reg != aircraft.registration || option.airl != aircraft.airline ||
        option.type != aircraft.type) {
        return false;
    }
    const std::uint32_t first = LAST_HALF_HOUR > window ? LAST_HALF_HOUR - window : 0;
    for (std::uint32_t h = first; h <= LAST_HALF_HOUR; ++h) {
        if ((option.hh & gf_halfHourBit(h)) != 0) {
            return true;
        }
    }
    return false;
}

void gf_setStaticParkingBusy(TrafficEngine& engine)
{
    engine.staticParkingBusy.store(true);
    engine.display.showStaticParkingBusy(true);
}

void clearStaticParkingBusy(TrafficEngine& engine)
{
    engine.staticParkingBusy.store(false);
    engine.display.setNextRenewalMinutes(RENEWAL_MINUTES);
    engine.display.showStaticParkingBusy(false);
}
