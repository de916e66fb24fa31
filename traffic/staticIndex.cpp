/*
 * Answers which statics are on a stand, which active ones are near a place, how many are shown and
 * how large the widest span is, without walking the whole list each time. The index holds
 * positions in engine.staticAircraft, not pointers, so each change of that list must be reported
 * here. A change is either followed in place, by taking a static out and entering it again, or it
 * marks the index stale. Queries go through lf_index, which rebuilds a stale index first.
 */
#include "traffic/staticIndex.h"

#include "traffic/engine.h"
#include "traffic/gridCells.h"

#include <algorithm>
#include <cmath>

namespace {

bool lf_shown(AcState state)
{
    return state == AcState::Active || state == AcState::RemovingFromSim;
}

// The list an active static at that position is kept in.
std::vector<std::size_t>& lf_activeListFor(StaticIndex& index, const StaticAc& aircraft)
{
    // Filed by the stand's position. lf_leave looks in the same place, so a static whose standPos
    // changes while indexed needs gf_staticsChanged.
    const double lat = aircraft.standPos.lat;
    const double lon = aircraft.standPos.lon;
    return gf_hasGridCell(lat, lon) ? index.activeCells[gf_gridCellKeyOf(lat, lon)] : index.activeUncelled;
}

void lf_insertSorted(std::vector<std::size_t>& list, std::size_t position)
{
    // The binary search relies on the ascending order. Entering 6 into 2, 5, 9 gives 2, 5, 6, 9;
    // entering 5 changes nothing.
    const auto at = std::lower_bound(list.begin(), list.end(), position);
    if (at == list.end() || *at != position) {
        list.insert(at, position);
    }
}

void lf_eraseSorted(std::vector<std::size_t>& list, std::size_t position)
{
    const auto at = std::lower_bound(list.begin(), list.end(), position);
    // A position that is not in the list is ignored.
    if (at != list.end() && *at == position) {
        list.erase(at);
    }
}

// The static at that position joins the index in its state; withStand: and
// its stand's list. Every list stays ascending, as the rebuild leaves it.
void lf_enter(StaticIndex& index, const StaticAc& aircraft, std::size_t position, bool withStand)
{
    if (withStand) {
        lf_insertSorted(index.positionsByStand[aircraft.standId], position);
    }
    if (lf_shown(aircraft.state)) {
        ++index.shownCount;
    }
    if (aircraft.state == AcState::Active) {
        lf_insertSorted(lf_activeListFor(index, aircraft), position);
        // A NaN span passes no distance test; it must not widen the query either.
        if (aircraft.halfSpanNm > index.maxActiveHalfSpanNm) {
            index.maxActiveHalfSpanNm = aircraft.halfSpanNm;
        }
    }
}

// The static at that position, in state `state`, leaves the index; its span
// stays in the largest one.
void lf_leave(StaticIndex& index, const StaticAc& aircraft, AcState state, std::size_t position, bool withStand)
{
    // Stand lists hold statics in any state, so a mere state change leaves them alone. The state
    // is a parameter because the aircraft may already carry its new one.
    if (withStand) {
        if (const auto found = index.positionsByStand.find(aircraft.standId); found != index.positionsByStand.end()) {
            lf_eraseSorted(found->second, position);
        }
    }
    // The count is unsigned; going below 0 would wrap to a huge number.
    if (lf_shown(state) && index.shownCount > 0) {
        --index.shownCount;
    }
    if (state == AcState::Active) {
        lf_eraseSorted(lf_activeListFor(index, aircraft), position);
    }
}

StaticIndex& lf_index(TrafficEngine& engine)
{
    StaticIndex& index = engine.staticIndex;
    if (index.built) {
        return index;
    }
    // Starting from an empty index is also the only way the largest half span gets smaller.
    index = StaticIndex{};
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        lf_enter(index, engine.staticAircraft[i], i, true);
    }
    index.built = true;
    return index;
}

// Plain scan for queries the grid cannot answer; the result is ascending by itself.
void lf_allActive(const TrafficEngine& engine, std::vector<std::size_t>& out)
{
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        if (engine.staticAircraft[i].state == AcState::Active) {
            out.push_back(i);
        }
    }
}

} // namespace

void gf_staticsChanged(TrafficEngine& engine)
{
    // Only marks the index, so many changes in a row cost a single rebuild at the next query.
    engine.staticIndex.built = false;
}

// Call it after the state was set, with the old one in before. From Active to RemovingFromSim the
// static leaves its cell list, while the shown count drops by one and rises again. A stale index
// needs nothing: the rebuild reads the new state.
void gf_staticStateChanged(TrafficEngine& engine, const StaticAc& aircraft, AcState before)
{
    StaticIndex& index = engine.staticIndex;
    const auto& statics = engine.staticAircraft;
    if (!index.built || before == aircraft.state) {
        return;
    }
    // The position comes from the address, so the aircraft must be the list element itself; for a
    // copy the index is marked stale instead.
    if (statics.empty() || &aircraft < statics.data() || &aircraft >= statics.data() + statics.size()) {
        gf_staticsChanged(engine); // not one of the list: nothing to follow
        return;
    }
    const auto position = static_cast<std::size_t>(&aircraft - statics.data());
    lf_leave(index, aircraft, before, position, false);
    lf_enter(index, aircraft, position, false);
}

// Call it after the append: the last element is taken as the new one.
void gf_staticAppended(TrafficEngine& engine)
{
    StaticIndex& index = engine.staticIndex;
    if (index.built && !engine.staticAircraft.empty()) {
        lf_enter(index, engine.staticAircraft.back(), engine.staticAircraft.size() - 1, true);
    }
}

void gf_eraseStaticSwapLast(TrafficEngine& engine, std::size_t position)
{
    auto& statics = engine.staticAircraft;
    if (position >= statics.size()) {
        return;
    }
    StaticIndex& index = engine.staticIndex;
    const std::size_t last = statics.size() - 1;
    if (index.built) {
        // Both leave before the move, while their stand and position can still be read. Erasing 1
        // of 5 statics takes out positions 1 and 4, moves the last one to 1 and enters it there.
        lf_leave(index, statics[position], statics[position].state, position, true);
        if (position != last) {
            lf_leave(index, statics[last], statics[last].state, last, true);
        }
    }
    if (position != last) {
        statics[position] = std::move(statics.back());
    }
    statics.pop_back();
    if (index.built && position != last) {
        lf_enter(index, statics[position], position, true);
    }
}

// The reference points into the index and is good only until the index changes; copy the list
// before erasing statics while walking it. A stand without statics gives a shared empty list.
const std::vector<std::size_t>& gf_staticsOnStand(TrafficEngine& engine, std::uint32_t standNumber)
{
    static const std::vector<std::size_t> none;
    const StaticIndex& index = lf_index(engine);
    const auto it = index.positionsByStand.find(standNumber);
    return it == index.positionsByStand.end() ? none : it->second;
}

std::size_t gf_shownStaticCount(TrafficEngine& engine)
{
    return lf_index(engine).shownCount;
}

double gf_maxActiveStaticHalfSpanNm(TrafficEngine& engine)
{
    return lf_index(engine).maxActiveHalfSpanNm;
}

void gf_activeStaticsNear(TrafficEngine& engine, const LatLon& position, double radiusNm, std::vector<std::size_t>& out)
{
    out.clear();
    const StaticIndex& index = lf_index(engine);
    const auto cells = gf_gridCellsAround(position, radiusNm);
    // Without a usable cell range all active statics are returned, which still keeps the promise
    // that none in range is missing. No distance is tested here; that is left to the caller.
    if (!cells) {
        lf_allActive(engine, out);
        return;
    }
    for (std::int64_t row = cells->rowLow; row <= cells->rowHigh; ++row) {
        for (std::int64_t column = cells->columnLow; column <= cells->columnHigh; ++column) {
            const auto cell = index.activeCells.find(gf_gridCellKey(row, column));
            if (cell != index.activeCells.end()) {
                out.insert(out.end(), cell->second.begin(), cell->second.end());
            }
        }
    }
    // Statics without a grid cell cannot be ruled out by place, so they are added to each answer.
    // Cells are visited by row and column, so 7, 9 from one and 3 from the next need the sort
    // below to become 3, 7, 9.
    out.insert(out.end(), index.activeUncelled.begin(), index.activeUncelled.end());
    // The lowest list position among those that pass wins.
    std::sort(out.begin(), out.end());
}
