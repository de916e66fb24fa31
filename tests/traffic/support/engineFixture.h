#pragma once
// One traffic engine with fakes of every port and seam, for the engine's
// tests. Settings start at their defaults (RANDOM off, for repeatable runs),
// the small reference database is installed, and everything is put back
// afterwards. Ticks are driven by hand: there is no clock.
#include "tests/traffic/support/fakeDisplayPort.h"
#include "tests/traffic/support/fakeFeedPort.h"
#include "tests/traffic/support/fakeReferenceData.h"
#include "tests/traffic/support/fakeSimPort.h"
#include "traffic/engine.h"
#include "traffic/engineSeams.h"
#include "traffic/standSeam.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline constexpr char TEST_LIVERY_TITLE[] = "Test Livery";

// The field of the engine tests: near Zurich, at its elevation.
inline constexpr double FIELD_ELEVATION_FT = 1416.0;
inline const LatLon FIELD{47.45, 8.56};
inline const LatLon THRESHOLD{47.45, 8.55};
// The simulator's object of the one aircraft a test flies.
inline constexpr std::uint32_t OBJECT_ID = 900;

// A feed point heading 90 degrees; at altitude 0 it is on the ground.
inline TrackPoint trackPointAt(const LatLon& at, double altitudeFt, double speedKt, std::uint32_t due)
{
    TrackPoint p;
    p.lat = at.lat;
    p.lon = at.lon;
    p.altitudeFt = altitudeFt;
    p.airborne = altitudeFt > 0.0 ? 1 : 0;
    p.groundSpeedKt = speedKt;
    p.trueAirspeedKt = speedKt;
    p.trackDeg = 90.0;
    p.dueTick = due;
    return p;
}

// Simulator reports as the SimClient thread queues them.
inline SimObjectEvent created(std::uint32_t objectId, std::uint32_t id)
{
    return {.objectId = objectId, .value = id, .kind = SimEventKind::LiveCreated, .b = 1500.0};
}
inline SimObjectEvent removed(std::uint32_t objectId)
{
    return {.objectId = objectId, .kind = SimEventKind::Removed};
}

// The default engine seams, with refused liveries recorded. A parked aircraft gets the title
// "<airline> <type> parked", or none for the airline/type pairs a test names.
class RecordingEngineSeams : public EngineSeams {
public:
    std::set<std::pair<std::string, std::string>> parkedLiveryMisses; // (airline, type)
    std::vector<std::uint32_t> liveriesNotCreated;                    // aircraft ids
    std::map<std::uint32_t, std::string> waitingLiveries;             // aircraft id -> title
    std::string takeLiveryFor(TrafficEngine&, std::uint32_t aircraftId) override
    {
        const auto found = waitingLiveries.find(aircraftId);
        return found != waitingLiveries.end() ? found->second : std::string();
    }
    std::string findLiveryForParkedAc(TrafficEngine&, const StaticAc& aircraft, const ParkPos&) override
    {
        if (parkedLiveryMisses.contains({aircraft.airline, aircraft.type})) {
            return {};
        }
        return aircraft.airline + " " + aircraft.type + " parked";
    }
    void onLiveryNotCreated(TrafficEngine&, const AcInfo& aircraft) override
    {
        liveriesNotCreated.push_back(aircraft.id);
    }
};

// The default stand seam, with every clearOccupied and stand option call,
// the duplicate checks and static placement (by tick) recorded (options are
// refused, as without stands).
class RecordingStandSeam : public StandSeam {
public:
    struct Option {
        std::uint32_t stand;
        std::uint32_t id;
        WeekdayHalfHour when;
        std::uint8_t leaving;
        bool operator==(const Option&) const = default;
    };
    struct DuplicateCheck {
        std::uint32_t id;
        std::string secondCallsign; // as the check found it
        bool operator==(const DuplicateCheck&) const = default;
    };
    std::vector<std::uint32_t> clearedStands;
    std::vector<Option> options;
    std::vector<DuplicateCheck> duplicateChecks;
    std::vector<std::int32_t> placementTicks;
    bool recordOptions = false; // the answer of addStandOption
    void clearOccupied(TrafficEngine&, std::uint32_t standNumber) override { clearedStands.push_back(standNumber); }
    void removeDuplicates(TrafficEngine&, LiveAc& aircraft, bool) override
    {
        duplicateChecks.push_back({aircraft.id, aircraft.secondCallsign});
    }
    void placeStaticAircraft(TrafficEngine& engine) override;
    bool addStandOption(TrafficEngine&, std::uint32_t standNumber, const AcInfo& aircraft, WeekdayHalfHour when,
                        std::uint8_t leaving) override
    {
        options.push_back({standNumber, aircraft.id, when, leaving});
        return recordOptions;
    }
};

struct EngineFixture {
    EngineFixture();
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    ReferenceData referenceData = fakeReferenceData::make();
    FakeSimPort sim;
    FakeFeedPort feed;
    FakeDisplayPort display;
    RecordingEngineSeams seams;
    RecordingStandSeam standSeam;
    TrafficEngine engine{referenceData, sim, feed, display, seams, standSeam};

    // Runs n ticks (gf_handleAddingStack).
    void runTicks(int n);
    void setTick(std::int32_t tick) { engine.tick = tick; }

    // A live aircraft appended through the index, with one track point at
    // position (airborne at 3000 ft unless onGround).
    LiveAc& addLive(std::uint32_t id, const std::string& callsign, AcState state, std::uint32_t objectId = 0,
                    LatLon position = {47.45, 8.56}, const std::string& type = "A320", bool onGround = false);
    StaticAc& addStatic(std::uint32_t id, const std::string& callsign, AcState state, std::uint32_t objectId = 0,
                        std::uint32_t standId = 0);
    // The index equals a rebuild from the vector.
    bool indexMatches() const;
};

// A feed record as the reader would queue it.
FeedRecord makeFeedRecord(std::uint32_t feedId, const std::string& callsign, const std::string& type, double timestamp,
                          double groundSpeedKt = 250.0, double trackDeg = 90.0, double altitudeFt = 5000.0,
                          const std::string& registration = "");
