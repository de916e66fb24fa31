#pragma once
// The hand-over between the traffic engine (worker thread, every 10 ms) and
// the SimClient thread, which alone talks to the simulator.
//
//   worker --(g_simQueueMutex: commands, positions)--> SimClient --> simulator
//   worker <--(g_simEvents: created, removed, ground data, ...)-- SimClient
//
// The client layer is not thread-safe and its dispatch runs without any of
// our locks, so the worker never calls SimConnect itself: it queues, and the
// SimClient thread sends. Lock order: the event queue's lock is never taken
// while g_simQueueMutex is held.
#include "SimConnect.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fixed ids shared with the simulator for the whole session.
namespace simId {
// System events.
constexpr std::uint32_t EVENT_SIM = 201;
constexpr std::uint32_t EVENT_OBJECT_ADDED = 202;
constexpr std::uint32_t EVENT_OBJECT_REMOVED = 203;
constexpr std::uint32_t EVENT_FRAME = 204;
constexpr std::uint32_t EVENT_FLIGHT_LOADED = 205;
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
constexpr std::uint32_t GROUP_AI = 301;
// Data definitions.
constexpr std::uint32_t DEF_SPOILERS_THROTTLES = 401; // 24 bytes, written
constexpr std::uint32_t DEF_AI_POSITION = 402;        // 64 bytes, written
constexpr std::uint32_t DEF_USER_BLOCK = 403;         // 96 bytes, read
constexpr std::uint32_t DEF_IN_RANGE = 404;           // 56 bytes per object, read
constexpr std::uint32_t DEF_STATIC_CG = 405;          // 16 bytes, read
constexpr std::uint32_t DEF_LIGHT_STATES = 406;
constexpr std::uint32_t DEF_USER_TITLE = 407;
constexpr std::uint32_t DEF_USER_MODEL = 408;
constexpr std::uint32_t DEF_USER_ON_GROUND = 409;
// Requests.
constexpr std::uint32_t REQ_IN_RANGE = 101;
constexpr std::uint32_t REQ_STATIC_CG = 102;
constexpr std::uint32_t REQ_RELEASE_CONTROL = 103;
constexpr std::uint32_t REQ_REMOVE = 105;
constexpr std::uint32_t REQ_USER_TITLE = 106;
constexpr std::uint32_t REQ_USER_MODEL = 107;
constexpr std::uint32_t REQ_USER_ON_GROUND = 108;
constexpr std::uint32_t REQ_USER_BLOCK = 109;
constexpr std::uint32_t REQ_FLIGHT_PLAN = 110;
// Each creation has a request id of its own, so that the object id the
// simulator assigns can be told apart from that of any other creation.
constexpr std::uint32_t REQ_CREATE_FIRST = 100000;
} // namespace simId

// Feed ids up to this are static (parked) aircraft; above are live ones.
constexpr std::uint32_t STATIC_FEED_ID_MAX = 10000;
// A creation whose object has not shown up by then is given up: the engine is
// told, and an object that still appears later is removed.
constexpr std::chrono::seconds CREATION_TIMEOUT{30};
// How long an object of a given-up creation is still watched for.
constexpr std::chrono::seconds LATE_OBJECT_WATCH{600};

// A queued creation. The livery title is a copy: the livery database may be
// rebuilt while the request waits.
struct AiCreateRequest {
    SIMCONNECT_DATA_INITPOSITION init{}; // degrees and feet; OnGround 1 or 0; Airspeed knots
    std::string callsign;                // sent as the tail number
    std::string liveryTitle;             // the container title
    std::uint32_t feedId = 0;            // live: the record's hex id; static: <= STATIC_FEED_ID_MAX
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

// Data definition 401, in its order: percent.
struct SpoilersThrottlesBlock {
    double spoilers = 0.0;
    double throttle1 = 0.0;
    double throttle2 = 0.0;
};
static_assert(sizeof(SpoilersThrottlesBlock) == 24);

struct SpoilersThrottlesRequest {
    std::uint32_t objectId = 0;
    SpoilersThrottlesBlock block;
};

// A data request: on one object, or by type within a radius.
struct DataRequest {
    std::uint32_t requestId = 0;
    std::uint32_t defineId = 0;
    std::uint32_t objectId = SIMCONNECT_OBJECT_ID_USER;
    SIMCONNECT_PERIOD period = SIMCONNECT_PERIOD_ONCE;
    bool byType = false; // true: every object of objectType within radiusMetres
    SIMCONNECT_SIMOBJECT_TYPE objectType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    std::uint32_t radiusMetres = 0;
    std::string_view failureText; // logged when the call fails; a literal
};

struct FlightPlanRequest {
    std::uint32_t objectId = 0;
    std::string pathUtf8; // the layer takes UTF-8 paths
};

// A creation sent and not yet matched to its object.
struct PendingCreation {
    std::uint32_t sendId = 0;    // packet id of the creation call; 0 when unknown
    std::uint32_t feedId = 0;
    std::string callsign;
    std::uint32_t requestId = 0; // the creation's own request id
    std::uint32_t objectId = 0;  // assigned by the simulator; 0 until known
    std::chrono::steady_clock::time_point sentAt;
};

enum class SimEventKind : std::uint32_t {
    LiveCreated = 0,    // value: feed id; b: height above ground (ft)
    StaticCreated = 1,  // value: feed id
    Removed = 2,        // removed by the simulator
    GroundData = 3,     // value: on ground; a: ground altitude (ft); b: height above ground (ft)
    StaticCg = 4,       // a: static CG to ground (ft); b: static pitch (rad)
    CreationFailed = 6, // object id 0; value: feed id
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

// The event queue: the SimClient thread pushes, the traffic tick drains.
class SimEventQueue {
public:
    void push(const SimObjectEvent& event);
    // Appends every waiting event to out, in arrival order, and empties the queue.
    void drainInto(std::vector<SimObjectEvent>& out);
    void clear();

private:
    std::mutex m_mutex;
    std::deque<SimObjectEvent> m_events;
};
extern SimEventQueue g_simEvents;

// The commands waiting for the SimClient thread, all under g_simQueueMutex.
struct SimCommands {
    std::vector<AiPositionUpdate> positionSend; // swapped in whole by the engine
    std::vector<ClientEventRequest> clientEvents;
    std::vector<SpoilersThrottlesRequest> spoilersThrottles;
    std::vector<AiCreateRequest> creations;
    std::vector<std::uint32_t> removals;
    std::vector<FlightPlanRequest> flightPlans;
    std::vector<DataRequest> dataRequests;
};
extern std::mutex g_simQueueMutex;
extern SimCommands g_simCommands; // guarded by g_simQueueMutex

// The engine's positions of this tick (worker thread only).
extern std::vector<AiPositionUpdate> g_positionFillBuffer;

// SimClient thread only.
extern SIMCONNECT_HANDLE g_simConnect; // nullptr while no session is open
extern std::vector<PendingCreation> g_pendingCreations;
extern std::vector<std::uint32_t> g_addedObjectIds;

// A request failed: commands are dropped unsent until the next run.
extern std::atomic<bool> g_simRequestError;
// The user aircraft's object id; only ids above it are moved or removed.
extern std::atomic<std::uint32_t> g_userObjectId;
// Simulator frames per second, sampled every 30 frames.
extern std::atomic<float> g_simFrameRate;

// Reserves room for normal traffic and clears a failed request. Before the
// SimClient thread starts.
void gf_reserveSimBuffers();

// Producers (any thread; each takes g_simQueueMutex).
void gf_queueCreateAc(const AiCreateRequest& request);
void gf_queueClientEvent(const ClientEventRequest& request);
// Seven events in this order: NAV, BEACON, LANDING, TAXI, STROBES, LOGO, CABIN.
void gf_queueLightEvents(std::uint32_t objectId, const Lights& lights);
void gf_queueCabinLights(std::uint32_t objectId, std::uint32_t value);
// Off: spoilers and throttles 0. On: spoilers 100 and throttles 100, or -100
// with reverse.
void gf_setSpoilersThrottles(std::uint32_t objectId, bool on, bool reverse);
void gf_queueRemoval(std::uint32_t objectId);
void gf_queueDataRequest(const DataRequest& request);
// For callers that already hold g_simQueueMutex.
void gf_appendClientEventLocked(const ClientEventRequest& request);

enum class PositionSwap {
    Swapped, // this tick's positions go out on the next frame
    Dropped, // the frame flush held the lock and the simulator is slow: dropped
};
// The engine hands over this tick's positions. When the lock is busy it waits
// only while the simulator runs above 50 frames per second (the flush is then
// short and frequent); otherwise this tick's positions are dropped.
PositionSwap gf_swapPositionBuffers();
void gf_emptyPositionBuffers();

// Shows "SimConnect request error", drops further commands and, unless a stop
// is already under way, restarts the run (SIMCONNECT ERROR, 9 s).
void gf_simConnectRequestError();

// SimClient thread: on every simulator frame, sends what is queued. Sends
// nothing when the lock is busy (the next frame takes it).
void flushSimQueues();
// SimClient thread: sends the queued data requests (every dispatch round, so
// that requests do not wait for frames).
void sendQueuedRequests();
// SimClient thread, with g_simQueueMutex held by the caller.
void sendAiCreation(const AiCreateRequest& request);
void sendAiRemoval(std::uint32_t objectId);

// Pending creations (SimClient thread only). Removal moves the last entry
// into the freed place.
// The oldest pending creation with this callsign, taken out of the list.
std::optional<PendingCreation> takePendingByCallsign(std::string_view callsign);
std::optional<PendingCreation> takePendingBySendId(std::uint32_t sendId);
std::optional<PendingCreation> takePendingByObjectId(std::uint32_t objectId);
// The simulator named the object of a creation request.
void notePendingObjectId(std::uint32_t requestId, std::uint32_t objectId);
// Gives up creations sent more than CREATION_TIMEOUT before now: the engine
// gets CreationFailed, a known object is removed, and the callsign is watched
// for an object that appears late. Takes g_simQueueMutex and then, after
// releasing it, the event queue's lock.
void expirePendingCreations(std::chrono::steady_clock::time_point now);
// An object with this callsign belongs to a given-up creation (taken out of
// the watch list).
bool takeLateCreation(std::string_view callsign, std::chrono::steady_clock::time_point now);

// Back to the start values; only while no SimClient thread runs.
void gf_resetSimQueues();
