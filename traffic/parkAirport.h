#pragma once
// The park airport until the parking data takes over: while the user is on
// the ground and none is set, the nearest airport of the reference list
// within 5 nm becomes the park airport. Only the reset clears it.
#include "traffic/engine.h"

#include <optional>

// True when a park airport was set by this call.
bool gf_defaultParkAirport(TrafficEngine& engine, bool userOnGround, const LatLon& user);
// The park airport's elevation; nothing while none is set.
std::optional<double> gf_parkAirportElevation(const TrafficEngine& engine);
// Forgets the park airport, here and in the reader's ground filter.
void gf_clearParkAirport(TrafficEngine& engine);
