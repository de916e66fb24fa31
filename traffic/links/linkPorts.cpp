/*
 * Passes the engine's port calls on to functions and global state of the two links, adding little
 * beyond filled-in request structures. On the simulator side, commands and data requests are
 * queued, status flags are read from atomics, and positionFillBuffer exposes the global buffer
 * that belongs with the swap in handOverPositions. On the feed side, records and ticks go through
 * the FeedQueue given at construction, while the QNH, park airport and callsign collection live in
 * g_trafficReaderState. A callsign collection is a pair of calls: restartCallsignCollection opens
 * it and takeCollectedCallsigns closes it and returns the result.
 */
#include "traffic/links/linkPorts.h"

#include "core/parameters.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/tcpServer.h"
#include "simconnect/flightPlans.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"

void LinkSimPort::queueCreateAc(const AiCreateRequest& request)
{
    gf_queueCreateAc(request);
}

void LinkSimPort::queueRemoval(std::uint32_t objectId)
{
    gf_queueRemoval(objectId);
}

void LinkSimPort::queueClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data)
{
    gf_queueClientEvent(ClientEventRequest{objectId, eventId, data});
}

void LinkSimPort::queueLights(std::uint32_t objectId, const Lights& lights)
{
    gf_queueLightEvents(objectId, lights);
}

void LinkSimPort::setSpoilersThrottles(std::uint32_t objectId, bool on, bool reverse)
{
    gf_setSpoilersThrottles(objectId, on, reverse);
}

void LinkSimPort::requestObjectsInRange(std::uint32_t radiusMetres)
{
    DataRequest request;
    request.requestId = simId::REQ_IN_RANGE;
    request.defineId = simId::DEF_IN_RANGE;
    // Selects by object type and radius rather than by one object, so objectId is left at its
    // default.
    request.byType = true;
    request.objectType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    request.radiusMetres = radiusMetres;
    request.failureText = "SimConnect request ac within range fails";
    gf_queueDataRequest(request);
}

void LinkSimPort::requestStaticCg(std::uint32_t objectId)
{
    DataRequest request;
    request.requestId = simId::REQ_STATIC_CG;
    request.defineId = simId::DEF_STATIC_CG;
    request.objectId = objectId;
    // One answer per call: a caller that wants a newer value has to ask again.
    request.period = SIMCONNECT_PERIOD_ONCE;
    request.failureText = "SimConnect request StaticCG fails";
    gf_queueDataRequest(request);
}

bool LinkSimPort::queueFlightPlan(std::uint32_t objectId, const std::filesystem::path& plan)
{
    return gf_queueFlightPlan(objectId, plan);
}

bool LinkSimPort::writeFlightPlan(const std::filesystem::path& path, const AcIdentity& identity, SizeCategory category)
{
    return gf_writeFlightPlan(path, identity, category);
}

std::filesystem::path LinkSimPort::flightPlanPath(std::uint32_t id)
{
    return g_flightPlanFolder / gf_flightPlanFile(id);
}

bool LinkSimPort::msfs2020()
{
    return g_msfs2020.load();
}

std::vector<AiPositionUpdate>& LinkSimPort::positionFillBuffer()
{
    // A reference to the global buffer, so what the caller writes lands there without a copy.
    return g_positionFillBuffer;
}

PositionSwap LinkSimPort::handOverPositions()
{
    return gf_swapPositionBuffers();
}

void LinkSimPort::drainEvents(std::vector<SimObjectEvent>& out)
{
    g_simEvents.drainInto(out);
}

bool LinkSimPort::requestError()
{
    return g_simRequestError.load();
}

UserSnapshot LinkSimPort::requestUserAcPosition()
{
    return gf_snapshotOf(gf_requestUserAcPosition());
}

bool LinkSimPort::userOnGround()
{
    return g_userOnGround.load();
}

std::size_t LinkFeedPort::takeFeedRecords(std::size_t max, std::vector<FeedRecord>& out)
{
    return m_queue.take(max, out);
}

void LinkFeedPort::requestTraffic(const UserSnapshot& user)
{
    gf_requestTraffic(user);
}

int LinkFeedPort::qnhHpa()
{
    return g_trafficReaderState.qnhHpa.load();
}

void LinkFeedPort::setParkAirport(std::optional<LatLon> position, std::optional<double> elevationFt)
{
    g_trafficReaderState.setParkAirport(position);
    g_trafficReaderState.setFieldElevation(elevationFt);
}

void LinkFeedPort::restartCallsignCollection()
{
    // The old set is cleared before collecting is switched on. In the other order, a callsign
    // collected between the two steps would be wiped.
    g_trafficReaderState.clearCallsigns();
    g_trafficReaderState.collectCallsigns.store(true);
}

std::set<std::string> LinkFeedPort::takeCollectedCallsigns()
{
    // Collecting stops before the set is taken, so that a callsign does not slip in after the take
    // and stay behind.
    g_trafficReaderState.collectCallsigns.store(false);
    return g_trafficReaderState.takeCallsigns();
}

void LinkFeedPort::publishTick(std::int32_t tick)
{
    m_queue.publishTick(tick);
}
