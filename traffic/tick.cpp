/*
 * Drives the traffic from one counter, engine.tick, whose remainder decides which of the slower
 * jobs run on a given pass. An id in idsAwaitingCreation becomes a creation request, which waits
 * in liveCreateQueue until the pump hands it to the simulator; from then on a deadline runs.
 * Aircraft leave the list by being flagged for erasure, and it is compacted at most once per tick,
 * after the motion loop. Around the tick, other functions reset the engine, hold the live count to
 * its maximum and refresh the callsign lists from the same containers.
 */
#include "traffic/tick.h"

#include "core/log.h"
#include "core/parameters.h"
#include "traffic/admission.h"
#include "traffic/aircraftOps.h"
#include "traffic/coupledCallsign.h"
#include "traffic/engineSeams.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/parkAirport.h"
#include "traffic/removal.h"
#include "traffic/simEvents.h"
#include "traffic/standIndex.h"
#include "traffic/standSeam.h"
#include "traffic/staticIndex.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <limits>

namespace {

// At one tick per 10 ms this admits at most 200 records a second.
constexpr std::size_t FEED_RECORDS_PER_TICK = 2;
constexpr std::int32_t REMOVAL_EVERY_TICKS = 10;
// Must stay a multiple of REMOVAL_EVERY_TICKS: the creation test sits behind the removal test, so
// a period of 25 would fire only every 50 ticks.
constexpr std::int32_t CREATION_EVERY_TICKS = 50;
constexpr std::int32_t IN_RANGE_REQUEST_EVERY_TICKS = 20;
constexpr std::int32_t USER_REQUEST_EVERY_TICKS = 100;
// A creation the simulator has not confirmed this long after it was sent is
// given up (30 s); an object that still turns up is removed by the link.
constexpr std::int64_t CREATION_DEADLINE_TICKS = 3000;
constexpr double FARTHEST_MARGIN_NM = 0.1;

bool lf_every(std::int32_t tick, std::int32_t period)
{
    return tick % period == 0;
}

// The clock starts when the pump hands the request over, not when it is queued: creationSent is 0
// until then, so a long queue expires nobody. A wait of exactly 3000 ticks is still allowed; 3001
// gives up. Giving up sets eraseNow, which the calling loop picks up for the compaction in the
// same tick, and releases the stand, where id 0 means none.
void lf_checkCreationDeadline(TrafficEngine& engine, LiveAc& ac)
{
    if (ac.state != AcState::Adding2Sim || ac.creationSent == 0) {
        return;
    }
    const std::int64_t waited = static_cast<std::int64_t>(engine.tick) - ac.creationSentTick;
    if (waited <= CREATION_DEADLINE_TICKS) {
        return;
    }
    gf_logLine(fmt::format("{:8}: creation not confirmed after {} ticks, dropped", ac.callsign, waited));
    ac.creationSent = 0;
    ac.eraseNow = 1;
    if (ac.standId != 0) {
        engine.standSeam.clearOccupied(engine, ac.standId);
    }
}

void lf_updateAllLiveAc(TrafficEngine& engine)
{
    bool anyErase = false;
    for (std::size_t i = 0; i < engine.liveAircraft.size(); ++i) {
        LiveAc& ac = engine.liveAircraft[i];
        try {
            // updateLiveAc stands left of the || so that it runs for each aircraft; the other way
            // round, the first erasure would stop the motion of those after it.
            anyErase = updateLiveAc(engine, ac) || anyErase;
        } catch (const std::exception& e) {
            // Last resort: the aircraft goes once instead of failing every tick.
            if (ac.state != AcState::RemovingFromSim) {
                gf_logAlert(fmt::format("updateLiveAc {}: {}", ac.callsign, e.what()));
                removeAircraftFromSim(engine, ac);
            }
        }
        lf_checkCreationDeadline(engine, ac);
        // The deadline check can set eraseNow after updateLiveAc has returned, so the flags are
        // read again here.
        anyErase = anyErase || ac.eraseNow != 0 || ac.eraseDequeued != 0;
    }
    // Erasing inside the loop would shift the elements under the index and the reference ac, so
    // the marked aircraft go together once it has ended.
    if (anyErase) {
        gf_compactLive(engine);
    }
    engine.sim.handOverPositions();
}

// Paces what is sent to the simulator. On tick 10 at most one removal goes out; on tick 50 at most
// one removal and then one creation. A live creation returns early, so statics are created, and
// further candidates placed, only on creation ticks that find the live queue empty.
void lf_pumpQueues(TrafficEngine& engine)
{
    if (!lf_every(engine.tick, REMOVAL_EVERY_TICKS)) {
        return;
    }
    if (!engine.removeQueue.empty()) {
        engine.sim.queueRemoval(engine.removeQueue.front());
        engine.removeQueue.pop_front();
    }
    if (!lf_every(engine.tick, CREATION_EVERY_TICKS)) {
        return;
    }
    if (!engine.liveCreateQueue.empty()) {
        // A reference into the queue: the hand-over and the look-up by feedId both need it, so
        // pop_front comes last.
        const AiCreateRequest& request = engine.liveCreateQueue.front();
        engine.sim.queueCreateAc(request);
        if (LiveAc* ac = gf_findLiveById(engine, request.feedId)) {
            ac->creationSent = 1;
            ac->creationSentTick = engine.tick;
        }
        engine.liveCreateQueue.pop_front();
        return;
    }
    if (!engine.staticCreateQueue.empty()) {
        engine.sim.queueCreateAc(engine.staticCreateQueue.front());
        engine.staticCreateQueue.pop_front();
    }
    if (!engine.staticCandidates.empty()) {
        engine.standSeam.placeStaticAircraft(engine);
    }
}

void lf_admitFeedRecords(TrafficEngine& engine)
{
    // Taken off under the feed lock, admitted without it.
    std::vector<FeedRecord> records;
    engine.feed.takeFeedRecords(FEED_RECORDS_PER_TICK, records);
    for (FeedRecord& record : records) {
        // Caught per record, so a failure in the first does not lose the second, which has already
        // been taken from the feed.
        try {
            handleFeedRecord(engine, record);
        } catch (const std::exception& e) {
            gf_logAlert(fmt::format("handleFeedRecord {}: {}", record.identity.callsign, e.what()));
        }
    }
}

// Angles are held in radians and sent in degrees: a heading of 1.5708 becomes about 90. An empty
// track counts as airborne.
AiCreateRequest lf_creationRequest(const LiveAc& ac)
{
    AiCreateRequest request;
    request.init.latDeg = ac.position.lat;
    request.init.lonDeg = ac.position.lon;
    request.init.altitudeFt = ac.altitudeFt;
    request.init.pitchDeg = ac.pitch * RAD_TO_DEG;
    request.init.bankDeg = ac.bank * RAD_TO_DEG;
    request.init.headingDeg = ac.heading * RAD_TO_DEG;
    // A ground start is put on the ground, not at the 0 ft of its point.
    request.init.onGround = (!ac.track.empty() && ac.track.front().airborne == 0) ? 1u : 0u;
    request.init.airspeedKt = 0;
    request.callsign = ac.callsign;
    request.liveryTitle = ac.liveryTitle;
    request.feedId = ac.id;
    return request;
}

// The id cleared last becomes a creation request first.
void lf_queueOneCreation(TrafficEngine& engine)
{
    if (engine.idsAwaitingCreation.empty()) {
        return;
    }
    const std::uint32_t id = engine.idsAwaitingCreation.back();
    // Taken off before the checks, so an aircraft that is gone or marked for erasure uses up this
    // tick's turn but is not tried again.
    engine.idsAwaitingCreation.pop_back();
    LiveAc* ac = gf_findLiveById(engine, id);
    if (ac == nullptr || ac->eraseNow != 0 || ac->eraseDequeued != 0) {
        return;
    }
    // A title already chosen is kept. The search can itself come back empty, which the next test
    // catches.
    if (ac->liveryTitle.empty()) {
        if (std::string title = engine.seams.findLiveryForLiveAc(engine, *ac); !title.empty()) {
            gf_adoptLivery(engine, *ac, std::move(title));
        }
    }
    if (ac->callsign.empty() || ac->liveryTitle.empty()) {
        gf_logAlert(fmt::format("{} {} objectid = 0?", "gf_handleAddingStack", gf_acDescription(*ac)));
        // Never created: drop the record, or it would wait in adding2sim for good.
        ac->eraseNow = 1;
        if (ac->standId != 0) {
            engine.standSeam.clearOccupied(engine, ac->standId);
        }
        return;
    }
    // 0 keeps the deadline from running while the request queues: the tenth in line can wait up to
    // 500 ticks before the pump sends it.
    ac->creationSent = 0;
    engine.liveCreateQueue.push_back(lf_creationRequest(*ac));
}

void lf_periodicRequests(TrafficEngine& engine)
{
    if (lf_every(engine.tick, IN_RANGE_REQUEST_EVERY_TICKS) && !engine.sim.requestError()) {
        // A negative range is raised to 0 first; cast directly, -1 would become 4294967295 metres.
        engine.sim.requestObjectsInRange(static_cast<std::uint32_t>(std::max(0, g_rangeMetres.load())));
    }
    if (lf_every(engine.tick, USER_REQUEST_EVERY_TICKS)) {
        // The line carries the previous snapshot; the fresh one comes back later.
        engine.feed.requestTraffic(engine.userSnapshot);
        engine.userSnapshot = engine.sim.requestUserAcPosition();
    }
}

// 0 is a real maximum that allows no live aircraft; only a negative selection falls back to
// userMaxLive.
std::uint32_t lf_liveMaximum(const TrafficEngine& engine)
{
    const std::int32_t selected = MAX_LIVE_SEL.value();
    // Below 0: no value of its own (an airport file's "unset"); the user's holds.
    return selected < 0 ? engine.userMaxLive : static_cast<std::uint32_t>(selected);
}

} // namespace

// The pump runs before lf_queueOneCreation, so a request made in this tick is sent in a later one.
// The counter moves on last, so each step tests its period against the same number.
void gf_handleAddingStack(TrafficEngine& engine)
{
    gf_drainSimEvents(engine);
    lf_updateAllLiveAc(engine);
    lf_pumpQueues(engine);
    lf_admitFeedRecords(engine);
    lf_queueOneCreation(engine);
    lf_periodicRequests(engine);
    engine.tick += 1;
    engine.feed.publishTick(engine.tick);
}

// clear() leaves a vector's capacity alone, so what is reserved here outlasts gf_resetTraffic,
// which does not touch containersReserved.
void gf_reserveTrafficContainers(TrafficEngine& engine)
{
    if (engine.containersReserved) {
        return;
    }
    const auto reserve = [](auto& container, std::size_t capacity) {
        if (container.capacity() < capacity) {
            container.reserve(capacity);
        }
    };
    reserve(engine.parkedLive, 64);
    reserve(engine.keptStatics, 256);
    reserve(engine.liveAircraft, 512);
    reserve(engine.staticAircraft, 256);
    reserve(engine.stands, 512);
    reserve(engine.simEvents, 256);
    reserve(engine.deferredSimEvents, 128);
    reserve(engine.idsAwaitingCreation, 64);
    reserve(engine.staticCandidates, 512);
    reserve(engine.staticRemovals, 256);
    engine.blockedCallsigns.reserve(64);
    engine.containersReserved = true;
}

void gf_resetTraffic(TrafficEngine& engine)
{
    gf_clearParkAirport(engine);
    engine.display.setLiveCounts(0, 0, 0);
    engine.simEvents.clear();
    engine.deferredSimEvents.clear();
    engine.exceptionLog = {};
    engine.blockedCallsigns.clear();
    engine.staticCandidates.clear();
    engine.pendingLiveries.clear();
    engine.idsAwaitingCreation.clear();
    engine.nearbyAirports.clear();
    engine.failedParkAirport = ParkAirport{};
    engine.removeQueue = {};
    engine.liveCreateQueue = {};
    engine.staticCreateQueue = {};
    engine.staticRemovals.clear();
    engine.staticAircraft.clear();
    // Comes after the clear, so that whatever is derived from the statics is told of the emptied
    // list; gf_standsChanged follows the clearing of the stands in the same way.
    gf_staticsChanged(engine);
    engine.staticParkingBusy.store(false);
    engine.recalcStaticRequest = false;
    engine.softLearningAllowed = false;
    engine.maxParkCount = 0;
    engine.realFitOffset = 0;
    engine.softFitOffset = -1;
    engine.liveAvgParkHoursShown = -1.0F;
    engine.staticAvgParkHoursShown = -1.0F;
    // The reader has stopped: whatever it left queued is thrown away.
    std::vector<FeedRecord> stale;
    engine.feed.takeFeedRecords(std::numeric_limits<std::size_t>::max(), stale);
    engine.standRateLimits.clear();
    engine.selectedObjectId = 0;
    engine.liveAircraft.clear();
    // Replaced together with the list: its counts feed gf_liveCountForMaximum and would otherwise
    // still include aircraft that are gone.
    engine.liveIndex = LiveIndex{};
    engine.stands.clear();
    gf_standsChanged(engine);
    engine.learnedUpdates = 0;
    engine.parking.reset();
    engine.weekdayHalfHourNow = 0;
    engine.unmatchedLiveries.clear();
    engine.duplicateCheckIds.clear();
    engine.usedCallsigns.clear();
    engine.trafficCache.clear();
    engine.parkedLive.clear();
    engine.keptStatics.clear();
    engine.reservedStand.clear();
    engine.userSnapshot = UserSnapshot{};
    engine.userStaticCheckPosition = LatLon{};
    gf_resetMissingNotes();
}

// Returns true when nothing qualified. With a minimum of -1 and aircraft at 5.00, 5.05 and 5.20 nm
// in list order, 5.00 is chosen first, 5.05 does not exceed 5.10, and 5.20 replaces it.
bool removeFarthestActiveLive(TrafficEngine& engine, double minDistanceNm)
{
    const LatLon user = engine.userSnapshot.position;
    double best = minDistanceNm;
    LiveAc* chosen = nullptr;
    for (LiveAc& ac : engine.liveAircraft) {
        if (ac.state != AcState::Active) {
            continue;
        }
        const double d = gf_distanceNm(user, ac.position);
        // Of several at nearly the same distance the first stays chosen.
        if (d > best + FARTHEST_MARGIN_NM) {
            best = d;
            chosen = &ac;
        }
    }
    if (chosen == nullptr) {
        return true;
    }
    removeAircraftFromSim(engine, *chosen);
    return false;
}

std::size_t gf_liveCountForMaximum(const TrafficEngine& engine)
{
    // Creations in flight count: they become active without asking again.
    return engine.liveIndex.activeCount + engine.liveIndex.adding2SimCount;
}

// The subtraction is signed, so a count below the maximum gives a negative surplus and no round
// runs. Creations under way count but cannot be chosen: with 2 active, 5 under way and a maximum
// of 3 the surplus is 4, yet the loop stops after removing 2. Each round relies on the previous
// removal having taken its aircraft out of Active.
void gf_enforceLiveMaximum(TrafficEngine& engine)
{
    const std::int64_t surplus =
        static_cast<std::int64_t>(gf_liveCountForMaximum(engine)) - static_cast<std::int64_t>(lf_liveMaximum(engine));
    for (std::int64_t i = 0; i < surplus; ++i) {
        if (removeFarthestActiveLive(engine, -1.0)) {
            break; // no active aircraft left
        }
    }
}

void clearCaches(TrafficEngine& engine)
{
    engine.usedCallsigns.clear();
    engine.trafficCache.clear();
    for (const std::string& callsign : engine.feed.takeCollectedCallsigns()) {
        if (!callsign.empty()) {
            engine.usedCallsigns.insert(callsign);
        }
    }
}

void gf_resetCallsignSelection(TrafficEngine& engine)
{
    engine.display.setShownAircraftText("");
    engine.display.resetCallsignSelection();
}

// The choices are set even when the list is empty, so aircraft that have left do not linger in it;
// the result tells the caller whether there is anything to choose.
bool gf_fillCallsignList(TrafficEngine& engine)
{
    std::vector<std::string> callsigns;
    for (const LiveAc& ac : engine.liveAircraft) {
        if (ac.state == AcState::Active && ac.phase != LiveAcPhase::Parked) {
            callsigns.push_back(ac.callsign);
        }
    }
    std::sort(callsigns.begin(), callsigns.end());
    engine.display.setCallsignChoices(callsigns);
    return !callsigns.empty();
}

void gf_checkNextDuplicate(TrafficEngine& engine)
{
    if (engine.duplicateCheckIds.empty()) {
        return;
    }
    const std::uint32_t id = engine.duplicateCheckIds.front();
    engine.duplicateCheckIds.pop_front();
    if (LiveAc* aircraft = gf_findLiveById(engine, id)) {
        // The coupled-callsign search is done once per aircraft and before the duplicate removal,
        // which runs at each check. The flag is set after the search, so one that throws is not
        // marked as done.
        if (aircraft->coupledSearched == 0) {
            gf_searchCoupledCallsign(engine, *aircraft, engine.weekdayHalfHourNow);
            aircraft->coupledSearched = 1;
        }
        engine.standSeam.removeDuplicates(engine, *aircraft, aircraft->onGround != 0);
    }
}
