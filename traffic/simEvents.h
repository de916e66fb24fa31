#pragma once
// What the simulator did with the program's objects, applied to the records.
#include "traffic/engine.h"

#include <cstdint>

// Also runs while the flight does not, so that objects created or removed
// meanwhile are accounted for.
void gf_drainSimEvents(TrafficEngine& engine);
void onObjectRemoved(TrafficEngine& engine, std::uint32_t objectId);
void onParked(TrafficEngine& engine);
