#pragma once
// Taking aircraft out of the simulator, and the livery respawn.
#include "traffic/engine.h"

#include <cstdint>
#include <deque>

void removeAircraftFromSim(TrafficEngine& engine, StaticAc& aircraft);
// Withdraws the queued creation of this aircraft id; true when one was withdrawn.
bool gf_removeFromAddingQueue(std::deque<AiCreateRequest>& queue, std::uint32_t aircraftId);
void liveryRespawn(TrafficEngine& engine, LiveAc& aircraft);
