/*
 * Plays the simulator and the traffic feed for the benchmark, driven by a tick counter that the
 * caller owns. Requests wait in a queue with the tick at which they are answered; prepareEvents
 * turns those that are due into events, and drainEvents hands them over. Positions come back the
 * same way, as the batch handed over last sets the altitudes that the ground data reports. Both
 * prepare methods have to run between ticks, so that their work stays out of the measured time.
 */
#include "tests/bench/benchPorts.h"

#include "realtraffic/feedQueue.h"

#include <utility>

namespace {

constexpr std::int32_t GROUND_DATA_EVERY_TICKS = 20;
constexpr std::int32_t STATIC_CG_REPLY_TICKS = 2;
constexpr double CG_HEIGHT_FT = 8.0;
constexpr double STATIC_PITCH_RAD = 0.0122;
// Far above the object IDs counted up from 1000, so foreign objects do not collide with the
// engine's own.
constexpr std::uint32_t FOREIGN_OBJECT_BASE = 0x40000000;

} // namespace

void BenchSimPort::prepareEvents()
{
    const std::int32_t tick = now();
    // Where the objects are, from the positions handed over last.
    for (const AiPositionUpdate& u : m_send) {
        // A position for an object removed meanwhile finds no entry and is skipped, not added
        // again.
        if (auto it = m_objects.find(u.objectId); it != m_objects.end()) {
            it->second = u.block.altitudeFt;
        }
    }
    while (!m_due.empty() && m_due.front().tick <= tick) {
        // Copied out, because pop_front destroys the entry.
        SimObjectEvent e = m_due.front().event;
        m_due.pop_front();
        if (e.kind == SimEventKind::LiveCreated) {
            // The ID is given when the creation falls due, not when it is requested.
            e.objectId = m_nextObjectId++;
            m_objects.emplace(e.objectId, zurich::LSZH_ELEVATION_FT);
            ++created;
        } else if (e.kind == SimEventKind::StaticCreated) {
            e.objectId = m_nextObjectId++;
            m_statics.insert(e.objectId);
            ++created;
        } else if (e.kind == SimEventKind::Removed) {
            // The object is in one of the two sets at most. If it is in neither, as on a second
            // removal, the event is dropped and not counted.
            if (m_objects.erase(e.objectId) == 0 && m_statics.erase(e.objectId) == 0) {
                continue;
            }
            ++removed;
        } else if (!m_objects.contains(e.objectId) && !m_statics.contains(e.objectId)) {
            continue;
        }
        m_events.push_back(e);
    }
    if (tick % GROUND_DATA_EVERY_TICKS != 0) {
        return;
    }
    for (const auto& [objectId, altitudeFt] : m_objects) {
        const double agl = altitudeFt - zurich::LSZH_ELEVATION_FT;
        SimObjectEvent e;
        e.kind = SimEventKind::GroundData;
        e.objectId = objectId;
        // On the ground up to 8.5 ft: an agl of 8 gives 1, an agl of 9 gives 0. A new object
        // starts at field elevation, so it counts as on the ground until its first position.
        e.value = agl <= CG_HEIGHT_FT + 0.5 ? 1u : 0u;
        e.a = zurich::LSZH_ELEVATION_FT;
        e.b = agl;
        m_events.push_back(e);
    }
    for (std::size_t i = 0; i < foreignObjects; ++i) {
        SimObjectEvent e;
        e.kind = SimEventKind::GroundData;
        e.objectId = FOREIGN_OBJECT_BASE + static_cast<std::uint32_t>(i);
        e.value = 1;
        e.a = zurich::LSZH_ELEVATION_FT;
        m_events.push_back(e);
    }
}

void BenchSimPort::queueCreateAc(const AiCreateRequest& request)
{
    SimObjectEvent e;
    e.kind = request.feedId <= STATIC_FEED_ID_MAX ? SimEventKind::StaticCreated : SimEventKind::LiveCreated;
    e.value = request.feedId;
    e.b = request.init.onGround != 0 ? 0.0 : 2500.0;
    m_due.push_back({now() + creationDelayTicks, e});
}

void BenchSimPort::queueRemoval(std::uint32_t objectId)
{
    SimObjectEvent e;
    e.kind = SimEventKind::Removed;
    e.objectId = objectId;
    m_due.push_back({now() + removalDelayTicks, e});
}

void BenchSimPort::requestStaticCg(std::uint32_t objectId)
{
    SimObjectEvent e;
    e.kind = SimEventKind::StaticCg;
    e.objectId = objectId;
    e.a = CG_HEIGHT_FT;
    e.b = STATIC_PITCH_RAD;
    m_due.push_back({now() + STATIC_CG_REPLY_TICKS, e});
}

PositionSwap BenchSimPort::handOverPositions()
{
    // Swapping and clearing keep the capacity of both buffers, so a steady number of aircraft
    // needs no new memory.
    std::swap(m_fill, m_send);
    m_fill.clear();
    return PositionSwap::Swapped;
}

void BenchSimPort::drainEvents(std::vector<SimObjectEvent>& out)
{
    out.insert(out.end(), m_events.begin(), m_events.end());
    m_events.clear();
}

UserSnapshot BenchSimPort::requestUserAcPosition()
{
    UserSnapshot user;
    user.position.lat = zurich::LSZH.lat;
    user.position.lon = zurich::LSZH.lon;
    return user;
}

void BenchFeedPort::prepareRecords()
{
    const std::int32_t tick = tickSource != nullptr ? *tickSource : 0;
    const double simS = tick / 100.0;
    // Tops up to two records. The size check also keeps an empty set of copies from reaching the
    // modulo below.
    while (m_ready.size() < FEED_RECORDS_PER_TICK && m_copies.size() > 0) {
        FeedRecord r = m_copies.record(m_next, simS);
        // As the reader stamps it: flown 30 s behind the feed.
        r.point.dueTick = static_cast<std::uint32_t>(tick + FEED_DELAY_TICKS);
        m_ready.push_back(std::move(r));
        m_next = (m_next + 1) % m_copies.size();
    }
}

std::size_t BenchFeedPort::takeFeedRecords(std::size_t max, std::vector<FeedRecord>& out)
{
    std::size_t taken = 0;
    // Hands out fewer than max when the queue runs dry, and appends to what out already holds.
    for (; taken < max && !m_ready.empty(); ++taken) {
        out.push_back(std::move(m_ready.front()));
        m_ready.pop_front();
    }
    return taken;
}
