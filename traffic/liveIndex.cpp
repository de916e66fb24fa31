/*
 * Keeps lookups and counts beside engine.liveAircraft, so that aircraft are found by id, object
 * id, stand or callsign without a scan of the list. The maps by id, object id and stand hold
 * vector positions and must be rewritten whenever a record moves; the callsign map holds ids and
 * is untouched by moves. Setters take the old value out of the index, change the field, then enter
 * the new one. Append, erase and compact do the same for whole records through lf_enter, lf_leave
 * and lf_moved. A rebuild from the vector and an order-tolerant comparison allow the index to be
 * checked.
 */
#include "traffic/liveIndex.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Adds in a signed type so that a delta of -1 counts down. The count must then be at least 1, or
// the result wraps to a huge value.
void lf_add(std::size_t& count, int delta)
{
    count = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(count) + delta);
}

// Called with -1 before a change and +1 after it, so the record must still hold its old state and
// phase at the first call. A parked active aircraft counts in both activeCount and
// parkedActiveCount; states other than Active and Adding2Sim are not counted.
void lf_countState(LiveIndex& index, const LiveAc& ac, int delta)
{
    if (ac.state == AcState::Active) {
        lf_add(index.activeCount, delta);
        if (ac.phase == LiveAcPhase::Parked) {
            lf_add(index.parkedActiveCount, delta);
        }
    } else if (ac.state == AcState::Adding2Sim) {
        lf_add(index.adding2SimCount, delta);
    }
}

void lf_addToStand(LiveIndex& index, std::uint32_t standId, std::size_t position)
{
    // Stand 0 means no stand and gets no entry.
    if (standId == 0) {
        return;
    }
    auto& positions = index.positionsByStand[standId];
    // Inserts in ascending order, which keeps the front the earliest record in the list: adding 4
    // to {2, 7} gives {2, 4, 7}.
    positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

void lf_removeFromStand(LiveIndex& index, std::uint32_t standId, std::size_t position)
{
    if (standId == 0) {
        return;
    }
    const auto it = index.positionsByStand.find(standId);
    if (it == index.positionsByStand.end()) {
        return;
    }
    auto& positions = it->second;
    const auto found = std::lower_bound(positions.begin(), positions.end(), position);
    // The search returns the first position not below the wanted one, which may be a different
    // aircraft, hence the equality test.
    if (found != positions.end() && *found == position) {
        positions.erase(found);
    }
    // Drops an emptied stand. A leftover empty list would make the index differ from a freshly
    // built one in gf_liveIndexEqual.
    if (positions.empty()) {
        index.positionsByStand.erase(it);
    }
}

void lf_addCallsign(LiveIndex& index, const std::string& callsign, std::uint32_t id)
{
    if (!callsign.empty()) {
        index.idsByCallsign[callsign].push_back(id);
    }
}

void lf_removeCallsign(LiveIndex& index, const std::string& callsign, std::uint32_t id)
{
    if (callsign.empty()) {
        return;
    }
    const auto it = index.idsByCallsign.find(callsign);
    if (it == index.idsByCallsign.end()) {
        return;
    }
    auto& ids = it->second;
    // Aircraft may share a callsign, so just this id is removed and the others stay listed.
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found != ids.end()) {
        ids.erase(found);
    }
    if (ids.empty()) {
        index.idsByCallsign.erase(it);
    }
}

// Adds every entry of the record at position.
void lf_enter(LiveIndex& index, const LiveAc& ac, std::size_t position)
{
    // With a duplicate id, the record entered last takes over the entry.
    index.byId[ac.id] = position;
    if (ac.objectId != 0) {
        index.byObjectId[ac.objectId] = position;
    }
    lf_addCallsign(index, ac.callsign, ac.id);
    lf_countState(index, ac, +1);
    lf_addToStand(index, ac.standId, position);
}

// Removes every entry of the record at position (only those that point there,
// so that a duplicate key of another record stays).
void lf_leave(LiveIndex& index, const LiveAc& ac, std::size_t position)
{
    const auto byId = index.byId.find(ac.id);
    if (byId != index.byId.end() && byId->second == position) {
        index.byId.erase(byId);
    }
    if (ac.objectId != 0) {
        const auto byObject = index.byObjectId.find(ac.objectId);
        if (byObject != index.byObjectId.end() && byObject->second == position) {
            index.byObjectId.erase(byObject);
        }
    }
    lf_removeCallsign(index, ac.callsign, ac.id);
    lf_countState(index, ac, -1);
    lf_removeFromStand(index, ac.standId, position);
}

// The record moved from one position to another; counts and callsigns stay.
void lf_moved(LiveIndex& index, const LiveAc& ac, std::size_t from, std::size_t to)
{
    index.byId[ac.id] = to;
    if (ac.objectId != 0) {
        index.byObjectId[ac.objectId] = to;
    }
    // Removed and inserted again instead of overwritten, because the new position may sort
    // elsewhere: moving 9 to 3 turns {5, 9} into {3, 5}.
    lf_removeFromStand(index, ac.standId, from);
    lf_addToStand(index, ac.standId, to);
}

// The record must be an element of liveAircraft; the pointer subtraction is undefined for any
// other object.
std::size_t lf_positionOf(const TrafficEngine& engine, const LiveAc& ac)
{
    return static_cast<std::size_t>(&ac - engine.liveAircraft.data());
}

// A record outside the list (a copy a caller works on) has no index entries.
bool lf_inList(const TrafficEngine& engine, const LiveAc& ac)
{
    const auto& live = engine.liveAircraft;
    // std::less_equal orders pointers to unrelated objects too, which the built-in <= does not
    // guarantee.
    const std::less_equal<const LiveAc*> notAfter;
    return !live.empty() && notAfter(live.data(), &ac) && notAfter(&ac, &live.back());
}

} // namespace

LiveAc& gf_appendLive(TrafficEngine& engine, LiveAc&& aircraft)
{
    // May reallocate the vector, which invalidates references and pointers to live aircraft held
    // from before.
    engine.liveAircraft.push_back(std::move(aircraft));
    const std::size_t position = engine.liveAircraft.size() - 1;
    LiveAc& ac = engine.liveAircraft.back();
    lf_enter(engine.liveIndex, ac, position);
    return ac;
}

void gf_setLiveState(TrafficEngine& engine, LiveAc& aircraft, AcState state)
{
    if (!lf_inList(engine, aircraft)) {
        aircraft.state = state;
        return;
    }
    lf_countState(engine.liveIndex, aircraft, -1);
    aircraft.state = state;
    lf_countState(engine.liveIndex, aircraft, +1);
}

void gf_setLivePhase(TrafficEngine& engine, LiveAc& aircraft, LiveAcPhase phase)
{
    if (!lf_inList(engine, aircraft)) {
        aircraft.phase = phase;
        return;
    }
    // The phase matters to the counts too: an active aircraft enters or leaves parkedActiveCount
    // here.
    lf_countState(engine.liveIndex, aircraft, -1);
    aircraft.phase = phase;
    lf_countState(engine.liveIndex, aircraft, +1);
}

void gf_setLiveStandId(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t standId)
{
    if (!lf_inList(engine, aircraft)) {
        aircraft.standId = standId;
        return;
    }
    const std::size_t position = lf_positionOf(engine, aircraft);
    lf_removeFromStand(engine.liveIndex, aircraft.standId, position);
    aircraft.standId = standId;
    lf_addToStand(engine.liveIndex, aircraft.standId, position);
}

const std::vector<std::size_t>& gf_liveOnStand(const TrafficEngine& engine, std::uint32_t standNumber)
{
    // A shared empty list lets a stand without aircraft return a reference as well. A returned
    // list changes with the index, so don't alter stands while looping over it.
    static const std::vector<std::size_t> none;
    const auto it = engine.liveIndex.positionsByStand.find(standNumber);
    return it == engine.liveIndex.positionsByStand.end() ? none : it->second;
}

void gf_setLiveObjectId(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t objectId)
{
    // Computed without a membership test, so the aircraft must be in the list.
    const std::size_t position = lf_positionOf(engine, aircraft);
    auto& byObject = engine.liveIndex.byObjectId;
    if (aircraft.objectId != 0) {
        const auto it = byObject.find(aircraft.objectId);
        // The entry is erased only if it still points at this record; another one may have taken
        // the object id over.
        if (it != byObject.end() && it->second == position) {
            byObject.erase(it);
        }
    }
    aircraft.objectId = objectId;
    if (objectId != 0) {
        byObject[objectId] = position;
    }
}

void gf_setLiveCallsign(TrafficEngine& engine, LiveAc& aircraft, std::string callsign)
{
    lf_removeCallsign(engine.liveIndex, aircraft.callsign, aircraft.id);
    aircraft.callsign = std::move(callsign);
    lf_addCallsign(engine.liveIndex, aircraft.callsign, aircraft.id);
}

void gf_eraseLiveSwapLast(TrafficEngine& engine, std::size_t position)
{
    auto& live = engine.liveAircraft;
    if (position >= live.size()) {
        return;
    }
    // Must come before the move below, which overwrites the fields that name the entries to
    // remove.
    lf_leave(engine.liveIndex, live[position], position);
    const std::size_t last = live.size() - 1;
    // Erasing position 1 of 4 moves the record at 3 to 1. When the last record itself goes, there
    // is nothing to move.
    if (position != last) {
        live[position] = std::move(live[last]);
        lf_moved(engine.liveIndex, live[position], last, position);
    }
    live.pop_back();
}

void gf_compactLive(TrafficEngine& engine)
{
    auto& live = engine.liveAircraft;
    std::size_t kept = 0;
    // Slides kept records down over the gaps. With record 1 of 0 to 3 marked, 2 moves to 1, 3
    // moves to 2 and kept ends at 3.
    for (std::size_t i = 0; i < live.size(); ++i) {
        if (live[i].eraseNow != 0 || live[i].eraseDequeued != 0) {
            lf_leave(engine.liveIndex, live[i], i);
            continue;
        }
        if (kept != i) {
            live[kept] = std::move(live[i]);
            lf_moved(engine.liveIndex, live[kept], i, kept);
        }
        ++kept;
    }
    // The tail holds erased or moved-from records whose index entries are already gone or
    // rewritten, so it needs no index work.
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(kept), live.end());
}

LiveAc* gf_findLiveById(TrafficEngine& engine, std::uint32_t id)
{
    const auto it = engine.liveIndex.byId.find(id);
    return it == engine.liveIndex.byId.end() ? nullptr : &engine.liveAircraft[it->second];
}

LiveAc* gf_findLiveByObjectId(TrafficEngine& engine, std::uint32_t objectId)
{
    // Object id 0 means none and is never entered in the map.
    if (objectId == 0) {
        return nullptr;
    }
    const auto it = engine.liveIndex.byObjectId.find(objectId);
    return it == engine.liveIndex.byObjectId.end() ? nullptr : &engine.liveAircraft[it->second];
}

LiveIndex gf_buildLiveIndex(const std::vector<LiveAc>& aircraft)
{
    LiveIndex index;
    for (std::size_t i = 0; i < aircraft.size(); ++i) {
        lf_enter(index, aircraft[i], i);
    }
    return index;
}

bool gf_liveIndexEqual(const LiveIndex& a, const LiveIndex& b)
{
    // The equal number of callsigns checked here is what lets the loop below go one way: if each
    // callsign of a is in b, b has no extra ones.
    if (a.byId != b.byId || a.byObjectId != b.byObjectId || a.activeCount != b.activeCount ||
        a.adding2SimCount != b.adding2SimCount || a.parkedActiveCount != b.parkedActiveCount ||
        a.positionsByStand != b.positionsByStand || a.idsByCallsign.size() != b.idsByCallsign.size()) {
        return false;
    }
    // The order of the ids under one callsign carries no meaning.
    for (const auto& [callsign, ids] : a.idsByCallsign) {
        const auto other = b.idsByCallsign.find(callsign);
        if (other == b.idsByCallsign.end()) {
            return false;
        }
        auto x = ids;
        auto y = other->second;
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        if (x != y) {
            return false;
        }
    }
    return true;
}
