#pragma once
// Static parked aircraft: placing them one by one from the plan's
// candidates, and the max-park limit that keeps the number of parked
// aircraft within bounds.
#include "traffic/records.h"

#include <cstdint>
#include <string>

struct TrafficEngine;

// How often a candidate goes back into the list behind a static that is
// leaving its stand before it is given up (about half a second a turn).
inline constexpr std::uint8_t MAX_CANDIDATE_DEFERRALS = 40;

// Takes the last candidate and queues one static aircraft for creation, or
// refuses it. A candidate whose only blocker is a static already being
// removed goes back to the front of the list for a later turn.
void placeStaticAircraft(TrafficEngine& engine);

// The next free static id (1..10000, skipping ids held by static records);
// 0 when every id is held.
std::uint32_t gf_nextStaticId(TrafficEngine& engine);

// Half-hours from the slot to now, across the week wrap (0..335); an invalid
// slot counts as the oldest.
std::uint32_t gf_slotAgeHalfHours(WeekdayHalfHour now, WeekdayHalfHour slot);

// Removes at most one parked live and one static aircraft when more are parked
// than the max-park count. `extra`: parked aircraft about to exist that are
// not counted yet (1 for a spawn at a stand, 0 for an arrival).
void checkMaxPark(TrafficEngine& engine, std::uint8_t extra);

// Removes the n longest-parked live aircraft.
void removeLongestParkedLive(TrafficEngine& engine, std::uint64_t n);
