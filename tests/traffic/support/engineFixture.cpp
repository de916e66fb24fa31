/*
 * Builds the engine state the tests start from: global settings, one engine wired to its fakes,
 * and ready-made live aircraft, parked aircraft and feed records. The constructor and destructor
 * both reset the global settings and missing notes, so one fixture's changes do not reach the
 * next. Aircraft go in through the engine's own bookkeeping calls, which indexMatches relies on
 * when it compares the live index with a fresh rebuild.
 */
#include "tests/traffic/support/engineFixture.h"

#include "core/log.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "tests/support/testSettings.h"
#include "traffic/aircraftOps.h"
#include "traffic/liveIndex.h"
#include "traffic/staticIndex.h"
#include "traffic/tick.h"

#include <utility>

void RecordingStandSeam::placeStaticAircraft(TrafficEngine& engine)
{
    placementTicks.push_back(engine.tick);
}

EngineFixture::EngineFixture()
{
    testSettings::resetToDefaults();
    RANDOM.set(false);
    // A fixed seed makes the draws repeat from run to run, also in a test that turns RANDOM back
    // on.
    g_randomEngine.seed(20260101u);
    gf_resetMissingNotes();
    seams.defaultLiveryTitle = TEST_LIVERY_TITLE;
    // The fakes read the tick through these pointers at each call, so they must point into this
    // fixture's own engine; a copied fixture would keep pointing at the old one.
    sim.tickSource = &engine.tick;
    feed.tickSource = &engine.tick;
}

EngineFixture::~EngineFixture()
{
    testSettings::resetToDefaults();
    gf_resetMissingNotes();
}

void EngineFixture::runTicks(int n)
{
    for (int i = 0; i < n; ++i) {
        gf_handleAddingStack(engine);
    }
}

LiveAc& EngineFixture::addLive(std::uint32_t id, const std::string& callsign, AcState state, std::uint32_t objectId,
                               LatLon position, const std::string& type, bool onGround)
{
    AcIdentity identity;
    identity.callsign = callsign;
    identity.type = type;
    AcInfo info = makeAcInfo(referenceData, identity);
    info.id = id;
    TrackPoint point;
    point.lat = position.lat;
    point.lon = position.lon;
    point.altitudeFt = onGround ? 0.0 : 3000.0;
    point.airborne = onGround ? 0 : 1;
    point.groundSpeedKt = onGround ? 10.0 : 200.0;
    // The point lies 3000 ticks ahead: added at tick 500, it is due at 3500.
    point.dueTick = static_cast<std::uint32_t>(engine.tick + 3000);
    LiveAc ac(point, std::move(info), 1000.0);
    ac.position = position;
    ac.altitudeFt = point.altitudeFt;
    ac.state = state;
    ac.objectId = objectId;
    return gf_appendLive(engine, std::move(ac));
}

StaticAc& EngineFixture::addStatic(std::uint32_t id, const std::string& callsign, AcState state, std::uint32_t objectId,
                                   std::uint32_t standId)
{
    AcIdentity identity;
    identity.callsign = callsign;
    identity.type = "A320";
    AcInfo info = makeAcInfo(referenceData, identity);
    info.id = id;
    StaticAc ac(std::move(info), standId, StandPos{47.45, 8.56, 1.0}, 0);
    ac.state = state;
    ac.objectId = objectId;
    engine.staticAircraft.push_back(std::move(ac));
    // Must follow the push_back, so that the engine is told of the change when the new aircraft is
    // already in the list.
    gf_staticsChanged(engine);
    return engine.staticAircraft.back();
}

bool EngineFixture::indexMatches() const
{
    return gf_liveIndexEqual(engine.liveIndex, gf_buildLiveIndex(engine.liveAircraft));
}

FeedRecord makeFeedRecord(std::uint32_t feedId, const std::string& callsign, const std::string& type, double timestamp,
                          double groundSpeedKt, double trackDeg, double altitudeFt, const std::string& registration)
{
    FeedRecord record;
    record.feedId = feedId;
    record.timestamp = timestamp;
    record.identity.callsign = callsign;
    record.identity.type = type;
    record.identity.registration = registration;
    record.point.lat = 47.45;
    record.point.lon = 8.56;
    record.point.altitudeFt = altitudeFt;
    // Airborne follows from the altitude: the default 5000 ft gives 1, while 0 ft or below gives
    // 0.
    record.point.airborne = altitudeFt > 0.0 ? 1 : 0;
    record.point.groundSpeedKt = groundSpeedKt;
    record.point.trackDeg = trackDeg;
    return record;
}
