#include "traffic/simEvents.h"

#include "core/log.h"
#include "core/parameters.h"
#include "traffic/aircraftOps.h"
#include "traffic/engineSeams.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/removal.h"
#include "traffic/standSeam.h"
#include "traffic/staticIndex.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr std::uint32_t SETTLE_STEPS = 200; // 2 s of ticks from the creation report
constexpr std::uint32_t FIRST_LIGHT_TOGGLE = 50;
constexpr std::uint32_t SECOND_LIGHT_TOGGLE = 100;
constexpr std::uint32_t FINISHED = 0xFFFFFFFFu;
constexpr double MIN_STATIC_CG_FT = 1.0;
constexpr double MAX_STATIC_CG_FT = 35.0;
constexpr double LOWEST_STATIC_PITCH_RAD = -0.017453292519943295; // -1 deg
constexpr double HIGHEST_STATIC_PITCH_RAD = 0.04363323129985824;  // 2.5 deg
constexpr double DEFAULT_STATIC_PITCH_RAD = 0.012217304763960306; // 0.7 deg

StaticAc* lf_findStaticById(TrafficEngine& engine, std::uint32_t id)
{
    for (StaticAc& ac : engine.staticAircraft) {
        if (ac.id == id) {
            return &ac;
        }
    }
    return nullptr;
}

std::size_t lf_staticPositionByObjectId(const TrafficEngine& engine, std::uint32_t objectId)
{
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        if (engine.staticAircraft[i].objectId == objectId) {
            return i;
        }
    }
    return engine.staticAircraft.size();
}

std::size_t lf_livePosition(const TrafficEngine& engine, const LiveAc& ac)
{
    return static_cast<std::size_t>(&ac - engine.liveAircraft.data());
}

// A creation report belongs to a record still waiting for its object. The
// link gives up on a creation a little after the engine does, so a late
// report may name a feed id that was dropped, or admitted again and not yet
// created; such an object has no record of its own and is removed rather
// than left in the simulator.
void lf_liveCreated(TrafficEngine& engine, const SimObjectEvent& event)
{
    LiveAc* ac = gf_findLiveById(engine, event.value);
    if (ac == nullptr || ac->state != AcState::Adding2Sim || ac->objectId != 0) {
        if (event.objectId >= FIRST_AI_OBJECT_ID &&
            std::ranges::find(engine.removeQueue, event.objectId) == engine.removeQueue.end()) {
            gf_logLine(fmt::format("object {} created for id {}, which no longer waits for it: removed", event.objectId,
                                   event.value));
            engine.removeQueue.push_back(event.objectId);
        }
        return;
    }
    if (!onObjectCreated(engine, *ac, event)) {
        return;
    }
    ac->creationSent = 0; // the object exists: no deadline any more
    SimObjectEvent deferred = event;
    deferred.reserved = 0;
    engine.deferredSimEvents.push_back(deferred);
}

void lf_staticCreated(TrafficEngine& engine, const SimObjectEvent& event)
{
    StaticAc* ac = lf_findStaticById(engine, event.value);
    if (ac == nullptr) {
        return;
    }
    // Known at once, so that a removal inside the settling finds it.
    ac->objectId = event.objectId;
    SimObjectEvent deferred = event;
    deferred.reserved = 0;
    engine.deferredSimEvents.push_back(deferred);
}

void lf_groundData(TrafficEngine& engine, const SimObjectEvent& event)
{
    LiveAc* ac = gf_findLiveByObjectId(engine, event.objectId);
    if (ac == nullptr) {
        return;
    }
    if (event.value == 1 && ac->onGround == 0 && ac->takeOffCountdown < 2 && ac->state != AcState::RemovingFromSim &&
        ac->phase != LiveAcPhase::TakeOff) {
        if (ac->landing != 0 || ac->flareStage >= 1) {
            onGroundSlots(engine, *ac);
        }
        ac->onGround = 1;
        ac->altitudeStep = 0.0;
        ac->takeOffCountdown = 1;
    }
    ac->altitudeAglFt = event.b;
    if (ac->onGround != 0 || ac->takeOffCountdown >= 2) {
        ac->altitudeFt = ac->staticCgHeightFt + event.a;
    }
}

void lf_staticCg(TrafficEngine& engine, const SimObjectEvent& event)
{
    LiveAc* ac = gf_findLiveByObjectId(engine, event.objectId);
    if (ac == nullptr) {
        return;
    }
    if (event.a >= MIN_STATIC_CG_FT && event.a <= MAX_STATIC_CG_FT) {
        ac->staticCgHeightFt = event.a;
    }
    const bool implausible = event.b <= LOWEST_STATIC_PITCH_RAD || event.b > HIGHEST_STATIC_PITCH_RAD;
    ac->staticPitchRad = implausible ? DEFAULT_STATIC_PITCH_RAD : event.b;
}

// refused: the simulator refused the title, which the liveries then avoid;
// else the creation timed out and the aircraft only goes.
void lf_creationFailed(TrafficEngine& engine, const SimObjectEvent& event, bool refused)
{
    if (event.value > STATIC_FEED_ID_MAX) {
        LiveAc* ac = gf_findLiveById(engine, event.value);
        // Only a creation on its way can fail; a late report must not erase
        // the same feed id admitted again.
        if (ac == nullptr || ac->state != AcState::Adding2Sim || ac->objectId != 0 || ac->creationSent == 0) {
            return;
        }
        if (refused) {
            engine.seams.onLiveryNotCreated(engine, *ac);
        }
        if (ac->standId != 0) {
            engine.standSeam.clearOccupied(engine, ac->standId);
        }
        gf_eraseLiveSwapLast(engine, lf_livePosition(engine, *ac));
        return;
    }
    StaticAc* ac = lf_findStaticById(engine, event.value);
    if (ac == nullptr) {
        return;
    }
    if (refused) {
        engine.seams.onLiveryNotCreated(engine, *ac);
    }
    gf_eraseStaticSwapLast(engine, static_cast<std::size_t>(ac - engine.staticAircraft.data()));
}

void lf_deleteFlightPlan(TrafficEngine& engine, const LiveAc& ac)
{
    const std::filesystem::path plan = engine.sim.flightPlanPath(ac.id);
    std::error_code error;
    std::filesystem::remove(plan, error);
    // A file held open elsewhere stays behind; the run goes on.
    if (error) {
        gf_logLine(fmt::format("onObjectRemoved: cannot delete {}: {}", plan.string(), error.message()));
    }
}

// One settling step of a live creation; true when the event is finished.
bool lf_settleLive(TrafficEngine& engine, SimObjectEvent& event)
{
    LiveAc* ac = gf_findLiveById(engine, event.value);
    if (ac == nullptr || ac->objectId != event.objectId) {
        return true; // its aircraft is gone: the event must not match a newcomer
    }
    if (event.reserved < SETTLE_STEPS) {
        ++event.reserved;
        if (event.reserved == FIRST_LIGHT_TOGGLE || event.reserved == SECOND_LIGHT_TOGGLE) {
            engine.sim.queueClientEvent(ac->objectId, simId::ALL_LIGHTS_TOGGLE, 0);
        }
    }
    if (event.reserved < SETTLE_STEPS) {
        return false;
    }
    activateAfterCreation(engine, *ac);
    if (ac->state == AcState::Adding2Sim) {
        gf_setLiveState(engine, *ac, AcState::Active);
    }
    if (ac->removeWhenCreated != 0) {
        ac->removeWhenCreated = 0;
        removeAircraftFromSim(engine, *ac);
    }
    return true;
}

bool lf_settleStatic(TrafficEngine& engine, SimObjectEvent& event)
{
    StaticAc* ac = lf_findStaticById(engine, event.value);
    if (ac == nullptr || ac->objectId != event.objectId) {
        return true;
    }
    if (event.reserved < SETTLE_STEPS) {
        ++event.reserved;
    }
    if (event.reserved < SETTLE_STEPS) {
        return false;
    }
    const AcState before = ac->state;
    ac->state = AcState::Active;
    gf_staticStateChanged(engine, *ac, before);
    shutDownAircraft(engine, *ac);
    if (LOG.value()) {
        gf_logLine(fmt::format("{:8}: {:8} parked", engine.standSeam.standNameOf(engine, ac->standId), ac->callsign));
    }
    if (ac->removeWhenCreated != 0) {
        ac->removeWhenCreated = 0;
        removeAircraftFromSim(engine, *ac);
    }
    return true;
}

} // namespace

void gf_drainSimEvents(TrafficEngine& engine)
{
    // Copied out under the link's lock; applied with no lock held, so the
    // commands queued on the way never nest inside the event lock.
    engine.simEvents.clear();
    engine.sim.drainEvents(engine.simEvents);
    for (const SimObjectEvent& event : engine.simEvents) {
        switch (event.kind) {
        case SimEventKind::LiveCreated: lf_liveCreated(engine, event); break;
        case SimEventKind::StaticCreated: lf_staticCreated(engine, event); break;
        case SimEventKind::Removed: onObjectRemoved(engine, event.objectId); break;
        case SimEventKind::GroundData: lf_groundData(engine, event); break;
        case SimEventKind::StaticCg: lf_staticCg(engine, event); break;
        case SimEventKind::CreationFailed: lf_creationFailed(engine, event, true); break;
        case SimEventKind::CreationTimedOut: lf_creationFailed(engine, event, false); break;
        }
    }
    engine.simEvents.clear();
    if (!engine.deferredSimEvents.empty()) {
        onParked(engine);
    }
}

void onObjectRemoved(TrafficEngine& engine, std::uint32_t objectId)
{
    if (objectId == 0) {
        return;
    }
    // A removal still waiting for this id would hit whatever object gets it next.
    std::erase(engine.removeQueue, objectId);
    if (LiveAc* ac = gf_findLiveByObjectId(engine, objectId)) {
        if (ac->state == AcState::LiveryRespawn) {
            gf_setLiveState(engine, *ac, AcState::Buffer);
            ac->throttleIndex = THROTTLE_NONE_SENT;
            ac->flapsIndex = FLAPS_START_INDEX;
            gf_setLiveObjectId(engine, *ac, 0);
            return;
        }
        if (ac->flightPlanSet != 0) {
            lf_deleteFlightPlan(engine, *ac);
        }
        // removeAircraftFromSim has freed the stand already.
        if (ac->standId != 0 && ac->state != AcState::RemovingFromSim) {
            engine.standSeam.clearOccupied(engine, ac->standId);
        }
        gf_eraseLiveSwapLast(engine, lf_livePosition(engine, *ac));
        return;
    }
    gf_eraseStaticSwapLast(engine, lf_staticPositionByObjectId(engine, objectId));
}

void onParked(TrafficEngine& engine)
{
    bool anyFinished = false;
    for (SimObjectEvent& event : engine.deferredSimEvents) {
        bool finished = true;
        if (event.kind == SimEventKind::LiveCreated) {
            finished = lf_settleLive(engine, event);
        } else if (event.kind == SimEventKind::StaticCreated) {
            finished = lf_settleStatic(engine, event);
        }
        if (finished) {
            event.reserved = FINISHED;
            anyFinished = true;
        }
    }
    if (anyFinished) {
        std::erase_if(engine.deferredSimEvents, [](const SimObjectEvent& e) { return e.reserved == FINISHED; });
    }
}
