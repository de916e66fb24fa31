/*
 * Picks, for one half-hour of the week, which of a stand's learned options becomes a static
 * candidate. searchStands steps back from now by an offset, skips stands that the slot masks or
 * the open hours rule out, and passes the others to lf_searchStand, which filters, orders and
 * checks the options. A chosen option closes its stand and the overlapping ones, so the order of
 * stands and offsets shapes the plan. The PlanLookup carried from call to call holds the names in
 * use and cached distances; it is a snapshot of the statics and feed callsigns taken by
 * gf_makePlanLookup.
 */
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
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

namespace {

// Seven days of 48 half-hours; slot arithmetic wraps at this number, so the week is treated as a
// ring.
constexpr std::uint32_t WEEK_HALF_HOURS = 336;
// Upper limit of usable options gathered for one stand. The shared buffer is reserved to this size
// once, so it does not grow during a search.
constexpr std::size_t OPTION_ROOM = 256;
// Countdown given to the display when the busy state ends.
constexpr std::int32_t RENEWAL_MINUTES = 19;

// Weekdays count from 1 and half-hours from 0, so weekday 3, half-hour 10 becomes 2 * 48 + 10 =
// 106.
std::uint32_t lf_weekIndexOf(WeekdayHalfHour slot)
{
    return (gf_weekdayOf(slot) - 1) * HALF_HOURS_PER_DAY + gf_halfHourOf(slot);
}

// Inverse of lf_weekIndexOf for 0..335: 106 / 48 + 1 gives weekday 3 and 106 % 48 gives half-hour
// 10. Callers reduce the index modulo the week first.
WeekdayHalfHour lf_slotOfIndex(std::uint32_t index)
{
    return gf_makeWeekdayHalfHour(index / HALF_HOURS_PER_DAY + 1, index % HALF_HOURS_PER_DAY);
}

// Empty names stay out of the table. Otherwise two aircraft without a registration would count as
// the same one.
void lf_insertName(PlanLookup& lookup, const std::string& name, std::uint8_t use)
{
    if (!name.empty()) {
        lookup.names.add(name, use);
    }
}

// The name is held in one of the sets of `uses`.
bool lf_holds(const PlanLookup& lookup, const std::string& name, std::uint8_t uses)
{
    return !name.empty() && (lookup.names.usesOf(name) & uses) != 0;
}

bool lf_sameAirlineType(const ParkOption& a, const ParkOption& b)
{
    return a.airl == b.airl && a.type == b.type;
}

// Real and soft passes split the options by their real flag; any other mode takes both kinds.
bool lf_modeTakes(std::uint32_t mode, const PlanOption& option)
{
    if (mode == PLAN_REAL) {
        return option.real != 0;
    }
    if (mode == PLAN_SOFT) {
        return option.real == 0;
    }
    return true;
}

// The statics on the stand of that number, in vector order.
std::span<const std::pair<std::uint32_t, std::uint32_t>> lf_staticsOn(const PlanLookup& lookup, std::uint32_t number)
{
    const auto& all = lookup.staticsByStand;
    // The list is sorted by stand number and then by position, so the pair with position 0 sorts
    // before or at the first static of this stand. Without that sort the search would miss
    // entries.
    const auto first = std::lower_bound(all.begin(), all.end(), std::pair{number, std::uint32_t{0}});
    auto last = first;
    while (last != all.end() && last->first == number) {
        ++last;
    }
    return {first, last};
}

// The first active static on that neighbour stand, if any: it alone decides
// the spacing there.
std::optional<PlanLookup::ActiveStatic> lf_firstActiveOn(const TrafficEngine& engine, const PlanLookup& lookup,
                                                         std::uint32_t neighbour)
{
    if (neighbour < lookup.firstActiveStatic.size()) {
        // The list is indexed by stand number, not by list position, and holds an index into
        // activeStatics.
        const std::uint32_t entry = lookup.firstActiveStatic[neighbour];
        if (entry == PlanLookup::NO_STATIC) {
            return std::nullopt;
        }
        return lookup.activeStatics[entry];
    }
    // A number beyond the list: only a static of an older list can carry it.
    for (const auto& [number, position] : lf_staticsOn(lookup, neighbour)) {
        const StaticAc& aircraft = engine.staticAircraft[position];
        if (aircraft.state == AcState::Active) {
            return PlanLookup::ActiveStatic{aircraft.standPos.lat, aircraft.standPos.lon, aircraft.halfSpanNm};
        }
    }
    return std::nullopt;
}

// The stand's run in lookup.neighbours: the first active static of each
// overlapping stand, read at the stand's first test.
std::pair<std::uint32_t, std::uint32_t> lf_neighbourRun(const TrafficEngine& engine, PlanLookup& lookup, std::size_t s)
{
    // A changed stand count makes the cached runs meaningless, so both lists start again together;
    // the runs are index ranges into neighbours and cannot outlive it.
    if (lookup.neighbourRuns.size() != engine.stands.size()) {
        lookup.neighbourRuns.assign(engine.stands.size(), {PlanLookup::NOT_READ, 0});
        lookup.neighbours.clear();
    }
    // The reference points into neighbourRuns, which does not grow below, so appending to
    // neighbours leaves it valid. A run without neighbours is cached too, as two equal indexes.
    std::pair<std::uint32_t, std::uint32_t>& run = lookup.neighbourRuns[s];
    if (run.first != PlanLookup::NOT_READ) {
        return run;
    }
    const ParkPos& stand = engine.stands[s];
    run.first = static_cast<std::uint32_t>(lookup.neighbours.size());
    for (const std::uint32_t neighbour : gf_planOverlapsOf(engine.standIndex, s)) {
        if (const auto aircraft = lf_firstActiveOn(engine, lookup, neighbour)) {
            const LatLon here{stand.lat, stand.lon};
            const LatLon there{aircraft->latDeg, aircraft->lonDeg};
            lookup.neighbours.push_back({gf_distanceNm(here, there), aircraft->halfSpanNm});
        }
    }
    run.second = static_cast<std::uint32_t>(lookup.neighbours.size());
    return run;
}

// Half spans are looked up in the reference data once per type and then kept in the lookup. The
// type is an index into planTypes; one beyond that list counts as span 0, which leaves only the
// neighbour's half span to be respected.
double lf_halfSpanOfType(const TrafficEngine& engine, PlanLookup& lookup, std::uint32_t type)
{
    const std::vector<std::string>& types = engine.standIndex.planTypes;
    if (type >= types.size()) {
        return 0.0;
    }
    // Types may have been added since the last call; the new entries start as unknown and the
    // known spans stay.
    if (lookup.halfSpansNm.size() < types.size()) {
        lookup.halfSpansNm.resize(types.size(), PlanLookup::UNKNOWN_SPAN);
    }
    double& span = lookup.halfSpansNm[type];
    if (span == PlanLookup::UNKNOWN_SPAN) {
        span = gf_halfWingspanNm(engine.referenceData, types[type]);
    }
    return span;
}

// An active static on an overlapping stand leaves room for the option's
// aircraft only when the two half spans fit between the stand centres. s:
// the stand's list position.
bool lf_spacingAllows(const TrafficEngine& engine, PlanLookup& lookup, std::size_t s, const PlanOption& option)
{
    const auto [begin, end] = lf_neighbourRun(engine, lookup, s);
    if (begin == end) {
        return true;
    }
    const double optionHalfSpanNm = lf_halfSpanOfType(engine, lookup, option.type);
    for (std::uint32_t i = begin; i < end; ++i) {
        const PlanLookup::Neighbour& neighbour = lookup.neighbours[i];
        // Exact contact is refused as well: half spans of 0.010 and 0.012 nm need more than 0.022
        // nm between the centres. Written as a negation, the test also refuses a distance that is
        // not a number.
        if (!(neighbour.distNm > neighbour.halfSpanNm + optionHalfSpanNm)) {
            return false;
        }
    }
    return true;
}

// The caller has found the stand itself open: neither planned, next to a
// planned stand nor a helipad while helicopters are off (PlanLookup::openHours).
bool lf_optionUsable(const TrafficEngine& engine, PlanLookup& lookup, std::size_t s, const PlanOption& option,
                     std::uint32_t mode, WeekdayHalfHour slot)
{
    // The cheap flag and mask tests come first, as the spacing test may have to measure distances
    // and look up a wingspan.
    if (option.numbered == 0 || option.skip != 0 || !lf_modeTakes(mode, option)) {
        return false;
    }
    // With WEEK on, options of any weekday are taken and only the half-hour has to match.
    if (!WEEK.value() && option.day != gf_weekdayOf(slot)) {
        return false;
    }
    if ((option.hh & gf_halfHourBit(gf_halfHourOf(slot))) == 0) {
        return false;
    }
    return lf_spacingAllows(engine, lookup, s, option);
}

// Whether the aircraft of the option is still on the stand after now: in
// the next half-hour, or past midnight in an option of the next weekday.
// packed: the stand's options as the plan tests them, record the option's.
std::uint8_t lf_staysNextSlot(const ParkPos& stand, std::span<const PlanOption> packed, std::size_t o,
                              WeekdayHalfHour when)
{
    const ParkOption& option = stand.opts[o];
    // An option without a second callsign counts as staying, whatever its hours say.
    if (option.cs2.empty()) {
        return 1;
    }
    // Measured from now, not from the earlier slot in which the option was found.
    const WeekdayHalfHour next = gf_slotAfter(when);
    if (gf_weekdayOf(next) == gf_weekdayOf(when)) {
        // Within the day the option's own hour mask answers. The mask covers a single weekday, so
        // after half-hour 47 the question moves to the options of the next day.
        return (packed[o].hh & gf_halfHourBit(gf_halfHourOf(next))) != 0 ? 1 : 0;
    }
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const PlanOption& other = packed[i];
        // Bit 0 is the first half-hour after midnight. The index i serves both the packed list and
        // stand.opts, so the two must have the same length; lf_searchStand checks this before it
        // calls here.
        if (other.numbered != 0 && other.skip == 0 && other.day == gf_weekdayOf(next) && (other.hh & 1U) != 0 &&
            lf_sameAirlineType(stand.opts[i], option)) {
            return 1;
        }
    }
    return 0;
}

// s: the stand's list position.
void lf_closeStand(PlanLookup& lookup, std::size_t s)
{
    // The open hours are sized by searchStands, so a position outside them has nothing to close.
    if (s < lookup.openHours.size()) {
        lookup.openHours[s] = 0;
    }
}

// Marks the stand and its overlapping neighbours in the engine and clears their open hours in the
// lookup. Both are needed: the marks close the stands for a lookup whose hours are set up later,
// the cleared hours act at once on the loop that is running.
void lf_markPlanned(TrafficEngine& engine, PlanLookup& lookup, std::size_t s)
{
    engine.stands[s].inPlan = 1;
    lf_closeStand(lookup, s);
    for (const std::uint32_t neighbour : gf_planOverlapsOf(engine.standIndex, s)) {
        if (ParkPos* other = gf_standByNumber(engine, neighbour)) {
            other->nextToPlan = 1;
            lf_closeStand(lookup, neighbour - 1); // numbers are list positions + 1
        }
    }
}

// These marks decide the starting value of the open hours; a helicopter stand counts only while
// HELICOPTERS is on.
bool lf_standOpen(const ParkPos& stand)
{
    return stand.excluded == 0 && stand.inPlan == 0 && stand.nextToPlan == 0 && (stand.heli == 0 || HELICOPTERS.value());
}

// The day key of the slot for PlanLookup::dayOf: any day with WEEK on.
std::uint8_t lf_dayKey(WeekdayHalfHour slot)
{
    // Weekdays start at 1, which leaves 0 free to mean any day.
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
    for (const PlanOption& option : gf_planOptionsOf(engine.standIndex, s)) {
        if (option.numbered == 0 || option.skip != 0 || !lf_modeTakes(mode, option)) {
            continue;
        }
        // day is always a subset of all, because hours added to day go into all as well. An option
        // of the slot's day therefore needs testing against day only.
        const bool ofDay = key == 0 || option.day == key;
        // An option that would add no new half-hour is passed over before the spacing test. If
        // hours 4 and 5 are already noted, another option of that day covering only hour 5 costs
        // no distance check.
        const bool adds = ofDay ? (option.hh & ~day) != 0 : (option.hh & ~all) != 0;
        if (adds && lf_spacingAllows(engine, lookup, s, option)) {
            all |= option.hh;
            day |= ofDay ? option.hh : 0;
        }
    }
    // A result of 0 means that no option is left for this mode, and searchStands then drops the
    // stand from its list. The day's hours count only together with the key stored here.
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
    std::span<const PlanOption> packed = gf_planOptionsOf(engine.standIndex, s);
    // The buffer belongs to the caller and is reused from stand to stand, so the previous stand's
    // indexes must go first.
    usable.clear();
    for (std::size_t i = 0; i < packed.size() && usable.size() < OPTION_ROOM; ++i) {
        if (lf_optionUsable(engine, lookup, s, packed[i], mode, slot)) {
            usable.push_back(i);
        }
    }
    if (usable.empty()) {
        lf_noteOpenHours(engine, lookup, s, mode, slot);
        return false;
    }
    // Indexes into the packed list are used on stand.opts below, which is valid only while both
    // have the same length.
    if (packed.size() != stand.opts.size()) {
        // Options came without a note: pack the stand again and test it anew
        // (the search built the masks for this list, so the note packs it).
        gf_noteOptionHours(engine, stand);
        // The sizes must agree before the search calls itself, or it could repeat without end. The
        // packed list is fetched anew because the earlier span may be out of date.
        if (gf_planOptionsOf(engine.standIndex, s).size() != stand.opts.size()) {
            return false;
        }
        return lf_searchStand(engine, s, mode, offset, when, slot, out, lookup, usable);
    }
    // Only the front option is considered from here on. If its aircraft is in use, the stand gets
    // nothing at this offset and its other options wait for a later one.
    orderStandOptions(engine, lookup, usable, stand);
    const std::size_t chosen = usable.front();
    const ParkOption& option = stand.opts[chosen];
    if (optionAircraftInUse(lookup, option)) {
        // Passed over in this plan only: the learned option stays and is saved.
        gf_markOptionSkipped(engine, s, chosen);
        // Must follow the skip mark, so that the hours of the skipped option are no longer counted
        // as open.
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
    candidate.staysNextSlot = lf_staysNextSlot(stand, packed, chosen, when);
    // Has to come before the move, which leaves the candidate's strings without their contents.
    // From here on later stands see this registration and callsign as taken.
    gf_notePlanned(lookup, candidate);
    out.push_back(std::move(candidate));
    lf_markPlanned(engine, lookup, s);
    return true;
}

// The day's masks of the plan (StandIndex::realPlanSlots) for the slot;
// nullptr for a slot without a weekday.
const std::vector<std::uint64_t>* lf_slotMasks(const std::array<std::vector<std::uint64_t>, 8>& days,
                                               WeekdayHalfHour slot)
{
    // Entries 0..6 belong to weekdays 1..7 and entry 7 to any day. A weekday of 0 wraps to a huge
    // number and is caught by the range test.
    const std::size_t day = WEEK.value() ? DAYS_PER_WEEK : gf_weekdayOf(slot) - 1;
    return day > DAYS_PER_WEEK ? nullptr : &days[day];
}

std::string lf_slotText(WeekdayHalfHour when)
{
    return fmt::format("[{},{}]", gf_weekdayOf(when), gf_halfHourOf(when));
}

} // namespace

// Makes the table at least twice as large as the expected number of names, in powers of two: 20
// names need 40 slots and get 64. A table that is already larger is left alone.
void NameUses::reserve(std::size_t names)
{
    std::size_t slots = 16;
    while (slots < 2 * names) {
        slots *= 2;
    }
    if (slots > m_slots.size()) {
        rehash(slots);
    }
}

// Linear probing from the low bits of the hash. Returns the slot that holds the name or the empty
// slot where it would go. The table must have slots, a power of two of them, and at least one
// empty, or the loop would not end.
std::size_t NameUses::slotOf(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        // The stored upper half of the hash sorts out most other names before their text is
        // compared.
        if (slot.begin == EMPTY ||
            (slot.hash == high && std::string_view(m_text).substr(slot.begin, slot.length) == name)) {
            return i;
        }
    }
}

// Slots refer to the names by offset in m_text, which stays untouched, so only the slots move. The
// hash is computed again because a slot keeps just its upper 32 bits, while the place depends on
// the lower ones.
void NameUses::rehash(std::size_t slots)
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(slots, Slot{});
    for (const Slot& entry : old) {
        if (entry.begin != EMPTY) {
            const std::string_view name = std::string_view(m_text).substr(entry.begin, entry.length);
            m_slots[slotOf(name, std::hash<std::string_view>{}(name))] = entry;
        }
    }
}

void NameUses::add(std::string_view name, std::uint8_t uses)
{
    // Growing comes before the slot is looked up, since a rehash would leave the reference
    // dangling. At most half the slots are filled: 16 slots hold 8 names, and the ninth doubles
    // them to 32.
    if (2 * (m_count + 1) > m_slots.size()) {
        rehash(std::max<std::size_t>(16, 2 * m_slots.size()));
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(name);
    Slot& slot = m_slots[slotOf(name, hash)];
    if (slot.begin == EMPTY) {
        slot.hash = static_cast<std::uint32_t>(hash >> 32);
        slot.begin = static_cast<std::uint32_t>(m_text.size());
        slot.length = static_cast<std::uint32_t>(name.size());
        m_text.append(name);
        ++m_count;
    }
    // A name held already gains the new uses and keeps its old ones, so one entry can be a
    // static's and a candidate's callsign at once.
    slot.uses |= uses;
}

std::uint8_t NameUses::usesOf(std::string_view name) const
{
    // slotOf cannot work on a table without slots. In a filled table an unknown name ends at an
    // empty slot, which carries no uses.
    if (m_slots.empty()) {
        return 0;
    }
    return m_slots[slotOf(name, std::hash<std::string_view>{}(name))].uses;
}

WeekdayHalfHour gf_slotBefore(WeekdayHalfHour when, std::uint32_t offset)
{
    // Adding a full week before subtracting keeps the unsigned value from going below zero.
    // Weekday 1, half-hour 0 with offset 1 gives 0 + 336 - 1 = 335, that is weekday 7, half-hour
    // 47.
    const std::uint32_t index = (lf_weekIndexOf(when) + WEEK_HALF_HOURS - offset % WEEK_HALF_HOURS) % WEEK_HALF_HOURS;
    return lf_slotOfIndex(index);
}

WeekdayHalfHour gf_slotAfter(WeekdayHalfHour when)
{
    return lf_slotOfIndex((lf_weekIndexOf(when) + 1) % WEEK_HALF_HOURS);
}

PlanLookup gf_makePlanLookup(const TrafficEngine& engine, const std::vector<StaticCandidate>& batch,
                             std::size_t plannable)
{
    PlanLookup lookup;
    // Two names per static and per candidate, those to come too, one per
    // parked aircraft: no rehash while they go in.
    lookup.names.reserve(2 * (engine.staticAircraft.size() + engine.staticCandidates.size() + batch.size() +
                              plannable + engine.usedCallsigns.size()) +
                         engine.parkedLive.size());
    for (const StaticCandidate& candidate : engine.staticCandidates) {
        gf_notePlanned(lookup, candidate);
    }
    for (const StaticCandidate& candidate : batch) {
        gf_notePlanned(lookup, candidate);
    }
    // One entry more than there are stands, because stand numbers start at 1 and index this list
    // directly.
    lookup.firstActiveStatic.assign(engine.stands.size() + 1, PlanLookup::NO_STATIC);
    lookup.staticsByStand.reserve(engine.staticAircraft.size());
    // Positions are 32-bit, as stand numbers are: far beyond any airport.
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        const StaticAc& aircraft = engine.staticAircraft[i];
        lf_insertName(lookup, aircraft.registration, PlanLookup::STATIC_REG);
        lf_insertName(lookup, aircraft.firstCallsign, PlanLookup::STATIC_CALLSIGN);
        // staticsByStand takes statics in any state, as orderStandOptions compares them all; only
        // the active ones below count for spacing.
        if (aircraft.standId != 0) {
            lookup.staticsByStand.emplace_back(aircraft.standId, static_cast<std::uint32_t>(i));
        }
        if (aircraft.standId != 0 && aircraft.standId < lookup.firstActiveStatic.size() &&
            aircraft.state == AcState::Active && lookup.firstActiveStatic[aircraft.standId] == PlanLookup::NO_STATIC) {
            lookup.firstActiveStatic[aircraft.standId] = static_cast<std::uint32_t>(lookup.activeStatics.size());
            lookup.activeStatics.push_back({aircraft.standPos.lat, aircraft.standPos.lon, aircraft.halfSpanNm});
        }
    }
    std::sort(lookup.staticsByStand.begin(), lookup.staticsByStand.end());
    for (const ParkedLiveEntry& entry : engine.parkedLive) {
        lf_insertName(lookup, entry.callsign, PlanLookup::PARKED_LIVE_CALLSIGN);
    }
    // A name is in use when it or it followed by "_" is a feed callsign.
    for (const std::string& callsign : engine.usedCallsigns) {
        lf_insertName(lookup, callsign, PlanLookup::FEED_CALLSIGN);
        // A feed callsign "AB1_" is entered as "AB1_" and as "AB1", so a single lookup of "AB1"
        // gives the same answer as the two searches in callsignInUse.
        if (callsign.ends_with('_')) {
            lf_insertName(lookup, callsign.substr(0, callsign.size() - 1), PlanLookup::FEED_CALLSIGN);
        }
    }
    return lookup;
}

void gf_notePlanned(PlanLookup& lookup, const StaticCandidate& candidate)
{
    // Only the registration and the first callsign are noted. The second callsign of a candidate
    // does not block other options.
    lf_insertName(lookup, candidate.reg, PlanLookup::CANDIDATE_REG);
    lf_insertName(lookup, candidate.cs, PlanLookup::CANDIDATE_CALLSIGN);
}

std::uint32_t searchStands(TrafficEngine& engine, WeekdayHalfHour when, std::uint32_t mode, std::uint32_t offset,
                           std::vector<StaticCandidate>& out, PlanLookup& lookup)
{
    std::uint32_t planned = 0;
    try {
        const WeekdayHalfHour slot = gf_slotBefore(when, offset);
        // Brings the slot masks up to date, so it has to run before they are read below.
        gf_notePlanSlots(engine);
        const StandIndex& index = engine.standIndex;
        const std::vector<std::uint64_t>* real = lf_slotMasks(index.realPlanSlots, slot);
        const std::vector<std::uint64_t>* soft = lf_slotMasks(index.softPlanSlots, slot);
        std::vector<std::size_t> usable;
        usable.reserve(OPTION_ROOM);
        // The open hours hold for one mode and one stand list. A first call, a change of mode or
        // another number of stands starts them afresh.
        if (lookup.openHours.size() != engine.stands.size() || lookup.openMode != mode) {
            // All bits set means not searched yet; real hours replace them once a search of the
            // stand finds no candidate.
            lookup.openHours.assign(engine.stands.size(), ~std::uint64_t{0});
            for (std::size_t s = 0; s < engine.stands.size(); ++s) {
                if (!lf_standOpen(engine.stands[s])) {
                    lookup.openHours[s] = 0;
                }
            }
            lookup.dayOpenHours.assign(engine.stands.size(), 0);
            // NO_DAY makes the loop below ignore the day's hours until lf_noteOpenHours has filled
            // them for that day.
            lookup.dayOf.assign(engine.stands.size(), PlanLookup::NO_DAY);
            lookup.openStands.resize(engine.stands.size());
            std::iota(lookup.openStands.begin(), lookup.openStands.end(), std::uint32_t{0});
            lookup.openMode = mode;
        }
        const std::uint64_t bit = gf_halfHourBit(gf_halfHourOf(slot));
        const std::uint8_t key = lf_dayKey(slot);
        // In this case the masks rule nothing out, so every stand is visited and its marks are
        // read directly, including those set by stands planned earlier in the same loop.
        if (index.everyStandAtEverySlot) {
            for (std::uint32_t s = 0; s < engine.stands.size(); ++s) {
                if (!lf_standOpen(engine.stands[s])) {
                    lookup.openHours[s] = 0;
                } else if (lf_searchStand(engine, s, mode, offset, when, slot, out, lookup, usable)) {
                    ++planned;
                }
            }
        } else if (real != nullptr && soft != nullptr) {
            // In list order, as the search reads them: the first planned
            // stand closes its neighbours further down.
            for (const std::uint32_t s : lookup.openStands) {
                // Real and soft options have separate masks; a mode that is neither takes the
                // union of both.
                const std::uint64_t covered = mode == PLAN_REAL   ? (*real)[s]
                                              : mode == PLAN_SOFT ? (*soft)[s]
                                                                  : (*real)[s] | (*soft)[s];
                // A stand closed by its marks has no open hours.
                if ((covered & bit) != 0 && (lookup.openHours[s] & bit) != 0 &&
                    (lookup.dayOf[s] != key || (lookup.dayOpenHours[s] & bit) != 0) &&
                    lf_searchStand(engine, s, mode, offset, when, slot, out, lookup, usable)) {
                    ++planned;
                }
            }
            // Stands are removed after the loop, since erasing inside it would invalidate the
            // iteration. The remaining ones keep their order, on which the plan depends.
            std::erase_if(lookup.openStands, [&lookup](std::uint32_t s) { return lookup.openHours[s] == 0; });
        }
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("{}: day: {}, offset {}: {}", "lf_searchStands", lf_slotText(when), offset, e.what()));
    }
    // After an exception this is the count reached so far, and the candidates already appended to
    // out remain there.
    return planned;
}

void orderStandOptions(const TrafficEngine& engine, const PlanLookup& lookup, std::vector<std::size_t>& optionIndexes,
                       const ParkPos& stand)
{
    // Without RANDOM the options keep their list order, so the first usable one wins.
    if (optionIndexes.size() < 2 || !RANDOM.value()) {
        return;
    }
    // An option that matches a static already on this stand goes to the front, so the plan prefers
    // the aircraft standing there over a random choice. The positions index engine.staticAircraft,
    // which must not have changed since the lookup was built.
    for (const auto& [number, position] : lf_staticsOn(lookup, stand.number)) {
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
    std::shuffle(optionIndexes.begin(), optionIndexes.end(), g_randomEngine);
}

bool callsignInUse(const TrafficEngine& engine, const std::string& name)
{
    return !name.empty() && (engine.usedCallsigns.contains(name) || engine.usedCallsigns.contains(name + "_"));
}

bool optionUsedByStatic(const PlanLookup& lookup, const ParkOption& option, const std::string& reg)
{
    // Compares with the callsigns the statics had first, as the lookup stores firstCallsign. The
    // registration is passed separately and need not be the option's own.
    return lf_holds(lookup, option.cs, PlanLookup::STATIC_CALLSIGN) ||
           lf_holds(lookup, option.cs2, PlanLookup::STATIC_CALLSIGN) || lf_holds(lookup, reg, PlanLookup::STATIC_REG);
}

bool optionUsedByCandidate(const PlanLookup& lookup, const ParkOption& option, const std::string& reg)
{
    return lf_holds(lookup, option.cs, PlanLookup::CANDIDATE_CALLSIGN) ||
           lf_holds(lookup, option.cs2, PlanLookup::CANDIDATE_CALLSIGN) ||
           lf_holds(lookup, reg, PlanLookup::CANDIDATE_REG);
}

bool optionAircraftInUse(const PlanLookup& lookup, const ParkOption& option)
{
    // Registrations are compared with candidates and statics only, callsigns also with parked live
    // aircraft and the feed. The combined masks let one lookup per name cover all of these.
    constexpr std::uint8_t REGS = PlanLookup::CANDIDATE_REG | PlanLookup::STATIC_REG;
    constexpr std::uint8_t CALLSIGNS = PlanLookup::CANDIDATE_CALLSIGN | PlanLookup::STATIC_CALLSIGN |
                                       PlanLookup::PARKED_LIVE_CALLSIGN | PlanLookup::FEED_CALLSIGN;
    return lf_holds(lookup, option.reg, REGS) || lf_holds(lookup, option.cs, CALLSIGNS) ||
           lf_holds(lookup, option.cs2, CALLSIGNS);
}

bool optionCoversTodayWindow(const AcIdentity& aircraft, WeekdayHalfHour when, std::uint32_t window,
                             const ParkOption& option)
{
    if (option.day != gf_weekdayOf(when) || option.reg != aircraft.registration || option.airl != aircraft.airline ||
        option.type != aircraft.type) {
        return false;
    }
    const std::uint32_t now = gf_halfHourOf(when);
    // The window stops at midnight instead of wrapping; the end of the day before is left to
    // optionCoversYesterdayEnd.
    const std::uint32_t first = now > window ? now - window : 0;
    // Counts down from now to first, both included: now 10 and window 3 test 10, 9, 8 and 7.
    // Comparing before the decrement lets the unsigned counter end correctly at first = 0.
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
    // Both ends are included, so a window of 3 tests the half-hours 44 to 47. A window longer than
    // the day starts at 0.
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
    // The flag in the engine and the sign in the display are set as a pair; clearStaticParkingBusy
    // resets both.
    engine.staticParkingBusy.store(true);
    engine.display.showStaticParkingBusy(true);
}

void clearStaticParkingBusy(TrafficEngine& engine)
{
    engine.staticParkingBusy.store(false);
    // The countdown is set before the busy sign goes off, so the display already has the new
    // minutes at that moment.
    engine.display.setNextRenewalMinutes(RENEWAL_MINUTES);
    engine.display.showStaticParkingBusy(false);
}
