#pragma once
// A SimPort that records every call with the tick and the thread it came
// from, and behaves like the SimConnect link where the engine can tell: the
// commands take a queue mutex, the position hand-over follows the link's
// try-lock rule, and events wait under an event mutex until drained.
#include "traffic/ports.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimCall {
    std::int32_t tick = 0;
    std::string what; // create, removal, event, lights, spoilers, inRange, staticCg, flightPlan,
                      // writePlan, handOver, drain, userPosition
    std::uint32_t objectId = 0;
    std::uint32_t eventId = 0; // client event id; for create the feed id
    std::uint32_t data = 0;
    std::thread::id thread{};

    bool operator==(const SimCall&) const = default;
};

class FakeSimPort : public SimPort {
public:
    // The engine's tick, stamped on every call (0 when not set).
    const std::int32_t* tickSource = nullptr;

    // Settable behaviour.
    std::atomic<float> frameRate{30.0f};
    std::atomic<bool> requestErrorFlag{false};
    bool msfs2020Flag = true;
    bool userOnGroundFlag = false;
    bool writePlanResult = true;
    bool queuePlanResult = true;      // false: the plan's path cannot reach the simulator
    UserSnapshot userReply;           // what requestUserAcPosition returns
    std::filesystem::path planFolder; // empty: plans are not written
    // false: calls are not kept (creations, removals and static CG requests
    // still are), for a fuzz run's thousands of calls that nobody reads.
    bool keepCalls = true;

    // What arrived (read after any other thread has stopped).
    std::vector<SimCall> calls;
    std::vector<AiCreateRequest> creations;
    std::vector<std::uint32_t> removals;
    std::vector<std::uint32_t> staticCgRequests; // object ids
    std::vector<AiPositionUpdate> sentPositions; // the send buffer after the last swap
    std::size_t swaps = 0;
    std::size_t drops = 0;

    // The SimClient side: a report of the simulator, as its thread would push it.
    void pushEvent(const SimObjectEvent& event);
    // Reports pushed and not yet drained by the engine.
    std::size_t eventsWaiting();
    // The lock the frame flush holds while it sends; tests hold it from another thread.
    std::mutex& queueMutex() { return m_queueMutex; }

    std::vector<SimCall> callsOf(const std::string& what) const;
    // Client events (what == "event") for one object, in order.
    std::vector<SimCall> clientEventsOf(std::uint32_t objectId) const;
    void clearCalls();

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
    bool msfs2020() override { return msfs2020Flag; }
    std::vector<AiPositionUpdate>& positionFillBuffer() override { return m_fill; }
    PositionSwap handOverPositions() override;
    void drainEvents(std::vector<SimObjectEvent>& out) override;
    bool requestError() override { return requestErrorFlag.load(); }
    UserSnapshot requestUserAcPosition() override;
    bool userOnGround() override { return userOnGroundFlag; }

    // The seven light values of the last queueLights call for the object.
    std::vector<std::uint32_t> lastLights(std::uint32_t objectId) const;

private:
    // A call as its function names it; the SimCall (and its string) is made
    // only when calls are kept.
    struct Note {
        const char* what = "";
        std::uint32_t objectId = 0;
        std::uint32_t eventId = 0;
        std::uint32_t data = 0;
    };
    void record(const Note& note);

    mutable std::mutex m_recordMutex;
    std::mutex m_queueMutex;
    std::mutex m_eventMutex;
    std::vector<SimObjectEvent> m_events; // under m_eventMutex
    std::vector<AiPositionUpdate> m_fill;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> m_lights;
};
