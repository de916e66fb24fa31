/*
 * Plays the feed for the engine: a test pushes records, the engine takes them in the same order,
 * and the engine's requests are kept for checking. The mutex covers the queue and takeCalls as it
 * is raised; the other recorded members are unguarded and need a single thread or outside
 * ordering.
 */
#pragma once
// The RealTraffic side of the engine: a feed queue filled by the test, and a
// record of the request lines and park-airport settings.
#include "traffic/ports.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FakeFeedPort : public FeedPort {
public:
    // Optional: while it is null, traffic requests are stamped with tick 0.
    const std::int32_t* tickSource = nullptr;

    int qnh = 1013;
    std::set<std::string> collectedCallsigns;
    // (tick, user state) of every "Qs121" request.
    std::vector<std::pair<std::int32_t, UserSnapshot>> trafficRequests;
    std::vector<std::pair<std::optional<LatLon>, std::optional<double>>> parkAirports;
    std::size_t takeCalls = 0;

    void push(FeedRecord record)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(record));
    }
    std::size_t waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

    // Appends to out without clearing it and takes from the front, at most max records. With five
    // waiting and a max of three, it returns 3 and leaves two for the next call. An empty queue
    // gives 0, yet the call still counts in takeCalls.
    std::size_t takeFeedRecords(std::size_t max, std::vector<FeedRecord>& out) override
    {
        std::lock_guard lock(m_mutex);
        ++takeCalls;
        std::size_t taken = 0;
        while (taken < max && !m_queue.empty()) {
            out.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
            ++taken;
        }
        return taken;
    }
    void requestTraffic(const UserSnapshot& user) override
    {
        trafficRequests.emplace_back(tickSource != nullptr ? *tickSource : 0, user);
    }
    int qnhHpa() override { return qnh; }
    void setParkAirport(std::optional<LatLon> position, std::optional<double> elevationFt) override
    {
        parkAirports.emplace_back(position, elevationFt);
    }
    // The reader's collection: restarted empty, taken once.
    void restartCallsignCollection() override
    {
        ++collectionRestarts;
        collectedCallsigns.clear();
    }
    std::size_t collectionRestarts = 0;
    // The exchange hands over the set and leaves an empty one, so a second take without new
    // callsigns returns nothing.
    std::set<std::string> takeCollectedCallsigns() override { return std::exchange(collectedCallsigns, {}); }
    void publishTick(std::int32_t tick) override { publishedTick = tick; }
    std::optional<std::int32_t> publishedTick;

private:
    std::mutex m_mutex;
    std::deque<FeedRecord> m_queue;
};
