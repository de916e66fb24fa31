#pragma once
// The parked aircraft of the park airport as a whole: their counts and
// average parked hours for the window, the live ones parked too long, and
// the removals that clear the user's reserved stand or every static at once.
#include <cstdint>

struct TrafficEngine;

// Removes every static aircraft. One whose creation still waits in the queue
// is withdrawn there (all of them in one pass over the queue) and erased; one
// whose creation was sent is removed once created. Buffered ones stay.
void gf_removeAllStaticAc(TrafficEngine& engine);

// Clears the reserved stand: the first active static on it, else the first
// parked live aircraft. Nothing when no loaded stand carries the name.
void gf_clearReservedStand(TrafficEngine& engine);

// The number of active parked live aircraft; withAverage also updates the
// shown average of their parked hours.
std::uint64_t gf_countParkedLiveAc(TrafficEngine& engine, bool withAverage);
// The number of static aircraft shown or leaving (active or removingfromsim);
// withAverage also updates their shown average while WEEK is off.
std::uint64_t gf_countStaticAc(TrafficEngine& engine, bool withAverage);

// Appends every active parked live aircraft to parkedLive with its parked
// minutes (0 while the feed still shows it at its stand), removing those
// parked too long (over 180 minutes for a Heavy, 90 for others) unless
// INITIAL_LOAD_ONLY is on. The list ends sorted by minutes, shortest first.
void collectParkedLive(TrafficEngine& engine);
