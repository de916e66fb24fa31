#pragma once
// The static parking plan of the park airport: how many stands to fill, the
// first plan that looks back from now for the aircraft that stood on each
// stand, and the renewal that matches the statics already standing against a
// new plan (keep, replace, re-create under the departure callsign) and trims
// the whole to the wanted count. Worker thread only.
#include "traffic/records.h"

#include <cstdint>
#include <vector>

struct TrafficEngine;

// The wanted number of static and parked live aircraft; also the max-park
// limit, shown in the window with its share of the stands.
std::int64_t wantedStaticCount(TrafficEngine& engine);

// The reserved stand and the stand under the user aircraft take no static.
void excludeUserStands(TrafficEngine& engine);

// Airports with good real data learn no soft options: LEARN_SOFT is switched
// off and locked there. An airport without quality factors keeps it.
void decideSoftLearning(TrafficEngine& engine);

// The first plan after the stands were loaded: fills the candidate list,
// smallest offsets placed first, and raises the busy flag while they are
// placed (cleared at once when nothing was found).
void calcStaticParking(TrafficEngine& engine);

// The real pass, then a soft pass when it fell short and soft or fake
// parking is on. present: aircraft already counted against wanted.
void planRealThenSoft(TrafficEngine& engine, WeekdayHalfHour now, std::int64_t wanted, std::uint64_t present);
// One pass of one kind (PLAN_REAL or PLAN_SOFT). The offset that reaches the
// wanted count joins the plan only up to wanted - present candidates in all.
void planPass(TrafficEngine& engine, WeekdayHalfHour now, std::int64_t wanted, std::uint64_t present,
              std::uint32_t kind);
// Searches the offsets 0..MAX_FIT until the stands in the plan reach wanted;
// every offset's candidates go to the list but those of the one that reached
// it, which stay in batch. True when it was reached.
bool searchPositions(TrafficEngine& engine, WeekdayHalfHour now, std::uint32_t kind, std::int64_t wanted,
                     std::vector<StaticCandidate>& batch);

// The 20-minute renewal against the aircraft present.
void gf_parkingAdjustments(TrafficEngine& engine);
// Each active static is kept, replaced by the plan's candidate for its stand
// or a neighbour, kept by its schedule, or removed; kept ones whose option
// ends at the next half-hour are marked to leave.
void matchStaticsToPlan(TrafficEngine& engine, WeekdayHalfHour now);
// Candidates, kept statics and parked live aircraft together down to wanted,
// candidates first. With wanted < 1 no live aircraft is removed.
void trimToWanted(TrafficEngine& engine, std::int64_t wanted);
