#pragma once
// The per-second clearing of the user's path and of the statics' stands, and
// the check that no flight stands in the scene twice. Each removal goes
// through removeAircraftFromSim.
#include "core/userSnapshot.h"

struct TrafficEngine;

// Removes at most one aircraft in the user's way. In the air: a live
// aircraft on the ground ahead of a low user, or one whose line of flight
// passes close to the user. On the ground: a live aircraft within the wings,
// else (only once the user has moved) a static on a stand within them.
void gf_avoidCollisionsWithUser(TrafficEngine& engine, const UserSnapshot& user);

// Each active live aircraft that taxis or parks and has moved since its last
// check removes the first static it would touch.
void gf_avoidLiveParkedCollisions(TrafficEngine& engine);

// A flight the feed shows live must not also stand as a static: the first
// active static with the live callsign and "*" or the same registration is
// removed. One removal per call.
void gf_checkLiveStaticDuplicates(TrafficEngine& engine);
