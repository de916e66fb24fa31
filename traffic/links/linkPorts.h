#pragma once
// The traffic engine's ports over the two links: commands and positions go
// to the SimConnect link's queues, feed records come from the RealTraffic
// link's queue. No window and no Win32: the program and the end-to-end tests
// use them alike.
#include "realtraffic/feedQueue.h"
#include "traffic/ports.h"

class LinkSimPort final : public SimPort {
public:
    void queueCreateAc(const AiCreateRequest& request) override;
    void queueRemoval(std::uint32_t objectId) override;
    void queueClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data) override;
    void queueLights(std::uint32_t objectId, const Lights& lights) override;
    void setSpoilersThrottles(std::uint32_t objectId, bool on, bool reverse) override;
    void requestObjectsInRange(std::uint32_t radiusMetres) override;
    void requestStaticCg(std::uint32_t objectId) override;
    bool queueFlightPlan(std::uint32_t objectId, const std::filesystem::path& plan) override;
    bool writeFlightPlan(const std::filesystem::path& path, const AcIdentity& identity, SizeCategory category) override;
    std::filesystem::path flightPlanPath(std::uint32_t id) override;
    bool msfs2020() override;
    std::vector<AiPositionUpdate>& positionFillBuffer() override;
    PositionSwap handOverPositions() override;
    void drainEvents(std::vector<SimObjectEvent>& out) override;
    bool requestError() override;
    UserSnapshot requestUserAcPosition() override;
    bool userOnGround() override;
};

class LinkFeedPort final : public FeedPort {
public:
    explicit LinkFeedPort(FeedQueue& queue) : m_queue(queue) {}

    std::size_t takeFeedRecords(std::size_t max, std::vector<FeedRecord>& out) override;
    void requestTraffic(const UserSnapshot& user) override;
    int qnhHpa() override;
    void setParkAirport(std::optional<LatLon> position, std::optional<double> elevationFt) override;
    void restartCallsignCollection() override;
    std::set<std::string> takeCollectedCallsigns() override;
    void publishTick(std::int32_t tick) override;

private:
    FeedQueue& m_queue;
};
