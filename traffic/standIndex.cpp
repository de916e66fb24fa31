/*
 * Answers the stand searches from caches derived from engine.stands, so that they need not walk
 * each stand and option. The position grid, the registration and soft visit maps, and the plan's
 * masks with their packed options are each built on first demand, then patched by the gf_note
 * functions as learning changes records. Their answers are stand list positions, counted from 0,
 * while a stand's number is its position plus 1. The grid and the maps notice a list with another
 * address or length; the masks compare only the length. gf_standsChanged drops all of it, and must
 * follow a reload or a change made in place that no gf_note function reports.
 */
#include "traffic/standIndex.h"

#include "core/timeUtc.h"
#include "traffic/engine.h"
#include "traffic/gridCells.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace {

// The fallback of StandGrid::near: the full list is a valid set of candidates, only a longer one.
// It appends, so the caller clears out first.
void lf_allStands(const std::vector<ParkPos>& stands, std::vector<std::uint32_t>& out)
{
    for (std::uint32_t i = 0; i < stands.size(); ++i) {
        out.push_back(i);
    }
}

// Both the full build and the append path use this test, so a map extended by learning holds the
// same options as one built afresh.
bool lf_realOption(const ParkOption& option)
{
    return option.number != 0 && option.real == 1 && !option.reg.empty();
}

// Adds the hours of the stand's numbered options to the masks of its day
// and of any day.
void lf_addPlanSlots(StandIndex& index, std::size_t s, const ParkPos& stand)
{
    for (const ParkOption& option : stand.opts) {
        if (option.number == 0) {
            continue;
        }
        // A day outside 1..7 counts only in the any-day mask: day 3 sets days[2] and days[7], day
        // 0 or 9 only days[7]. Bits are only ever added here, so running over the same stand again
        // changes nothing.
        auto& days = option.real == 1 ? index.realPlanSlots : index.softPlanSlots;
        if (option.day >= 1 && option.day <= DAYS_PER_WEEK) {
            days[option.day - 1][s] |= option.hh;
        }
        days[DAYS_PER_WEEK][s] |= option.hh;
    }
}

std::uint32_t lf_planTypeId(StandIndex& index, const std::string& type)
{
    // The id is the position the string is about to take in planTypes: with two types known, a new
    // one gets id 2 and is pushed to planTypes[2]. The push must follow each insertion, or later
    // ids would name the wrong string.
    const auto [found, added] = index.planTypeIds.try_emplace(type, static_cast<std::uint32_t>(index.planTypes.size()));
    if (added) {
        index.planTypes.push_back(type);
    }
    return found->second;
}

PlanOption lf_planOptionOf(StandIndex& index, const ParkOption& option)
{
    PlanOption packed;
    packed.hh = option.hh;
    packed.type = lf_planTypeId(index, option.type);
    // Capped before the narrowing: a plain cast would turn day 259 into 3, a real weekday.
    packed.day = static_cast<std::uint8_t>(std::min<std::uint32_t>(option.day, 255));
    packed.numbered = option.number != 0 ? 1 : 0;
    packed.real = option.real == 1 ? 1 : 0;
    return packed;
}

// Writes the stand's run again from its records, keeping the marks of the
// options it had; a run that outgrew its room moves to the end.
void lf_packStandOptions(StandIndex& index, std::size_t s, const ParkPos& stand)
{
    PlanOptionRun& run = index.planOptionRuns[s];
    const auto count = static_cast<std::uint32_t>(stand.opts.size());
    if (count > run.room) {
        const std::uint32_t begin = static_cast<std::uint32_t>(index.planOptions.size());
        // Half as much again and one more, so that further appends stay in place: a full run of 4
        // that gets a fifth option moves to a room of 5 + 2 + 1 = 8. The slots it leaves are not
        // used again before the next lf_packAll.
        const std::uint32_t room = count + count / 2 + 1;
        // May reallocate planOptions, which invalidates spans handed out by gf_planOptionsOf.
        index.planOptions.resize(index.planOptions.size() + room);
        // Brings the old entries along for their skip marks, which the loop below reads; run.begin
        // must still name the old place here.
        std::copy_n(index.planOptions.begin() + run.begin, run.count, index.planOptions.begin() + begin);
        run.begin = begin;
        run.room = room;
    }
    for (std::uint32_t o = 0; o < count; ++o) {
        PlanOption& packed = index.planOptions[run.begin + o];
        // Read before the entry is overwritten. Slots from the old count on belong to new options
        // and start unmarked.
        const std::uint8_t skip = o < run.count ? packed.skip : std::uint8_t{0};
        packed = lf_planOptionOf(index, stand.opts[o]);
        packed.skip = skip;
    }
    // Last, because the loop tells old options from new ones by the former count.
    run.count = count;
}

void lf_packAll(StandIndex& index, const std::vector<ParkPos>& stands)
{
    index.planOptions.clear();
    index.planOptionRuns.assign(stands.size(), {});
    index.planOverlaps.clear();
    // One entry more than there are stands, so that each run ends where the next begins: stands
    // with 2, 0 and 3 overlaps give 0, 2, 2, 5.
    index.planOverlapStarts.assign(stands.size() + 1, 0);
    std::size_t options = 0;
    std::size_t overlaps = 0;
    for (const ParkPos& stand : stands) {
        options += stand.opts.size();
        overlaps += stand.overlaps.size();
    }
    // The extra eighth leaves space for runs that later move to the end without reallocating at
    // once.
    index.planOptions.reserve(options + options / 8);
    index.planOverlaps.reserve(overlaps);
    for (std::size_t s = 0; s < stands.size(); ++s) {
        const ParkPos& stand = stands[s];
        PlanOptionRun& run = index.planOptionRuns[s];
        run.begin = static_cast<std::uint32_t>(index.planOptions.size());
        run.count = static_cast<std::uint32_t>(stand.opts.size());
        // No spare room yet: the first option appended to a stand moves its run.
        run.room = run.count;
        for (const ParkOption& option : stand.opts) {
            index.planOptions.push_back(lf_planOptionOf(index, option));
        }
        index.planOverlaps.insert(index.planOverlaps.end(), stand.overlaps.begin(), stand.overlaps.end());
        index.planOverlapStarts[s + 1] = static_cast<std::uint32_t>(index.planOverlaps.size());
    }
}

// The stand's run of packed options, const with a const index.
template <typename Index>
auto lf_packedRun(Index& index, std::size_t s) -> std::span<std::remove_pointer_t<decltype(index.planOptions.data())>>
{
    // Also the case before the first gf_notePlanSlots, when there are no runs: the caller gets an
    // empty span.
    if (s >= index.planOptionRuns.size()) {
        return {};
    }
    const PlanOptionRun& run = index.planOptionRuns[s];
    return {index.planOptions.data() + run.begin, run.count};
}

bool lf_planSlotsFit(const TrafficEngine& engine)
{
    // The masks all get the same length, so the first speaks for them all.
    return engine.standIndex.planSlotsNoted && engine.standIndex.realPlanSlots[0].size() == engine.stands.size();
}

// Both maps are read from the list they were built for, or built again.
void lf_checkLookupsFor(TrafficEngine& engine)
{
    StandIndex& index = engine.standIndex;
    if (index.lookupsBuiltFor == engine.stands.data() && index.lookupsBuiltSize == engine.stands.size()) {
        return;
    }
    // Both maps share one stamp and so go together; each is built again only when it is next asked
    // for.
    index.realOptionsBuilt = false;
    index.realOptions.clear();
    index.softVisitsBuilt = false;
    index.softVisits.clear();
    index.lookupsBuiltFor = engine.stands.data();
    index.lookupsBuiltSize = engine.stands.size();
}

void lf_buildRealOptions(TrafficEngine& engine)
{
    StandIndex& index = engine.standIndex;
    index.realOptions.clear();
    for (std::uint32_t s = 0; s < engine.stands.size(); ++s) {
        const std::vector<ParkOption>& options = engine.stands[s].opts;
        for (std::uint32_t o = 0; o < options.size(); ++o) {
            // Walking stands and options upwards leaves each list sorted by stand, then option,
            // the order gf_noteOptionAppended searches by.
            if (lf_realOption(options[o])) {
                index.realOptions[options[o].reg].push_back({s, o});
            }
        }
    }
    index.realOptionsBuilt = true;
}

void lf_buildSoftVisits(TrafficEngine& engine)
{
    StandIndex& index = engine.standIndex;
    index.softVisits.clear();
    for (std::uint32_t s = 0; s < engine.stands.size(); ++s) {
        for (const auto& entry : engine.stands[s].visitSoft) {
            // Pushed in ascending stand order, which the binary search of gf_noteSoftVisit relies
            // on.
            index.softVisits[entry.first].push_back(s);
        }
    }
    index.softVisitsBuilt = true;
}

// Shared empty answers, so that a lookup without a match can return a reference without adding an
// entry to the map.
const std::vector<OptionPlace> NO_PLACES;
const std::vector<std::uint32_t> NO_STANDS;

} // namespace

void StandGrid::clear()
{
    m_cells.clear();
    m_outside.clear();
    m_builtFor = nullptr;
    m_builtSize = 0;
    m_built = false;
}

void StandGrid::build(const std::vector<ParkPos>& stands)
{
    clear();
    for (std::uint32_t i = 0; i < stands.size(); ++i) {
        const ParkPos& stand = stands[i];
        if (!std::isfinite(stand.lat) || !std::isfinite(stand.lon)) {
            continue;
        }
        if (std::abs(stand.lat) > 90.0 || std::abs(stand.lon) > 180.0) {
            m_outside.push_back(i);
            continue;
        }
        m_cells[gf_gridCellKeyOf(stand.lat, stand.lon)].push_back(i);
    }
    // The stamp near compares: a list that moved in memory or changed its length is filed again, a
    // stand whose coordinates change in place is not.
    m_builtFor = stands.data();
    m_builtSize = stands.size();
    m_built = true;
}

void StandGrid::near(const std::vector<ParkPos>& stands, const LatLon& position, double radiusNm,
                     std::vector<std::uint32_t>& out)
{
    out.clear();
    if (stands.empty() || !std::isfinite(position.lat) || !std::isfinite(position.lon) || !std::isfinite(radiusNm) ||
        radiusNm < 0.0) {
        // A distance to such a position is NaN and passes no test: nothing
        // near, unless the radius is what is odd.
        if (std::isfinite(position.lat) && std::isfinite(position.lon)) {
            lf_allStands(stands, out);
        }
        return;
    }
    // No cell range means the grid cannot serve this query, and the whole list is the answer.
    const auto cells = gf_gridCellsAround(position, radiusNm);
    if (!cells) {
        lf_allStands(stands, out);
        return;
    }
    if (!m_built || m_builtFor != stands.data() || m_builtSize != stands.size()) {
        build(stands);
    }
    for (std::int64_t row = cells->rowLow; row <= cells->rowHigh; ++row) {
        for (std::int64_t column = cells->columnLow; column <= cells->columnHigh; ++column) {
            // Looked up with find, since operator[] would add an empty cell for each empty place
            // searched.
            const auto cell = m_cells.find(gf_gridCellKey(row, column));
            if (cell != m_cells.end()) {
                out.insert(out.end(), cell->second.begin(), cell->second.end());
            }
        }
    }
    out.insert(out.end(), m_outside.begin(), m_outside.end());
    // The searches keep the list's order: the first of equally near stands wins.
    std::sort(out.begin(), out.end());
}

ParkPos* gf_standByNumber(TrafficEngine& engine, std::uint32_t number)
{
    // Zero must be caught before the subtraction, where it would wrap to 4294967295. With 50
    // stands, number 50 gives stands[49] and 51 gives nullptr.
    if (number == 0 || number > engine.stands.size()) {
        return nullptr;
    }
    return &engine.stands[number - 1];
}

const ParkPos* gf_standByNumber(const TrafficEngine& engine, std::uint32_t number)
{
    if (number == 0 || number > engine.stands.size()) {
        return nullptr;
    }
    return &engine.stands[number - 1];
}

std::string gf_standText(const TrafficEngine& engine, std::uint32_t number)
{
    if (number == 0) {
        return "sid==0?";
    }
    const ParkPos* stand = gf_standByNumber(engine, number);
    return stand != nullptr ? stand->id : "sid==?";
}

std::optional<std::uint32_t> gf_standPositionOf(const TrafficEngine& engine, const ParkPos& stand)
{
    // Goes by address, not content: a copy of a stand has no position, and the gf_note functions
    // then leave the index as it is.
    if (engine.stands.empty() || &stand < engine.stands.data() ||
        &stand >= engine.stands.data() + engine.stands.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(&stand - engine.stands.data());
}

void gf_standsChanged(TrafficEngine& engine)
{
    // This also resets everyStandAtEverySlot to false, forgets the cached stand name and drops
    // skippedOptions, whose places refer to the old list. References and spans obtained earlier
    // are dead afterwards.
    engine.standIndex = StandIndex{};
}

const std::vector<OptionPlace>& gf_realOptionsOf(TrafficEngine& engine, const std::string& registration)
{
    if (registration.empty()) {
        return NO_PLACES;
    }
    lf_checkLookupsFor(engine);
    if (!engine.standIndex.realOptionsBuilt) {
        lf_buildRealOptions(engine);
    }
    // The returned list lives in the index, and gf_noteOptionAppended may insert into it: a caller
    // that appends options while walking it needs a copy.
    const auto found = engine.standIndex.realOptions.find(registration);
    return found != engine.standIndex.realOptions.end() ? found->second : NO_PLACES;
}

const std::vector<std::uint32_t>& gf_softVisitStands(TrafficEngine& engine, std::uint32_t aircraftId)
{
    lf_checkLookupsFor(engine);
    if (!engine.standIndex.softVisitsBuilt) {
        lf_buildSoftVisits(engine);
    }
    // gf_noteSoftVisit can change or erase the list returned here, so it must not be called while
    // a caller still walks it.
    const auto found = engine.standIndex.softVisits.find(aircraftId);
    return found != engine.standIndex.softVisits.end() ? found->second : NO_STANDS;
}

void gf_noteOptionAppended(TrafficEngine& engine, const ParkPos& stand)
{
    // The option must already be in stand.opts, since masks, packed run and map are all updated
    // from the record. Call this once per append: a second call would list the same place twice.
    gf_noteOptionHours(engine, stand);
    lf_checkLookupsFor(engine);
    const auto s = gf_standPositionOf(engine, stand);
    // With the map not built there is nothing to extend; the next query reads this option from the
    // records.
    if (!engine.standIndex.realOptionsBuilt || !s || stand.opts.empty() || !lf_realOption(stand.opts.back())) {
        return;
    }
    // The last option of its stand: after every place of this stand and of
    // those before it, so the list stays in list order.
    std::vector<OptionPlace>& places = engine.standIndex.realOptions[stand.opts.back().reg];
    const OptionPlace place{*s, static_cast<std::uint32_t>(stand.opts.size() - 1)};
    // Finds the first place behind the new one: with {1,0}, {3,2}, {7,1} listed, {3,4} goes in
    // before {7,1}.
    const auto after =
        std::upper_bound(places.begin(), places.end(), place, [](const OptionPlace& a, const OptionPlace& b) {
            return a.stand != b.stand ? a.stand < b.stand : a.option < b.option;
        });
    places.insert(after, place);
}

void gf_noteOptionHours(TrafficEngine& engine, const ParkPos& stand)
{
    if (!lf_planSlotsFit(engine)) {
        return; // the next search builds them from every stand
    }
    if (const auto s = gf_standPositionOf(engine, stand)) {
        // The masks only gain bits, while the run is rewritten to the exact hours. A set bit
        // therefore means the stand may have a fitting option, and the packed options decide.
        lf_addPlanSlots(engine.standIndex, *s, stand);
        lf_packStandOptions(engine.standIndex, *s, stand);
    }
}

void gf_notePlanSlots(TrafficEngine& engine)
{
    if (lf_planSlotsFit(engine)) {
        return;
    }
    StandIndex& index = engine.standIndex;
    const std::size_t count = engine.stands.size();
    // Runs to DAYS_PER_WEEK inclusive, because the last mask is the one for any day.
    for (std::size_t day = 0; day <= DAYS_PER_WEEK; ++day) {
        index.realPlanSlots[day].assign(count, 0);
        index.softPlanSlots[day].assign(count, 0);
    }
    for (std::size_t s = 0; s < count; ++s) {
        lf_addPlanSlots(index, s, engine.stands[s]);
    }
    lf_packAll(index, engine.stands);
    // Set only once masks and packed runs are both complete, as lf_planSlotsFit vouches for the
    // two together.
    index.planSlotsNoted = true;
}

std::span<PlanOption> gf_planOptionsOf(StandIndex& index, std::size_t s)
{
    return lf_packedRun(index, s);
}

std::span<const PlanOption> gf_planOptionsOf(const StandIndex& index, std::size_t s)
{
    return lf_packedRun(index, s);
}

std::span<const std::uint32_t> gf_planOverlapsOf(const StandIndex& index, std::size_t s)
{
    // Covers a position past the last stand as well as an index not yet packed. With starts 0, 2,
    // 2, 5, position 1 gives an empty span and position 2 the three entries from 2.
    if (s + 1 >= index.planOverlapStarts.size()) {
        return {};
    }
    const std::uint32_t begin = index.planOverlapStarts[s];
    return {index.planOverlaps.data() + begin, index.planOverlapStarts[s + 1] - begin};
}

void gf_markOptionSkipped(TrafficEngine& engine, std::size_t s, std::size_t o)
{
    if (s >= engine.stands.size() || o >= engine.stands[s].opts.size()) {
        return;
    }
    engine.stands[s].opts[o].skip = 1;
    const std::span<PlanOption> packed = gf_planOptionsOf(engine.standIndex, s);
    // Before the options are packed the span is empty and only the record takes the mark.
    if (o < packed.size()) {
        packed[o].skip = 1;
    }
    // gf_clearPlanSkips resets only what is listed here, so a mark set elsewhere would outlast the
    // plan. An option marked twice is listed twice, which merely clears it twice.
    engine.standIndex.skippedOptions.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(o)});
}

void gf_clearPlanSkips(TrafficEngine& engine)
{
    StandIndex& index = engine.standIndex;
    for (const OptionPlace& place : index.skippedOptions) {
        // Record and packed copy are each checked against their own bounds, since either may have
        // changed since the mark was set.
        if (place.stand < engine.stands.size() && place.option < engine.stands[place.stand].opts.size()) {
            engine.stands[place.stand].opts[place.option].skip = 0;
        }
        const std::span<PlanOption> packed = gf_planOptionsOf(index, place.stand);
        if (place.option < packed.size()) {
            packed[place.option].skip = 0;
        }
    }
    index.skippedOptions.clear();
}

void gf_noteSoftVisit(TrafficEngine& engine, const ParkPos& stand, std::uint32_t aircraftId, bool held)
{
    lf_checkLookupsFor(engine);
    const auto s = gf_standPositionOf(engine, stand);
    if (!engine.standIndex.softVisitsBuilt || !s) {
        return;
    }
    // Creates an empty list for an aircraft not seen before; the check at the end takes it out
    // again if nothing was added.
    std::vector<std::uint32_t>& stands = engine.standIndex.softVisits[aircraftId];
    const auto at = std::lower_bound(stands.begin(), stands.end(), *s);
    const bool listed = at != stands.end() && *at == *s;
    // Repeating a call changes nothing. From {2, 5, 9}, holding 7 gives {2, 5, 7, 9}, holding 5
    // again leaves the list alone, and releasing 5 removes it.
    if (held && !listed) {
        stands.insert(at, *s);
    } else if (!held && listed) {
        stands.erase(at);
    }
    if (stands.empty()) {
        // Must stay the last step, as it destroys the list that stands refers to.
        engine.standIndex.softVisits.erase(aircraftId);
    }
}
