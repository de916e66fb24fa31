// Track playback: each live aircraft is driven by its queue of track points,
// 30 s behind the feed. This file decides when the aircraft reaches a point
// and what comes next, moves it by one tick and hands its position over.
#include "traffic/motion.h"

#include "core/log.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "traffic/aircraftOps.h"
#include "traffic/removal.h"
#include "traffic/standSeam.h"

#include <algorithm>
#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double HOLD_NEIGHBOUR_FACTOR = 1.2; // x summed half spans
constexpr std::int64_t HOLD_STEP_TICKS = 300;
// 100 ticks make one second, so the 300-tick hold step is 3 s and the exception window of 6000
// ticks is one minute.
constexpr std::int64_t TICKS_PER_MINUTE = 6000;
constexpr double RANGE_MARGIN_NM = 0.5;
constexpr double AIRBORNE_ONLY_HEIGHT_FT = 1000.0;
constexpr std::int32_t AIR_EXTENSION_POINTS = 8;
constexpr std::int32_t TAXI_EXTENSION_POINTS = 10;
constexpr std::int32_t PARKED_EXTENSION_POINTS = 1;
constexpr std::int64_t PARKED_EXTENSION_TICKS = 604800LL * 100; // one week
constexpr double TURN_DEAD_BAND_RAD = 0.5 * DEG_TO_RAD;
// Kept just below 1 so that a curve whose steps add up past its end stays on its last stretch
// until the due tick brings the next point.
constexpr double CURVE_PARAM_MAX = 0.999999;
// A user position this close to 0/0 on both axes counts as not known yet, and endOfTrack then
// skips its range check.
constexpr double USER_POSITION_KNOWN_DEG = 0.0001;
// A track that keeps producing end-of-track points without one to step to
// (a hold point in the air) is given up after this many rounds.
constexpr int END_OF_TRACK_ROUNDS = 32;

// Exception lines: at most this many per window of ticks, for all aircraft.
constexpr int EXCEPTION_LINES_PER_WINDOW = 5;
constexpr std::int64_t EXCEPTION_WINDOW_TICKS = 6000;

// This is the result of updateLiveAc on all its return paths: true once either flag marks the
// aircraft for erasing.
bool lf_eraseFlags(const LiveAc& aircraft)
{
    return aircraft.eraseNow != 0 || aircraft.eraseDequeued != 0;
}

// The limit is shared by all aircraft. With 8 exceptions in one window, 5 are written and 3 only
// counted; the count comes out when a later exception opens the next window, so it stays
// unreported until then.
void lf_logUpdateException(TrafficEngine& engine, const LiveAc& aircraft, const char* what)
{
    auto& limit = engine.exceptionLog;
    // A tick counter that has moved back also opens a new window; otherwise the old start could
    // keep suppressing lines.
    if (!limit.started || engine.tick - limit.windowStart >= EXCEPTION_WINDOW_TICKS ||
        engine.tick < limit.windowStart) {
        if (limit.suppressed > 0) {
            gf_logAlert(fmt::format("updateLiveAc: {} more exceptions not logged", limit.suppressed));
        }
        limit = {engine.tick, 0, 0, true};
    }
    if (limit.lines >= EXCEPTION_LINES_PER_WINDOW) {
        ++limit.suppressed;
        return;
    }
    ++limit.lines;
    std::string phase = "?";
    std::string state = "?";
    // This runs inside the catch block of updateLiveAc, so an exception from the name lookups is
    // swallowed here and leaves "?" in the line.
    try {
        phase = std::string(groundPhaseName(aircraft.phase));
        state = std::string(liveAcStateName(aircraft.state));
    } catch (const std::exception&) {
    }
    gf_logAlert(fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", "updateLiveAc", what, gf_acDescription(aircraft),
                            aircraft.track.size(), phase, state));
}

// Turns the heading towards target by the turn rate, the shorter way, with a
// dead band so that it does not oscillate around the target.
void lf_turnTowards(LiveAc& aircraft, double targetRad)
{
    // The difference is normalized first, which makes the turn go the short way across north: from
    // 350 to 10 degrees it is +20, not -340.
    const double diff = gf_normalizePi(targetRad - aircraft.heading);
    if (std::abs(diff) <= TURN_DEAD_BAND_RAD) {
        return;
    }
    // A positive workingTurnRate overrides the aircraft's normal rate. The smaller of rate and
    // remaining angle is applied, so the last step lands on the target instead of passing it.
    const double rate = aircraft.workingTurnRate > 0.0 ? aircraft.workingTurnRate : aircraft.turnRatePerTick;
    const double turn = std::min(std::abs(diff), rate);
    aircraft.heading = gf_normalize2Pi(aircraft.heading + (diff > 0.0 ? turn : -turn));
}

// An aircraft holding at the end of its taxi track makes way when another
// taxiing aircraft comes close.
bool lf_taxiNeighbourNear(const TrafficEngine& engine, const LiveAc& aircraft)
{
    for (const LiveAc& other : engine.liveAircraft) {
        if (&other == &aircraft || other.onGround == 0 || other.phase != LiveAcPhase::Taxi ||
            other.state != AcState::Active || other.objectId == aircraft.objectId) {
            continue;
        }
        // The limit grows with both aircraft: two half spans of 0.01 NM each give 1.2 x 0.02 =
        // 0.024 NM between the positions.
        const double limitNm = HOLD_NEIGHBOUR_FACTOR * (aircraft.halfSpanNm + other.halfSpanNm);
        if (gf_distanceNm(aircraft.position, other.position) <= limitNm) {
            return true;
        }
    }
    return false;
}

// The end-of-track hold of a taxiing aircraft: false when it must go.
bool lf_holdAtEnd(TrafficEngine& engine, LiveAc& aircraft)
{
    if (lf_taxiNeighbourNear(engine, aircraft)) {
        gf_endHold(aircraft);
        return false;
    }
    // The first round only starts the clock; the time limit and AIRBORNE_ONLY are tested from the
    // second round on. Minutes are whole ones and must exceed the setting, so a maximum of 10 ends
    // the hold at 11 full minutes.
    if (aircraft.holdFlag != 0) {
        const std::int64_t minutes =
            (static_cast<std::int64_t>(engine.tick) - aircraft.holdStartTick) / TICKS_PER_MINUTE;
        if (AIRBORNE_ONLY.value() || minutes > MAX_HOLDING_MINUTES.value()) {
            gf_endHold(aircraft);
            return false;
        }
    } else {
        aircraft.holdStartTick = engine.tick;
    }
    aircraft.holdFlag = 1;
    aircraft.holdMarker = 1;
    // The hold is a stationary copy of the current point, due 3 s later. It gives nextPosMain the
    // second point it needs, and the neighbour and time checks run again when that point is used
    // up.
    TrackPoint hold = aircraft.track.front();
    hold.dueTick = gf_dueTickOf(static_cast<std::int64_t>(hold.dueTick) + HOLD_STEP_TICKS);
    hold.groundSpeedKt = 0.0;
    hold.stationary = 1;
    aircraft.track.push_back(hold);
    // A positive counter marks the point as self-made: setNextDueTicks then ignores the feed
    // window, and checkRespawn leaves the identity alone.
    aircraft.extensionCounter = 1;
    return true;
}

// Each extrapolated point climbs one rung from the speed of the point before: 25 kt becomes 40,
// then 80, 110, 150, 170 and 180, where it stays.
void lf_takeOffAcceleration(TrackPoint& copy)
{
    const double speed = copy.groundSpeedKt;
    if (speed <= 30.0) {
        copy.groundSpeedKt = 40.0;
    } else if (speed <= 60.0) {
        copy.groundSpeedKt = 80.0;
    } else if (speed <= 100.0) {
        copy.groundSpeedKt = 110.0;
    } else if (speed <= 140.0) {
        copy.groundSpeedKt = 150.0;
        copy.verticalSpeed = 600.0;
    } else if (speed <= 160.0) {
        copy.groundSpeedKt = 170.0;
        copy.verticalSpeed = 1200.0;
    } else {
        copy.groundSpeedKt = 180.0;
        copy.verticalSpeed = 2400.0;
    }
}

// The counterpart for the landing roll: 145 kt becomes 100, then 80, 60, 30 and 20. It never
// reaches 0, so the aircraft rolls on until the extension points run out.
void lf_rollOutDeceleration(TrackPoint& copy)
{
    const double speed = copy.groundSpeedKt;
    if (speed >= 140.0) {
        copy.groundSpeedKt = 100.0;
    } else if (speed >= 100.0) {
        copy.groundSpeedKt = 80.0;
    } else if (speed >= 80.0) {
        copy.groundSpeedKt = 60.0;
    } else if (speed >= 60.0) {
        copy.groundSpeedKt = 30.0;
    } else {
        copy.groundSpeedKt = 20.0;
    }
    copy.verticalSpeed = 0.0;
}

// Exactly one branch moves pitch and bank after the flare check, in order of priority: touchdown
// settling, flare, standing on the ground, normal flight. A take-off bypasses them all and leaves
// the whole tick to takeOffTick.
void lf_attitudeAndAltitude(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.phase == LiveAcPhase::TakeOff) {
        takeOffTick(engine, aircraft);
        return;
    }
    if (aircraft.altitudeAglFt <= 400.0 && aircraft.landing != 0 && aircraft.onGround == 0) {
        flareTick(engine, aircraft);
    }
    if (aircraft.touchdownSettling != 0) {
        aircraft.pitch += aircraft.pitchRate;
        // The sign of the rate tells from which side the static pitch is approached, so "passed"
        // works for a nose coming down as well as for one going up. The pitch is then set exactly
        // and the settling ends.
        const bool passed = aircraft.pitchRate >= 0.0 ? aircraft.pitch >= aircraft.staticPitchRad
                                                      : aircraft.pitch <= aircraft.staticPitchRad;
        if (passed) {
            aircraft.pitch = aircraft.staticPitchRad;
            aircraft.pitchRate = 0.0;
            aircraft.bank = 0.0;
            aircraft.bankRate = 0.0;
            aircraft.touchdownSettling = 0;
            aircraft.flareStage = 0;
        }
        // On the tick that ends the settling the bank rate is already 0, so this addition leaves
        // the levelled wings alone.
        aircraft.bank += aircraft.bankRate;
    } else if (aircraft.flareStage > 0) {
        aircraft.bank = gf_normalizePi(aircraft.bank + aircraft.bankRate);
        // The nose may not drop below 4 degrees down during the flare, whatever the pitch rate
        // adds up to.
        aircraft.pitch = std::max(aircraft.pitch + aircraft.pitchRate, -4.0 * DEG_TO_RAD);
        aircraft.altitudeFt += aircraft.altitudeStep;
    } else if (aircraft.onGround != 0) {
        aircraft.pitch = aircraft.staticPitchRad;
        aircraft.bank = 0.0;
    } else {
        aircraft.bank += aircraft.bankRate;
        aircraft.pitch += aircraft.pitchRate;
        aircraft.altitudeFt += aircraft.altitudeStep;
    }
}

// Crossing a pole mirrors the latitude and moves the longitude to the opposite meridian: 90.5/20
// becomes 89.5/200, and the second step turns 200 into -160. Longitudes end up above -180 and up
// to 180.
void lf_wrapPosition(LatLon& position)
{
    if (position.lat > 90.0 || position.lat < -90.0) {
        position.lat = position.lat > 90.0 ? 180.0 - position.lat : -180.0 - position.lat;
        position.lon += 180.0;
    }
    // Almost every tick stays within the range; remainder is costly.
    if (position.lon > 180.0 || position.lon <= -180.0) {
        position.lon = std::remainder(position.lon, 360.0);
        if (position.lon <= -180.0) {
            position.lon += 360.0;
        }
    }
}

} // namespace

// Called per tick and aircraft. A buffered aircraft only gets its spawn decision, an active one is
// played, and any other state waits untouched. True means the aircraft is flagged for erasing.
bool updateLiveAc(TrafficEngine& engine, LiveAc& aircraft)
{
    try {
        if (aircraft.state == AcState::Buffer) {
            spawnDecision(engine, aircraft);
            return lf_eraseFlags(aircraft);
        }
        if (aircraft.state != AcState::Active) {
            return lf_eraseFlags(aircraft);
        }
        if (aircraft.track.empty()) {
            gf_logAlert(fmt::format(
                "{} stream empty ? {}, hexid:{}, objectid:{}, alt:{:.0f} ft, lalo:{}, TAS:{:.0f}", "updateLiveAc",
                gf_acDescription(aircraft), aircraft.id, gf_formatIdForSim(aircraft.objectId), aircraft.altitudeFt,
                fmt::format("{:.6f},{:.6f}", aircraft.position.lat, aircraft.position.lon), aircraft.airspeedOut));
            removeAircraftFromSim(engine, aircraft);
            return lf_eraseFlags(aircraft);
        }
        // During playback the front point is the one being approached, because stepToNextPoint
        // pops the point left behind. Once its due tick is reached it becomes the start of the
        // next segment.
        if (gf_ticksUntil(engine, aircraft.track.front().dueTick) <= 0) {
            nextPosMain(engine, aircraft);
            // Segment vertical speed is in ft/min, the value handed to the simulator in ft/s: 1800
            // becomes 30.
            aircraft.verticalSpeedOut = aircraft.segmentVs / 60.0;
            const bool stationary = !aircraft.track.empty() && aircraft.track.front().stationary != 0;
            aircraft.airspeedOut = stationary ? 0.0 : aircraft.segmentAirspeed;
        }
        // nextPosMain may have taken the aircraft out, so the state is tested again before
        // anything is moved or sent.
        if (aircraft.state != AcState::Active) {
            return lf_eraseFlags(aircraft);
        }
        // An aircraft heading for a stationary point is not advanced, but its unchanged position
        // is still sent below.
        if (!aircraft.track.empty() && aircraft.track.front().stationary == 0) {
            advanceOneTick(engine, aircraft);
        }
        if (aircraft.objectId != 0) {
            AiPositionUpdate update;
            update.block = AiPositionBlock{
                aircraft.position.lat, aircraft.position.lon,     aircraft.pitch,      aircraft.bank, aircraft.heading,
                aircraft.altitudeFt,   aircraft.verticalSpeedOut, aircraft.airspeedOut};
            update.objectId = aircraft.objectId;
            engine.sim.positionFillBuffer().push_back(update);
        } else {
            gf_logAlert(fmt::format("{} objectid=0? hexid: {},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc",
                                    aircraft.id, aircraft.callsign, aircraft.registration, gf_airlineTypeKey(aircraft),
                                    aircraft.track.size()));
            removeAircraftFromSim(engine, aircraft);
        }
        return lf_eraseFlags(aircraft);
    } catch (const std::exception& e) {
        // The failing point would fail again on every tick: take the aircraft
        // out once instead of leaving it frozen in the simulator.
        lf_logUpdateException(engine, aircraft, e.what());
        // Removal can throw as well. The erase flag is then set directly, so the aircraft still
        // leaves the list and the exception does not reach the caller.
        try {
            removeAircraftFromSim(engine, aircraft);
        } catch (const std::exception& inner) {
            lf_logUpdateException(engine, aircraft, inner.what());
            aircraft.eraseNow = 1;
        }
        return lf_eraseFlags(aircraft);
    }
}

void nextPosMain(TrafficEngine& engine, LiveAc& aircraft)
{
    // A step needs two points, the one reached and the next. In the air, stationary points behind
    // the front are dropped except for rotorcraft; if only the front is left, endOfTrack either
    // adds a point for another round or refuses, and the aircraft is removed.
    for (int round = 0; round < END_OF_TRACK_ROUNDS; ++round) {
        while (aircraft.track.size() >= 2) {
            if (aircraft.onGround != 0 || aircraft.track[1].stationary == 0 || gf_isRotorcraft(aircraft)) {
                stepToNextPoint(engine, aircraft);
                return;
            }
            aircraft.track.erase(aircraft.track.begin() + 1); // a stop means nothing in the air
        }
        if (!endOfTrack(engine, aircraft)) {
            break;
        }
    }
    // The last argument tells the stand logic whether the aircraft ended on the ground side (true)
    // or while flying (false).
    if (aircraft.phase != LiveAcPhase::Parked) {
        engine.standSeam.reserveStandForArrival(engine, aircraft, aircraft.phase != LiveAcPhase::Flying);
    }
    removeAircraftFromSim(engine, aircraft);
}

void stepToNextPoint(TrafficEngine& engine, LiveAc& aircraft)
{
    // The old segment's curve is reset first, since advanceOneTick prefers an active curve to the
    // straight increments and would keep following it.
    aircraft.curve.control = LatLon{std::nan(""), std::nan("")};
    aircraft.curve.endParam = std::nan("");
    aircraft.curve.param = 0.0;

    {
        TrackPoint& front = aircraft.track.front();
        TrackPoint& next = aircraft.track[1];
        // Two points at the same place have no bearing between them, so the next one is treated as
        // a stop and the previous bearing is kept.
        if (next.stationary == 0 && gf_samePosition(gf_pointPosition(front), gf_pointPosition(next))) {
            next.stationary = 1;
        }
        if (next.stationary == 0) {
            aircraft.bearingToNext = gf_bearingRad(gf_pointPosition(front), gf_pointPosition(next));
        }
    }
    // Read once: the branch after the set-up must match the one taken here even if a call in
    // between changes the flag.
    const bool onGround = aircraft.onGround != 0;
    if (onGround) {
        nextPosGround(engine, aircraft);
    } else {
        airPointTiming(engine, aircraft);
    }
    if (aircraft.track.size() < 2) {
        return; // the set-up gave the aircraft up
    }
    const TrackPoint& next = aircraft.track[1];
    if (next.stationary != 0) {
        aircraft.increments = LatLon{};
        if (aircraft.takeOffRoll == 0 && aircraft.landingRoll == 0) {
            gf_shrinkDueWindows(aircraft);
        }
    } else {
        // Increments start from the actual position, not from the point left behind, so a small
        // offset is worked off by the due tick. A target 0.002 degrees north with 400 ticks gives
        // 0.000005 per tick. The remainder keeps 179.9 to -179.9 a step of 0.2 degrees instead of
        // -359.8.
        const auto incrementsTowards = [&aircraft, &engine](const TrackPoint& target) {
            const double ticks = static_cast<double>(gf_segmentTicks(engine, target.dueTick));
            aircraft.increments.lat = (target.lat - aircraft.position.lat) / ticks;
            aircraft.increments.lon = std::remainder(target.lon - aircraft.position.lon, 360.0) / ticks;
        };
        incrementsTowards(next);
        if (onGround) {
            groundStep(engine, aircraft);
        } else {
            airStep(engine, aircraft);
            // A climb-away may have replaced point 1: head for the new one.
            if (aircraft.track.size() >= 2) {
                incrementsTowards(aircraft.track[1]);
            }
        }
    }
    // This comes last because the calls above still need the old front. From here on the target is
    // the front, and updateLiveAc waits for its due tick.
    aircraft.track.pop_front();
}

void airPointTiming(TrafficEngine& engine, LiveAc& aircraft)
{
    const TrackPoint& front = aircraft.track.front();
    const TrackPoint& next = aircraft.track[1];
    if (next.stationary != 0) {
        if (gf_isRotorcraft(aircraft)) {
            groundTiming(engine, aircraft);
        }
        return;
    }
    const double distanceNm = gf_distanceNm(gf_pointPosition(front), gf_pointPosition(next));
    double speedKt = 0.0;
    // At touchdown the speed of the point in the air counts, not the average: from 130 kt to a
    // ground point with 0 kt the average of 65 would double the time for the last stretch.
    if (aircraft.landing != 0 && next.airborne == 0) {
        speedKt = front.groundSpeedKt > 0.0 ? front.groundSpeedKt : 100.0;
    } else {
        speedKt = speedBetweenPoints(aircraft);
    }
    // Time is distance over speed: 2 NM at 240 kt take 30 s, which is 3000 ticks.
    const auto ticks = gf_roundTicks(distanceNm * TICKS_PER_HOUR / speedKt);
    setNextDueTicks(engine, aircraft, ticks);
}

void setNextDueTicks(TrafficEngine& engine, LiveAc& aircraft, std::int64_t ticks)
{
    TrackPoint& next = aircraft.track[1];
    const std::int64_t now = engine.tick;
    // The computed arrival is held inside a window around the feed's due tick. With a feed due of
    // 10500 and a late window of 200, a computed 10900 becomes 10700; with an early window of 100,
    // a computed 10300 becomes 10400. Self-made points have no feed time to respect and skip this.
    std::int64_t due = now + std::max<std::int64_t>(ticks, SEGMENT_MIN_TICKS);
    if (aircraft.extensionCounter <= 0) {
        const std::int64_t feedDue = next.dueTick;
        if (due > feedDue + aircraft.dueWindowLate) {
            due = feedDue + aircraft.dueWindowLate;
        } else {
            due = std::max(due, feedDue - aircraft.dueWindowEarly);
        }
    }
    next.dueTick = gf_dueTickOf(std::max(due, now));
}

double speedBetweenPoints(const LiveAc& aircraft)
{
    const TrackPoint& front = aircraft.track.front();
    const TrackPoint& next = aircraft.track[1];
    // Without any reported speed it is derived from the feed's own times: 1 NM in 3000 ticks is
    // 120 kt. The floor of 1 kt keeps airPointTiming from dividing by 0 when the points lie close
    // together.
    if (front.groundSpeedKt == 0.0 && next.groundSpeedKt == 0.0) {
        std::int64_t dueDiff = static_cast<std::int64_t>(next.dueTick) - static_cast<std::int64_t>(front.dueTick);
        if (dueDiff < 26) {
            dueDiff = SEGMENT_MIN_TICKS;
        }
        const double distanceNm = gf_distanceNm(gf_pointPosition(front), gf_pointPosition(next));
        return std::max(distanceNm * TICKS_PER_HOUR / static_cast<double>(dueDiff), 1.0);
    }
    return (front.groundSpeedKt + next.groundSpeedKt) / 2.0;
}

double turnToFollowingPoint(const LiveAc& aircraft)
{
    if (aircraft.track.size() < 3) {
        return 0.0;
    }
    // This is the turn waiting behind the next point, measured from the present heading; positive
    // is to the right. Heading 090 and a following leg of 120 give 30 degrees, in radians.
    const double bearing = gf_bearingRad(gf_pointPosition(aircraft.track[1]), gf_pointPosition(aircraft.track[2]));
    return gf_normalizePi(bearing - aircraft.heading);
}

bool allPointsAtRotationSpeed(const LiveAc& aircraft)
{
    const double rotationKt = gf_rotationSpeedKt(aircraft.sizeCategory);
    // The front is skipped because it is already reached; a track holding nothing else returns
    // true.
    for (std::size_t i = 1; i < aircraft.track.size(); ++i) {
        if (aircraft.track[i].groundSpeedKt < rotationKt) {
            return false;
        }
    }
    return true;
}

// True means a point was added and nextPosMain may try again. The extension counter carries the
// progress between calls: 0 is not started, above 1 is points still to come, 1 is the last one
// used, and -1 is given up. An extension begun with 8 thus yields 8 points, and the ninth call
// refuses.
bool endOfTrack(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.phase == LiveAcPhase::Parking) {
        // There is no return after the arrival: the counter checks below still apply, and the
        // phase is read afresh when the number of points is chosen.
        engine.standSeam.arriveAtStand(engine, aircraft);
    } else if (aircraft.phase == LiveAcPhase::PushedBack ||
               (aircraft.phase == LiveAcPhase::Taxi && aircraft.takeOffRoll == 0 && aircraft.landingRoll == 0)) {
        return lf_holdAtEnd(engine, aircraft);
    }
    if (aircraft.extensionCounter < 0) {
        return false;
    }
    if (aircraft.extensionCounter == 1) {
        aircraft.extensionCounter = -1;
        return false;
    }
    if (aircraft.extensionCounter > 1) {
        extendTrack(engine, aircraft, aircraft.extensionCounter - 1);
        return true;
    }
    if (!gf_categoryEnabled(aircraft.sizeCategory)) {
        return false;
    }
    std::int32_t points = 0;
    if (aircraft.onGround == 0) {
        const UserSnapshot& user = engine.userSnapshot;
        const bool userKnown = std::abs(user.position.lat) > USER_POSITION_KNOWN_DEG ||
                               std::abs(user.position.lon) > USER_POSITION_KNOWN_DEG;
        // Near the edge of the range no extension is started: with a range of 40 NM that is from
        // 39.5 NM on.
        if (userKnown && gf_distanceNm(user.position, aircraft.position) >= g_rangeNm.load() - RANGE_MARGIN_NM) {
            return false;
        }
        if (AIRBORNE_ONLY.value()) {
            const double elevationFt = engine.userAirport.code.empty() ? 0.0 : engine.userAirport.alt;
            // Height is taken against the user airport's elevation, or 0 without one. At 1500 ft
            // elevation an aircraft between 500 and 2500 ft is not extended.
            if (std::abs(aircraft.altitudeFt - elevationFt) < AIRBORNE_ONLY_HEIGHT_FT) {
                return false;
            }
        }
        points = AIR_EXTENSION_POINTS;
    } else {
        points = aircraft.phase == LiveAcPhase::Parked ? PARKED_EXTENSION_POINTS : TAXI_EXTENSION_POINTS;
    }
    extendTrack(engine, aircraft, points);
    return true;
}

void extendTrack(TrafficEngine& engine, LiveAc& aircraft, std::int32_t count)
{
    aircraft.extensionCounter = count;
    TrackPoint copy = aircraft.track.front();
    const bool inAir = aircraft.onGround == 0;
    const double intervalS = inAir ? 8.0 : 3.0;
    if (copy.stationary != 0 || aircraft.phase == LiveAcPhase::Parked) {
        copy.stationary = 1;
        copy.groundSpeedKt = 0.0;
    }
    if (inAir) {
        // Outside a landing each point loses 5 percent, so 250 kt is about 166 after eight. In a
        // landing 10 percent goes only while count is 4 or more, which is five of eight points:
        // 140 kt settles near 83.
        if (aircraft.landing == 0) {
            copy.groundSpeedKt = std::max(copy.groundSpeedKt * 0.95, 1.0);
        } else if (count >= 4) {
            copy.groundSpeedKt = std::max(copy.groundSpeedKt * 0.9, 1.0);
        }
    } else if (aircraft.landingRoll == 0) {
        if (aircraft.takeOffRoll == 0) {
            copy.stationary = 1;
            copy.groundSpeedKt = 0.0;
        } else {
            lf_takeOffAcceleration(copy);
        }
    } else {
        lf_rollOutDeceleration(copy);
    }
    if (copy.groundSpeedKt > 0.0) {
        const LatLon from = gf_pointPosition(copy);
        // Distance flown in the interval, in feet: 8 s at 180 kt are 0.4 NM, about 2430 ft.
        const double distFt =
            intervalS * 100.0 * copy.groundSpeedKt * FEET_PER_NM / static_cast<double>(TICKS_PER_HOUR);
        const LatLon to = gf_destinationPoint(from, aircraft.heading, distFt);
        copy.lat = to.lat;
        copy.lon = to.lon;
        copy.stationary = gf_samePosition(from, to) ? 1 : 0;
        if (aircraft.landing != 0 && aircraft.flareStage == 0) {
            copy.altitudeFt -= 10.005 * intervalS;
            copy.verticalSpeed = -667.0;
        } else if (aircraft.phase == LiveAcPhase::TakeOff) {
            copy.altitudeFt += 25.0 * intervalS;
            copy.verticalSpeed = 1500.0;
        }
        // The altitude decides whether the new point is in the air. A landing that loses about 80
        // ft per 8 s point is cut off at 0 and becomes a ground point, which airPointTiming then
        // treats as the touchdown.
        if (copy.altitudeFt > 0.0) {
            copy.airborne = 1;
        } else {
            copy.airborne = 0;
            copy.altitudeFt = 0.0;
        }
    }
    // One point is enough for a parked aircraft because it lasts a week. The stand loses its
    // occupied mark here although the aircraft stays on it.
    if (aircraft.phase == LiveAcPhase::Parked) {
        copy.dueTick = gf_dueTickOf(static_cast<std::int64_t>(copy.dueTick) + PARKED_EXTENSION_TICKS);
        if (aircraft.standId != 0) {
            engine.standSeam.clearOccupied(engine, aircraft.standId);
        }
    } else {
        copy.dueTick =
            gf_dueTickOf(static_cast<std::int64_t>(copy.dueTick) + static_cast<std::int64_t>(intervalS * 100.0));
    }
    aircraft.track.push_back(copy);
}

void advanceOneTick(TrafficEngine& engine, LiveAc& aircraft)
{
    GroundCurve& curve = aircraft.curve;
    if (curve.active()) {
        // An active curve supplies both position and heading and replaces the increments. If the
        // point cannot be computed, the position stays where it is for this tick.
        curve.param = std::clamp(curve.param + curve.step, 0.0, CURVE_PARAM_MAX);
        LatLon position;
        double headingRad = 0.0;
        if (gf_curvePoint(curve, curve.param, position, headingRad)) {
            aircraft.position = position;
            if (aircraft.phase == LiveAcPhase::PushingBack) {
                // In a pushback the aircraft moves tail first, so its nose points against the
                // curve's direction: 090 becomes 270.
                headingRad = gf_normalize2Pi(headingRad + std::numbers::pi);
            }
            lf_turnTowards(aircraft, headingRad);
        } else {
            gf_logLine(fmt::format("{} error in curve at index: {:.2F}", aircraft.callsign, curve.param));
        }
    } else {
        switch (aircraft.phase) {
        case LiveAcPhase::TakeOff:
        case LiveAcPhase::Flying:
        case LiveAcPhase::Parked:
        case LiveAcPhase::Birth:
            aircraft.heading = gf_normalize2Pi(aircraft.heading + aircraft.headingRate);
            aircraft.position.lat += aircraft.increments.lat;
            aircraft.position.lon += aircraft.increments.lon;
            break;
        case LiveAcPhase::PushingBack:
        case LiveAcPhase::PushedBack:
        case LiveAcPhase::Taxi:
        case LiveAcPhase::Parking:
            if (aircraft.phase == LiveAcPhase::Parking || aircraft.turnToBearing != 0) {
                lf_turnTowards(aircraft, aircraft.bearingToNext);
            }
            // After the pushback the aircraft may still turn on the spot but no longer changes its
            // position.
            if (aircraft.phase != LiveAcPhase::PushedBack) {
                aircraft.position.lat += aircraft.increments.lat;
                aircraft.position.lon += aircraft.increments.lon;
            }
            break;
        }
    }
    lf_attitudeAndAltitude(engine, aircraft);
    // Wrapping follows all movement, since both an increment and a curve point may lie past the
    // date line.
    lf_wrapPosition(aircraft.position);
}
