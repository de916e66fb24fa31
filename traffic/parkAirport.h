#pragma once
// Forgetting the park airport, here and in the reader's ground filter. The
// choice of one is the park-airport list's (parkAirports.h); this plain
// forget is what the reset and the leave share.
#include "traffic/engine.h"

void gf_clearParkAirport(TrafficEngine& engine);
