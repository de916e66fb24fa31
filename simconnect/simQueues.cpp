/*
 * Carries traffic between the engine and the simulator. Producers append to g_simCommands under
 * its lock. The SimClient thread empties it in two places: flushSimQueues sends positions, events,
 * creations and removals, and sendQueuedRequests sends data requests and flight plans. A creation
 * that was sent waits in g_pendingCreations until one of the take functions matches it or
 * expirePendingCreations gives it up, after which its callsign may move to the late watch.
 * Outcomes go back through g_simEvents, pushed only once g_simCommands is released. A failed
 * request raises g_simRequestError, and from then on queued commands are cleared instead of sent.
 */
#include "simconnect/simQueues.h"

#include "core/codePage.h"
#include "core/log.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "core/timeUtc.h"
#include "simconnect/api/wire.h"
#include "simconnect/simDisplay.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

SimEventQueue g_simEvents;
Guarded<SimCommands> g_simCommands;
std::vector<AiPositionUpdate> g_positionFillBuffer;
SIMCONNECT_HANDLE g_simConnect = nullptr;
std::vector<PendingCreation> g_pendingCreations;
std::vector<std::uint32_t> g_addedObjectIds;
std::atomic<bool> g_simRequestError{false};
std::atomic<std::uint32_t> g_userObjectId{0};
std::atomic<float> g_simFrameRate{0.0f};

namespace {

constexpr std::size_t NORMAL_TRAFFIC = 256;       // aircraft handled without allocating
constexpr float WAIT_FOR_FLUSH_ABOVE_FPS = 50.0f; // see gf_swapPositionBuffers

// A given-up creation whose object may still appear.
struct LateWatch {
    std::string callsign;
    std::chrono::steady_clock::time_point givenUpAt;
};
// Filled by expirePendingCreations and searched by takeLateCreation. The same callsign may stand
// here more than once, one entry for each given-up creation.
std::vector<LateWatch> g_lateWatch; // SimClient thread only
std::uint32_t g_nextCreateRequestId = simId::REQ_CREATE_FIRST;

// Callsigns whose cut tail number was logged, so that each is logged once a
// run and not at every creation; bounded, since the feed names them.
constexpr std::size_t MAX_CUT_TAILS_NOTED = 1000;
std::set<std::string> g_cutTailsNoted; // SimClient thread only

// For log lines: control characters (a NUL among them) shown as '?'.
std::string lf_printable(std::string_view text)
{
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return out;
}

// The size test comes first, so once 1000 callsigns are noted no further one is logged, known or
// new. Below that limit the insert itself tells whether the callsign is new.
void lf_noteCutTail(const std::string& callsign, const std::string& tail)
{
    if (g_cutTailsNoted.size() >= MAX_CUT_TAILS_NOTED || !g_cutTailsNoted.insert(callsign).second) {
        return;
    }
    gf_logLine(fmt::format("sendAiCreation: callsign '{}' ({} bytes) goes to the simulator as tail number '{}'",
                           lf_printable(callsign), callsign.size(), tail));
}

// Why the simulator cannot take the title; empty when it can.
std::string lf_titleFault(std::string_view title)
{
    // The title is sent with c_str(), so the simulator would read only the part before the NUL and
    // look for a different title.
    if (title.find('\0') != std::string_view::npos) {
        return "contains a NUL";
    }
    // The field also holds the closing NUL, hence >=: a title of NAME_BYTES - 1 bytes just fits,
    // one of NAME_BYTES does not.
    if (title.size() >= scwire::NAME_BYTES) {
        return fmt::format("has {} bytes, the simulator takes at most {}", title.size(), scwire::NAME_BYTES - 1);
    }
    return {};
}

// Ids count up from REQ_CREATE_FIRST, which keeps them clear of the fixed request ids 101 to 110.
// After 0x7FFFFFFF has been handed out the count starts again at 100000, not at 0, where it would
// run into those.
std::uint32_t lf_nextCreateRequestId()
{
    const std::uint32_t id = g_nextCreateRequestId;
    g_nextCreateRequestId = id >= 0x7FFFFFFFu ? simId::REQ_CREATE_FIRST : id + 1;
    return id;
}

// Covers every list in SimCommands. A list added there must be cleared here too, or its entries
// would outlive a failed request and a reset. The vectors keep their capacity.
void lf_clearCommands(SimCommands& commands)
{
    commands.positionSend.clear();
    commands.clientEvents.clear();
    commands.spoilersThrottles.clear();
    commands.creations.clear();
    commands.removals.clear();
    commands.flightPlans.clear();
    commands.dataRequests.clear();
}

// Takes the first entry that matches and fills the gap with the last one instead of shifting the
// rest: taking B from A, B, C, D leaves A, D, C. The list order is therefore not the order of
// sending once something has been taken.
template <class Match>
std::optional<PendingCreation> lf_takePending(Match match)
{
    const auto it = std::find_if(g_pendingCreations.begin(), g_pendingCreations.end(), match);
    if (it == g_pendingCreations.end()) {
        return std::nullopt;
    }
    PendingCreation taken = std::move(*it);
    // When the match is the last entry there is no gap to fill, and the move would assign the
    // entry to itself.
    if (&*it != &g_pendingCreations.back()) {
        *it = std::move(g_pendingCreations.back());
    }
    g_pendingCreations.pop_back();
    return taken;
}

// Runs with g_simCommands locked, as do the two senders below. Clearing keeps the capacity, which
// returns to the engine with the next swap.
void lf_sendPositions(std::vector<AiPositionUpdate>& positions)
{
    const std::uint32_t userId = g_userObjectId.load();
    for (const AiPositionUpdate& update : positions) {
        // Ids up to and including the user aircraft's are skipped. With the restart value 2 from
        // gf_resetUserAircraft, the first object that can be moved is 3.
        if (update.objectId > userId) {
            SimConnect_SetDataOnSimObject(g_simConnect, simId::DEF_AI_POSITION, update.objectId, 0, 0,
                                          sizeof(AiPositionBlock), &update.block);
        }
    }
    positions.clear();
}

// Flaps move only while the simulator's AI does not hold the object, so the
// event is wrapped by releases.
void lf_sendClientEvents(std::vector<ClientEventRequest>& events)
{
    for (const ClientEventRequest& event : events) {
        const bool flaps = event.eventId == simId::FLAPS_SET;
        if (flaps) {
            SimConnect_AIReleaseControl(g_simConnect, event.objectId, simId::REQ_RELEASE_CONTROL);
        }
        // A refused event is shown on the message line and the loop goes on; unlike a failed
        // creation it does not stop the run. For flaps the second release is sent only when the
        // event itself went through.
        if (sc_failed(SimConnect_TransmitClientEvent(g_simConnect, event.objectId, event.eventId, event.data,
                                                     simId::GROUP_AI, 0))) {
            gf_simDisplay().message(fmt::format("SimConnect TransmitClientEvent: {} fails", event.eventId));
        } else if (flaps) {
            SimConnect_AIReleaseControl(g_simConnect, event.objectId, simId::REQ_RELEASE_CONTROL);
        }
    }
    events.clear();
}

void lf_sendSpoilersThrottles(std::vector<SpoilersThrottlesRequest>& requests)
{
    for (const SpoilersThrottlesRequest& request : requests) {
        SimConnect_SetDataOnSimObject(g_simConnect, simId::DEF_SPOILERS_THROTTLES, request.objectId, 0, 0,
                                      sizeof(SpoilersThrottlesBlock), &request.block);
    }
    requests.clear();
}

} // namespace

void SimEventQueue::push(const SimObjectEvent& event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
}

// Appends, so whatever out already holds stays in front. Events are copied and cleared under one
// lock, so one pushed meanwhile is neither lost nor delivered twice.
void SimEventQueue::drainInto(std::vector<SimObjectEvent>& out)
{
    std::lock_guard lock(m_mutex);
    out.insert(out.end(), m_events.begin(), m_events.end());
    m_events.clear();
}

void SimEventQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

// The commands' lock is held only for the lists inside it. The three vectors after it have no lock
// and belong to a single thread each, which is why this has to run before the SimClient thread
// starts.
void gf_reserveSimBuffers()
{
    {
        const auto commands = g_simCommands.lock();
        commands->positionSend.reserve(NORMAL_TRAFFIC);
        commands->creations.reserve(NORMAL_TRAFFIC);
        commands->removals.reserve(NORMAL_TRAFFIC);
    }
    g_positionFillBuffer.reserve(NORMAL_TRAFFIC);
    g_pendingCreations.reserve(NORMAL_TRAFFIC);
    g_addedObjectIds.reserve(NORMAL_TRAFFIC);
    g_simRequestError.store(false);
}

void gf_queueCreateAc(const AiCreateRequest& request)
{
    g_simCommands.lock()->creations.push_back(request);
}

void gf_queueClientEvent(const ClientEventRequest& request)
{
    gf_appendClientEvent(*g_simCommands.lock(), request);
}

void gf_appendClientEvent(SimCommands& commands, const ClientEventRequest& request)
{
    commands.clientEvents.push_back(request);
}

void gf_queueLightEvents(std::uint32_t objectId, const Lights& lights)
{
    const auto values = lights.inSendOrder();
    constexpr std::uint32_t LIGHT_EVENTS[7] = {
        simId::NAV_LIGHTS_SET, simId::BEACON_LIGHTS_SET, simId::LANDING_LIGHTS_SET, simId::TAXI_LIGHTS_SET,
        simId::STROBES_SET,    simId::LOGO_LIGHTS_SET,   simId::CABIN_LIGHTS_SET};
    // One lock spans all seven events, so a flush cannot send half of the set and another producer
    // cannot put its events in between. gf_queueClientEvent would lock anew for each event and
    // cannot be used here.
    const auto commands = g_simCommands.lock();
    for (std::size_t i = 0; i < 7; ++i) {
        gf_appendClientEvent(*commands, {objectId, LIGHT_EVENTS[i], values[i]});
    }
}

void gf_queueCabinLights(std::uint32_t objectId, std::uint32_t value)
{
    gf_queueClientEvent({objectId, simId::CABIN_LIGHTS_SET, value});
}

void gf_setSpoilersThrottles(std::uint32_t objectId, bool on, bool reverse)
{
    // The empty braces leave the block at its defaults, so the off case sends 0 for spoilers and
    // both throttles. With on and reverse the block becomes 100, -100, -100.
    SpoilersThrottlesRequest request{objectId, {}};
    if (on) {
        const double throttle = reverse ? -100.0 : 100.0;
        request.block = {100.0, throttle, throttle};
    }
    g_simCommands.lock()->spoilersThrottles.push_back(request);
}

void gf_queueRemoval(std::uint32_t objectId)
{
    g_simCommands.lock()->removals.push_back(objectId);
}

void gf_queueDataRequest(const DataRequest& request)
{
    g_simCommands.lock()->dataRequests.push_back(request);
}

// Swaps the vectors instead of copying them: the SimClient side gets this tick's positions and the
// engine gets the other vector back for refilling, so both allocations stay in use. Worker thread
// only, since g_positionFillBuffer has no lock.
PositionSwap gf_swapPositionBuffers()
{
    auto commands = g_simCommands.tryLock();
    if (!commands) {
        // The frame rate is 0 until it has been sampled, so a busy lock drops the positions at the
        // start as well. At 30 frames the tick is dropped, at 60 it waits; exactly 50 still drops.
        // The buffer is cleared in either case, since the next tick fills it from empty.
        if (g_simFrameRate.load() <= WAIT_FOR_FLUSH_ABOVE_FPS) {
            g_positionFillBuffer.clear();
            return PositionSwap::Dropped;
        }
        commands.emplace(g_simCommands.lock());
    }
    std::swap(g_positionFillBuffer, (*commands)->positionSend);
    // Positions the flush has not sent yet are a tick old: the new ones replace them.
    g_positionFillBuffer.clear();
    return PositionSwap::Swapped;
}

// Empties both sides of the swap. The fill buffer is cleared without a lock, so the caller must be
// the worker or run while the worker does not.
void gf_emptyPositionBuffers()
{
    g_positionFillBuffer.clear();
    g_simCommands.lock()->positionSend.clear();
}

// Called from the senders while they hold g_simCommands, so nothing on this path may take that
// lock. The flag is set before the stop is requested, so that the loops in flushSimQueues already
// see it when the failing call returns.
void gf_simConnectRequestError()
{
    gf_simDisplay().message("SimConnect request error");
    g_simRequestError.store(true);
    if (!g_stopRequested.load()) {
        gf_requestStop(ExitReason::SimConnectError, 9);
    }
}

// Data requests and flight plans are left to sendQueuedRequests, except after a failed request,
// when everything queued is cleared. Creations go before removals, and both loops look at the
// error flag before each entry, because the entry before it may have failed.
void flushSimQueues()
{
    // Creations that could not be sent; the event queue's lock is taken only
    // after the commands' is released.
    std::vector<std::uint32_t> unsentFeedIds;
    {
        const auto locked = g_simCommands.tryLock();
        if (!locked) {
            return;
        }
        SimCommands& commands = **locked;
        if (g_simRequestError.load()) {
            lf_clearCommands(commands);
            return;
        }
        lf_sendPositions(commands.positionSend);
        lf_sendClientEvents(commands.clientEvents);
        lf_sendSpoilersThrottles(commands.spoilersThrottles);
        for (const AiCreateRequest& request : commands.creations) {
            if (g_simRequestError.load()) {
                break;
            }
            // False means the title was refused before any call was made. A failed simulator call
            // returns true, so it is not reported here as well. Creations with feed id 0 get no
            // event.
            if (!sendAiCreation(request) && request.feedId != 0) {
                unsentFeedIds.push_back(request.feedId);
            }
        }
        // Also drops the creations left over after a break, so they are not sent in the next run.
        commands.creations.clear();
        for (const std::uint32_t objectId : commands.removals) {
            if (g_simRequestError.load()) {
                break;
            }
            sendAiRemoval(objectId);
        }
        commands.removals.clear();
    }
    // As the simulator's refusal of a title would be reported.
    for (const std::uint32_t feedId : unsentFeedIds) {
        g_simEvents.push({0, feedId, 0, SimEventKind::CreationFailed, 0.0, 0.0});
    }
}

// Most rounds find both lists empty and leave before anything else is looked at.
void sendQueuedRequests()
{
    const auto locked = g_simCommands.tryLock();
    if (!locked) {
        return;
    }
    SimCommands& commands = **locked;
    if (commands.dataRequests.empty() && commands.flightPlans.empty()) {
        return;
    }
    if (g_simRequestError.load()) {
        lf_clearCommands(commands);
        return;
    }
    for (const DataRequest& request : commands.dataRequests) {
        const SIMCONNECT_HRESULT result =
            request.byType ? SimConnect_RequestDataOnSimObjectType(g_simConnect, request.requestId, request.defineId,
                                                                   request.radiusMetres, request.objectType)
                           : SimConnect_RequestDataOnSimObject(g_simConnect, request.requestId, request.defineId,
                                                               request.objectId, request.period);
        // A data request that fails ends the run, and the requests behind it are dropped with it.
        // A failing flight plan, further down, is only logged and the other plans are still sent.
        if (sc_failed(result)) {
            gf_logAlert(request.failureText.empty() ? fmt::format("SimConnect request {} fails", request.requestId)
                                                    : std::string(request.failureText));
            gf_simConnectRequestError();
            break;
        }
    }
    commands.dataRequests.clear();
    for (const FlightPlanRequest& plan : commands.flightPlans) {
        if (sc_failed(SimConnect_AISetAircraftFlightPlan(g_simConnect, plan.objectId, plan.path.c_str(),
                                                         simId::REQ_FLIGHT_PLAN))) {
            // The path is in the ANSI code page and is turned into UTF-8 for the log. Where that
            // conversion gives nothing, the raw bytes are logged with control characters replaced.
            const auto path = gf_pathFromAnsi(plan.path);
            gf_logAlert(fmt::format("SimConnect flight plan for object {} fails: {}", plan.objectId,
                                    path ? gf_pathToUtf8(*path) : lf_printable(plan.path)));
        }
    }
    commands.flightPlans.clear();
}

// The title is tested before a request id is drawn, so a refused creation uses none and leaves no
// pending entry. The entry is added only after the call succeeded, which means each pending
// creation was really sent.
bool sendAiCreation(const AiCreateRequest& request)
{
    std::string tail = gf_tailNumberFor(request.callsign);
    if (tail != request.callsign) {
        lf_noteCutTail(request.callsign, tail);
    }
    if (const std::string fault = lf_titleFault(request.liveryTitle); !fault.empty()) {
        gf_logAlert(
            fmt::format("sendAiCreation: '{}' (id {}) is not created: its title {}", tail, request.feedId, fault));
        return false;
    }
    const std::uint32_t requestId = lf_nextCreateRequestId();
    const AiInitPosition& at = request.init;
    const SIMCONNECT_DATA_INITPOSITION init{at.latDeg,  at.lonDeg,     at.altitudeFt, at.pitchDeg,
                                            at.bankDeg, at.headingDeg, at.onGround,   at.airspeedKt};
    if (sc_failed(SimConnect_AICreateNonATCAircraft(g_simConnect, request.liveryTitle.c_str(), tail.c_str(), init,
                                                    requestId))) {
        gf_logAlert(fmt::format("! Simcon call to create ac in sim failed, hexid:{}, liv: '{}', callsign: {})",
                                request.feedId, request.liveryTitle, tail));
        gf_simConnectRequestError();
        // The failure is fully handled by the line above. Returning false would make the flush
        // report the creation as refused for its title.
        return true;
    }
    // The packet id has to be read directly after the creation call, since any other call in
    // between would make it the id of that one. Exceptions from the simulator name this id, which
    // is how takePendingBySendId finds the creation.
    std::uint32_t sendId = 0;
    if (sc_failed(SimConnect_GetLastSentPacketID(g_simConnect, &sendId))) {
        gf_logAlert("GetLastSentPacketID");
        // Without a packet id the creation still stays pending and can be found by callsign or
        // object id, or run into the timeout.
        sendId = 0;
    }
    g_pendingCreations.push_back(
        {sendId, request.feedId, std::move(tail), requestId, 0, std::chrono::steady_clock::now()});
    return true;
}

// With room for 11 bytes, "SPEEDBIRD123*" has 13: the star reserves one byte, the cut falls at 10
// and the result is "SPEEDBIRD1*". A callsign that fits is returned whole, star included. Two long
// callsigns can end up as the same tail.
std::string gf_tailNumberFor(std::string_view callsign)
{
    const std::string_view text = callsign.substr(0, callsign.find('\0'));
    constexpr std::size_t MOST = scwire::TAIL_NUMBER_BYTES - 1; // and its NUL
    if (text.size() <= MOST) {
        return std::string(text);
    }
    // The '*' tells our statics from the simulator's traffic (simClient.cpp).
    const bool star = text.back() == '*';
    std::size_t cut = star ? MOST - 1 : MOST;
    // Looks at the first byte to be dropped. A two-byte character at bytes 10 and 11 with the cut
    // at 11 would lose its second half; byte 11 is a continuation byte, so the cut moves to 10 and
    // the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut; // a continuation byte: the character starts before
    }
    std::string tail(text.substr(0, cut));
    if (star) {
        tail += '*';
    }
    return tail;
}

// An id not above the user aircraft's is logged and ignored without stopping the run. A failing
// call does stop it.
void sendAiRemoval(std::uint32_t objectId)
{
    if (objectId <= g_userObjectId.load()) {
        gf_logAlert(fmt::format("SimConnect call to remove ac with objectid {}", objectId));
        return;
    }
    if (sc_failed(SimConnect_AIRemoveObject(g_simConnect, objectId, simId::REQ_REMOVE))) {
        gf_logAlert(
            fmt::format("{} !SimConnect call to remove AI ac from sim failed, id {}?", gf_nowTimeOfDay(), objectId));
        gf_simConnectRequestError();
    }
}

std::optional<PendingCreation> takePendingByCallsign(std::string_view callsign)
{
    return lf_takePending([callsign](const PendingCreation& p) { return p.callsign == callsign; });
}

std::optional<PendingCreation> takePendingBySendId(std::uint32_t sendId)
{
    return lf_takePending([sendId](const PendingCreation& p) { return p.sendId == sendId; });
}

std::optional<PendingCreation> takePendingByObjectId(std::uint32_t objectId)
{
    // 0 stands for an id not yet known, and many entries may carry it, so a search for 0 would
    // take out an unrelated creation.
    if (objectId == 0) {
        return std::nullopt;
    }
    return lf_takePending([objectId](const PendingCreation& p) { return p.objectId == objectId; });
}

// A request id that matches nothing is ignored: the creation may have been taken out already. Once
// the object id is stored, a timeout can remove the object instead of only watching for its
// callsign.
void notePendingObjectId(std::uint32_t requestId, std::uint32_t objectId)
{
    for (PendingCreation& pending : g_pendingCreations) {
        if (pending.requestId == requestId) {
            pending.objectId = objectId;
            return;
        }
    }
}

// Works in three steps: move the expired entries out of the list, queue the removals under
// g_simCommands, then log, watch and push events with that lock released. An entry exactly 30 s
// old stays for the next call.
void expirePendingCreations(std::chrono::steady_clock::time_point now)
{
    std::erase_if(g_lateWatch, [now](const LateWatch& w) { return now - w.givenUpAt > LATE_OBJECT_WATCH; });
    std::vector<PendingCreation> expired;
    for (std::size_t i = 0; i < g_pendingCreations.size();) {
        if (now - g_pendingCreations[i].sentAt > CREATION_TIMEOUT) {
            expired.push_back(std::move(g_pendingCreations[i]));
            // The last entry moves into this place and has not been tested yet, so the index stays
            // where it is. Only the other branch advances.
            if (i + 1 != g_pendingCreations.size()) {
                g_pendingCreations[i] = std::move(g_pendingCreations.back());
            }
            g_pendingCreations.pop_back();
        } else {
            ++i;
        }
    }
    if (expired.empty()) {
        return;
    }
    {
        const auto commands = g_simCommands.lock();
        for (const PendingCreation& pending : expired) {
            if (pending.objectId != 0) {
                commands->removals.push_back(pending.objectId);
            }
        }
    }
    for (PendingCreation& pending : expired) {
        gf_logAlert(fmt::format("creation of '{}' (id {}) not seen after {} s, given up{}", pending.callsign,
                                pending.feedId, CREATION_TIMEOUT.count(),
                                pending.objectId != 0 ? fmt::format(", object {} removed", pending.objectId) : ""));
        // A known object is already queued for removal and needs no watch. The callsign is moved
        // away here, so the log line above has to come first.
        if (pending.objectId == 0 && !pending.callsign.empty()) {
            g_lateWatch.push_back({std::move(pending.callsign), now});
        }
        if (pending.feedId != 0) {
            g_simEvents.push({0, pending.feedId, 0, SimEventKind::CreationTimedOut, 0.0, 0.0});
        }
    }
}

// The age is tested again because old entries leave the list only when expirePendingCreations
// runs. A hit uses up its entry, so one given-up creation accounts for one late object.
bool takeLateCreation(std::string_view callsign, std::chrono::steady_clock::time_point now)
{
    const auto it = std::find_if(g_lateWatch.begin(), g_lateWatch.end(), [&](const LateWatch& w) {
        return w.callsign == callsign && now - w.givenUpAt <= LATE_OBJECT_WATCH;
    });
    if (it == g_lateWatch.end()) {
        return false;
    }
    g_lateWatch.erase(it);
    return true;
}

// Clears the lists of both threads, most of them without a lock. g_userObjectId is not touched
// here; gf_resetUserAircraft sets it.
void gf_resetSimQueues()
{
    lf_clearCommands(*g_simCommands.lock());
    g_positionFillBuffer.clear();
    g_pendingCreations.clear();
    g_addedObjectIds.clear();
    g_lateWatch.clear();
    g_cutTailsNoted.clear();
    g_nextCreateRequestId = simId::REQ_CREATE_FIRST;
    g_simEvents.clear();
    g_simConnect = nullptr;
    g_simRequestError.store(false);
    g_simFrameRate.store(0.0f);
}
