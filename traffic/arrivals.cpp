/*
 * Decides who gives way when a live aircraft takes a stand, and learns from where aircraft park.
 * try2Park picks a stand, clears live aircraft and then statics from it and its overlaps, and only
 * then ties the aircraft to it; arriveAtStand completes the drive by marking the stand occupied.
 * Stands travel as numbers, with 0 for none, and are looked up again where their record is needed.
 * A static withdrawn from the queue stays in the list, flagged by eraseDequeued, until makeWayFor
 * compacts it, so references into that list hold only up to then. Reservations and arrivals share
 * engine.standRateLimits, keyed by aircraft id.
 */
#include "traffic/arrivals.h"

#include "core/log.h"
#include "core/parameters.h"
#include "refdata/dbaseQueries.h"
#include "traffic/aircraftOps.h"
#include "traffic/engine.h"
#include "traffic/learning.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/removal.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"
#include "traffic/standSearch.h"
#include "traffic/staticIndex.h"
#include "traffic/staticPlacement.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace {

// In degrees; 1e-8 of latitude is about a millimetre, so only a repeated point matches, not a
// nearby one.
constexpr double TRIED_SAME_DEG = 1e-8;
constexpr double AT_STAND_NM = 0.0010799136069114472; // 2 m
// Multiplies the sum of two half wingspans: 0.010 and 0.012 nm give a reach of 0.0242 nm.
constexpr double WING_MARGIN = 1.1;
constexpr double RESERVE_RANGE_NM = 5.0;
constexpr double RESERVE_BELOW_AGL_FT = 2500.0;

// The result points into engine.liveAircraft, so it must not be kept across a change to that list.
// When several aircraft share the stand, only the first is seen by the callers.
LiveAc* lf_firstLiveOnStand(TrafficEngine& engine, std::uint32_t standNumber)
{
    if (standNumber == 0) {
        // Every aircraft without a stand carries 0; the index leaves them out.
        for (LiveAc& aircraft : engine.liveAircraft) {
            if (aircraft.standId == 0) {
                return &aircraft;
            }
        }
        return nullptr;
    }
    const auto& positions = gf_liveOnStand(engine, standNumber);
    return positions.empty() ? nullptr : &engine.liveAircraft[positions.front()];
}

// "" and "_" stand for no callsign: they are never a ghost and never the same flight.
bool lf_blankCallsign(const std::string& callsign)
{
    return callsign.empty() || callsign == "_";
}

// A lone "_" passes as well, which is why standWantedByLive rules out blank callsigns before it
// asks this.
bool lf_endsWithUnderscore(const std::string& callsign)
{
    return !callsign.empty() && callsign.back() == '_';
}

// For an empty text the length wraps to the largest value and substr gives back an empty text, so
// nothing is thrown.
std::string lf_withoutLast(const std::string& callsign)
{
    return callsign.substr(0, callsign.size() - 1);
}

// previousPhase changes only on a real change of phase: Taxi, Parking, Parking leaves Taxi there,
// where a plain assignment would lose it.
void lf_setPhase(TrafficEngine& engine, LiveAc& aircraft, LiveAcPhase phase)
{
    if (aircraft.phase != phase) {
        aircraft.previousPhase = aircraft.phase;
        gf_setLivePhase(engine, aircraft, phase);
    }
}

// The format is read at run time, so the compiler does not check it. It receives the stand text,
// the parked callsign and the new callsign in that order; a placeholder that does not fit them
// throws, but only when logging is on.
void lf_removeForNewcomer(TrafficEngine& engine, LiveAc& parked, std::uint32_t standNumber,
                          const std::string& newCallsign, const char* format)
{
    if (LOG.value()) {
        gf_logLine(fmt::format(fmt::runtime(format), gf_standText(engine, standNumber), parked.callsign, newCallsign));
    }
    removeAircraftFromSim(engine, parked);
}

// A static that has to go. One whose creation still waits in the queue is
// withdrawn there (erased at the caller's compaction); one already sent is
// removed once created. True when its creation was withdrawn.
bool lf_removeStatic(TrafficEngine& engine, StaticAc& aircraft)
{
    removeAircraftFromSim(engine, aircraft);
    return aircraft.eraseDequeued != 0;
}

// True for a static that stands there or is still due to appear. One already marked for removal or
// withdrawal is left out, so it is not handled twice.
bool lf_wantsToGo(const StaticAc& aircraft)
{
    return aircraft.state == AcState::Active ||
           (aircraft.state == AcState::Adding2Sim && aircraft.removeWhenCreated == 0 && aircraft.eraseDequeued == 0);
}

// Statics whose queued creation was withdrawn never reached the simulator:
// they go at once, keeping the order of the rest.
void lf_eraseWithdrawnStatics(TrafficEngine& engine)
{
    // Erasing moves the later statics forward, so a position or reference taken before this call
    // may mean another aircraft afterwards.
    if (std::erase_if(engine.staticAircraft, [](const StaticAc& s) { return s.eraseDequeued != 0; }) != 0) {
        gf_staticsChanged(engine);
    }
}

} // namespace

bool try2Park(TrafficEngine& engine, LiveAc& aircraft, bool forced)
{
    if (aircraft.track.empty()) {
        gf_logAlert(fmt::format("{} empty sz?", "try2Park"));
        return false;
    }
    const LatLon last = gf_pointPosition(aircraft.track.back());
    if (std::abs(last.lat - aircraft.lastTriedPos.lat) < TRIED_SAME_DEG &&
        std::abs(last.lon - aircraft.lastTriedPos.lon) < TRIED_SAME_DEG) {
        return false;
    }
    // Noted before the search, so a failed search is not repeated until the end of the track
    // moves.
    aircraft.lastTriedPos = last;
    FreeStandSearch search;
    search.position = last;
    search.maxDistNm = forced ? STAND_FORCED_NM : STAND_FREE_NORMAL_NM;
    search.listed = forced;
    // Skipped inside the search: rejecting them after it would leave an
    // aircraft at rest beside its stand without a second try.
    search.skipUserStands = true;
    const auto number = findFreeStand(engine, aircraft, search);
    if (!number) {
        return false;
    }
    const ParkPos* stand = gf_standByNumber(engine, *number);
    // Checked before the clearing starts, so that no aircraft is removed for a stand that has no
    // record.
    if (stand == nullptr) {
        return false;
    }
    // Clearing comes before the aircraft is put on the stand. The clearing functions look only at
    // the first live aircraft there and stop if it is the arriving one, so a parked aircraft
    // listed behind it would be missed.
    clearStandForArrival(engine, *number, aircraft);
    for (const std::uint32_t overlap : stand->overlaps) {
        clearAdjacentStand(engine, overlap, aircraft, *number);
    }
    makeWayFor(engine, aircraft, *number);
    // arriveAtStand later measures against this copy to tell whether the drive ended on the stand.
    aircraft.standPos = StandPos{stand->lat, stand->lon, stand->heading};
    gf_setLiveStandId(engine, aircraft, *number);
    aircraft.standCargo = stand->cargo;
    // Keeps the front point and drops the rest before the drive is laid. The search point was
    // copied into last earlier, so it does not depend on the track any more.
    if (aircraft.track.size() > 1) {
        aircraft.track.resize(1);
    }
    // Parking is one of the two phases gf_avoidLiveParkedCollisions watches, so statics in the way
    // are still cleared during the drive.
    lf_setPhase(engine, aircraft, LiveAcPhase::Parking);
    drive2Stand(engine, aircraft, aircraft.standPos);
    return true;
}

// Only an active aircraft in phase Parked is removed here; one pushing back is left alone, unlike
// in clearAdjacentStand.
void clearStandForArrival(TrafficEngine& engine, std::uint32_t standNumber, const LiveAc& arriving)
{
    LiveAc* parked = lf_firstLiveOnStand(engine, standNumber);
    if (parked == nullptr || parked == &arriving || parked->phase != LiveAcPhase::Parked ||
        parked->state != AcState::Active) {
        return;
    }
    lf_removeForNewcomer(engine, *parked, standNumber, arriving.callsign, "{:8}: {:8} removed, {} wants to park there");
}

void clearAdjacentStand(TrafficEngine& engine, std::uint32_t overlapNumber, const LiveAc& arriving,
                        std::uint32_t targetNumber)
{
    LiveAc* other = lf_firstLiveOnStand(engine, overlapNumber);
    if (other == nullptr || other == &arriving || other->state != AcState::Active ||
        (other->phase != LiveAcPhase::Parked && other->phase != LiveAcPhase::PushingBack)) {
        return;
    }
    const ParkPos* overlap = gf_standByNumber(engine, overlapNumber);
    const ParkPos* target = gf_standByNumber(engine, targetNumber);
    // A stand at exactly 0, 0 counts as having no position, so its distance is not judged and
    // nobody is removed.
    if (overlap == nullptr || target == nullptr || (overlap->lat == 0.0 && overlap->lon == 0.0)) {
        return;
    }
    const double distanceNm = gf_distanceNm({overlap->lat, overlap->lon}, {target->lat, target->lon});
    // With half spans of 0.010 and 0.012 nm the reach is 0.0242 nm: stands 0.020 nm apart lead to
    // a removal, stands 0.030 nm apart do not.
    const double reachNm = WING_MARGIN * (gf_halfWingspanNm(engine.referenceData, other->type) +
                                          gf_halfWingspanNm(engine.referenceData, arriving.type));
    // Written as a negation so that a distance or reach that is not a number also ends here and
    // keeps the aircraft.
    if (!(distanceNm <= reachNm)) {
        return;
    }
    if (LOG.value()) {
        gf_logLine(fmt::format("{:8}: {:8} removed by parking {} at adjacent and possibly colliding stand {}",
                               gf_standText(engine, overlapNumber), other->callsign, arriving.callsign,
                               gf_standText(engine, targetNumber)));
    }
    removeAircraftFromSim(engine, *other);
}

// Works from the strongest evidence down: the same callsign, then ghosts, then whether the feed
// still shows the parked aircraft. True can also mean that nobody had to go, for instance when the
// aircraft tied to the stand is still taxiing.
bool standWantedByLive(TrafficEngine& engine, std::uint32_t standNumber, const std::string& newCallsign)
{
    LiveAc* there = lf_firstLiveOnStand(engine, standNumber);
    if (there == nullptr || there->state != AcState::Active ||
        (there->phase != LiveAcPhase::Parked && there->phase != LiveAcPhase::PushingBack &&
         there->phase != LiveAcPhase::PushedBack)) {
        return true;
    }
    const std::string& own = there->callsign;
    // With a blank callsign on either side the names prove nothing, so only seenAtStand decides.
    if (!lf_blankCallsign(own) && !lf_blankCallsign(newCallsign)) {
        if (own == newCallsign) {
            lf_removeForNewcomer(engine, *there, standNumber, newCallsign,
                                 "{:8}: {:8} ac with same callsign {} wants it, remove existing ... ");
            return true;
        }
        if (lf_withoutLast(newCallsign) == own) {
            return false; // the newcomer is its ghost
        }
        const bool ownGhost = lf_endsWithUnderscore(own);
        const bool newGhost = lf_endsWithUnderscore(newCallsign);
        // "ABC12_" on the stand gives way to "ABC12", and also to an unrelated "XYZ9", because a
        // ghost yields to any newcomer that is not one.
        if (newCallsign == lf_withoutLast(own) || (ownGhost && !newGhost)) {
            lf_removeForNewcomer(engine, *there, standNumber, newCallsign, "{:8}: {:8} ghost, replace by {}");
            return true;
        }
        // The reverse case: a ghost does not displace a real flight, even one with another
        // callsign.
        if (!ownGhost && newGhost) {
            return false;
        }
    }
    if (there->seenAtStand != 0) {
        return false; // the feed still shows it there
    }
    // Reached when the callsigns settled nothing and seenAtStand is 0, the value arriveAtStand
    // sets on parking.
    lf_removeForNewcomer(engine, *there, standNumber, newCallsign,
                         "{:8}: {:8} removed because another live {} wants the stand ...");
    return true;
}

void makeWayFor(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t standNumber)
{
    // Placement puts one static on a stand: the first there decides.
    if (const auto& onStand = gf_staticsOnStand(engine, standNumber); !onStand.empty()) {
        StaticAc& blocker = engine.staticAircraft[onStand.front()];
        // Affects only the wording of the log; whether the static goes depends on its state.
        const bool sameLive =
            blocker.firstCallsign == aircraft.callsign || blocker.registration == aircraft.registration;
        const char* suffix = sameLive ? " the same live version" : "";
        if (blocker.state == AcState::Adding2Sim) {
            // The removal stands left of && so that it runs with logging off too. A creation
            // already sent returns false and is not logged as queued.
            if (lf_removeStatic(engine, blocker) && LOG.value()) {
                gf_logLine(fmt::format("queued {:8}: {:8} {} makes way for{} {} {}", gf_standText(engine, standNumber),
                                       blocker.callsign, blocker.registration, suffix, aircraft.callsign,
                                       aircraft.registration));
            }
        } else if (blocker.state == AcState::Active) {
            if (LOG.value()) {
                gf_logLine(fmt::format("{:8}: {:8} {} makes way for{} {} {}", gf_standText(engine, standNumber),
                                       blocker.callsign, blocker.registration, suffix, aircraft.callsign,
                                       aircraft.registration));
            }
            removeAircraftFromSim(engine, blocker);
        }
    }
    // Must follow the last use of blocker, since erasing could leave that reference on another
    // static.
    lf_eraseWithdrawnStatics(engine);
    if (const ParkPos* stand = gf_standByNumber(engine, standNumber)) {
        for (const std::uint32_t overlap : stand->overlaps) {
            makeWayOnOverlappingStand(engine, aircraft, overlap, standNumber);
        }
    }
    // The overlap calls only flag withdrawn statics, so a second compaction is needed. Anyone
    // calling makeWayOnOverlappingStand directly has to see to this erasing as well.
    lf_eraseWithdrawnStatics(engine);
}

void makeWayOnOverlappingStand(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t overlapNumber,
                               std::uint32_t standNumber)
{
    const ParkPos* stand = gf_standByNumber(engine, standNumber);
    if (stand == nullptr) {
        return;
    }
    const ParkPos* overlap = gf_standByNumber(engine, overlapNumber);
    // Without a record the overlap is placed at 0, 0, normally far beyond any wingspan, so its
    // statics stay.
    const LatLon overlapAt = overlap != nullptr ? LatLon{overlap->lat, overlap->lon} : LatLon{0.0, 0.0};
    const double distanceNm = gf_distanceNm(overlapAt, {stand->lat, stand->lon});
    const double ownHalfSpanNm = gf_halfWingspanNm(engine.referenceData, aircraft.type);
    for (const std::size_t position : gf_staticsOnStand(engine, overlapNumber)) {
        StaticAc& blocker = engine.staticAircraft[position];
        // A static still being created there would appear beside the parked
        // live aircraft, so it gives way too.
        if (!lf_wantsToGo(blocker) ||
            !((ownHalfSpanNm + gf_halfWingspanNm(engine.referenceData, blocker.type)) * WING_MARGIN >= distanceNm)) {
            continue;
        }
        // State and callsign are taken before the removal, so the log describes the static as it
        // was found.
        const bool queued = blocker.state == AcState::Adding2Sim;
        const std::string callsign = blocker.callsign;
        const bool withdrawn = lf_removeStatic(engine, blocker);
        if (LOG.value() && (!queued || withdrawn)) {
            gf_logLine(fmt::format("{}{:8}: {:8} makes way for {} parking at excluded stand {}",
                                   queued ? "queued " : "", gf_standText(engine, overlapNumber), callsign,
                                   aircraft.callsign, stand->id));
        }
        // At most one static gives way per overlapping stand and call.
        return;
    }
}

void reserveStandForArrival(TrafficEngine& engine, LiveAc& aircraft, bool onGround)
{
    if (!LEARN_SOFT.value() || !engine.softLearningAllowed || engine.userAirport.code.empty()) {
        return;
    }
    if (gf_distanceNm(gf_airportPosition(engine.userAirport), aircraft.position) > RESERVE_RANGE_NM) {
        return;
    }
    // At exactly 2500 ft the aircraft is refused, at 2499 ft it goes on. On the ground the height
    // is not looked at.
    if (!onGround && !(aircraft.altitudeAglFt < RESERVE_BELOW_AGL_FT)) {
        return;
    }
    if (aircraft.standId != 0) {
        return;
    }
    const WeekdayHalfHour now = gf_weekdayAndHalfHour();
    // The order matters: a successful reuse ends the work before the rate limit is asked, and an
    // invalid time reaches neither of them.
    if (!gf_isValidWeekdayHalfHour(now) || reuseVisitedStand(engine, aircraft, now, onGround) ||
        !rateLimitById(engine, now, aircraft.id, false)) {
        return;
    }
    // Only options naming the registration can fit.
    for (const OptionPlace& place : gf_realOptionsOf(engine, aircraft.registration)) {
        if (parkingFits(now, aircraft.registration, engine.stands[place.stand].opts[place.option])) {
            return; // the schedule already has this aircraft around now
        }
    }
    // Reached only when no earlier visit could be reused and no listed option for this
    // registration fits the present time.
    const auto number = assignStands(engine, now, aircraft, true);
    if (!number) {
        return;
    }
    if (!lt_addReservedStandOption(engine, *number, aircraft, 0, now, onGround ? 0 : 1)) {
        engine.standRateLimits.erase(aircraft.id); // so that the next attempt is not refused
    }
}

// Takes the first stand whose soft visit by this aircraft belongs to a slot other than now. A
// visit already recorded for now is passed over, so it is not recorded twice.
bool reuseVisitedStand(TrafficEngine& engine, LiveAc& aircraft, WeekdayHalfHour now, bool onGround)
{
    const ParkPos* visited = nullptr;
    for (const std::uint32_t position : gf_softVisitStands(engine, aircraft.id)) {
        const ParkPos& stand = engine.stands[position];
        const auto entry = stand.visitSoft.find(aircraft.id);
        if (entry != stand.visitSoft.end() && entry->second.slot != now) {
            visited = &stand;
            break;
        }
    }
    if (visited == nullptr || visited->number < 1 ||
        !lt_addReservedStandOption(engine, visited->number, aircraft, 1, now, onGround ? 0 : 1)) {
        return false;
    }
    // Written only after the option was added, so a failed reuse leaves the limit as it was.
    engine.standRateLimits[aircraft.id] = gf_halfHourOf(now);
    return true;
}

// Call this once per parking: while the occupied mark set below stands, a second call would take
// it for another aircraft's and remove this one.
void arriveAtStand(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.standId != 0) {
        const ParkPos* stand = gf_standByNumber(engine, aircraft.standId);
        if (stand != nullptr && stand->occupied != 0) {
            aircraft.standTaken = 1;
            // Copied before the removal, so the stand can be found again whatever the removal does
            // to the aircraft.
            const std::uint32_t number = aircraft.standId;
            removeAircraftFromSim(engine, aircraft);
            // The removal freed the mark, but the other aircraft still stands there.
            if (ParkPos* taken = gf_standByNumber(engine, number)) {
                taken->occupied = 1;
            }
            return;
        }
    }
    // Too far off, the aircraft goes back to Taxi before the stand is marked or anything is
    // learned.
    if (gf_distanceNm(aircraft.position, {aircraft.standPos.lat, aircraft.standPos.lon}) > AT_STAND_NM) {
        lf_setPhase(engine, aircraft, LiveAcPhase::Taxi);
        return;
    }
    lf_setPhase(engine, aircraft, LiveAcPhase::Parked);
    aircraft.parkedSince = engine.weekdayHalfHourNow;
    if (ParkPos* stand = gf_standByNumber(engine, aircraft.standId)) {
        stand->occupied = 1;
    }
    if (aircraft.towed != 0 && LOG.value()) {
        gf_logLine(fmt::format("          towed aircraft {} parks", gf_acDescription(aircraft)));
    }
    if (!aircraft.track.empty()) {
        aircraft.track.front().stationary = 1;
    }
    aircraft.parkedSinceTicks = gf_steadyTicks100ns();
    gf_resetStandDepartureWatch(aircraft);
    // Until this is set again, standWantedByLive may give the stand to another live aircraft.
    aircraft.seenAtStand = 0;
    learnStandCargo(engine, aircraft);
    shutDownAircraft(engine, aircraft);
    if (LOG.value()) {
        gf_logLine(
            fmt::format("{:8}: {:8} arrived at stand", gf_standText(engine, aircraft.standId), aircraft.callsign));
    }
    engine.duplicateCheckIds.push_back(aircraft.id);
    // The visit is learned only with a known airline and matching cargo kinds, and the rate limit
    // is written only if the option was really added.
    if (!aircraft.airline.empty() && aircraft.standCargo == aircraft.cargo &&
        lt_addStandOption(engine, aircraft.standId, aircraft, aircraft.parkedSince, 0)) {
        engine.standRateLimits[aircraft.id] = gf_halfHourOf(aircraft.parkedSince);
    }
    checkMaxPark(engine, 0);
}

void gf_removeForStaticCollision(TrafficEngine& engine, LiveAc& aircraft)
{
    // Returns before lastCheckPosition is updated, so the position still counts as unchecked once
    // the roll is over.
    if (aircraft.takeOffRoll != 0 || aircraft.landingRoll != 0) {
        return;
    }
    // gf_avoidLiveParkedCollisions compares against this, so an aircraft that stays put is not
    // searched for again.
    aircraft.lastCheckPosition = aircraft.position;
    // No active static farther than this can pass the test below.
    const double reachNm = WING_MARGIN * (aircraft.halfSpanNm + gf_maxActiveStaticHalfSpanNm(engine));
    // Called for every moved aircraft each second: the list keeps its memory.
    static thread_local std::vector<std::size_t> near;
    gf_activeStaticsNear(engine, aircraft.position, reachNm, near);
    for (const std::size_t position : near) {
        StaticAc& parked = engine.staticAircraft[position];
        // A static with the aircraft's own callsign is left standing here, however close it is.
        if (parked.state != AcState::Active || parked.callsign == aircraft.callsign) {
            continue;
        }
        const double distanceNm = gf_distanceNm(aircraft.position, {parked.standPos.lat, parked.standPos.lon});
        if (!(distanceNm <= (parked.halfSpanNm + aircraft.halfSpanNm) * WING_MARGIN)) {
            continue;
        }
        if (LOG.value()) {
            gf_logLine(fmt::format("{:8}: {:8} removed for collision avoidance with static {}",
                                   gf_standText(engine, parked.standId), parked.callsign, aircraft.callsign));
        }
        removeAircraftFromSim(engine, parked);
        // One removal per call; a second static within reach waits until the aircraft has moved
        // again.
        return;
    }
}
