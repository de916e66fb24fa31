// New feed points of a known aircraft: each is appended, dropped, merged into
// a stop, or only read as a signal (a push-back side, a stand departure, a
// take-off or a touch-and-go). An accepted point ends a running extension.
#include "traffic/motion.h"

#include "core/log.h"
#include "core/parameters.h"
#include "simconnect/handover.h"
#include "traffic/aircraftOps.h"
#include "traffic/liveIndex.h"
#include "traffic/removal.h"
#include "traffic/standSeam.h"

#include <algorithm>
#include <fmt/format.h>

#include <cmath>

namespace {

// The size is tested before a point is appended, so a track can reach 201 points; the next feed
// point then removes the aircraft.
constexpr std::size_t MAX_TRACK_POINTS = 200;
// In latitude this is about 17 m. In longitude it covers less ground away from the equator, about
// 8 m at 60 degrees.
constexpr double SNAP_DEG = 0.00015;
constexpr double STAND_LIMIT_NM = 0.0458963282937365;    // 85 m
constexpr double STAND_REMOVE_NM = 0.10799136069114472;  // 200 m
constexpr double DEPART_STEP_NM = 0.0016198704103671706; // 3 m
constexpr std::uint32_t DEPART_MIN_STEPS = 3;
constexpr double PRUNE_NEAR_NM = 0.011879049676025918; // 22 m
// Fifteen seconds, at 100 ticks a second.
constexpr std::int64_t PRUNE_TICKS = 1500;
constexpr std::size_t PRUNE_LOOK_BACK = 5;
constexpr double TAKE_OFF_SPEED_KT = 43.0;
constexpr double PUSHED_BACK_NEAR_HALF_SPANS = 2.75;
constexpr double PUSHED_BACK_FAR_HALF_SPANS = 6.0;
constexpr std::int64_t ONE_WEEK_TICKS = 604800LL * 100;

// Makes the front point due at the next tick, so a wait on it ends at once. An empty track is left
// alone.
void lf_frontDueNow(TrafficEngine& engine, LiveAc& aircraft)
{
    if (!aircraft.track.empty()) {
        aircraft.track.front().dueTick = gf_dueTickOf(static_cast<std::int64_t>(engine.tick) + 1);
    }
}

// The feed speaks again: the extrapolated points give way to it.
void lf_endExtension(TrafficEngine& engine, LiveAc& aircraft)
{
    aircraft.extensionCounter = 0;
    gf_openDueWindows(aircraft);
    lf_frontDueNow(engine, aircraft);
}

// Keeps due ticks strictly rising along the track, so that no segment has zero or negative length:
// after a last point due at 5000, one due at 4990 becomes 5001. It has to run after any pruning,
// which can change the last point, and before the append.
void lf_fixDueTick(const LiveAc& aircraft, TrackPoint& point)
{
    if (!aircraft.track.empty() && point.dueTick <= aircraft.track.back().dueTick) {
        point.dueTick = gf_dueTickOf(static_cast<std::int64_t>(aircraft.track.back().dueTick) + 1);
    }
}

double lf_turnDeg(double fromRad, double toRad)
{
    return std::abs(gf_normalizePi(toRad - fromRad)) * RAD_TO_DEG;
}

// A stationary tail is thinned before a point that moves again.
void lf_pruneStationaryTail(LiveAc& aircraft, const TrackPoint& point)
{
    auto& track = aircraft.track;
    if (point.stationary != 0) {
        const bool allStationary =
            std::all_of(track.begin(), track.end(), [](const TrackPoint& p) { return p.stationary != 0; });
        // If the whole track stands still, one point is enough. With the new one appended it has
        // two, the case for which decodeExisting makes the front due at once.
        if (allStationary && track.size() > 1) {
            track.resize(1);
        }
        return;
    }
    if (track.size() < 3) {
        return;
    }
    const std::size_t start = track.size() - 2;
    // Walks back from the last but one point, over at most five, to the nearest moving one.
    // Stopping at index 1 keeps the unsigned counter from wrapping and leaves the front point
    // alone.
    for (std::size_t i = start; i >= 1 && start - i < PRUNE_LOOK_BACK; --i) {
        if (track[i].stationary != 0) {
            continue;
        }
        const std::int64_t gap = static_cast<std::int64_t>(track.back().dueTick) - track[i].dueTick;
        // A short stop, or one that the new point has barely left, is cut out so the aircraft does
        // not halt for it. With six points, of which 3 to 5 stand still, and 1200 ticks between
        // points 2 and 5, the track is cut to three. A longer stop with real movement after it
        // stays.
        if (gap < PRUNE_TICKS || gf_distanceNm(gf_pointPosition(track[i]), gf_pointPosition(point)) <= PRUNE_NEAR_NM) {
            track.resize(i + 1);
        }
        return;
    }
}

// Must run before the new point is appended, since it compares the point with the last one of the
// track. It judges only active aircraft on the ground.
void lf_detectTakeOff(TrafficEngine& engine, LiveAc& aircraft, const TrackPoint& point)
{
    if (aircraft.state != AcState::Active || aircraft.onGround == 0 || aircraft.track.empty()) {
        return;
    }
    const TrackPoint& last = aircraft.track.back();
    if (aircraft.takeOffRoll != 0) {
        // A run that falls back to taxi speed is no take-off: a landing roll
        // seen after a ground start, or false fast positions, began it. Left
        // set, the extension after the last record would accelerate the
        // standing aircraft into the air.
        if (aircraft.phase == LiveAcPhase::Taxi && point.airborne == 0 && last.airborne == 0 &&
            point.groundSpeedKt < TAKE_OFF_SPEED_KT && last.groundSpeedKt < TAKE_OFF_SPEED_KT) {
            aircraft.takeOffRoll = 0;
            if (LOG.value()) {
                gf_logLine(fmt::format("take-off run ended at taxi speed: {}", gf_acDescription(aircraft)));
            }
        }
        return;
    }
    if (aircraft.landingRoll != 0) {
        // Two airborne records in a row are needed during a landing roll, so a single false one
        // does not start a touch-and-go.
        if (last.airborne != 0 && point.airborne != 0) {
            // A touch-and-go.
            gf_setLivePhase(engine, aircraft, LiveAcPhase::Taxi);
            gf_configureTakeOffRoll(engine, aircraft, 3, 16383);
        }
        return;
    }
    if (aircraft.phase != LiveAcPhase::Taxi) {
        return;
    }
    // On the ground both the last and the new record must show 43 kt, so one false speed starts
    // nothing: 50 kt after 20 kt is ignored. An airborne record is enough by itself.
    const bool fastOnGround =
        point.airborne == 0 && point.groundSpeedKt >= TAKE_OFF_SPEED_KT && last.groundSpeedKt >= TAKE_OFF_SPEED_KT;
    if (fastOnGround || point.airborne != 0) {
        startTakeOffRun(engine, aircraft);
    }
}

// Decides whether the aircraft taxis away after its push-back. With a half span of 0.01 NM, a
// point more than 0.0275 NM away counts if it is also farther than the last refused one; beyond
// 0.06 NM it counts in any case. Refused points start the hold and update the distance to beat.
bool lf_pushedBackPoint(TrafficEngine& engine, LiveAc& aircraft, TrackPoint& point)
{
    const double d = gf_distanceNm(aircraft.position, gf_pointPosition(point));
    const double halfSpan = aircraft.halfSpanNm;
    const bool movedAway = (d > PUSHED_BACK_NEAR_HALF_SPANS * halfSpan && d > aircraft.waitDistance) ||
                           d > PUSHED_BACK_FAR_HALF_SPANS * halfSpan;
    if (!movedAway) {
        if (aircraft.holdFlag == 0) {
            aircraft.holdFlag = 1;
            aircraft.holdStartTick = engine.tick;
        }
        aircraft.waitDistance = d;
        return false;
    }
    point.stationary = 0;
    if (aircraft.extensionCounter > 0) {
        lf_endExtension(engine, aircraft);
    }
    // The turn decision is cleared here so that a later push-back has to decide its own side.
    aircraft.pushBackTurnDecided = 0;
    aircraft.pushBackTurnRight = 0;
    gf_setLivePhase(engine, aircraft, LiveAcPhase::Taxi);
    aircraft.standPos = StandPos{};
    gf_setLiveStandId(engine, aircraft, 0);
    aircraft.standCargo = 0;
    gf_endHold(aircraft);
    return true;
}

// Reads the side of the push-back from a feed point that checkExtendingSituations then drops. It
// acts only while the counter is exactly 2. A positive heading difference means right: from 90 to
// 120 degrees is +30.
void lf_decidePushBackTurn(LiveAc& aircraft, const TrackPoint& point)
{
    if (STRAIGHT_PBS_ONLY.value() || aircraft.pushBackCounter != 2) {
        return;
    }
    double headingRad = 0.0;
    if (point.trueHeadingValid) {
        headingRad = point.trueHeadingRad;
    } else if (point.trackDeg == 0.0) {
        return; // the parser's "no track"
    } else {
        headingRad = point.trackDeg * DEG_TO_RAD;
    }
    aircraft.pushBackTurnRight = gf_normalizePi(headingRad - aircraft.heading) > 0.0 ? 1 : 0;
    aircraft.pushBackTurnDecided = 1;
}

} // namespace

// Returns true if the point was appended. It works on a copy, because the checks may change the
// position, speed, due tick or stationary flag. The order matters: the phase checks come first,
// then the tail is thinned, the due tick corrected and the take-off detected, and the append is
// last.
bool decodeExisting(TrafficEngine& engine, LiveAc& aircraft, const TrackPoint& feedPoint)
{
    TrackPoint point = feedPoint;
    auto& track = aircraft.track;
    if (track.size() > MAX_TRACK_POINTS) {
        removeAircraftFromSim(engine, aircraft);
        return false;
    }
    // A held aircraft is expected to stay near its front point. If the feed shows it farther off
    // than the threshold, it is removed instead of being moved there.
    if (aircraft.holdFlag != 0 && !track.empty() &&
        gf_distanceNm(gf_pointPosition(point), gf_pointPosition(track.front())) * METRES_PER_NM >
            HOLDING_THRESHOLD_METERS.value()) {
        gf_endHold(aircraft);
        removeAircraftFromSim(engine, aircraft);
        return false;
    }
    // During Birth a point only extends the track; stand, landing and take-off logic is skipped.
    // An empty track is not started here.
    if (aircraft.phase == LiveAcPhase::Birth) {
        if (track.empty() || !acceptTrackPoint(aircraft, point)) {
            return false;
        }
        lf_fixDueTick(aircraft, point);
        track.push_back(point);
        return true;
    }
    if (!checkExtendingSituations(engine, aircraft, point)) {
        return false;
    }
    if (point.airborne == 0 && !track.empty() && track.back().stationary != 0) {
        lf_pruneStationaryTail(aircraft, point);
    }
    lf_fixDueTick(aircraft, point);
    lf_detectTakeOff(engine, aircraft, point);
    track.push_back(point);
    if (track.size() == 2 && track[0].stationary != 0 && track[1].stationary != 0) {
        lf_frontDueNow(engine, aircraft);
        track.front().groundSpeedKt = track[1].groundSpeedKt;
    }
    return true;
}

// Routes the point by phase; true lets decodeExisting append it. Parked aircraft go through the
// departure watch, a push-back only reads the point, and landings have their own test. For the
// rest, an accepted point also ends a running extension.
bool checkExtendingSituations(TrafficEngine& engine, LiveAc& aircraft, TrackPoint& point)
{
    switch (aircraft.phase) {
    case LiveAcPhase::Parking:
    case LiveAcPhase::Parked:
        if (aircraft.state == AcState::Buffer || aircraft.state == AcState::Adding2Sim) {
            return false;
        }
        return watchStandDeparture(engine, aircraft, point);
    case LiveAcPhase::PushingBack: lf_decidePushBackTurn(aircraft, point); return false;
    case LiveAcPhase::PushedBack: return lf_pushedBackPoint(engine, aircraft, point);
    default: break;
    }
    if (aircraft.landing != 0 || aircraft.landingRoll != 0) {
        return checkNewPosDuringLanding(engine, aircraft, point);
    }
    const bool accepted = acceptTrackPoint(aircraft, point);
    if (!accepted || aircraft.extensionCounter <= 0) {
        return accepted;
    }
    if (aircraft.track.empty()) {
        gf_logLine(fmt::format("{} empty sz?", "checkExtendingSituations"));
        return false;
    }
    // The track's end may be extrapolated beyond where the aircraft really is. In the air, a point
    // that lies behind that end would make it turn back, so it is dropped and the extension runs
    // on until the feed has caught up.
    if (aircraft.onGround == 0) {
        const double bearing = gf_bearingRad(gf_pointPosition(aircraft.track.back()), gf_pointPosition(point));
        if (lf_turnDeg(aircraft.heading, bearing) >= 100.0) {
            return false;
        }
    }
    lf_endExtension(engine, aircraft);
    gf_endHold(aircraft);
    return true;
}

// Keeps sharp reversals out of the approach and the landing roll. With one track point the turn is
// measured from the aircraft's heading, with more from the last leg.
bool checkNewPosDuringLanding(TrafficEngine& engine, LiveAc& aircraft, TrackPoint& point)
{
    auto& track = aircraft.track;
    if (track.empty()) {
        gf_logLine(fmt::format("{} empty sz?", "checkNewPosDuringLanding"));
        return false;
    }
    const LatLon at = gf_pointPosition(point);
    if (gf_samePosition(gf_pointPosition(track.back()), at)) {
        return false;
    }
    if (track.size() == 1) {
        const double turn = lf_turnDeg(aircraft.heading, gf_bearingRad(gf_pointPosition(track.front()), at));
        if (aircraft.landing != 0 && turn >= 90.0) {
            return false;
        }
        // A point behind the rolling aircraft is dropped while the track is extended. Otherwise it
        // is accepted, and the front point is made due so that the aircraft does not wait on it.
        if (aircraft.landingRoll != 0 && turn >= 150.0) {
            if (aircraft.extensionCounter > 0) {
                return false;
            }
            lf_frontDueNow(engine, aircraft);
        }
    } else {
        const bool hadThree = track.size() >= 3;
        const auto turnAtLast = [&track, &at]() {
            const std::size_t n = track.size();
            const double in = gf_bearingRad(gf_pointPosition(track[n - 2]), gf_pointPosition(track[n - 1]));
            const double out = gf_bearingRad(gf_pointPosition(track[n - 1]), at);
            return lf_turnDeg(in, out);
        };
        // On a turn of 90 degrees or more the last track point is taken for the stray one, not the
        // new point: a leg of 90 degrees followed by one of 200 removes it. The test is repeated
        // once, so at most two points go and at least one stays.
        if (turnAtLast() >= 90.0) {
            track.pop_back();
            if (hadThree && track.size() >= 2 && turnAtLast() >= 90.0) {
                track.pop_back();
            }
        }
    }
    if (aircraft.extensionCounter > 0) {
        aircraft.extensionCounter = 0;
        gf_openDueWindows(aircraft);
    }
    const TrackPoint& last = track.back();
    // The last point is read again, since the removal may have uncovered one at this very
    // position. An aircraft on the ground should not speed up while landing, so after 60 kt a
    // record of 75 kt is lowered to 60.
    if (gf_samePosition(gf_pointPosition(last), at)) {
        point.stationary = 1;
    } else if (point.airborne == 0 && point.groundSpeedKt > last.groundSpeedKt && point.groundSpeedKt > 40.0) {
        point.groundSpeedKt = last.groundSpeedKt;
    }
    return true;
}

// Tells whether the point may be appended, and may turn it into a stop at the last position.
// Rotorcraft can hover, so for them each point is accepted and only the flag is set. Others must
// not stand still in the air or in a fast take-off roll.
bool acceptTrackPoint(const LiveAc& aircraft, TrackPoint& point)
{
    if (aircraft.track.empty()) {
        return true;
    }
    const TrackPoint& last = aircraft.track.back();
    const bool stationary = gf_samePosition(gf_pointPosition(last), gf_pointPosition(point));
    if (gf_isRotorcraft(aircraft)) {
        point.stationary = stationary ? 1 : 0;
        return true;
    }
    const bool activeInAir = aircraft.state == AcState::Active && aircraft.onGround == 0;
    if (!stationary) {
        if (std::abs(point.lat - last.lat) < SNAP_DEG && std::abs(point.lon - last.lon) < SNAP_DEG) {
            // Feed jitter: on the ground it is the same place.
            if (point.airborne != 0 || activeInAir ||
                (aircraft.takeOffRoll != 0 && point.groundSpeedKt > 0.0 && last.groundSpeedKt >= 50.0)) {
                return false;
            }
            point.lat = last.lat;
            point.lon = last.lon;
            point.groundSpeedKt = 0.0;
            point.stationary = 1;
            return true;
        }
        // Here the position has really changed. A speed of zero then fits a slow aircraft on the
        // ground, but for an airborne or rolling one it is believed only if the last speed was
        // below 50 kt.
        if (std::isnan(point.groundSpeedKt) || point.groundSpeedKt != 0.0) {
            return true;
        }
        if (aircraft.takeOffRoll == 0 && point.airborne == 0) {
            return true;
        }
        return last.groundSpeedKt < 50.0;
    }
    if (point.airborne != 0 || activeInAir ||
        (aircraft.takeOffRoll != 0 && point.groundSpeedKt > 0.0 && last.groundSpeedKt >= 30.0)) {
        return false;
    }
    point.groundSpeedKt = 0.0;
    point.stationary = 1;
    return true;
}

// Watches a parked aircraft by its distance from the stand. True means that the point goes into
// the track and the aircraft moves; false leaves it standing.
bool watchStandDeparture(TrafficEngine& engine, LiveAc& aircraft, TrackPoint& point)
{
    const double d = gf_distanceNm(LatLon{aircraft.standPos.lat, aircraft.standPos.lon}, gf_pointPosition(point));
    const double limit = aircraft.previousPhase == LiveAcPhase::Parking ? 2.0 * STAND_LIMIT_NM : STAND_LIMIT_NM;
    if (d <= limit) {
        aircraft.parkedSinceTicks = gf_steadyTicks100ns();
        aircraft.seenAtStand = 1;
        bool departing = false;
        if (aircraft.departWatching == 0) {
            aircraft.departWatching = 1;
            aircraft.departFirstDist = d;
            aircraft.departLastDist = d;
            aircraft.departSteps = 0;
        } else if (d - aircraft.departLastDist >= DEPART_STEP_NM) {
            // Steps of 3 m filter out jitter, and moving back by as much restarts the count. With
            // a half span of 18 m and distances of 5, 9, 13 and 17 m, the third step brings a gain
            // of 12 m, more than the 9 m needed. A gain above the full half span needs no third
            // step.
            ++aircraft.departSteps;
            aircraft.departLastDist = d;
            const double gain = d - aircraft.departFirstDist;
            departing = (aircraft.departSteps >= DEPART_MIN_STEPS && gain >= aircraft.halfSpanNm / 2.0) ||
                        gain > aircraft.halfSpanNm;
        } else if (aircraft.departLastDist - d >= DEPART_STEP_NM) {
            aircraft.departSteps = 0;
            aircraft.departLastDist = d;
        }
        if (!departing) {
            return false;
        }
    } else if (aircraft.phase == LiveAcPhase::Parking) {
        // The aircraft had not finished parking and is already beyond the limit, so it returns to
        // taxiing without a stand departure.
        aircraft.previousPhase = LiveAcPhase::Parking;
        gf_setLivePhase(engine, aircraft, LiveAcPhase::Taxi);
        return true;
    } else if (d > STAND_REMOVE_NM) {
        removeAircraftFromSim(engine, aircraft);
        return false;
    }
    point.stationary = 0;
    aircraft.departureSeen = 1;
    aircraft.seenAtStand = 0;
    aircraft.departWatching = 0;
    if (aircraft.previousPhase == LiveAcPhase::Parked) {
        return true;
    }
    // Called before the phase is set, because departFromStand treats an aircraft already in Parked
    // differently from one still parking.
    departFromStand(engine, aircraft);
    gf_setLivePhase(engine, aircraft, LiveAcPhase::Parked);
    return true;
}

void gf_endHold(LiveAc& aircraft)
{
    aircraft.holdFlag = 0;
    aircraft.holdStartTick = 0;
    aircraft.holdMarker = 0;
}

// With the watch off, the next point near the stand becomes the new starting distance.
void gf_resetStandDepartureWatch(LiveAc& aircraft)
{
    // Distances kept from an earlier stand would judge the next departure.
    aircraft.departFirstDist = 0.0;
    aircraft.departLastDist = 0.0;
    aircraft.departSteps = 0;
    aircraft.departWatching = 0;
    aircraft.holdMarker = 1;
}

// Ends the wait at the stand and releases it. The phase is examined while the extension counter is
// still set, as the counter tells that the aircraft was being held by extrapolated points.
void departFromStand(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.extensionCounter > 0) {
        if (aircraft.phase == LiveAcPhase::Parked) {
            if (aircraft.arrivedByLanding != 0 && !aircraft.track.empty()) {
                // Ticks since it parked: the week-long point was appended then.
                const std::int64_t parkedTicks =
                    engine.tick - static_cast<std::int64_t>(aircraft.track.back().dueTick) + ONE_WEEK_TICKS;
                // The limit is the stay below which a move counts as a tow: 60 minutes for Heavy,
                // 25 for Large, 15 for Buzjets. A stay of 200000 ticks, about 33 minutes, is a tow
                // for Heavy but not for Large. The other categories keep zero, so no elapsed time
                // makes them towed.
                std::int64_t limit = 0;
                switch (aircraft.sizeCategory) {
                case SizeCategory::Heavy: limit = 360000; break;
                case SizeCategory::Large: limit = 150000; break;
                case SizeCategory::Buzjets: limit = 90000; break;
                case SizeCategory::Light:
                case SizeCategory::HighPerf:
                case SizeCategory::Rotorcraft: break;
                }
                aircraft.towed = parkedTicks < limit ? 1 : 0;
                aircraft.arrivedByLanding = 0;
            }
            lf_frontDueNow(engine, aircraft);
        }
        aircraft.extensionCounter = 0;
        gf_openDueWindows(aircraft);
    }
    if (!aircraft.airline.empty() && aircraft.standCargo == aircraft.cargo &&
        engine.standSeam.addStandOption(engine, aircraft.standId, aircraft, engine.weekdayHalfHourNow, 1)) {
        gf_noteStandRateLimit(engine, aircraft.id);
    }
    // The stand is released last, since addStandOption above still works with its id.
    if (aircraft.standId != 0) {
        engine.standSeam.clearOccupied(engine, aircraft.standId);
    }
}
