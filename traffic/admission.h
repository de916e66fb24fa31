#pragma once
// Feed records into live aircraft: a known feed id extends its track, a new
// one may become a live aircraft.
#include "traffic/engine.h"

void handleFeedRecord(TrafficEngine& engine, FeedRecord& record);
void resolveNewAircraftType(TrafficEngine& engine, FeedRecord& record);
void admitNewAircraft(TrafficEngine& engine, FeedRecord& record);
