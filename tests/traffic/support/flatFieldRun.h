#pragma once
// One live aircraft through the whole tick against a simulator with flat
// terrain: the test feeds the records, the run answers the creation and
// reports the ground every 20 ticks as the simulator does, and notes what a
// flight must never do, until the aircraft is removed or the ticks run out.
#include "tests/traffic/support/engineFixture.h"

#include <cstdint>
#include <functional>
#include <vector>

inline constexpr double FLAT_FIELD_CG_HEIGHT_FT = 8.0;

class FlatFieldRun {
public:
    // Pushes into f.feed what arrives at the tick.
    using Feed = std::function<void(std::int32_t tick)>;
    // Sees the aircraft after each tick while it exists.
    using Watch = std::function<void(const LiveAc& aircraft)>;

    // The park airport at airport; the user aircraft stands at user.
    FlatFieldRun(const LatLon& airport, const LatLon& user, double fieldFt, std::uint32_t feedId,
                 std::uint32_t objectId);

    void run(std::int32_t maxTicks, const Feed& feed, const Watch& watch = {});

    // The client events with this id and data sent to the aircraft, in order.
    std::vector<SimCall> sent(std::uint32_t eventId, std::uint32_t data) const;

    EngineFixture f;
    bool everActive = false;
    bool everFlying = false;
    std::int32_t firstGroundReport = -1; // the first tick the created aircraft was on the ground
    std::int32_t removedAt = -1;
    double lowestAfterGroundFt = 1e9; // lowest altitude on the ground after that
    bool indexKept = true;

private:
    void push(SimEventKind kind, std::uint32_t value, double a, double b);

    double m_fieldFt;
    std::uint32_t m_feedId;
    std::uint32_t m_objectId;
};

// A feed that pushes the records one every intervalTicks from tick 0, each
// due 30 s after it arrives.
FlatFieldRun::Feed gf_feedEvery(EngineFixture& f, const std::vector<FeedRecord>& records, std::int32_t intervalTicks);
