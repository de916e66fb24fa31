#pragma once
// The traffic tick and the engine's housekeeping around it.
#include "traffic/engine.h"

// One 10 ms tick: events, motion, queues, at most two feed records, one
// creation request, periodic requests, then tick + 1.
void gf_handleAddingStack(TrafficEngine& engine);
// Once per process (later calls do nothing).
void gf_reserveTrafficContainers(TrafficEngine& engine);
// Empties every engine container and counter before the next run (tick stays).
void gf_resetTraffic(TrafficEngine& engine);
// false: the farthest active aircraft (more than 0.1 nm beyond minDistanceNm) was removed.
bool removeFarthestActiveLive(TrafficEngine& engine, double minDistanceNm);
// Active aircraft plus those whose creation is under way: what the live
// maximum limits.
std::size_t gf_liveCountForMaximum(const TrafficEngine& engine);
void gf_enforceLiveMaximum(TrafficEngine& engine);
void clearCaches(TrafficEngine& engine);
void gf_resetCallsignSelection(TrafficEngine& engine);
bool gf_fillCallsignList(TrafficEngine& engine);
// Per second: takes the front id of the duplicate-check queue and checks that
// aircraft. The id is taken off even when its aircraft is gone, so one erased
// aircraft cannot stall the check for the rest of the run.
void gf_checkNextDuplicate(TrafficEngine& engine);
