/*
 * Walks the engine's aircraft lists and acts only on entries in the Active state, handing a match
 * to removeAircraftFromSim or queuing a light event for its object.
 */
#include "traffic/userRequests.h"

#include "simconnect/handover.h"
#include "traffic/engine.h"
#include "traffic/removal.h"

void gf_removeLiveWithCallsign(TrafficEngine& engine, const std::string& callsign)
{
    // Without this an empty text would match an active aircraft that has no callsign.
    if (callsign.empty()) {
        return;
    }
    for (LiveAc& aircraft : engine.liveAircraft) {
        if (aircraft.state == AcState::Active && aircraft.callsign == callsign) {
            removeAircraftFromSim(engine, aircraft);
            return;
        }
    }
}

void gf_setNavLightsWhileParked(TrafficEngine& engine, bool on)
{
    // The wanted state, not a toggle, so repeating the request changes nothing.
    const std::uint32_t data = on ? 1U : 0U;
    for (const StaticAc& parked : engine.staticAircraft) {
        if (parked.state == AcState::Active) {
            engine.sim.queueClientEvent(parked.objectId, simId::NAV_LIGHTS_SET, data);
        }
    }
    for (const LiveAc& aircraft : engine.liveAircraft) {
        if (aircraft.state == AcState::Active && aircraft.phase == LiveAcPhase::Parked) {
            engine.sim.queueClientEvent(aircraft.objectId, simId::NAV_LIGHTS_SET, data);
        }
    }
}
