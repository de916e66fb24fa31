#pragma once
// The hand-over of accepted feed records from the traffic reader thread to
// the traffic engine on the worker. One object with its lock inside: the
// program makes one for its reader and its engine, tests make their own.
#include "realtraffic/feedRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Ticks a record waits before the engine flies it: 30 s behind the feed.
constexpr std::int32_t FEED_DELAY_TICKS = 3000;

class FeedQueue {
public:
    // Records are accepted only while the main loop runs.
    void setAccepting(bool accept);
    // Appends the record, due FEED_DELAY_TICKS after the published tick,
    // when the feed is accepted; false when it was discarded.
    bool push(FeedRecord&& record);
    // Moves at most max records from the front into out; returns how many.
    std::size_t take(std::size_t max, std::vector<FeedRecord>& out);
    // The engine's tick, published once per tick, from which records are due.
    void publishTick(std::int32_t tick) { m_tick.store(tick); }
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::deque<FeedRecord> m_records; // under m_mutex
    bool m_accepting = false;         // under m_mutex
    std::atomic<std::int32_t> m_tick{0};
};
