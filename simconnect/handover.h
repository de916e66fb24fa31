#pragma once
// What the traffic engine and the SimConnect link hand each other: the
// client events the engine names, the commands it queues and the simulator's
// reports it drains. Plain records without any SimConnect type, so that the
// engine sees these and never the link itself (simQueues.h).
#include <array>
#include <cstdint>
#include <string>

namespace simId {
// Client events, sent through GROUP_AI.
constexpr std::uint32_t BEACON_LIGHTS_SET = 206;
constexpr std::uint32_t NAV_LIGHTS_SET = 207;
constexpr std::uint32_t TAXI_LIGHTS_SET = 208;
constexpr std::uint32_t STROBES_SET = 209;
constexpr std::uint32_t LANDING_LIGHTS_SET = 210;
constexpr std::uint32_t CABIN_LIGHTS_SET = 211;
constexpr std::uint32_t LOGO_LIGHTS_SET = 212;
constexpr std::uint32_t ALL_LIGHTS_TOGGLE = 213;
constexpr std::uint32_t FREEZE_LATITUDE_LONGITUDE_SET = 214;
constexpr std::uint32_t FREEZE_ALTITUDE_SET = 215;
constexpr std::uint32_t FREEZE_ATTITUDE_SET = 216;
constexpr std::uint32_t FLAPS_SET = 217;
constexpr std::uint32_t SPOILERS_SET = 218;
constexpr std::uint32_t GEAR_SET = 219;
constexpr std::uint32_t ENGINE_AUTO_START = 220;
constexpr std::uint32_t ENGINE_AUTO_SHUTDOWN = 221;
constexpr std::uint32_t THROTTLE_SET = 222;
} // namespace simId

// Feed ids up to this are static (parked) aircraft; above are live ones.
constexpr std::uint32_t STATIC_FEED_ID_MAX = 10000;

// Where and how a new AI object starts.
struct AiInitPosition {
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double altitudeFt = 0.0;
    double pitchDeg = 0.0;
    double bankDeg = 0.0;
    double headingDeg = 0.0;    // true
    std::uint32_t onGround = 0; // 1 or 0
    std::uint32_t airspeedKt = 0;
};

// A queued creation. The livery title is a copy: the livery database may be
// rebuilt while the request waits.
struct AiCreateRequest {
    AiInitPosition init;
    std::string callsign;     // sent as the tail number
    std::string liveryTitle;  // the container title
    std::uint32_t feedId = 0; // live: the record's hex id; static: <= STATIC_FEED_ID_MAX
};

// Data definition 402, in its order.
struct AiPositionBlock {
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double pitchRad = 0.0;
    double bankRad = 0.0;
    double headingRad = 0.0; // true
    double altitudeFt = 0.0;
    double verticalSpeedFtPerS = 0.0;
    double trueAirspeedKt = 0.0;
};
static_assert(sizeof(AiPositionBlock) == 64);

struct AiPositionUpdate {
    AiPositionBlock block{};
    std::uint32_t objectId = 0;
};

// The seven lights of an AI aircraft, each 1 (on) or 0 (off).
struct Lights {
    std::uint32_t nav = 0;
    std::uint32_t beacon = 0;
    std::uint32_t landing = 0;
    std::uint32_t taxi = 0;
    std::uint32_t strobes = 0;
    std::uint32_t logo = 0;
    std::uint32_t cabin = 0;

    // The order in which the simulator gets them.
    std::array<std::uint32_t, 7> inSendOrder() const { return {nav, beacon, landing, taxi, strobes, logo, cabin}; }
};

struct ClientEventRequest {
    std::uint32_t objectId = 0;
    std::uint32_t eventId = 0; // simId::BEACON_LIGHTS_SET .. THROTTLE_SET
    std::uint32_t data = 0;
};

enum class SimEventKind : std::uint32_t {
    LiveCreated = 0,      // value: feed id; b: height above ground (ft)
    StaticCreated = 1,    // value: feed id
    Removed = 2,          // removed by the simulator
    GroundData = 3,       // value: on ground; a: ground altitude (ft); b: height above ground (ft)
    StaticCg = 4,         // a: static CG to ground (ft); b: static pitch (rad)
    CreationFailed = 6,   // refused by the simulator (its title); object id 0; value: feed id
    CreationTimedOut = 7, // no answer in time: the title is not to blame; object id 0; value: feed id
};

// One report of the simulator about an object, for the traffic engine.
struct SimObjectEvent {
    std::uint32_t objectId = 0;
    std::uint32_t value = 0;
    std::uint32_t reserved = 0; // the engine's own counter; 0 when sent
    SimEventKind kind = SimEventKind::LiveCreated;
    double a = 0.0;
    double b = 0.0;

    bool operator==(const SimObjectEvent&) const = default;
};

enum class PositionSwap {
    Swapped, // this tick's positions go out on the next frame
    Dropped, // the frame flush held the lock and the simulator is slow: dropped
};
