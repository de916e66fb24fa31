#pragma once
// The callsign pair of a live aircraft, learned from the stands' schedules:
// a flight that arrives under one callsign and leaves under another is the
// same aircraft on its stand, so a static standing for either is a duplicate.
#include "traffic/records.h"

struct TrafficEngine;

// Takes the first option around when (five hours either side, seven for a
// heavy) of the aircraft's airline whose pair names the aircraft's callsign
// (a ghost's without its "_") into firstCallsign and secondCallsign. An empty
// callsign names nothing.
void gf_searchCoupledCallsign(const TrafficEngine& engine, LiveAc& aircraft, WeekdayHalfHour when);
