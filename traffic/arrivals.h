#pragma once
// Arrivals at the park airport: the stand chosen at the end of a taxi track,
// the aircraft that give way to it, the drive's end on the stand, the soft
// reservation of a stand for an aircraft about to leave the feed, and the
// static aircraft a taxiing live aircraft would run into.
//
// Every removal goes through removeAircraftFromSim, which withdraws a queued
// creation by aircraft id or removes the object once it is created.
#include "traffic/records.h"

#include <cstdint>
#include <string>

struct TrafficEngine;

// Looks for a free stand around the last track point (55 m when forced, else
// 20 m), clears it and lays the taxi into it. The reserved stand and the
// user's stand are never given. False, with nothing changed, when the point
// was tried already or no stand is free; the aircraft then tries again from
// its next point.
bool try2Park(TrafficEngine& engine, LiveAc& aircraft, bool forced);

// A parked aircraft on the stand gives way to the arriving one.
void clearStandForArrival(TrafficEngine& engine, std::uint32_t standNumber, const LiveAc& arriving);
// A parked or pushing-back aircraft on an overlapping stand gives way when
// the two wings could touch.
void clearAdjacentStand(TrafficEngine& engine, std::uint32_t overlapNumber, const LiveAc& arriving,
                        std::uint32_t targetNumber);

// Whether a live aircraft spawning with this callsign may have the stand;
// removes the one standing there when it should give way. An empty callsign
// (or "_") is never taken for a ghost or the same flight.
bool standWantedByLive(TrafficEngine& engine, std::uint32_t standNumber, const std::string& newCallsign);

// Static aircraft on the stand and, when the wings could touch, on its
// overlapping stands make way for a live aircraft that parks or is spawned
// there. A static whose creation still waits in the queue is erased without
// ever reaching the simulator.
void makeWayFor(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t standNumber);
void makeWayOnOverlappingStand(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t overlapNumber,
                               std::uint32_t standNumber);

// Records a soft option for an aircraft near the park airport that leaves
// the feed or starts its take-off run without a stand, so that the airport
// learns where such aircraft park.
void reserveStandForArrival(TrafficEngine& engine, LiveAc& aircraft, bool onGround);
// The aircraft's soft visit on a stand recorded again for now; true when it was.
bool reuseVisitedStand(TrafficEngine& engine, LiveAc& aircraft, WeekdayHalfHour now, bool onGround);

// The track into the stand has ended: the aircraft parks (within 2 m),
// taxis on, or is removed when another aircraft took the stand meanwhile.
void arriveAtStand(TrafficEngine& engine, LiveAc& aircraft);

// Removes the first active static the aircraft would touch at its position.
void gf_removeForStaticCollision(TrafficEngine& engine, LiveAc& aircraft);
