#pragma once
// Lean fakes of the engine's ports for the benchmark: they keep nothing but
// what the simulator model needs, so that the tick's time and the heap are
// the engine's own.
#include "tests/bench/zurichFlights.h"
#include "tests/traffic/support/nullDisplayPort.h"
#include "traffic/ports.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A simulator that confirms creations and removals after a delay, answers
// the static CG request, and reports ground data (kind 3) every 20 ticks for
// the live objects it holds plus, for M = 3N, twice as many objects of others.
// Static aircraft are created as the link creates them (kind 1).
class BenchSimPort final : public SimPort {
public:
    const std::int32_t* tickSource = nullptr;
    std::int32_t creationDelayTicks = 30;
    std::int32_t removalDelayTicks = 20;
    std::size_t foreignObjects = 0; // reported besides our own
    std::size_t created = 0;
    std::size_t removed = 0;
    std::size_t commands = 0;

    // Between ticks: queues what the simulator reports before the next tick.
    void prepareEvents();
    std::size_t objects() const { return m_objects.size() + m_statics.size(); }

    void queueCreateAc(const AiCreateRequest& request) override;
    void queueRemoval(std::uint32_t objectId) override;
    void queueClientEvent(std::uint32_t, std::uint32_t, std::uint32_t) override { ++commands; }
    void queueLights(std::uint32_t, const Lights&) override { ++commands; }
    void setSpoilersThrottles(std::uint32_t, bool, bool) override { ++commands; }
    void requestObjectsInRange(std::uint32_t) override { ++commands; }
    void requestStaticCg(std::uint32_t objectId) override;
    bool queueFlightPlan(std::uint32_t, const std::filesystem::path&) override
    {
        ++commands;
        return true;
    }
    bool writeFlightPlan(const std::filesystem::path&, const AcIdentity&, SizeCategory) override { return true; }
    std::filesystem::path flightPlanPath(std::uint32_t) override { return {}; }
    // MSFS 2024: no flight plan files.
    bool msfs2020() override { return false; }
    std::vector<AiPositionUpdate>& positionFillBuffer() override { return m_fill; }
    PositionSwap handOverPositions() override;
    void drainEvents(std::vector<SimObjectEvent>& out) override;
    bool requestError() override { return false; }
    UserSnapshot requestUserAcPosition() override;
    bool userOnGround() override { return true; }

private:
    std::int32_t now() const { return tickSource != nullptr ? *tickSource : 0; }

    struct Due {
        std::int32_t tick;
        SimObjectEvent event;
    };
    std::deque<Due> m_due; // in tick order: every delay is fixed
    std::vector<SimObjectEvent> m_events;
    std::vector<AiPositionUpdate> m_fill;
    std::vector<AiPositionUpdate> m_send;
    std::unordered_map<std::uint32_t, double> m_objects; // live object id -> altitude last sent
    std::unordered_set<std::uint32_t> m_statics;         // static object ids
    std::uint32_t m_nextObjectId = 1000;
};

// A feed that always has records waiting: the engine takes its cap of two
// per tick, the copies in turn.
constexpr std::size_t FEED_RECORDS_PER_TICK = 2;
class BenchFeedPort final : public FeedPort {
public:
    explicit BenchFeedPort(zurich::TrafficCopies& copies) : m_copies(copies) {}

    const std::int32_t* tickSource = nullptr;

    // Between ticks: the records the next tick takes, made ahead so that
    // the tick only moves them, as the reader's queue does.
    void prepareRecords();
    std::size_t takeFeedRecords(std::size_t max, std::vector<FeedRecord>& out) override;
    void requestTraffic(const UserSnapshot&) override {}
    int qnhHpa() override { return 1013; }
    void setParkAirport(std::optional<LatLon>, std::optional<double>) override {}
    void restartCallsignCollection() override {}
    std::set<std::string> takeCollectedCallsigns() override { return {}; }
    void publishTick(std::int32_t) override {}

private:
    zurich::TrafficCopies& m_copies;
    std::size_t m_next = 0;
    std::deque<FeedRecord> m_ready;
};
