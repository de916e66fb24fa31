/*
 * Plays the simulator's part for one aircraft in an EngineFixture, one tick per pass of the loop
 * in run. Each pass feeds records, answers the first creation request, pushes ground and static CG
 * reports, runs the tick and then updates the public result fields from the aircraft's record.
 * Events are pushed before the tick runs, because the engine drains them at the start of it. The
 * result fields carry over from pass to pass, and removedAt also ends the loop.
 */
#include "tests/traffic/support/flatFieldRun.h"

#include "core/parameters.h"
#include "realtraffic/feedQueue.h"
#include "simconnect/simQueues.h"
#include "traffic/liveIndex.h"

#include <algorithm>

namespace {

constexpr double STATIC_PITCH_RAD = 0.7 * DEG_TO_RAD;
constexpr double CREATED_IN_AIR_AGL_FT = 2500.0;
constexpr std::int32_t GROUND_REPORT_TICKS = 20;
constexpr double ON_GROUND_MARGIN_FT = 0.5;

} // namespace

FlatFieldRun::FlatFieldRun(const LatLon& airport, const LatLon& user, double fieldFt, std::uint32_t feedId,
                           std::uint32_t objectId)
    : m_fieldFt(fieldFt), m_feedId(feedId), m_objectId(objectId)
{
    MAX_HOLDING_MINUTES.set(1);
    f.engine.userAirport = Airport{"LSZH", "ZRH", airport.lat, airport.lon, fieldFt};
    f.sim.userReply.position.lat = user.lat;
    f.sim.userReply.position.lon = user.lon;
    f.sim.userOnGroundFlag = true;
}

void FlatFieldRun::run(std::int32_t maxTicks, const Feed& feed, const Watch& watch)
{
    bool created = false;
    while (f.engine.tick < maxTicks && removedAt < 0) {
        feed(f.engine.tick);
        // Only the first creation is answered. The event carries the feed id as its value, which
        // ties the new object id to the aircraft.
        if (!created && !f.sim.creations.empty()) {
            created = true;
            push(SimEventKind::LiveCreated, m_feedId, 0.0,
                 f.sim.creations.front().init.onGround != 0 ? FLAT_FIELD_CG_HEIGHT_FT : CREATED_IN_AIR_AGL_FT);
        }
        // Looked up again after the tick as well, since a tick may erase the record or move it
        // within its container.
        LiveAc* ac = gf_findLiveById(f.engine, m_feedId);
        if (ac != nullptr && ac->objectId == m_objectId && f.engine.tick % GROUND_REPORT_TICKS == 0) {
            const double agl = ac->altitudeFt - m_fieldFt;
            // With the field at 1400 ft, an altitude of 1408.5 ft gives 8.5 ft above ground and
            // still reports 1; 1408.6 ft reports 0.
            push(SimEventKind::GroundData, agl <= FLAT_FIELD_CG_HEIGHT_FT + ON_GROUND_MARGIN_FT ? 1 : 0, m_fieldFt,
                 agl);
            push(SimEventKind::StaticCg, 0, FLAT_FIELD_CG_HEIGHT_FT, STATIC_PITCH_RAD);
        }
        f.runTicks(1);
        ac = gf_findLiveById(f.engine, m_feedId);
        indexKept = indexKept && f.indexMatches();
        if (ac == nullptr) {
            continue;
        }
        everActive = everActive || ac->state == AcState::Active;
        everFlying = everFlying || (ac->state == AcState::Active && ac->phase == LiveAcPhase::Flying);
        // The tick counter has already moved on here, so a landing handled in tick 40 is noted as
        // 41.
        if (firstGroundReport < 0 && ac->onGround != 0 && ac->objectId != 0) {
            firstGroundReport = f.engine.tick;
        }
        if (firstGroundReport >= 0 && ac->state == AcState::Active && ac->onGround != 0) {
            lowestAfterGroundFt = std::min(lowestAfterGroundFt, ac->altitudeFt);
        }
        // An aircraft that disappears without being seen in this state leaves removedAt at -1, and
        // the loop then runs on to maxTicks.
        if (ac->state == AcState::RemovingFromSim) {
            removedAt = f.engine.tick;
        }
        if (watch) {
            watch(*ac);
        }
    }
}

std::vector<SimCall> FlatFieldRun::sent(std::uint32_t eventId, std::uint32_t data) const
{
    std::vector<SimCall> out;
    for (const SimCall& call : f.sim.clientEventsOf(m_objectId)) {
        if (call.eventId == eventId && call.data == data) {
            out.push_back(call);
        }
    }
    return out;
}

void FlatFieldRun::push(SimEventKind kind, std::uint32_t value, double a, double b)
{
    SimObjectEvent event;
    event.objectId = m_objectId;
    event.kind = kind;
    event.value = value;
    event.a = a;
    event.b = b;
    f.sim.pushEvent(event);
}

FlatFieldRun::Feed gf_feedEvery(EngineFixture& f, const std::vector<FeedRecord>& records, std::int32_t intervalTicks)
{
    // Holds f and records by reference, so both must outlive the feed. The comparison is exact:
    // with an interval of 100, record 2 goes out at tick 200, and a skipped call would stall the
    // feed for good.
    return [&f, &records, intervalTicks, next = std::size_t{0}](std::int32_t tick) mutable {
        if (next < records.size() && tick == static_cast<std::int32_t>(next) * intervalTicks) {
            FeedRecord r = records[next++];
            r.point.dueTick = static_cast<std::uint32_t>(tick + FEED_DELAY_TICKS);
            f.feed.push(std::move(r));
        }
    };
}
