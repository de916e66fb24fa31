/*
 * Stands in for the simulator link: it records what the engine queues and returns replies and
 * events that the test has set up. Queueing methods pass through the queue mutex, keep any
 * detailed data under the record mutex, and then note the call through record(). Nothing answers
 * by itself: a creation request brings no created event until the test pushes one, which the
 * engine receives through drainEvents. Three mutexes separate queueing, recording and events, so
 * that calls may come from several threads.
 */
#include "tests/traffic/support/fakeSimPort.h"

#include <fstream>

namespace {

constexpr float WAIT_ABOVE_FPS = 50.0f; // the link's rule

} // namespace

// With keepCalls off just the call list stays empty; creations, removals, lights and static
// requests are still stored by their own methods. The lock is taken in here, so callers must have
// released the record mutex first.
void FakeSimPort::record(const Note& note)
{
    if (!keepCalls) {
        return;
    }
    SimCall call{.tick = tickSource != nullptr ? *tickSource : 0,
                 .what = note.what,
                 .objectId = note.objectId,
                 .eventId = note.eventId,
                 .data = note.data,
                 .thread = std::this_thread::get_id()};
    std::lock_guard lock(m_recordMutex);
    calls.push_back(std::move(call));
}

void FakeSimPort::pushEvent(const SimObjectEvent& event)
{
    std::lock_guard lock(m_eventMutex);
    m_events.push_back(event);
}

std::size_t FakeSimPort::eventsWaiting()
{
    std::lock_guard lock(m_eventMutex);
    return m_events.size();
}

// Returns copies, oldest first, so the result stays valid while other threads go on recording.
std::vector<SimCall> FakeSimPort::callsOf(const std::string& what) const
{
    std::lock_guard lock(m_recordMutex);
    std::vector<SimCall> out;
    for (const auto& call : calls) {
        if (call.what == what) {
            out.push_back(call);
        }
    }
    return out;
}

std::vector<SimCall> FakeSimPort::clientEventsOf(std::uint32_t objectId) const
{
    std::vector<SimCall> out;
    // No lock is taken here because callsOf locks for itself and the loop runs over its copy.
    for (const auto& call : callsOf("event")) {
        if (call.objectId == objectId) {
            out.push_back(call);
        }
    }
    return out;
}

// Starts a new observation period, but leaves waiting events, the last sent positions and the swap
// and drop counts untouched.
void FakeSimPort::clearCalls()
{
    std::lock_guard lock(m_recordMutex);
    calls.clear();
    creations.clear();
    removals.clear();
    staticCgRequests.clear();
    m_lights.clear();
}

void FakeSimPort::queueCreateAc(const AiCreateRequest& request)
{
    {
        // The queue mutex is taken before the record mutex wherever both are held; the reverse
        // order in one place could deadlock two threads.
        std::lock_guard queue(m_queueMutex);
        std::lock_guard lock(m_recordMutex);
        creations.push_back(request);
    }
    // The object does not exist yet, hence object id 0; the feed id travels in eventId instead.
    record({.what = "create", .objectId = 0, .eventId = request.feedId});
}

void FakeSimPort::queueRemoval(std::uint32_t objectId)
{
    {
        std::lock_guard queue(m_queueMutex);
        std::lock_guard lock(m_recordMutex);
        removals.push_back(objectId);
    }
    record({.what = "removal", .objectId = objectId});
}

void FakeSimPort::queueClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data)
{
    {
        // Nothing is stored under this lock. Taking it makes the call wait while another thread
        // holds the queue, as a real queueing call would.
        std::lock_guard queue(m_queueMutex);
    }
    record({.what = "event", .objectId = objectId, .eventId = eventId, .data = data});
}

void FakeSimPort::queueLights(std::uint32_t objectId, const Lights& lights)
{
    {
        std::lock_guard queue(m_queueMutex);
    }
    {
        std::lock_guard lock(m_recordMutex);
        const auto values = lights.inSendOrder();
        // The values are kept here because the call note below carries just the object id.
        m_lights.emplace_back(objectId, std::vector<std::uint32_t>(values.begin(), values.end()));
    }
    record({.what = "lights", .objectId = objectId});
}

std::vector<std::uint32_t> FakeSimPort::lastLights(std::uint32_t objectId) const
{
    std::lock_guard lock(m_recordMutex);
    // Searches from the newest entry back, so the latest lights win. An object with none recorded,
    // or none since clearCalls, gives an empty list.
    for (auto it = m_lights.rbegin(); it != m_lights.rend(); ++it) {
        if (it->first == objectId) {
            return it->second;
        }
    }
    return {};
}

void FakeSimPort::setSpoilersThrottles(std::uint32_t objectId, bool on, bool reverse)
{
    {
        std::lock_guard queue(m_queueMutex);
    }
    // Both switches are packed into the number fields: on without reverse is noted as eventId 1,
    // data 0.
    record({.what = "spoilers", .objectId = objectId, .eventId = on ? 1u : 0u, .data = reverse ? 1u : 0u});
}

void FakeSimPort::requestObjectsInRange(std::uint32_t radiusMetres)
{
    {
        std::lock_guard queue(m_queueMutex);
    }
    record({.what = "inRange", .data = radiusMetres});
}

void FakeSimPort::requestStaticCg(std::uint32_t objectId)
{
    {
        std::lock_guard queue(m_queueMutex);
        std::lock_guard lock(m_recordMutex);
        staticCgRequests.push_back(objectId);
    }
    record({.what = "staticCg", .objectId = objectId});
}

bool FakeSimPort::queueFlightPlan(std::uint32_t objectId, const std::filesystem::path&)
{
    {
        std::lock_guard queue(m_queueMutex);
    }
    record({.what = "flightPlan", .objectId = objectId});
    return queuePlanResult;
}

bool FakeSimPort::writeFlightPlan(const std::filesystem::path& path, const AcIdentity&, SizeCategory)
{
    record({.what = "writePlan"});
    // The attempt is noted before this check, so a refused write shows up in the calls too.
    // Success is reported even when no plan folder is set and no file is made.
    if (!writePlanResult) {
        return false;
    }
    // Files only where a test asked for them, never in the working folder.
    if (!planFolder.empty()) {
        std::ofstream(path) << "plan\n";
    }
    return true;
}

std::filesystem::path FakeSimPort::flightPlanPath(std::uint32_t id)
{
    const std::string name = std::to_string(id) + ".pln";
    // Without a folder of the test's own, a folder nobody makes: the engine
    // deletes the plans of removed aircraft, and must not do so in the
    // working folder.
    if (planFolder.empty()) {
        return std::filesystem::temp_directory_path() / "bwx-fake-sim-no-plans" / name;
    }
    return planFolder / name;
}

// Passes the filled positions on, or drops them if the queue is busy and the frame rate is low. At
// 30 fps a busy queue loses the batch; at 60 fps the call waits for the lock. Exactly 50 still
// drops. A free queue swaps at any rate.
PositionSwap FakeSimPort::handOverPositions()
{
    std::unique_lock lock(m_queueMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (frameRate.load() <= WAIT_ABOVE_FPS) {
            // The dropped batch is emptied, not kept for later, so the next one starts afresh.
            m_fill.clear();
            ++drops;
            record({.what = "handOver", .data = 0});
            return PositionSwap::Dropped;
        }
        lock.lock();
    }
    // After the swap m_fill holds the previous batch, which must be cleared or old positions would
    // go out again with the next one.
    std::swap(m_fill, sentPositions);
    m_fill.clear();
    ++swaps;
    // Released before the call is noted, so that recording does not hold up threads waiting to
    // queue.
    lock.unlock();
    record({.what = "handOver", .data = 1});
    return PositionSwap::Swapped;
}

void FakeSimPort::drainEvents(std::vector<SimObjectEvent>& out)
{
    {
        std::lock_guard lock(m_eventMutex);
        // Appends behind whatever out already holds. Copying and clearing under one lock means an
        // event pushed meanwhile is neither lost nor delivered twice.
        out.insert(out.end(), m_events.begin(), m_events.end());
        m_events.clear();
    }
    record({.what = "drain"});
}

UserSnapshot FakeSimPort::requestUserAcPosition()
{
    record({.what = "userPosition"});
    return userReply;
}
