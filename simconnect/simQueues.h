#pragma once
// The queues between the traffic engine (worker thread, every 10 ms) and the
// SimClient thread, which alone talks to the simulator. The records they
// carry are in handover.h.
//
//   worker --(g_simCommands: commands, positions)--> SimClient --> simulator
//   worker <--(g_simEvents: created, removed, ground data, ...)-- SimClient
//
// The client layer is not thread-safe and its dispatch runs without any of
// our locks, so the worker never calls SimConnect itself: it queues, and the
// SimClient thread sends. Lock order: the event queue's lock is never taken
// while g_simCommands is locked.
#include "core/guarded.h"
#include "simconnect/api/SimConnect.h"
#include "simconnect/handover.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fixed ids shared with the simulator for the whole session; the client
// events are in handover.h.
namespace simId {
// System events.
constexpr std::uint32_t EVENT_SIM = 201;
constexpr std::uint32_t EVENT_OBJECT_ADDED = 202;
constexpr std::uint32_t EVENT_OBJECT_REMOVED = 203;
constexpr std::uint32_t EVENT_FRAME = 204;
constexpr std::uint32_t EVENT_FLIGHT_LOADED = 205;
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

// A creation whose object has not shown up by then is given up: the engine is
// told, and an object that still appears later is removed.
constexpr std::chrono::seconds CREATION_TIMEOUT{30};
// How long an object of a given-up creation is still watched for.
constexpr std::chrono::seconds LATE_OBJECT_WATCH{600};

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
    std::string path; // the bytes to send: in the ANSI code page (gf_flightPlanPathForSim)
};

// A creation sent and not yet matched to its object.
struct PendingCreation {
    std::uint32_t sendId = 0; // packet id of the creation call; 0 when unknown
    std::uint32_t feedId = 0;
    std::string callsign;
    std::uint32_t requestId = 0; // the creation's own request id
    std::uint32_t objectId = 0;  // assigned by the simulator; 0 until known
    std::chrono::steady_clock::time_point sentAt;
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

// The commands waiting for the SimClient thread.
struct SimCommands {
    std::vector<AiPositionUpdate> positionSend; // swapped in whole by the engine
    std::vector<ClientEventRequest> clientEvents;
    std::vector<SpoilersThrottlesRequest> spoilersThrottles;
    std::vector<AiCreateRequest> creations;
    std::vector<std::uint32_t> removals;
    std::vector<FlightPlanRequest> flightPlans;
    std::vector<DataRequest> dataRequests;
};
extern Guarded<SimCommands> g_simCommands;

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

// Producers (any thread; each locks g_simCommands).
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
// For callers that hold the commands locked already.
void gf_appendClientEvent(SimCommands& commands, const ClientEventRequest& request);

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
// SimClient thread, with g_simCommands locked by the caller. The callsign
// goes as gf_tailNumberFor makes it, and the pending creation keeps that
// tail, which the simulator reports back as the ATC ID. False when the
// request cannot be sent (its title does not fit the simulator's field):
// nothing is sent, and the caller reports CreationFailed once it has released
// the lock.
[[nodiscard]] bool sendAiCreation(const AiCreateRequest& request);
void sendAiRemoval(std::uint32_t objectId);

// The callsign as the simulator's tail number field takes it: cut at a NUL,
// then to 11 bytes at a UTF-8 character boundary; a static's closing '*'
// stays its last character.
std::string gf_tailNumberFor(std::string_view callsign);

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
// for an object that appears late. Locks g_simCommands and then, after
// releasing it, the event queue's lock.
void expirePendingCreations(std::chrono::steady_clock::time_point now);
// An object with this callsign belongs to a given-up creation (taken out of
// the watch list).
bool takeLateCreation(std::string_view callsign, std::chrono::steady_clock::time_point now);

// Back to the start values; only while no SimClient thread runs.
void gf_resetSimQueues();
