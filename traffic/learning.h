#pragma once
// Stand learning: which aircraft stood on which stand, on which weekday and
// in which half-hours. Real options come from aircraft seen on the stand,
// soft ones from stands reserved for arrivals. A stay is recorded in full
// when it is short (a turnaround), otherwise only at its two ends.
//
// Each stand keeps a visit entry per aircraft whose stay is open: the
// half-hour last recorded and the option holding it (visitReal, visitSoft).
#include "traffic/records.h"

#include <cstdint>
#include <string>

struct TrafficEngine;

// Records the aircraft on the stand in half-hour when: at its arrival or
// creation on the stand (leaving 0) or as it leaves (leaving 1). True when
// something was recorded or counted. Refuses an invalid slot, an unknown
// stand, and an aircraft with neither registration nor callsign.
bool lt_addStandOption(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft, WeekdayHalfHour when,
                       std::uint8_t leaving);
// The same for a stand reserved for an arriving aircraft (soft options).
// mode 1: recorded again on a stand taken from the visit entries.
bool lt_addReservedStandOption(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft,
                               std::uint8_t mode, WeekdayHalfHour when, std::uint8_t leaving);
// Whether the stay from the entry's half-hour to now is short enough to be
// recorded in full; when it is, marks the half-hours in between (in option
// number, and across midnight in a new option for now, which the entry then
// holds) and moves the entry to now.
bool inTurnaroundWindow(TrafficEngine& engine, WeekdayHalfHour now, ParkPos& stand, std::uint32_t number,
                        StandVisit& entry, const AcInfo& aircraft, const std::string& key, std::uint32_t real);
