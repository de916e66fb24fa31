#pragma once
// The same flight shown twice: the feed sometimes sends one aircraft under
// a second callsign with an "_" appended (a ghost), and a static aircraft
// may stand for a flight that now arrives live. One of the two goes.
//
// An empty callsign, or "_" alone, is nobody's ghost and matches nothing.
#include "traffic/records.h"

#include <string>

struct TrafficEngine;

// The original callsign spawns or is taken: its ghost (callsign + "_") is
// removed and never spawned again.
void removeGhost(TrafficEngine& engine, const std::string& callsign);
// Whether the original of a ghost callsign (one ending in "_") is still shown.
bool ghostOriginalExists(const TrafficEngine& engine, const std::string& ghostCallsign);
// Removes the first active static aircraft that is the same aircraft (by
// registration) or the same flight (by callsign pair) as the live one.
void gf_removeDuplicates(TrafficEngine& engine, const LiveAc& live, bool onGround);
