// Spawning: when an admitted feed aircraft may enter the simulator and in
// what shape (on a stand, taxiing or flying), the set-up after the simulator
// created it, and the respawn when the feed changes its identity.
#include "traffic/motion.h"

#include "core/log.h"
#include "core/parameters.h"
#include "refdata/dbaseQueries.h"
#include "simconnect/handover.h"
#include "traffic/aircraftOps.h"
#include "traffic/engineSeams.h"
#include "traffic/liveIndex.h"
#include "traffic/removal.h"
#include "traffic/standSeam.h"
#include "traffic/staticIndex.h"
#include "traffic/tick.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The spawn decision opens this long before the front point is due: 3 s for an aircraft moving on
// the ground, 1 s for one in the air or standing.
constexpr std::int64_t LEAD_TICKS_MOVING_GROUND = 300;
constexpr std::int64_t LEAD_TICKS = 100;
constexpr std::size_t MAX_QUEUED_LIVE_CREATIONS = 10;
constexpr double USER_GROUND_CONFLICT_NM = 0.08099352051835854; // 150 m
constexpr double USER_MOVING_KT = 8.0;
constexpr double USER_NEAR_METRES = 500.0;
constexpr double AIR_CONFLICT_RANGE_NM = 6.0;
constexpr double AIR_CONFLICT_HEIGHT_FT = 3000.0;
constexpr double AIR_CONFLICT_CROSS_FT = 4000.0;
constexpr double GROUND_CONFLICT_RANGE_NM = 1.5;
constexpr double GROUND_CONFLICT_USER_AGL_FT = 1000.0;
constexpr double GROUND_CONFLICT_CROSS_FT = 500.0;
constexpr double GROUND_START_PITCH_RAD = 0.010471975511965976; // 0.6 deg
constexpr double CABIN_LIGHTS_AGL_FT = 2000.0;
constexpr double LANDING_LIGHTS_MAX_FT = 10000.0;
constexpr std::uint32_t FLAPS_TAXI = 1;

// A trailing underscore marks a ghost, a second entry beside an original with its own callsign.
bool lf_endsWithUnderscore(const std::string& callsign)
{
    return !callsign.empty() && callsign.back() == '_';
}

// Dropping the front postpones the spawn instead of refusing it: the next decision waits for the
// following point's due tick. When a single point is left, spawnDecision erases the aircraft.
void lf_dropFront(LiveAc& aircraft)
{
    aircraft.track.pop_front();
}

bool lf_mixedTrack(const LiveAc& aircraft)
{
    bool air = false;
    bool ground = false;
    for (const TrackPoint& point : aircraft.track) {
        (point.airborne != 0 ? air : ground) = true;
    }
    return air && ground;
}

LatLon lf_userPosition(const TrafficEngine& engine)
{
    return engine.userSnapshot.position;
}

// The identity the feed's registration brings.
void lf_takeOverIdentity(LiveAc& aircraft, const std::string& airline, const std::string& type, bool& takenOver)
{
    aircraft.airline = airline;
    aircraft.type = type;
    // checkRespawn reads this flag to tell a new airline or type, which needs another livery, from
    // a change that keeps the livery.
    takenOver = true;
}

// A respawn with a new identity needs a new livery: the chosen one and any
// waiting one are dropped. Without the respawn the object keeps flying as it
// is, so nothing of this happens then.
void lf_forgetLivery(TrafficEngine& engine, LiveAc& aircraft)
{
    aircraft.liveryTitle.clear();
    engine.pendingLiveries.erase(aircraft.id);
    if (aircraft.phase == LiveAcPhase::Parked && aircraft.standId != 0) {
        engine.standSeam.clearOccupied(engine, aircraft.standId); // it comes back on the same stand
    }
    // Birth makes spawnLiveAc choose livery and starting place again; in any other phase it keeps
    // both.
    gf_setLivePhase(engine, aircraft, LiveAcPhase::Birth);
}

// The feed's non-empty route, callsign and registration replace the aircraft's.
void lf_updateIdentity(TrafficEngine& engine, LiveAc& aircraft, const AcIdentity& feed)
{
    if (!feed.destination.empty() && feed.destination != aircraft.destination) {
        aircraft.destination = feed.destination;
    }
    if (!feed.origin.empty() && feed.origin != aircraft.origin) {
        aircraft.origin = feed.origin;
    }
    if (!feed.callsign.empty() && feed.callsign != aircraft.callsign) {
        gf_setLiveCallsign(engine, aircraft, feed.callsign);
    }
    if (!feed.registration.empty() && feed.registration != aircraft.registration) {
        aircraft.registration = feed.registration;
    }
}

// True means no respawn is needed. Filling in a missing end counts as a change and returns at
// once, without comparing the other end.
bool lf_routeUnchanged(TrafficEngine& engine, LiveAc& aircraft, const AcIdentity& feed)
{
    bool filled = false;
    if (aircraft.origin.empty() && !feed.origin.empty()) {
        aircraft.origin = feed.origin;
        filled = true;
    }
    if (aircraft.destination.empty() && !feed.destination.empty()) {
        aircraft.destination = feed.destination;
        filled = true;
    }
    if (filled) {
        return false;
    }
    const bool originDiffers = !aircraft.origin.empty() && !feed.origin.empty() && aircraft.origin != feed.origin;
    const bool destinationDiffers =
        !aircraft.destination.empty() && !feed.destination.empty() && aircraft.destination != feed.destination;
    // Both ends must differ for a new route. AAA to BBB against AAA to CCC is still the same
    // flight, as one changed end alone does not respawn it.
    if (!originDiffers || !destinationDiffers) {
        return true;
    }
    const std::string& park = engine.userAirport.code;
    // An aircraft that came from the user's airport and is now reported as bound for it keeps its
    // old route here.
    if (!park.empty() && aircraft.origin == park && feed.destination == park) {
        return true; // the return flight
    }
    aircraft.origin = feed.origin;
    aircraft.destination = feed.destination;
    // An aircraft moving on the ground starts its new route as a plain taxi. The bearing is set to
    // its own heading so that it does not turn towards the old target.
    if (aircraft.onGround != 0 && aircraft.phase != LiveAcPhase::Parked && aircraft.phase != LiveAcPhase::Parking) {
        aircraft.previousPhase = aircraft.phase;
        gf_setLivePhase(engine, aircraft, LiveAcPhase::Taxi);
        aircraft.bearingToNext = aircraft.heading;
    }
    return false;
}

// True asks for a respawn. This path serves aircraft whose own registration is not known yet or
// merely stands in as the callsign, so the feed's registration decides by itself.
bool lf_respawnByRegistrationLivery(TrafficEngine& engine, LiveAc& aircraft, const std::string& feedRegistration,
                                    bool& takenOver)
{
    const std::string special = engine.seams.specialRegistrationTitle(feedRegistration);
    if (!special.empty()) {
        // The aircraft already wears the special livery, so a respawn would change nothing.
        if (special == aircraft.liveryTitle) {
            return false;
        }
        const auto record = gf_findRegcode(engine.referenceData, feedRegistration);
        // Without a reference record the airline and type stay as they are, but the identity still
        // counts as taken over so that the old livery is dropped.
        lf_takeOverIdentity(aircraft, record ? record->airl : aircraft.airline, record ? record->type : aircraft.type,
                            takenOver);
        return true;
    }
    if (feedRegistration == aircraft.registration) {
        return false;
    }
    const auto record = gf_findRegcode(engine.referenceData, feedRegistration);
    if (!record) {
        return false;
    }
    if (record->airl != aircraft.airline || record->type != aircraft.type) {
        // A record whose operator is the aircraft's airline describes the same aircraft, even if
        // its airline field differs.
        if (!record->opr.empty() && record->opr == aircraft.airline) {
            return false;
        }
        lf_takeOverIdentity(aircraft, record->opr.empty() ? record->airl : record->opr, record->type, takenOver);
    }
    // Reached also when airline and type agree and only the registration is new: the respawn then
    // happens without a takeover, and the livery stays.
    return true;
}

// Stricter than the livery path, because the aircraft already had a registration of its own. The
// record must contradict the airline or type, and a callsign naming a third airline vetoes it:
// prefix XYZ against a record for ABC without an operator does not respawn.
bool lf_respawnByRegistrationRecord(const ReferenceData& data, LiveAc& aircraft, const AcIdentity& feed,
                                    bool& takenOver)
{
    const auto record = gf_findRegcode(data, feed.registration);
    if (!record || (record->airl == aircraft.airline && record->type == aircraft.type)) {
        return false;
    }
    if (!record->opr.empty() && record->opr == aircraft.airline) {
        return false;
    }
    const auto fromCallsign = callsignAirlinePrefix(feed.callsign);
    if (fromCallsign && *fromCallsign != record->airl && *fromCallsign != record->opr) {
        return false;
    }
    lf_takeOverIdentity(aircraft, record->opr.empty() ? record->airl : record->opr, record->type, takenOver);
    return true;
}

// True means the same aircraft, including when the feed sends no registration.
bool lf_registrationCheck(TrafficEngine& engine, LiveAc& aircraft, const AcIdentity& feed, bool& takenOver)
{
    const std::string& feedRegistration = feed.registration;
    if (feedRegistration.empty()) {
        return true;
    }
    bool same = true;
    if (aircraft.registration.empty() ||
        (aircraft.callsign == aircraft.registration && feedRegistration != aircraft.registration)) {
        same = !lf_respawnByRegistrationLivery(engine, aircraft, feedRegistration, takenOver);
    } else if (aircraft.registration != feedRegistration &&
               lf_respawnByRegistrationRecord(engine.referenceData, aircraft, feed, takenOver)) {
        same = false;
    }
    // Stored only after the checks, which compare the old registration with the new one, and
    // stored whatever they decide.
    aircraft.registration = feedRegistration;
    return same;
}

// The reference record wins over what the feed said, and its operator wins over its airline. An
// unusable callsign is replaced by the registration, which gives the aircraft a chance to pass the
// callsign test at the end of spawnDecision.
void lf_applyRegistrationRecord(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.registration.empty()) {
        return;
    }
    const auto record = gf_findRegcode(engine.referenceData, aircraft.registration);
    if (!record) {
        return;
    }
    aircraft.airline = record->airl;
    aircraft.type = record->type;
    if (!record->opr.empty()) {
        aircraft.airline = record->opr;
    }
    aircraft.cargo = record->cargo ? 1 : 0;
    if (!callsignUsable(aircraft.callsign)) {
        gf_setLiveCallsign(engine, aircraft, aircraft.registration);
    }
}

// A stand found for a ground start: the aircraft starts parked on it.
void lf_startOnStand(TrafficEngine& engine, LiveAc& aircraft, const SpawnStand& stand)
{
    aircraft.standPos = stand.pos;
    gf_setLiveStandId(engine, aircraft, stand.number);
    aircraft.standCargo = stand.cargo;
    gf_setLivePhase(engine, aircraft, LiveAcPhase::Parked);
    aircraft.parkedSinceTicks = gf_steadyTicks100ns();
    aircraft.holdMarker = 1;
    engine.standSeam.setOccupied(engine, stand.number);
    engine.standSeam.learnStandCargo(engine, aircraft);
    // Only the front point is kept, moved onto the stand; lf_firstPosition later reads its
    // position from there. When it falls due, endOfTrack finds a parked aircraft and adds the
    // week-long point. The caller guarantees that the track is not empty.
    aircraft.track.resize(1);
    TrackPoint& front = aircraft.track.front();
    front.lat = stand.pos.lat;
    front.lon = stand.pos.lon;
    front.trackDeg = stand.pos.headingRad * RAD_TO_DEG;
    if (engine.standSeam.addStandOption(engine, stand.number, aircraft, engine.weekdayHalfHourNow, 0)) {
        gf_noteStandRateLimit(engine, aircraft.id);
    }
    engine.standSeam.checkMaxPark(engine, 1);
}

// Sources in order: the title kept from an earlier spawn, one already waiting for this id, then a
// search. If all fail the aircraft is erased, and with a registration its identity is remembered
// so that spawnDecision refuses it from then on.
bool lf_chooseLivery(TrafficEngine& engine, LiveAc& aircraft)
{
    if (!aircraft.liveryTitle.empty()) {
        return true;
    }
    std::string title = engine.seams.takeLiveryFor(engine, aircraft.id);
    if (title.empty()) {
        title = engine.seams.findLiveryForLiveAc(engine, aircraft);
    }
    if (title.empty()) {
        if (!aircraft.registration.empty()) {
            engine.unmatchedLiveries.insert(identityKey(aircraft));
        }
        aircraft.eraseNow = 1;
        return false;
    }
    gf_adoptLivery(engine, aircraft, std::move(title));
    return true;
}

// Must run after the phase and any stand are settled, since a parked aircraft takes its heading
// from the stand and its position from the moved front point.
void lf_firstPosition(TrafficEngine& engine, LiveAc& aircraft)
{
    const TrackPoint& first = aircraft.track.front();
    aircraft.position = gf_pointPosition(first);
    aircraft.altitudeFt = first.altitudeFt;
    if (first.airborne == 0) {
        aircraft.pitch = GROUND_START_PITCH_RAD;
        // Until the simulator reports the ground under it, a ground start
        // stands at the park airport's elevation, not at 0 ft.
        if (!engine.userAirport.code.empty()) {
            aircraft.altitudeFt = std::max(aircraft.altitudeFt, engine.userAirport.alt);
        }
    } else {
        aircraft.pitch = gf_targetPitchRad(first.verticalSpeed);
    }
    aircraft.bank = first.bankValid ? first.bankRad : 0.0;
    aircraft.verticalSpeedOut = first.verticalSpeed / 60.0; // ft/s, like every later update
    aircraft.airspeedOut = first.trueAirspeedKt;
    double heading = 0.0;
    // A preset heading comes first and is used up below, then the stand's, then the direction to
    // the next point, and last the feed's track. The size check matters because a start on a stand
    // leaves a single point.
    if (aircraft.presetHeadingSet != 0) {
        heading = aircraft.presetHeading;
    } else if (aircraft.phase == LiveAcPhase::Parked) {
        heading = aircraft.standPos.headingRad;
    } else if (aircraft.track.size() >= 2 && aircraft.track[1].stationary == 0) {
        heading = gf_bearingRad(gf_pointPosition(first), gf_pointPosition(aircraft.track[1]));
    } else {
        heading = first.trackDeg * DEG_TO_RAD;
    }
    aircraft.heading = gf_normalize2Pi(heading);
    aircraft.presetHeading = 0.0;
    aircraft.presetHeadingSet = 0;
}

} // namespace

// Runs again on each update while the aircraft is buffered and ends in one of four ways: wait,
// drop the front point and try the next, erase, or spawn.
void spawnDecision(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.track.empty()) {
        return;
    }
    const TrackPoint& front = aircraft.track.front();
    const std::int64_t lead =
        (front.airborne == 0 && front.groundSpeedKt != 0.0) ? LEAD_TICKS_MOVING_GROUND : LEAD_TICKS;
    // With 250 ticks to go, an aircraft taxiing at 12 kt goes on (limit 300) while one in the air
    // still waits (limit 100).
    if (gf_ticksUntil(engine, front.dueTick) > lead) {
        return;
    }
    // One point gives no segment to play. This also ends the chain for an aircraft whose points
    // were dropped one after another, and it guarantees the second point that userConflictAtSpawn
    // reads.
    if (aircraft.track.size() == 1) {
        aircraft.eraseNow = 1;
        return;
    }
    if (lf_endsWithUnderscore(aircraft.callsign) && engine.blockedCallsigns.contains(aircraft.callsign)) {
        aircraft.eraseNow = 1;
        return;
    }
    // An aircraft may not appear in the middle of a take-off or landing. One point goes per
    // decision until the rest is all air or all ground: air, air, ground, ground spawns on the
    // ground after two drops.
    if (lf_mixedTrack(aircraft)) {
        lf_dropFront(aircraft);
        return;
    }
    if (userConflictAtSpawn(engine, aircraft)) {
        return;
    }
    // With more than 10 creations queued, new aircraft give up a point and wait; a respawn that
    // kept its phase is let through.
    if (engine.liveCreateQueue.size() > MAX_QUEUED_LIVE_CREATIONS && aircraft.phase == LiveAcPhase::Birth) {
        lf_dropFront(aircraft);
        return;
    }
    // Below 0 the setting has no value of its own: the user's maximum holds.
    const std::int32_t selected = MAX_LIVE_SEL.value();
    // The sign is tested before the cast, as a negative number would turn into a huge maximum. A
    // result of 0 admits nobody.
    const std::size_t maxLive = selected < 0 ? engine.userMaxLive : static_cast<std::size_t>(selected);
    if (maxLive == 0) {
        aircraft.eraseNow = 1;
        return;
    }
    // Every creation counts, queued or already sent: all are adding2sim.
    if (gf_liveCountForMaximum(engine) >= maxLive) {
        const double distanceNm = gf_distanceNm(lf_userPosition(engine), gf_pointPosition(aircraft.track.front()));
        if (removeFarthestActiveLive(engine, distanceNm)) {
            aircraft.eraseNow = 1;
            return;
        }
    }
    const std::string blocked = BLOCK_CALLSIGN.value();
    if (!blocked.empty() && blocked == aircraft.callsign) {
        aircraft.eraseNow = 1;
        return;
    }
    // This must precede the tests below, because it can change the airline, type and callsign they
    // look at. Only an airline still empty afterwards is taken from the callsign, with "PVT" as
    // the last resort.
    lf_applyRegistrationRecord(engine, aircraft);
    if (aircraft.airline.empty() && !airlineFromCallsign(aircraft)) {
        aircraft.airline = "PVT";
    }
    // A ghost does not spawn while its original exists.
    const bool twinActive =
        lf_endsWithUnderscore(aircraft.callsign) && engine.standSeam.ghostOriginalExists(engine, aircraft.callsign);
    if (callsignUsable(aircraft.callsign) && !engine.unmatchedLiveries.contains(identityKey(aircraft)) && !twinActive) {
        spawnLiveAc(engine, aircraft);
    } else {
        aircraft.eraseNow = 1;
    }
}

// True means the front point has already been dropped and the caller must leave this decision. The
// userConflict flag outlives the call and is cleared when the aircraft spawns.
bool userConflictAtSpawn(TrafficEngine& engine, LiveAc& aircraft)
{
    const UserSnapshot& user = engine.userSnapshot;
    const LatLon userAt = lf_userPosition(engine);
    const TrackPoint& front = aircraft.track.front();
    const LatLon frontAt = gf_pointPosition(front);
    const double distanceNm = gf_distanceNm(userAt, frontAt);
    if (engine.sim.userOnGround()) {
        // The flag comes from a conflict found while the user was in the air. On the ground it
        // still delays the spawn as long as the user moves faster than 8 kt, or the front point is
        // on the ground and either moving that fast or within 500 m.
        if (aircraft.userConflict != 0) {
            const bool frontNear = front.airborne == 0 && (front.groundSpeedKt > USER_MOVING_KT ||
                                                           distanceNm * METRES_PER_NM < USER_NEAR_METRES);
            if (user.groundSpeedKt > USER_MOVING_KT || frontNear) {
                lf_dropFront(aircraft);
                return true;
            }
        }
        if (COLLISION_USER_GND.value() && front.airborne == 0 && distanceNm < USER_GROUND_CONFLICT_NM) {
            lf_dropFront(aircraft);
            return true;
        }
        return false;
    }
    if (!COLLISION_USER_AIR.value()) {
        return false;
    }
    // Once set, the flag alone is enough while the user flies: each following point is dropped
    // too, without measuring again.
    bool conflict = aircraft.userConflict != 0;
    if (!conflict && front.airborne != 0 && distanceNm <= AIR_CONFLICT_RANGE_NM &&
        std::abs(front.altitudeFt - user.altitudeFt) <= AIR_CONFLICT_HEIGHT_FT) {
        const double course = gf_bearingRad(frontAt, gf_pointPosition(aircraft.track[1]));
        // The sine gives how far the aircraft's course line passes from the user. At 3 NM an angle
        // of 10 degrees gives about 3170 ft, a conflict; 15 degrees gives about 4720 ft, none. The
        // absolute value treats both sides, and courses towards and away, alike.
        const double angle = course - gf_bearingRad(userAt, frontAt);
        conflict = std::abs(std::sin(angle)) * distanceNm * FEET_PER_NM <= AIR_CONFLICT_CROSS_FT;
    } else if (!conflict && front.airborne == 0 && distanceNm <= GROUND_CONFLICT_RANGE_NM &&
               user.heightAboveGroundFt < GROUND_CONFLICT_USER_AGL_FT) {
        // Here the line is the user's own heading, extended ahead and behind. A ground point 1 NM
        // away and 4 degrees off lies about 424 ft beside it and conflicts; at 5 degrees it is
        // about 530 ft and does not.
        const double angle = gf_bearingRad(userAt, frontAt) - user.headingRad;
        conflict = std::abs(std::sin(angle)) * distanceNm * FEET_PER_NM <= GROUND_CONFLICT_CROSS_FT;
    }
    if (conflict) {
        aircraft.userConflict = 1;
        lf_dropFront(aircraft);
        return true;
    }
    return false;
}

void spawnLiveAc(TrafficEngine& engine, LiveAc& aircraft)
{
    auto& track = aircraft.track;
    if (track.size() < 2) {
        gf_logAlert(fmt::format("{} sz:{}", "spawnLiveAc", track.size()));
        return;
    }
    // The front point must agree with the next: before a stop it stands too, with speed 0, and
    // before a moving point it may not be marked as standing.
    if (track[1].stationary != 0) {
        track.front().stationary = 1;
        track.front().groundSpeedKt = 0.0;
        track[1].groundSpeedKt = 0.0;
        if (track.size() > 2 && track[2].stationary != 0) {
            track[2].groundSpeedKt = 0.0;
        }
    } else {
        track.front().stationary = 0;
    }
    // Only a new aircraft, or one sent back to Birth, gets a livery and a starting place. A
    // respawn in another phase keeps what it had.
    if (aircraft.phase == LiveAcPhase::Birth) {
        if (!lf_chooseLivery(engine, aircraft)) {
            return;
        }
        if (track.front().airborne == 0) {
            const auto stand = engine.standSeam.findStandForSpawn(engine, aircraft);
            // The stand search can itself decide against the aircraft, so the flag is tested
            // before its result is used.
            if (aircraft.eraseNow != 0) {
                return;
            }
            if (stand) {
                lf_startOnStand(engine, aircraft, *stand);
            } else {
                gf_setLivePhase(engine, aircraft, LiveAcPhase::Taxi);
            }
        } else {
            gf_setLivePhase(engine, aircraft, LiveAcPhase::Flying);
        }
    }
    if (aircraft.eraseNow != 0) {
        return;
    }
    // Nothing from here on gives the aircraft up, so the id enters the lists only for aircraft
    // that will really be created.
    engine.duplicateCheckIds.push_back(aircraft.id);
    lf_firstPosition(engine, aircraft);
    aircraft.userConflict = 0;
    aircraft.seenAtStand = 0;
    aircraft.departFirstDist = 0.0;
    aircraft.departLastDist = 0.0;
    aircraft.departSteps = 0;
    aircraft.departWatching = 0;
    // Leaving Buffer stops updateLiveAc from deciding on the same aircraft again while the
    // creation is pending.
    gf_setLiveState(engine, aircraft, AcState::Adding2Sim);
    engine.idsAwaitingCreation.push_back(aircraft.id);
    // An original that spawns replaces its ghost; a ghost must not remove itself.
    if (!lf_endsWithUnderscore(aircraft.callsign)) {
        engine.standSeam.removeGhost(engine, aircraft.callsign);
    }
}

// False means either a respawn was started or the feed's ghost callsign was refused because its
// original exists. In all other cases the result is true, even if fields were updated.
bool checkRespawn(TrafficEngine& engine, LiveAc& aircraft, FeedRecord& record)
{
    // The identity is left alone during a take-off roll or a landing, where a respawn would
    // interrupt the manoeuvre.
    if (aircraft.takeOffRoll != 0 || aircraft.landing != 0) {
        return true;
    }
    // Nothing exists in the simulator yet, so the new identity is simply written and no respawn is
    // needed.
    if (aircraft.state == AcState::Buffer) {
        lf_updateIdentity(engine, aircraft, record.identity);
        return true;
    }
    if (aircraft.state != AcState::Active || aircraft.phase == LiveAcPhase::PushingBack ||
        aircraft.extensionCounter > 0) {
        return true;
    }
    const AcIdentity& feed = record.identity;
    bool same = lf_routeUnchanged(engine, aircraft, feed);
    bool takenOver = false;
    // The registration is checked only on an unchanged route; a changed one already settles the
    // respawn.
    if (same) {
        same = lf_registrationCheck(engine, aircraft, feed, takenOver);
    }
    const std::string& callsign = feed.callsign;
    // A callsign equal to the registration says nothing new and does not replace the present one.
    if (!callsign.empty() && callsign != aircraft.callsign && callsign != aircraft.registration) {
        const bool ghost = lf_endsWithUnderscore(callsign);
        if (ghost && engine.standSeam.ghostOriginalExists(engine, callsign)) {
            return false;
        }
        gf_setLiveCallsign(engine, aircraft, callsign);
        aircraft.firstCallsign = callsign;
        aircraft.secondCallsign.clear();
        if (!ghost) {
            engine.standSeam.removeGhost(engine, aircraft.callsign);
        }
    }
    if (same) {
        return true;
    }
    if (GUID_CHANGES.value()) {
        // Must come before liveryRespawn, so that the respawn finds no livery title and phase
        // Birth.
        if (takenOver) {
            lf_forgetLivery(engine, aircraft);
        }
        if (LOG.value()) {
            gf_logIndented(fmt::format("{} respawns", gf_acDescription(aircraft)));
        }
        liveryRespawn(engine, aircraft);
        return false;
    }
    // With GUID_CHANGES off the updated fields stay, but the object in the simulator flies on as
    // it is.
    return true;
}

bool onObjectCreated(TrafficEngine& engine, LiveAc& aircraft, const SimObjectEvent& event)
{
    // An id below the AI range is refused before anything is stored, leaving the aircraft
    // unchanged.
    if (event.objectId < FIRST_AI_OBJECT_ID) {
        return false;
    }
    // The object id comes first because the flight plan set-up below addresses the object through
    // the aircraft.
    gf_setLiveObjectId(engine, aircraft, event.objectId);
    aircraft.altitudeAglFt = event.b;
    if (!aircraft.track.empty() && aircraft.track.front().airborne == 0) {
        parkAtCreation(engine, aircraft);
    }
    setAiFlightPlan(engine, aircraft);
    engine.sim.requestStaticCg(event.objectId);
    return true;
}

// Runs for all ground starts. One that is not parked gets only the ground state, gear and
// countdown; the stand clearing below is for parked aircraft.
void parkAtCreation(TrafficEngine& engine, LiveAc& aircraft)
{
    aircraft.onGround = 1;
    gf_sendGear(engine, aircraft, 1);
    aircraft.altitudeStep = 0.0;
    if (aircraft.phase != LiveAcPhase::Parked) {
        aircraft.takeOffCountdown = 1;
        return;
    }
    aircraft.parkedSince = engine.weekdayHalfHourNow;
    const std::string standName = engine.standSeam.standNameOf(engine, aircraft.standId);
    if (LOG.value()) {
        gf_logLine(fmt::format("{:8}: {:8} parks", standName, aircraft.callsign));
    }
    const std::uint32_t standId = aircraft.standId;
    std::erase_if(engine.staticCandidates,
                  [standId](const StaticCandidate& candidate) { return candidate.standNumber == standId; });
    // Stand id 0 means no stand, and then no static aircraft is looked up.
    const std::vector<std::size_t> onStand =
        standId != 0 ? gf_staticsOnStand(engine, standId) : std::vector<std::size_t>{};
    for (const std::size_t position : onStand) {
        StaticAc& parked = engine.staticAircraft[position];
        // Only statics already active in the simulator are removed here; those in other states are
        // left alone.
        if (parked.state == AcState::Active) {
            gf_logLine(fmt::format("{:8}: {:8} parks over static {} \u2014 static will be removed", standName,
                                   aircraft.callsign, parked.callsign));
            removeAircraftFromSim(engine, parked);
        }
    }
    aircraft.takeOffCountdown = 1;
}

void setAiFlightPlan(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.origin.empty() || aircraft.destination.empty()) {
        return;
    }
    const auto path = engine.sim.flightPlanPath(aircraft.id);
    // The file must be written before it can be queued, and the short-circuit ensures that order.
    // Queuing is tried only on MSFS 2020; elsewhere writing alone counts as success.
    if (!engine.sim.writeFlightPlan(path, aircraft, aircraft.sizeCategory) ||
        (engine.sim.msfs2020() && !engine.sim.queueFlightPlan(aircraft.objectId, path))) {
        gf_logLine(fmt::format("{} creating a flight plan failed", gf_acDescription(aircraft)));
        aircraft.flightPlanSet = 0;
        return;
    }
    aircraft.flightPlanSet = 1;
}

// Puts engines, spoilers, lights and flaps into the state matching the start, then releases the
// aircraft for playback. It needs the object id, since the events are addressed to it.
void activateAfterCreation(TrafficEngine& engine, LiveAc& aircraft)
{
    const bool airborne = !aircraft.track.empty() && aircraft.track.front().airborne != 0;
    if (airborne) {
        engine.sim.queueClientEvent(aircraft.objectId, simId::ENGINE_AUTO_START, 0);
        gf_sendSpoilers(engine, aircraft, 0);
        // Landing and logo lights follow altitude, cabin lights height above ground. At 6000 ft
        // with 4500 ft below the aircraft all three are on; at 12000 ft only the cabin lights are.
        const std::uint32_t landing = aircraft.altitudeFt <= LANDING_LIGHTS_MAX_FT ? 1 : 0;
        const std::uint32_t cabin = aircraft.altitudeAglFt >= CABIN_LIGHTS_AGL_FT ? 1 : 0;
        gf_sendLights(engine, aircraft,
                      {.nav = 1, .beacon = 1, .landing = landing, .strobes = 1, .logo = landing, .cabin = cabin});
    } else {
        const bool parked = aircraft.phase == LiveAcPhase::Parked;
        const bool taxi = aircraft.phase == LiveAcPhase::Taxi;
        gf_sendSpoilers(engine, aircraft, 0);
        std::uint32_t nav = 1;
        if (parked) {
            engine.sim.queueClientEvent(aircraft.objectId, simId::ENGINE_AUTO_SHUTDOWN, 0);
            // On a stand the navigation lights follow the setting; any other ground start has them
            // on.
            nav = NAV_LIGHTS_WHILE_PARKED.value() ? 1 : 0;
        } else {
            engine.sim.queueClientEvent(aircraft.objectId, simId::ENGINE_AUTO_START, 0);
        }
        gf_sendLights(engine, aircraft,
                      {.nav = nav, .beacon = parked ? 0u : 1u, .taxi = taxi ? 1u : 0u, .logo = 1, .cabin = 1});
        gf_setThrottleOrRotor(engine, aircraft, 0);
        gf_setFlaps(engine, aircraft, taxi ? FLAPS_TAXI : 0);
    }
    // Set last, after the start-up events are queued: from the next update on, updateLiveAc plays
    // the track and sends positions.
    gf_setLiveState(engine, aircraft, AcState::Active);
}
