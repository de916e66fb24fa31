/*
 * Takes aircraft out of the simulator, whatever stage of life they are in, and restarts live ones
 * for a new livery. An aircraft without an object yet has its creation withdrawn, or is flagged
 * for removal once created; one with an object gets its object id put on the removal queue.
 * Records are not erased here: flags leave that to a later compaction. When many aircraft leave
 * together, gf_planWithdrawals first takes their waiting creations out of the queues, and the plan
 * is then passed to removeAircraftFromSim for each of them.
 */
#include "traffic/removal.h"

#include "core/log.h"
#include "traffic/aircraftOps.h"
#include "traffic/liveIndex.h"
#include "traffic/standSeam.h"
#include "traffic/staticIndex.h"
#include "traffic/tick.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// About a millimetre of latitude, to absorb rounding in computed positions.
constexpr double SAME_POSITION_DEG = 1e-8;

// Live and static ids lie in separate ranges. The cast to LiveAc in lf_setState relies on this, so
// a plain StaticAc must not carry a live id.
bool lf_isLive(const StaticAc& aircraft)
{
    return aircraft.id > STATIC_FEED_ID_MAX;
}

// Live records keep the index's counters; statics have none.
void lf_setState(TrafficEngine& engine, StaticAc& aircraft, AcState state)
{
    if (lf_isLive(aircraft)) {
        gf_setLiveState(engine, static_cast<LiveAc&>(aircraft), state);
    } else {
        // The old state is kept because gf_staticStateChanged needs it after the field has been
        // overwritten.
        const AcState before = aircraft.state;
        aircraft.state = state;
        gf_staticStateChanged(engine, aircraft, before);
    }
}

void lf_freeStand(TrafficEngine& engine, const StaticAc& aircraft)
{
    // Statics leave their stand's mark alone: the plan owns it.
    if (lf_isLive(aircraft) && aircraft.standId != 0) {
        engine.standSeam.clearOccupied(engine, aircraft.standId);
    }
}

void lf_dropSelection(TrafficEngine& engine, const StaticAc& aircraft)
{
    // Without the test for 0, an aircraft that has no object would match an empty selection.
    if (aircraft.objectId != 0 && aircraft.objectId == engine.selectedObjectId) {
        engine.selectedObjectId = 0;
        gf_resetCallsignSelection(engine);
    }
}

// The creation of an aircraft still in flight: taken back where it waits,
// else the object is removed once it is reported.
bool lf_withdrawnByPlan(TrafficEngine& engine, StaticAc& aircraft, WithdrawalPlan* plan)
{
    if (plan == nullptr) {
        return false;
    }
    const auto found = plan->tallies.find(aircraft.id);
    if (found == plan->tallies.end()) {
        return false;
    }
    WithdrawalPlan::Tally& tally = found->second;
    // Aircraft that share an id use up the tally in call order. With three of them, one awaited
    // entry and one queued request, the first gets eraseNow, the second eraseDequeued and the
    // third removeWhenCreated.
    if (tally.awaitedUsed < tally.awaitedTaken) {
        ++tally.awaitedUsed;
        aircraft.eraseNow = 1;
    } else if (tally.dequeued && !tally.dequeuedUsed) {
        tally.dequeuedUsed = true;
        aircraft.eraseDequeued = 1;
    } else {
        // Its creation can no longer be stopped, so the stand's mark is left alone for now.
        aircraft.removeWhenCreated = 1;
        return true;
    }
    lf_freeStand(engine, aircraft);
    return true;
}

// Tells whether a creation can still be taken back. It matches the cases in which
// lf_withdrawCreation consults the plan, so the tallies count the same aircraft that later draw on
// them.
bool lf_withdrawn(const StaticAc& aircraft)
{
    return aircraft.state == AcState::Adding2Sim && aircraft.removeWhenCreated == 0;
}

void lf_withdrawCreation(TrafficEngine& engine, StaticAc& aircraft, WithdrawalPlan* plan)
{
    if (aircraft.removeWhenCreated != 0 || lf_withdrawnByPlan(engine, aircraft, plan)) {
        return;
    }
    // Only one awaited entry is erased, so another aircraft with the same id keeps its own.
    auto& awaiting = engine.idsAwaitingCreation;
    const auto waiting = std::find(awaiting.begin(), awaiting.end(), aircraft.id);
    if (waiting != awaiting.end()) {
        awaiting.erase(waiting);
        aircraft.eraseNow = 1;
        lf_freeStand(engine, aircraft);
        return;
    }
    // The static queue is searched only when the live queue held no request for the id.
    if (gf_removeFromAddingQueue(engine.liveCreateQueue, aircraft.id) ||
        gf_removeFromAddingQueue(engine.staticCreateQueue, aircraft.id)) {
        aircraft.eraseDequeued = 1;
        lf_freeStand(engine, aircraft);
        return;
    }
    aircraft.removeWhenCreated = 1;
}

// Buffered aircraft and those being created keep their state and only get a flag; the others move
// to RemovingFromSim. A null plan makes lf_withdrawCreation search the queues itself.
void lf_removeFromSim(TrafficEngine& engine, StaticAc& aircraft, WithdrawalPlan* plan)
{
    switch (aircraft.state) {
    case AcState::Buffer:
        aircraft.eraseNow = 1;
        lf_freeStand(engine, aircraft);
        return;
    case AcState::Adding2Sim: lf_withdrawCreation(engine, aircraft, plan); return;
    case AcState::Active:
    case AcState::LiveryRespawn:
    case AcState::RemovingFromSim: break;
    }
    const AcState previous = aircraft.state;
    // A repeated call must not clear the mark again, as another aircraft may have taken the stand
    // since.
    if (previous != AcState::RemovingFromSim) {
        lf_freeStand(engine, aircraft);
    }
    lf_setState(engine, aircraft, AcState::RemovingFromSim);
    if (lf_isLive(aircraft)) {
        lf_dropSelection(engine, aircraft);
    }
    // A removal already on its way (or the respawn's) is not sent twice: the
    // id may belong to a new object by the time the second one arrives.
    if (previous == AcState::RemovingFromSim || previous == AcState::LiveryRespawn) {
        if (aircraft.objectId != 0) {
            return;
        }
    }
    if (aircraft.objectId != 0) {
        engine.removeQueue.push_back(aircraft.objectId);
        return;
    }
    gf_logAlert(
        fmt::format("{} removing act {}, with objectid=0 ?", "removeAircraftFromSim", gf_acDescription(aircraft)));
    // Nothing in the simulator to wait for: drop the record, or it blocks its feed id.
    aircraft.eraseNow = 1;
}

} // namespace

void removeAircraftFromSim(TrafficEngine& engine, StaticAc& aircraft)
{
    lf_removeFromSim(engine, aircraft, nullptr);
}

// Each call uses up part of the plan, so call it once for each aircraft the plan was made for.
void removeAircraftFromSim(TrafficEngine& engine, StaticAc& aircraft, WithdrawalPlan& plan)
{
    lf_removeFromSim(engine, aircraft, &plan);
}

// The queues are changed here already, in one pass each instead of a search per aircraft. Each
// listed aircraft must then be removed with this plan, or its record would wait for a creation
// that is gone. A record listed twice would be counted twice.
WithdrawalPlan gf_planWithdrawals(TrafficEngine& engine, const std::vector<const StaticAc*>& leaving)
{
    WithdrawalPlan plan;
    for (const StaticAc* aircraft : leaving) {
        if (lf_withdrawn(*aircraft)) {
            ++plan.tallies[aircraft->id].aircraft;
        }
    }
    if (plan.tallies.empty()) {
        return plan;
    }
    // One after another, each aircraft takes the first awaited entry of its id left.
    std::erase_if(engine.idsAwaitingCreation, [&plan](std::uint32_t id) {
        const auto found = plan.tallies.find(id);
        // Takes no more entries than there are aircraft: with two aircraft and three entries of
        // one id, the third entry stays.
        if (found == plan.tallies.end() || found->second.awaitedTaken == found->second.aircraft) {
            return false;
        }
        ++found->second.awaitedTaken;
        return true;
    });
    // The first aircraft of an id that found no awaited entry takes every
    // request of its id from the live queue, or when there is none from the
    // static queue.
    const auto take = [&plan](std::deque<AiCreateRequest>& queue, bool secondQueue) {
        std::erase_if(queue, [&plan, secondQueue](const AiCreateRequest& request) {
            const auto found = plan.tallies.find(request.feedId);
            if (request.feedId == 0 || found == plan.tallies.end()) {
                return false;
            }
            WithdrawalPlan::Tally& tally = found->second;
            // When awaited entries cover all aircraft of the id, its requests stay queued.
            if (tally.awaitedTaken == tally.aircraft || (secondQueue && tally.inLiveQueue)) {
                return false;
            }
            tally.dequeued = true;
            tally.inLiveQueue = !secondQueue;
            return true;
        });
    };
    // The live queue must come first, because the pass over the static queue reads inLiveQueue.
    take(engine.liveCreateQueue, false);
    take(engine.staticCreateQueue, true);
    return plan;
}

bool gf_removeFromAddingQueue(std::deque<AiCreateRequest>& queue, std::uint32_t aircraftId)
{
    // Requests with feed id 0 cannot be matched to an aircraft and stay queued.
    if (aircraftId == 0) {
        return false;
    }
    const auto before = queue.size();
    std::erase_if(queue, [aircraftId](const AiCreateRequest& request) { return request.feedId == aircraftId; });
    return queue.size() != before;
}

// The record survives while its object is removed, and its track gets a new first point from which
// it starts again. Its stand stays marked, unlike in a removal. Exceptions are logged and go no
// further.
void liveryRespawn(TrafficEngine& engine, LiveAc& aircraft)
{
    try {
        if (aircraft.state == AcState::LiveryRespawn || aircraft.state == AcState::RemovingFromSim) {
            return; // its removal is already queued
        }
        // The code below needs a front point.
        if (aircraft.track.empty()) {
            TrackPoint here;
            here.lat = aircraft.position.lat;
            here.lon = aircraft.position.lon;
            here.altitudeFt = aircraft.altitudeFt;
            aircraft.track.push_back(here);
        }
        TrackPoint restart = aircraft.track.front();
        TrackPoint& front = aircraft.track.front();
        // Away from a stand it restarts where it is now, not at its last track point. The old
        // front becomes the next point, stationary if the aircraft has already reached it.
        if (aircraft.phase != LiveAcPhase::Parked) {
            restart.lat = aircraft.position.lat;
            restart.lon = aircraft.position.lon;
            restart.altitudeFt = aircraft.altitudeFt;
            restart.bankRad = aircraft.bank;
            restart.bankValid = true;
            const bool atFront = std::abs(aircraft.position.lat - front.lat) <= SAME_POSITION_DEG &&
                                 std::abs(aircraft.position.lon - front.lon) <= SAME_POSITION_DEG;
            front.stationary = atFront ? 1 : 0;
        } else {
            // On its stand: one stationary point facing the way it stands.
            aircraft.track.resize(1);
            TrackPoint& only = aircraft.track.front();
            only.stationary = 1;
            only.trackDeg = aircraft.heading * RAD_TO_DEG;
            restart.stationary = 1;
            restart.trackDeg = only.trackDeg;
        }
        // Due on the next tick: at tick 500 the restart point gets 501.
        restart.dueTick = static_cast<std::uint32_t>(engine.tick + 1);
        aircraft.track.push_front(restart);
        gf_setLiveState(engine, aircraft, AcState::LiveryRespawn);
        aircraft.presetHeading = aircraft.heading;
        aircraft.presetHeadingSet = 1;
        lf_dropSelection(engine, aircraft);
        // With no object to remove, the record is given up instead of respawned.
        if (aircraft.objectId == 0) {
            gf_logAlert(
                fmt::format("{} removing act {} with objectid=0 ?", "liveryRespawn", gf_acDescription(aircraft)));
            aircraft.eraseNow = 1;
            return;
        }
        engine.removeQueue.push_back(aircraft.objectId);
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("{}: {}", "liveryRespawn", e.what()));
    }
}
