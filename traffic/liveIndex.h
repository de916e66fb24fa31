#pragma once
// Every change to liveAircraft that the index must follow goes through
// these: appends, erases, state, phase, stand, object id and callsign changes. Code that
// sets those fields of a live record directly leaves the index wrong.
#include "traffic/engine.h"

#include <cstdint>
#include <string>
#include <vector>

LiveAc& gf_appendLive(TrafficEngine& engine, LiveAc&& aircraft);
void gf_setLiveState(TrafficEngine& engine, LiveAc& aircraft, AcState state);
void gf_setLiveObjectId(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t objectId);
void gf_setLivePhase(TrafficEngine& engine, LiveAc& aircraft, LiveAcPhase phase);
void gf_setLiveStandId(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t standId);
// Positions of the live aircraft on that stand, in list order; the front is the first.
const std::vector<std::size_t>& gf_liveOnStand(const TrafficEngine& engine, std::uint32_t standNumber);
void gf_setLiveCallsign(TrafficEngine& engine, LiveAc& aircraft, std::string callsign);
// Moves the last record into the place of the one at position (the order is not kept).
void gf_eraseLiveSwapLast(TrafficEngine& engine, std::size_t position);
// Erases every record with eraseNow or eraseDequeued, keeping the order of the rest.
void gf_compactLive(TrafficEngine& engine);
LiveAc* gf_findLiveById(TrafficEngine& engine, std::uint32_t id);
LiveAc* gf_findLiveByObjectId(TrafficEngine& engine, std::uint32_t objectId);
// Rebuilds the index from the vector (after a reset, or to check it in tests).
LiveIndex gf_buildLiveIndex(const std::vector<LiveAc>& aircraft);
bool gf_liveIndexEqual(const LiveIndex& a, const LiveIndex& b);
