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
void gf_searchCoupledCallsign(TrafficEngine& engine, LiveAc& aircraft, WeekdayHalfHour when);

// Learning gave the option of this number on the stand its callsigns; the
// search finds it from now on.
void gf_noteCoupledOption(TrafficEngine& engine, const ParkPos& stand, std::uint32_t optionNumber);
