/*
 * Keeps one SimConnect session alive on a dedicated thread. The thread retries until a simulator
 * accepts the connection, declares the data and events it needs, then loops: dispatch incoming
 * records, send queued requests, wait briefly. CallDispatch hands each record to dispatchProc,
 * whose handlers update global state, push events for the engine or match new aircraft to pending
 * creations. An exception in a handler is stored in g_dispatchFailure and acted on by the loop
 * after CallDispatch returns. Other threads influence the run through the stop token and atomic
 * flags, and a new thread starts only after the previous one is joined.
 */
#include "simconnect/simClient.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/timerResolution.h"
#include "simconnect/simDisplay.h"
#include "simconnect/simQueues.h"
#include "simconnect/simRecords.h"
#include "simconnect/userAircraft.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Follows the "Sim" event; also cleared on quit, on a lost connection, on failures other than user
// errors and by gf_resetSimLink.
std::atomic<bool> g_simRunning{false};

namespace {

using namespace std::chrono_literals;

// Nothing listens yet: a failed connect costs nothing, so it is tried often.
constexpr auto OPEN_RETRY = 100ms;
// A simulator that is loading may take seconds to answer an open.
constexpr auto OPEN_REPLY_WAIT = 10s;
// It took the connection but did not answer, or refused it: it is busy, so
// the next tries come later and later, up to the longest pause.
constexpr auto UNANSWERED_RETRY_FIRST = 500ms;
constexpr auto UNANSWERED_RETRY_MAX = 8s;
// A pause before a retry looks at the stop this often.
constexpr auto PAUSE_SLICE = 50ms;
constexpr auto DISPATCH_PERIOD = 1ms;
// At 30 frames per second this publishes a new rate about once a second.
constexpr int FRAMES_PER_RATE_SAMPLE = 30;
constexpr double GROUND_DATA_MAX_AGL_FT = 2500.0; // foreign aircraft above this do not matter on the ground
constexpr std::size_t ATC_ID_BYTES = 32;          // STRING32

// An error thrown by a handler, kept until CallDispatch has returned: it must
// not unwind through the client layer's frames.
enum class FailureKind { None, User, Other, Unknown };
// The text counts for User and Other only; Unknown carries none, and lf_reportFailure shows a
// fixed sentence instead.
struct DispatchFailure {
    FailureKind kind = FailureKind::None;
    std::string text;
};
DispatchFailure g_dispatchFailure; // SimClient thread only
int g_frameCounter = 0;            // frames since the last rate sample; SimClient thread only
// Decides what a failed dispatch means: before the OPEN record it is a refused connection and is
// retried, after it the simulator is lost and the thread ends.
bool g_openSeen = false;           // the session's OPEN record was dispatched; SimClient thread only

// May run twice for one thread: once before a reconnect and again from ~SessionOwner. The handle
// is therefore cleared even when the close fails, and a null handle returns at once.
void lf_closeSession()
{
    if (g_simConnect == nullptr) {
        return;
    }
    if (sc_failed(SimConnect_Close(g_simConnect))) {
        gf_logAlert("Closing SimConnect failed?!");
    } else {
        gf_logLine("SimConnect closed ok");
    }
    g_simConnect = nullptr;
}

// Closes the session when the thread body ends, however it ends.
class SessionOwner {
public:
    // Starting from null means that a thread stopped before it ever connects has nothing to close.
    SessionOwner() { g_simConnect = nullptr; }
    ~SessionOwner() { lf_closeSession(); }
    SessionOwner(const SessionOwner&) = delete;
    SessionOwner& operator=(const SessionOwner&) = delete;
};

// One field of a data block. Rows with the same defineId are appended in table order, so a row's
// position sets its byte offset: DEF_IN_RANGE has two FLOAT64 at 0 and 8, an INT64 at 16 and a
// STRING32 at 24. Moving, inserting or retyping a row needs the same change where the block is
// read.
struct DataDefinitionRow {
    std::uint32_t defineId;
    const char* variable;
    const char* unit; // nullptr: none
    SIMCONNECT_DATATYPE type;
};

// The order is the layout of each block (see simQueues.h, userAircraft.h).
constexpr DataDefinitionRow DATA_DEFINITIONS[] = {
    {simId::DEF_USER_TITLE, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
    {simId::DEF_USER_MODEL, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {simId::DEF_USER_ON_GROUND, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_AI_POSITION, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_AI_POSITION, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_AI_POSITION, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_AI_POSITION, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_AI_POSITION, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_AI_POSITION, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_AI_POSITION, "Vertical Speed", "feet per second", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_AI_POSITION, "Airspeed True", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "Ground Velocity", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_USER_BLOCK, "ZULU TIME", "Seconds", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_USER_BLOCK, "ZULU DAY OF YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_USER_BLOCK, "ZULU YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_USER_BLOCK, "LIGHT STATES", "Mask", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_STATIC_CG, "Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_STATIC_CG, "Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_LIGHT_STATES, "Light On States", "Mask", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_IN_RANGE, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_IN_RANGE, "Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_IN_RANGE, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {simId::DEF_IN_RANGE, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {simId::DEF_SPOILERS_THROTTLES, "SPOILERS HANDLE POSITION", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_SPOILERS_THROTTLES, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {simId::DEF_SPOILERS_THROTTLES, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", SIMCONNECT_DATATYPE_FLOAT64},
};

// The id given here comes back as uEventID in the event records, where lf_onEvent and
// lf_onAddRemove compare it.
constexpr std::pair<std::uint32_t, const char*> SYSTEM_EVENTS[] = {
    {simId::EVENT_SIM, "Sim"},
    {simId::EVENT_OBJECT_ADDED, "ObjectAdded"},
    {simId::EVENT_OBJECT_REMOVED, "ObjectRemoved"},
    {simId::EVENT_FLIGHT_LOADED, "FlightLoaded"},
    {simId::EVENT_FRAME, "Frame"},
};

// An id means something to the simulator only once it is mapped to a name, so an event used in
// GROUP_EVENTS or sent as a command needs a row here.
constexpr std::pair<std::uint32_t, const char*> CLIENT_EVENTS[] = {
    {simId::GEAR_SET, "GEAR_SET"},
    {simId::ENGINE_AUTO_START, "ENGINE_AUTO_START"},
    {simId::ENGINE_AUTO_SHUTDOWN, "ENGINE_AUTO_SHUTDOWN"},
    {simId::THROTTLE_SET, "THROTTLE_SET"},
    {simId::FLAPS_SET, "FLAPS_SET"},
    {simId::SPOILERS_SET, "SPOILERS_SET"},
    {simId::NAV_LIGHTS_SET, "NAV_LIGHTS_SET"},
    {simId::BEACON_LIGHTS_SET, "BEACON_LIGHTS_SET"},
    {simId::LANDING_LIGHTS_SET, "LANDING_LIGHTS_SET"},
    {simId::TAXI_LIGHTS_SET, "TAXI_LIGHTS_SET"},
    {simId::STROBES_SET, "STROBES_SET"},
    {simId::LOGO_LIGHTS_SET, "LOGO_LIGHTS_SET"},
    {simId::CABIN_LIGHTS_SET, "CABIN_LIGHTS_SET"},
    {simId::ALL_LIGHTS_TOGGLE, "ALL_LIGHTS_TOGGLE"},
    {simId::FREEZE_LATITUDE_LONGITUDE_SET, "FREEZE_LATITUDE_LONGITUDE_SET"},
    {simId::FREEZE_ALTITUDE_SET, "FREEZE_ALTITUDE_SET"},
    {simId::FREEZE_ATTITUDE_SET, "FREEZE_ATTITUDE_SET"},
};

// ENGINE_AUTO_START is mapped but not in the group.
constexpr std::uint32_t GROUP_EVENTS[] = {
    simId::NAV_LIGHTS_SET,
    simId::BEACON_LIGHTS_SET,
    simId::LANDING_LIGHTS_SET,
    simId::TAXI_LIGHTS_SET,
    simId::STROBES_SET,
    simId::LOGO_LIGHTS_SET,
    simId::CABIN_LIGHTS_SET,
    simId::ALL_LIGHTS_TOGGLE,
    simId::FLAPS_SET,
    simId::SPOILERS_SET,
    simId::GEAR_SET,
    simId::ENGINE_AUTO_SHUTDOWN,
    simId::THROTTLE_SET,
    simId::FREEZE_LATITUDE_LONGITUDE_SET,
    simId::FREEZE_ALTITUDE_SET,
    simId::FREEZE_ATTITUDE_SET,
};

// Checks the received size before the downcast, so a record too short for its type gives null and
// its handler is skipped. This covers the fixed part only; handlers of variable data also get the
// size to bound the block behind it.
template <class Record>
const Record* lf_as(const SIMCONNECT_RECV& record, std::uint32_t size)
{
    return size >= sizeof(Record) ? static_cast<const Record*>(&record) : nullptr;
}

// Reached from plain event records and from file name records. A stop already under way is left
// alone, so its exit reason is not replaced by NewFlight, but saving the user's stand is requested
// in either case.
void lf_flightLoaded(bool fileEvent)
{
    if (fileEvent) {
        gf_logAlert("SimConnect: New file event");
    } else {
        gf_logLine("SimConnect: flight loaded event");
    }
    gf_wantUserStandSaved();
    if (!g_stopRequested.load()) {
        gf_requestStop(ExitReason::NewFlight, 45);
    }
}

void lf_onEvent(const SIMCONNECT_RECV_EVENT& event)
{
    if (event.uEventID == simId::EVENT_SIM) {
        // Only the value 1 counts as running; any other value is taken as stopped.
        const bool running = event.dwData == 1;
        g_simRunning.store(running);
        gf_simDisplay().flightRunning(running);
    } else if (event.uEventID == simId::EVENT_FLIGHT_LOADED) {
        lf_flightLoaded(false);
    }
}

void lf_onAddRemove(const SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE& event)
{
    if (event.eObjType != SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT) {
        return;
    }
    const std::uint32_t objectId = event.dwData;
    if (event.uEventID == simId::EVENT_OBJECT_ADDED) {
        // Ids up to the user's own are ignored: with user id 500, objects 420 and 500 are dropped
        // and 501 is kept. A kept id waits in the list until its in-range reply arrives in
        // onSimObjectDataByType, because the add event does not tell whose aircraft it is.
        if (objectId > g_userObjectId.load()) {
            g_addedObjectIds.push_back(objectId);
        }
    } else if (event.uEventID == simId::EVENT_OBJECT_REMOVED) {
        // No ownership test is made here: the removal of a foreign aircraft is passed on just like
        // that of one of our own.
        g_simEvents.push({objectId, 0, 0, SimEventKind::Removed, 0.0, 0.0});
    }
}

// The simulator's frame is the clock for queued work: first the queues are flushed, then creations
// that waited too long are expired. The stored rate is the value of every 30th frame record, not
// an average over the 30.
void lf_onFrame(const SIMCONNECT_RECV_EVENT_FRAME& frame)
{
    flushSimQueues();
    expirePendingCreations(std::chrono::steady_clock::now());
    if (++g_frameCounter >= FRAMES_PER_RATE_SAMPLE) {
        g_frameCounter = 0;
        g_simFrameRate.store(frame.fFrameRate);
    }
}

// dwID tells which record type really lies behind the base reference. Handlers may throw;
// dispatchProc catches it, so no case needs its own try block.
void lf_dispatch(const SIMCONNECT_RECV& record, std::uint32_t size, const ReferenceData& data)
{
    switch (record.dwID) {
    case SIMCONNECT_RECV_ID_EXCEPTION:
        if (const auto* m = lf_as<SIMCONNECT_RECV_EXCEPTION>(record, size)) {
            onSimException(*m);
        }
        break;
    case SIMCONNECT_RECV_ID_OPEN:
        // Set before onSimOpen, which may throw: the flag says that the connection was opened, not
        // that the simulator was accepted.
        g_openSeen = true;
        if (const auto* m = lf_as<SIMCONNECT_RECV_OPEN>(record, size)) {
            onSimOpen(*m);
        }
        break;
    // A quit only clears the flag. The session loop goes on until a dispatch fails or a stop is
    // requested.
    case SIMCONNECT_RECV_ID_QUIT: g_simRunning.store(false); break;
    case SIMCONNECT_RECV_ID_EVENT:
        if (const auto* m = lf_as<SIMCONNECT_RECV_EVENT>(record, size)) {
            lf_onEvent(*m);
        }
        break;
    case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE:
        if (const auto* m = lf_as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(record, size)) {
            lf_onAddRemove(*m);
        }
        break;
    // Counts as a new flight whatever its event id; FlightLoaded is the only subscribed event that
    // comes with a file name.
    case SIMCONNECT_RECV_ID_EVENT_FILENAME: lf_flightLoaded(true); break;
    case SIMCONNECT_RECV_ID_EVENT_FRAME:
        if (const auto* m = lf_as<SIMCONNECT_RECV_EVENT_FRAME>(record, size)) {
            lf_onFrame(*m);
        }
        break;
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
        if (const auto* m = lf_as<SIMCONNECT_RECV_SIMOBJECT_DATA>(record, size)) {
            onSimObjectData(*m, size, data);
        }
        break;
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE:
        // The by-type record has the same layout as the plain data record, so the same struct
        // serves both.
        if (const auto* m = lf_as<SIMCONNECT_RECV_SIMOBJECT_DATA>(record, size)) {
            onSimObjectDataByType(*m, size);
        }
        break;
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID:
        // The object of one of our creations, known before the ATC ID shows it.
        if (const auto* m = lf_as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>(record, size)) {
            notePendingObjectId(m->dwRequestID, m->dwObjectID);
        }
        break;
    // Known records that need no action, listed so that they do not fill the log as unknown.
    case SIMCONNECT_RECV_ID_CLIENT_DATA:
    case SIMCONNECT_RECV_ID_EVENT_EX1: break;
    default: gf_logLine(fmt::format("! Unknown Dispatch dwID {}", record.dwID)); break;
    }
}

// The object of one of our creations appeared: hand it to the AI-free
// control of the engine (released and frozen) and tell the engine.
void lf_onOwnObject(std::uint32_t objectId, std::uint32_t feedId, double aboveGroundFt)
{
    {
        // One lock spans the release and the three freezes, so commands from another thread cannot
        // land between the freezes of this object. The release is sent at once, while the freezes
        // are only appended to the queue. The scope ends before the engine is told, so this lock
        // is not held during the push.
        const auto commands = g_simCommands.lock();
        SimConnect_AIReleaseControl(g_simConnect, objectId, simId::REQ_RELEASE_CONTROL);
        for (const std::uint32_t freeze :
             {simId::FREEZE_LATITUDE_LONGITUDE_SET, simId::FREEZE_ALTITUDE_SET, simId::FREEZE_ATTITUDE_SET}) {
            gf_appendClientEvent(*commands, {objectId, freeze, 1});
        }
    }
    // The feed id alone tells static from live aircraft. A static one is reported at height 0.0
    // whatever the simulator measured; a live one passes on its real height above ground.
    const bool isStatic = feedId <= STATIC_FEED_ID_MAX;
    g_simEvents.push({objectId, feedId, 0, isStatic ? SimEventKind::StaticCreated : SimEventKind::LiveCreated, 0.0,
                      isStatic ? 0.0 : aboveGroundFt});
}

// The in-range block copied out of the record, whose memory belongs to the client layer. atcId may
// be empty.
struct InRangeObject {
    double aboveGroundFt = 0.0;
    double groundAltitudeFt = 0.0;
    std::int64_t onGround = 0;
    std::string atcId;
};

// Sorts a new aircraft in a fixed order: pending creation by object id, pending by callsign,
// creation already given up, foreign. The pending tests must come first, or a valid creation could
// be removed as a late one. With an empty ATC ID only the object id can match; failing that, the
// aircraft is logged as foreign.
void lf_onAddedObject(std::uint32_t objectId, const InRangeObject& object)
{
    // The assigned object id identifies our creation even when the simulator
    // altered the tail number; otherwise the ATC ID decides.
    std::optional<PendingCreation> pending = takePendingByObjectId(objectId);
    if (!pending && !object.atcId.empty()) {
        pending = takePendingByCallsign(object.atcId);
    }
    if (pending) {
        lf_onOwnObject(objectId, pending->feedId, object.aboveGroundFt);
        return;
    }
    if (!object.atcId.empty() && takeLateCreation(object.atcId, std::chrono::steady_clock::now())) {
        gf_logAlert(
            fmt::format("object {} '{}' came after its creation was given up: removed", objectId, object.atcId));
        // The engine gets no created event for this object, since its creation was already given
        // up.
        gf_queueRemoval(objectId);
        return;
    }
    gf_logLine(fmt::format(
        "just spawned, but not by {}, oid: {}, callsign '{}', altaboveGnd:{:.0f} ft, onground:{}, gnd_alt:{:.0f} ft",
        "Brindlewax", objectId, object.atcId, object.aboveGroundFt, object.onGround, object.groundAltitudeFt));
}

bool lf_userPositionKnown()
{
    const UserAircraftState state = gf_userState();
    return gf_hasPosition({state.latDeg, state.lonDeg});
}

// A user error only shows its text and leaves the running flag alone. The other two kinds break
// out of the switch to the shared end, which also declares the simulator lost.
void lf_reportFailure(const DispatchFailure& failure)
{
    SimDisplaySink& display = gf_simDisplay();
    switch (failure.kind) {
    case FailureKind::None: return;
    case FailureKind::User:
        // The user must act (select the other simulator); the run waits.
        display.error(failure.text);
        return;
    case FailureKind::Other: display.error(failure.text); break;
    case FailureKind::Unknown: display.error("Exception in SimClient"); break;
    }
    g_simRunning.store(false);
    gf_simulatorLost();
}

// Done ends the client thread; ClosedBeforeOpen makes lf_runClient close the handle, pause and
// connect again.
enum class SessionEnd { Done, ClosedBeforeOpen };

// Connected: dispatch every millisecond until the stop, or an error.
SessionEnd lf_runSession(const std::stop_token& stop, const ReferenceData& data)
{
    // Sent before the OPEN record has been dispatched. A declaration the simulator rejects comes
    // back later as an exception record, handled by onSimException.
    setupSimConnect();
    const TimerResolution resolution; // queued positions go out on every frame
    // A reconnect enters this function again, so the per-session state starts afresh. A leftover
    // g_openSeen would make a refused connection look like a lost simulator and end the thread
    // instead of retrying.
    g_frameCounter = 0;
    g_dispatchFailure = {};
    g_openSeen = false;
    while (!stop.stop_requested()) {
        const SIMCONNECT_HRESULT dispatched =
            SimConnect_CallDispatch(g_simConnect, dispatchProc, gf_dispatchContext(data));
        // First: a simulator that refuses the open (a version mismatch) closes
        // the connection, and its exception must be shown, not a lost simulator.
        if (g_dispatchFailure.kind != FailureKind::None) {
            // Takes the failure out and leaves the store empty. The session counts as done even
            // for a user error, so there is no automatic retry.
            lf_reportFailure(std::exchange(g_dispatchFailure, {}));
            return SessionEnd::Done;
        }
        if (sc_failed(dispatched) && !g_openSeen) {
            // Refused with another exception, which the dispatch has logged.
            gf_logLine("SimConnect: the simulator ended the connection before it was open");
            return SessionEnd::ClosedBeforeOpen;
        }
        if (sc_failed(dispatched)) {
            // The simulator has gone (quit or crashed): the run ends with it.
            gf_logLine("SimConnect: the connection to the simulator has ended");
            g_simRunning.store(false);
            gf_simDisplay().flightRunning(false);
            gf_simulatorLost();
            return SessionEnd::Done;
        }
        // Runs every round, not just on frames, and only after the failure checks, so nothing is
        // sent over a connection that has just ended.
        sendQueuedRequests();
        // Wakes as soon as the simulator sends, at the latest after the period.
        gf_simConnectWait(g_simConnect, DISPATCH_PERIOD);
    }
    return SessionEnd::Done;
}

// Sleeps in slices, so that a stop need not wait for the pause to end.
void lf_pause(std::chrono::milliseconds pause, const std::function<bool()>& cancelled)
{
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!cancelled()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        // The last slice is cut to the time left: a 120 ms pause sleeps about 50, 50 and 20 ms,
        // with a look at the stop before each. The steady clock keeps changes of the system time
        // from stretching the pause.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, PAUSE_SLICE));
    }
}

// Chooses the pause by how the attempt failed: a short fixed one when the open fails outright, a
// growing one when the simulator leaves it unanswered or drops the connection before OPEN. The
// growing pause is not reset by other failures in between, only by a new thread.
void lf_runClient(const std::stop_token& stop, const ReferenceData& data)
{
    // All three conditions end the waiting and the pauses. A running session looks at the token
    // alone, so the two global flags do not end it; that takes a stop request on the thread.
    const std::function<bool()> cancelled = [&stop] {
        return stop.stop_requested() || g_stopRequested.load() || g_closingDown.load();
    };
    bool waitingShown = false;
    std::chrono::milliseconds unansweredRetry = UNANSWERED_RETRY_FIRST;
    const auto pauseLonger = [&] {
        lf_pause(unansweredRetry, cancelled);
        // Doubles after each use: 0.5, 1, 2, 4, 8 s; the next step of 16 s is cut back to 8 s.
        unansweredRetry = std::min<std::chrono::milliseconds>(unansweredRetry * 2, UNANSWERED_RETRY_MAX);
    };
    while (!cancelled()) {
        if (!waitingShown) {
            gf_simDisplay().message(fmt::format("Waiting for MSFS 20{} ...", g_msfs2020.load() ? "20" : "24"));
            gf_logLine("");
            waitingShown = true;
        }
        SIMCONNECT_HANDLE handle = nullptr;
        const SIMCONNECT_HRESULT opened = gf_simConnectOpen(&handle, "Brindlewax", 0, OPEN_REPLY_WAIT, cancelled);
        // Tested before the general failure check, which would give a busy simulator the short
        // pause.
        if (opened == SIMCONNECT_OPEN_UNANSWERED) {
            pauseLonger();
            continue;
        }
        // A null handle counts as a failure even with a good result, because the session's calls
        // need a real one.
        if (sc_failed(opened) || handle == nullptr) {
            lf_pause(OPEN_RETRY, cancelled);
            continue;
        }
        g_simConnect = handle;
        if (lf_runSession(stop, data) == SessionEnd::Done) {
            return;
        }
        // The next round overwrites g_simConnect, so the old handle must be closed here or it
        // would be lost. On the return above, SessionOwner closes it.
        lf_closeSession();
        pauseLonger();
    }
}

// The program's one SimClient thread. A join never holds the lock, so that
// another thread can still ask the running thread to stop meanwhile.
class SimClientOwner {
public:
    ~SimClientOwner()
    {
        requestStop();
        join();
    }
    // join() locks the same non-recursive mutex, so the lock may be taken only after it has
    // returned. The lambda keeps a reference to data, not a copy.
    void start(const ReferenceData& data)
    {
        requestStop();
        join();
        std::lock_guard lock(m_mutex);
        m_thread = std::jthread([&data](std::stop_token stop) { gf_simClientThread(std::move(stop), data); });
        // A separate copy of the stop source, because join() moves the thread object out of
        // m_thread; requestStop() can then still reach the running thread.
        m_stop = m_thread.get_stop_source();
    }
    void requestStop()
    {
        std::lock_guard lock(m_mutex);
        // Before the first start this source belongs to no thread, so the request has no effect;
        // repeated requests change nothing either.
        m_stop.request_stop();
    }
    void join()
    {
        // The thread is moved out under the lock and joined without it. A second caller meanwhile
        // finds m_thread empty and returns at once, even though the first is still waiting. The
        // client thread must not call this, as it would wait for itself.
        std::jthread thread;
        {
            std::lock_guard lock(m_mutex);
            thread = std::move(m_thread);
        }
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    std::mutex m_mutex;
    std::jthread m_thread;
    std::stop_source m_stop;
};

// Built on first use and destroyed at program exit, where the destructor stops and joins a thread
// that still runs.
SimClientOwner& lf_owner()
{
    static SimClientOwner owner;
    return owner;
}

} // namespace

// An exception leaving a thread body would terminate the program, so errors from outside the
// handlers, such as while connecting or sending, are caught and reported here. The two last calls
// follow a normal end and a caught error alike; the handle is closed after them.
void gf_simClientThread(std::stop_token stop, const ReferenceData& data)
{
    const SessionOwner session; // closed last, after the steps below
    try {
        lf_runClient(stop, data);
    } catch (const std::exception& e) {
        gf_logLine(gf_formatWhereWhat("{} exception {}", "gf_simClientThread", e.what()));
        lf_reportFailure({FailureKind::Other, e.what()});
    } catch (...) {
        gf_logLine("gf_simClientThread: unknown exception");
        lf_reportFailure({FailureKind::Unknown, {}});
    }
    gf_wantUserStandSaved();
    gf_simDisplay().simConnected(false);
}

void gf_startSimClient(const ReferenceData& data)
{
    lf_owner().start(data);
}

void gf_requestSimClientStop()
{
    lf_owner().requestStop();
}

void gf_joinSimClient()
{
    lf_owner().join();
}

// Some of these variables are not atomic, so resetting them while a client thread runs would be a
// data race.
void gf_resetSimLink()
{
    gf_resetSimQueues();
    gf_resetUserAircraft();
    g_simRunning.store(false);
    g_frameCounter = 0;
    g_dispatchFailure = {};
    g_openSeen = false;
}

// Needs g_simConnect to be set. Client events are mapped before they join the group, since the
// group refers to them by the mapped ids.
void setupSimConnect()
{
    for (const auto& [eventId, name] : SYSTEM_EVENTS) {
        SimConnect_SubscribeToSystemEvent(g_simConnect, eventId, name);
    }
    for (const DataDefinitionRow& row : DATA_DEFINITIONS) {
        SimConnect_AddToDataDefinition(g_simConnect, row.defineId, row.variable, row.unit, row.type, 0.0f,
                                       SIMCONNECT_UNUSED);
    }
    for (const auto& [eventId, name] : CLIENT_EVENTS) {
        SimConnect_MapClientEventToSimEvent(g_simConnect, eventId, name);
    }
    for (const std::uint32_t eventId : GROUP_EVENTS) {
        SimConnect_AddClientEventToNotificationGroup(g_simConnect, simId::GROUP_AI, eventId, true);
    }
    SimConnect_SetNotificationGroupPriority(g_simConnect, simId::GROUP_AI, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
}

void* gf_dispatchContext(const ReferenceData& data)
{
    // The callback only reads it.
    return const_cast<ReferenceData*>(&data);
}

// One CallDispatch can deliver several records; the first failure is kept and later records are
// skipped, so it is not overwritten. The user error is caught ahead of the general exception to
// keep its own kind, which lf_reportFailure treats more mildly.
void dispatchProc(SIMCONNECT_RECV* data, std::uint32_t size, void* context) noexcept
{
    // After an error the rest of this round is left alone: the thread ends.
    if (data == nullptr || g_dispatchFailure.kind != FailureKind::None) {
        return;
    }
    // A shared empty object for a null context, so the handlers can take a reference without a
    // null test.
    static const ReferenceData NO_REFERENCE_DATA;
    const ReferenceData& reference =
        context != nullptr ? *static_cast<const ReferenceData*>(context) : NO_REFERENCE_DATA;
    try {
        lf_dispatch(*data, size, reference);
    } catch (const qrv::UserErrorException& e) {
        g_dispatchFailure = {FailureKind::User, e.what()};
    } catch (const std::exception& e) {
        g_dispatchFailure = {FailureKind::Other, e.what()};
    } catch (...) {
        g_dispatchFailure = {FailureKind::Unknown, {}};
    }
}

// Names the opposite of the selection: with 2020 selected, the text says that MSFS 2024 is
// running.
std::string wrongSimText()
{
    return fmt::format(
        "MSFS 20{} is running ..., switch Simulator, or select the right sim in the drop down list above",
        g_msfs2020.load() ? "24" : "20");
}

void onSimOpen(const SIMCONNECT_RECV_OPEN& message)
{
    const auto* raw = message.szApplicationName;
    // The search is bounded by the array, so a name that fills it without a terminating zero is
    // taken whole instead of being read past the end.
    const std::string name(raw, std::find(raw, raw + sizeof(message.szApplicationName), '\0'));
    if (name.empty()) {
        // An unnamed simulator is neither shown as connected nor rejected; the session simply goes
        // on.
        gf_logLine("! Simulator name empty?");
        return;
    }
    SimDisplaySink& display = gf_simDisplay();
    // Comes before the name check, so a rejected simulator also shows as connected until the
    // thread body clears it at its end.
    display.simConnected(true);
    // The name is compared without punctuation: "Kitty-Hawk" is "KittyHawk".
    std::string filtered;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The cast to unsigned char is required, since isalnum and isspace are undefined for
        // negative values. Bytes from 0x80 up are dropped. White space is kept, so "Kitty Hawk"
        // would not equal "KittyHawk".
        if (u < 0x80 && (std::isalnum(u) != 0 || std::isspace(u) != 0)) {
            filtered += c;
        }
    }
    std::string simulator;
    if (filtered == "KittyHawk") {
        if (!g_msfs2020.load()) {
            throw qrv::UserErrorException(71, wrongSimText());
        }
        simulator = "MSFS 2020";
    } else if (filtered == "SunRise") {
        if (g_msfs2020.load()) {
            throw qrv::UserErrorException(71, wrongSimText());
        }
        simulator = "MSFS 2024";
    } else {
        throw qrv::UserErrorException(77,
                                      fmt::format("'{}' not being MSFS 2020 or MSFS 2024 connects ... ?", filtered));
    }
    const std::string text =
        fmt::format("{} ({}.{}.{}.{})", simulator, message.dwApplicationVersionMajor, message.dwApplicationVersionMinor,
                    message.dwApplicationBuildMajor, message.dwApplicationBuildMinor);
    gf_logLine(text + " connected");
    display.simulatorText(text);
    // Removes the waiting text, which therefore stays until a simulator has been accepted.
    display.clearMessage();
}

// Only a version mismatch throws and so ends the session; the other exceptions are logged, shown
// or turned into an event, and dispatching goes on.
void onSimException(const SIMCONNECT_RECV_EXCEPTION& message)
{
    switch (message.dwException) {
    case SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID:
        // Reported only while the user's position is known and no stop or shutdown is under way;
        // otherwise the exception is dropped silently.
        if (lf_userPositionKnown() && !g_stopRequested.load() && !g_closingDown.load()) {
            gf_logAlert("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID");
        }
        break;
    case SIMCONNECT_EXCEPTION_VERSION_MISMATCH:
        throw qrv::UserErrorException(95, fmt::format("SimConnect Version Mismatch, dwIndex: {}", message.dwIndex));
    case SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS:
        gf_simDisplay().message("SimConnect: too many objects (max 1000)");
        break;
    case SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE: gf_logLine("SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE"); break;
    case SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED:
        // dwSendID names the request that failed and so leads back to the pending creation. The
        // event carries object id 0, because no object came into being, and the feed id instead. A
        // creation with feed id 0 is taken from the list but not reported.
        if (const auto pending = takePendingBySendId(message.dwSendID); pending && pending->feedId != 0) {
            g_simEvents.push({0, pending->feedId, 0, SimEventKind::CreationFailed, 0.0, 0.0});
        }
        break;
    case SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED:
        gf_logAlert("SimConnect exception: load flight plan failed");
        break;
    case SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE:
        gf_logLine("SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE");
        break;
    default: gf_logAlert(fmt::format("SIMCONNECT_EXCEPTION #{}", message.dwException)); break;
    }
}

void onSimObjectDataByType(const SIMCONNECT_RECV_SIMOBJECT_DATA& message, std::uint32_t size)
{
    if (message.dwRequestID != simId::REQ_IN_RANGE) {
        return;
    }
    const std::uint32_t objectId = message.dwObjectID;
    if (objectId <= g_userObjectId.load()) {
        return;
    }
    // Definition 404: above ground f64, ground altitude f64, on ground i64, ATC ID.
    const auto block = gf_replyBlock(message, size);
    // The offsets follow the DEF_IN_RANGE rows. The three numbers need 24 bytes; a shorter block
    // is logged and ignored as a whole. The text at 24 is not part of that test.
    const auto aboveGround = gf_readBlock<double>(block, 0);
    const auto groundAltitude = gf_readBlock<double>(block, 8);
    const auto onGround = gf_readBlock<std::int64_t>(block, 16);
    if (!aboveGround || !groundAltitude || !onGround) {
        gf_logAlert(fmt::format("aircraft-in-range block of {} bytes for object {} ignored", block.size(), objectId));
        return;
    }
    const InRangeObject object{*aboveGround, *groundAltitude, *onGround, gf_readText(block, 24, ATC_ID_BYTES)};

    const auto added = std::find(g_addedObjectIds.begin(), g_addedObjectIds.end(), objectId);
    // Removes the id by overwriting it with the last one, which avoids shifting but changes the
    // order: taking 7 out of 7, 9, 12 leaves 12, 9. The first reply for a new object is used up by
    // identifying it; only later replies can become ground data.
    if (added != g_addedObjectIds.end()) {
        *added = g_addedObjectIds.back();
        g_addedObjectIds.pop_back();
        lf_onAddedObject(objectId, object);
        return;
    }
    // The limit is inclusive: 2500.0 ft passes, 2500.1 ft does not. The empty test must stand
    // before back(), which is undefined on an empty string. Aircraft whose ATC ID ends in '*' are
    // left out.
    if (object.aboveGroundFt <= GROUND_DATA_MAX_AGL_FT && !object.atcId.empty() && object.atcId.back() != '*') {
        // In this kind of event the second field holds the on-ground flag as 1 or 0, where
        // creation events hold the feed id. Ground altitude comes before height above ground.
        g_simEvents.push({objectId, object.onGround != 0 ? 1u : 0u, 0, SimEventKind::GroundData,
                          object.groundAltitudeFt, object.aboveGroundFt});
    }
}
