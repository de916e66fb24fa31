#pragma once
// The hand-over of accepted feed records from the traffic reader thread to the
// traffic engine on the worker.
#include "realtraffic/feedRecord.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

// Ticks a record waits before the engine flies it: 30 s behind the feed.
constexpr std::int32_t FEED_DELAY_TICKS = 3000;

// The traffic tick counter, advanced by the engine once per 10 ms tick; the
// reader reads it to stamp records with their due tick.
extern std::atomic<std::int32_t> g_tick;

extern std::mutex g_feedQueueMutex;
extern std::deque<FeedRecord> g_feedQueue; // under g_feedQueueMutex
extern bool g_acceptFeed;                   // under g_feedQueueMutex: the main loop runs

// Sets g_acceptFeed under the mutex.
void gf_setAcceptFeed(bool accept);
// Appends the record with its due tick when the feed is accepted; false when
// it was discarded.
bool gf_queueFeedRecord(FeedRecord&& record);
