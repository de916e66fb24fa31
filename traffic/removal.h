#pragma once
// Taking aircraft out of the simulator, and the livery respawn.
#include "traffic/engine.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

// Where the creations of many aircraft that go at once are taken back:
// decided with one pass over the awaited ids and over each creation queue,
// instead of one search of each per aircraft.
struct WithdrawalPlan {
    struct Tally {
        std::uint32_t aircraft = 0;     // aircraft of this id whose creation is to be taken back
        std::uint32_t awaitedTaken = 0; // entries of idsAwaitingCreation taken out
        std::uint32_t awaitedUsed = 0;  // ... and handed to an aircraft so far
        bool dequeued = false;          // requests of the id taken out of a creation queue
        bool inLiveQueue = false;       // ... out of the live one, so the static one is left alone
        bool dequeuedUsed = false;
    };
    std::unordered_map<std::uint32_t, Tally> tallies;
};

void removeAircraftFromSim(TrafficEngine& engine, StaticAc& aircraft);
// Takes the creations of the listed aircraft back from the queues now; each
// then goes, in this order, through removeAircraftFromSim with the plan,
// which gives every one the outcome a removal after another would.
WithdrawalPlan gf_planWithdrawals(TrafficEngine& engine, const std::vector<const StaticAc*>& leaving);
void removeAircraftFromSim(TrafficEngine& engine, StaticAc& aircraft, WithdrawalPlan& plan);
// Withdraws the queued creation of this aircraft id; true when one was withdrawn.
bool gf_removeFromAddingQueue(std::deque<AiCreateRequest>& queue, std::uint32_t aircraftId);
void liveryRespawn(TrafficEngine& engine, LiveAc& aircraft);
