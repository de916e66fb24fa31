// Air motion and configuration: the set-up of each airborne segment (altitude
// step, pitch, bank, heading), the configuration by height and vertical
// speed, and the take-off and landing with their per-tick steps.
#include "traffic/motion.h"

#include "core/log.h"
#include "simconnect/handover.h"
#include "traffic/aircraftOps.h"
#include "traffic/liveIndex.h"
#include "traffic/standSeam.h"

#include <algorithm>
#include <fmt/format.h>
#include <gsl/narrow>

#include <cmath>
#include <numbers>

namespace {

constexpr double LIGHTS_CHANGE_ALTITUDE_FT = 10000.0;
constexpr double GATE_LARGE_FT = 2050.0; // Buzjets, Large, Heavy
constexpr double GATE_SMALL_FT = 625.0;
constexpr double NEAR_PARK_AIRPORT_NM = 10.0;
constexpr double LANDING_VS_FPM = -250.0; // descending at least this fast below the gate configures for landing
constexpr double LOW_HEIGHT_FT = 1000.0;
constexpr double MIN_LOW_CLIMB_STEP_FT = 0.2; // no descent below 1000 ft unless landing or approaching
// A tick is a hundredth of a second, so a minute holds 6000 of them: -601 ft/min becomes about
// -0.1 ft per tick.
constexpr double FEET_PER_MINUTE_TO_PER_TICK = 1.0 / 6000.0;
constexpr double STANDARD_QNH_HPA = 1013.0;
constexpr double DESCENT_RATE_FPM = -601.0;
constexpr std::uint32_t FULL = 16383;
// takeOffCountdown runs on through zero into negative values. At this floor, ten seconds after the
// rotation has ended, takeOffTick ends the take-off whatever the height.
constexpr std::int32_t COUNTDOWN_FLOOR = -1000;
constexpr double ROTATION_TEST_SPEED_KT = 43.0;
constexpr double CLIMBING_POINT_FPM = 256.0;

bool lf_gateIsHigh(SizeCategory category)
{
    return category == SizeCategory::Buzjets || category == SizeCategory::Large || category == SizeCategory::Heavy;
}

bool lf_hasParkAirport(const TrafficEngine& engine)
{
    return !engine.userAirport.code.empty();
}

// The check for an airport code comes first, so no distance is measured to an unset airport.
// Without a code the answer is false, and configBelowGate then does not enter the landing
// configuration.
bool lf_nearParkAirport(const TrafficEngine& engine, const LiveAc& aircraft)
{
    return lf_hasParkAirport(engine) &&
           gf_distanceNm(aircraft.position, gf_airportPosition(engine.userAirport)) <= NEAR_PARK_AIRPORT_NM;
}

// Descending near the park airport, as the landing configuration below the
// gate takes it. A light aircraft's gate lies under the height below which an
// unconfigured aircraft may not descend: without this it would hold its
// height down to the last airborne record and drop from there to the field.
bool lf_approaching(const TrafficEngine& engine, const LiveAc& aircraft)
{
    return aircraft.track.front().verticalSpeed <= LANDING_VS_FPM && lf_nearParkAirport(engine, aircraft);
}

// Point 1, the segment and the altitude step take one vertical speed.
void lf_descend(LiveAc& aircraft, double rateFpm)
{
    // Point 1 is rewritten as well because airStep takes the target pitch from its vertical speed
    // after the altitude step is chosen. Changing the step alone would leave the nose set for the
    // recorded rate. A positive rate works too: finalDescentSetUp climbs with it.
    TrackPoint& next = aircraft.track[1];
    next.verticalSpeed = rateFpm;
    aircraft.segmentVs = rateFpm;
    aircraft.altitudeStep = rateFpm * FEET_PER_MINUTE_TO_PER_TICK;
}

// Chooses the height change per tick from the airborne flags of points 0 and 1: both on the
// ground, lifting off, touching down, or both airborne. The track must hold two points, and ticks
// must not be zero because it divides the height differences.
void lf_altitudeStep(TrafficEngine& engine, LiveAc& aircraft, double ticks)
{
    const TrackPoint& front = aircraft.track.front();
    const TrackPoint& next = aircraft.track[1];
    const double maxStep = gf_maxAltitudeStepFt(aircraft.sizeCategory);
    if (front.airborne == 0 && next.airborne == 0) {
        finalDescentSetUp(engine, aircraft);
    } else if (front.airborne == 0) {
        climbStep(engine, aircraft);
    } else if (next.airborne == 0) {
        const int qnh = engine.feed.qnhHpa();
        // At 1013 hPa or less with a park airport, the height left to the field is spread evenly
        // over the segment: 300 ft above it with 3000 ticks to go gives -0.1 ft per tick. This
        // case leaves the vertical speed of point 1 as recorded.
        if (lf_hasParkAirport(engine) && qnh <= STANDARD_QNH_HPA) {
            aircraft.altitudeStep = (engine.userAirport.alt - aircraft.altitudeFt) / ticks;
        } else {
            const double rate = qnh <= STANDARD_QNH_HPA ? DESCENT_RATE_FPM : landingDescentRate(engine, aircraft);
            lf_descend(aircraft, rate);
        }
        gf_sendGear(engine, aircraft, 1);
    } else if (aircraft.landing == 0) {
        double step = (next.altitudeFt - aircraft.altitudeFt) / ticks;
        if (aircraft.altitudeAglFt > LOW_HEIGHT_FT || lf_approaching(engine, aircraft)) {
            step = std::clamp(step, -maxStep, maxStep);
        } else {
            // Below 1000 ft an aircraft that is neither landing nor approaching gets at least the
            // small climb step, even if the next record is lower. The upper limit is applied last,
            // so it wins if a category's maximum is below 0.2 ft per tick.
            step = std::min(std::max(step, MIN_LOW_CLIMB_STEP_FT), maxStep);
        }
        aircraft.altitudeStep = step;
    } else {
        // While landing, the recorded heights are followed without a cap. Two equal heights at or
        // below 1000 ft with no clear climb would make the step fly level or nearly so, and the
        // aircraft would hang above the runway; the landing descent rate replaces them.
        const bool keepsProfile = front.altitudeFt != next.altitudeFt || aircraft.altitudeAglFt > LOW_HEIGHT_FT ||
                                  front.verticalSpeed + next.verticalSpeed > 100.0;
        if (keepsProfile) {
            aircraft.altitudeStep = (next.altitudeFt - aircraft.altitudeFt) / ticks;
        } else {
            lf_descend(aircraft, landingDescentRate(engine, aircraft));
        }
    }
}

// The two light flags work as a latch, so the lights change on crossing 10000 ft and not at every
// segment. The side is chosen by the recorded altitude of the front point, the gate below it by
// the aircraft's height above ground.
void lf_configuration(TrafficEngine& engine, LiveAc& aircraft)
{
    const TrackPoint& front = aircraft.track.front();
    if (front.altitudeFt < LIGHTS_CHANGE_ALTITUDE_FT) {
        if (aircraft.lightsBelow10k == 0) {
            aircraft.lightsBelow10k = 1;
            aircraft.lightsAbove10k = 0;
            gf_sendLights(engine, aircraft,
                          {.nav = 1, .beacon = 1, .landing = 1, .taxi = 1, .strobes = 1, .logo = 1, .cabin = 1});
        }
        const double gateFt = lf_gateIsHigh(aircraft.sizeCategory) ? GATE_LARGE_FT : GATE_SMALL_FT;
        if (aircraft.altitudeAglFt > gateFt) {
            configAboveGate(engine, aircraft);
        } else {
            configBelowGate(engine, aircraft);
        }
    } else if (aircraft.lightsAbove10k == 0) {
        aircraft.lightsAbove10k = 1;
        aircraft.lightsBelow10k = 0;
        gf_sendLights(engine, aircraft, {.nav = 1, .beacon = 1, .cabin = 1});
        // Throttle, gear and flaps are set here once per crossing. Below 10000 ft the gate
        // functions take over and judge them anew at each segment.
        gf_setThrottleOrRotor(engine, aircraft, 3);
        gf_sendGear(engine, aircraft, 0);
        gf_setFlaps(engine, aircraft, 0);
    }
}

} // namespace

// Turns the segment to point 1 into rates per tick for altitude, pitch, heading and bank. The
// track must hold at least two points. The configuration runs last, so a landing flag it sets or
// clears first affects the altitude step of the next segment.
void airStep(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.phase != LiveAcPhase::TakeOff && aircraft.phase != LiveAcPhase::Flying) {
        aircraft.previousPhase = aircraft.phase;
        gf_setLivePhase(engine, aircraft, LiveAcPhase::Flying);
    }
    // Both segment values are read before the altitude step, because lf_descend may replace
    // segmentVs with its own rate. Read afterwards, a rate written by it would still agree, but
    // point 1 may by then be a different point.
    aircraft.segmentAirspeed = aircraft.track[1].trueAirspeedKt;
    aircraft.segmentVs = aircraft.track[1].verticalSpeed;
    const double ticks = static_cast<double>(gf_segmentTicks(engine, aircraft.track[1].dueTick));
    // Once the flare has begun, flareTick owns the altitude step and the pitch rate. Working them
    // out again here would undo its stages in mid-flare.
    if (aircraft.flareStage == 0) {
        lf_altitudeStep(engine, aircraft, ticks);
    }
    // The climb-away of the final descent may have replaced point 1.
    const TrackPoint& next = aircraft.track[1];
    // The length is taken again instead of reusing ticks, since a replaced point 1 has a due tick
    // of its own. The reference is also bound only now, because erasing track points would
    // invalidate an earlier one.
    const double segmentTicks = static_cast<double>(gf_segmentTicks(engine, next.dueTick));
    // During the take-off the pitch belongs to startRotation and takeOffTick, so it is left alone
    // here.
    if (aircraft.flareStage == 0 && aircraft.phase != LiveAcPhase::TakeOff) {
        const double maxRate = gf_maxPitchRateRad(aircraft.sizeCategory);
        const double rate = (gf_targetPitchRad(next.verticalSpeed) - aircraft.pitch) / segmentTicks;
        aircraft.pitchRate = std::clamp(rate, -maxRate, maxRate);
    }
    // Near the ground the recorded true heading is flown, which keeps a crab angle; higher up the
    // nose follows the course to the next point. A landing aircraft changes over at 2000 ft,
    // others at 1000 ft.
    const double headingLimitFt = aircraft.landing != 0 ? 2000.0 : 1000.0;
    double change = 0.0;
    if (next.trueHeadingKnown != 0 && next.bankValid && next.trueHeadingValid &&
        aircraft.altitudeAglFt < headingLimitFt) {
        // Normalizing picks the short way round: from 350 to 10 degrees the change is +20, not
        // -340.
        change = gf_normalizePi(next.trueHeadingRad - aircraft.heading);
    } else {
        change = gf_normalizePi(turnToFollowingPoint(aircraft));
    }
    aircraft.headingRate = change / segmentTicks;
    if (next.bankValid) {
        aircraft.bankRate = (next.bankRad - aircraft.bank) / segmentTicks;
    } else {
        bankTowardsTurn(aircraft, change, segmentTicks);
    }
    lf_configuration(engine, aircraft);
}

// Used when point 1 has no valid bank. The heading change itself, limited to the category's
// maximum, serves as the bank angle with its sign reversed, so a positive change gives a negative
// bank. With level wings, a change of 0.2 rad and 100 ticks the rate is -0.002 rad per tick, if
// the roll limit allows it. No change brings the wings level.
void bankTowardsTurn(LiveAc& aircraft, double headingChangeRad, double ticks)
{
    const double maxBank = gf_maxBankRad(aircraft.sizeCategory);
    const double maxRoll = gf_maxRollRateRad(aircraft.sizeCategory);
    const double target = std::clamp(headingChangeRad, -maxBank, maxBank);
    aircraft.bankRate = std::clamp((-target - aircraft.bank) / ticks, -maxRoll, maxRoll);
}

// Climbs to the height of point 1 within the segment, at no more than the category's maximum step.
// If that point is not higher than the aircraft, the height is held and not lowered.
void climbStep(TrafficEngine& engine, LiveAc& aircraft)
{
    const TrackPoint& next = aircraft.track[1];
    if (next.altitudeFt > aircraft.altitudeFt) {
        const double ticks = static_cast<double>(gf_segmentTicks(engine, next.dueTick));
        aircraft.altitudeStep =
            std::min((next.altitudeFt - aircraft.altitudeFt) / ticks, gf_maxAltitudeStepFt(aircraft.sizeCategory));
    } else {
        aircraft.altitudeStep = 0.0;
    }
}

// Above 100 ft the mean rate of points 0 and 1 is corrected by 6 ft/min for each hPa away from
// 1013.25, and the result is at least as steep as -601. A mean of -700 at 1023 hPa gives -758.5;
// at 1003 hPa it gives -638.5. From 100 ft down the rate is fixed.
double landingDescentRate(TrafficEngine& engine, const LiveAc& aircraft)
{
    if (aircraft.altitudeAglFt > 100.0) {
        const double meanFpm = (aircraft.track[1].verticalSpeed + aircraft.track.front().verticalSpeed) / 2.0;
        return std::min(meanFpm - (engine.feed.qnhHpa() - 1013.25) * 6.0, DESCENT_RATE_FPM);
    }
    return -600.0;
}

// Handles a segment whose two ends are both on the ground while the aircraft still flies. The
// vertical speeds of the whole track are summed: a clear climb means that it goes up again,
// otherwise it descends to land. An aircraft already configured for landing skips the climb test.
void finalDescentSetUp(TrafficEngine& engine, LiveAc& aircraft)
{
    double verticalSum = 0.0;
    for (const TrackPoint& point : aircraft.track) {
        verticalSum += point.verticalSpeed;
    }
    if (aircraft.landing == 0 && verticalSum > 100.0) {
        // The track climbs away again: fly to its first airborne point.
        const std::size_t last = std::min<std::size_t>(aircraft.track.size() - 1, 10);
        // k counts points, so the search begins at index 2; lf_altitudeStep comes here with points
        // 0 and 1 on the ground. It goes no further than index 9.
        for (std::size_t k = 3; k <= last; ++k) {
            if (climbToFirstAirbornePoint(engine, aircraft, k)) {
                gf_sendGear(engine, aircraft, 1);
                return;
            }
        }
        // No airborne point was found although the track climbs, so the aircraft climbs at the
        // rate of point 1 or at 601 ft/min, whichever is more.
        lf_descend(aircraft, std::max(aircraft.track[1].verticalSpeed, 601.0));
        gf_sendGear(engine, aircraft, 1);
        return;
    }
    lf_descend(aircraft, landingDescentRate(engine, aircraft));
    gf_sendGear(engine, aircraft, 1);
}

// k is a count: the point tested is at index k - 1. If it is missing or on the ground, the answer
// is false and nothing has changed. Otherwise the ground points between it and the front are
// removed, so that it becomes point 1: with k = 4, the points at 1 and 2 go and the one at 3 moves
// up.
bool climbToFirstAirbornePoint(TrafficEngine& engine, LiveAc& aircraft, std::size_t k)
{
    if (aircraft.track.size() < k || aircraft.track[k - 1].airborne == 0) {
        return false;
    }
    // Written as i + 2 < k because k - 2 would wrap round in unsigned arithmetic for a small k.
    // The size check keeps two points in the track for the distance below.
    for (std::size_t i = 0; i + 2 < k && aircraft.track.size() >= 3; ++i) {
        aircraft.track.erase(aircraft.track.begin() + 1);
    }
    const double distanceNm =
        gf_distanceNm(gf_pointPosition(aircraft.track.front()), gf_pointPosition(aircraft.track[1]));
    // The removed points carried the timing, so the flight time is worked out anew: 1 NM at 120 kt
    // is 30 seconds, or 3000 ticks. It must be set before climbStep, which divides by the segment
    // length.
    const auto ticks = gf_roundTicks(distanceNm * TICKS_PER_HOUR / speedBetweenPoints(aircraft));
    setNextDueTicks(engine, aircraft, ticks);
    climbStep(engine, aircraft);
    return true;
}

// Being above the gate ends both the take-off roll and the landing, so an aircraft that climbs
// away can be configured for a new approach later.
void configAboveGate(TrafficEngine& engine, LiveAc& aircraft)
{
    gf_shrinkDueWindows(aircraft);
    engine.sim.queueClientEvent(aircraft.objectId, simId::CABIN_LIGHTS_SET, 1);
    aircraft.takeOffRoll = 0;
    aircraft.landing = 0;
    const double vsFpm = aircraft.track.front().verticalSpeed;
    // Each throttle change requires the index it starts from, so it is made once: from 3 to 2 on
    // the descent, from 4 to 3 in an established climb.
    if (vsFpm <= -250.0 && aircraft.throttleIndex == 3) {
        gf_setThrottleOrRotor(engine, aircraft, 2);
    } else if (vsFpm > 400.0 && aircraft.throttleIndex == 4) {
        gf_setThrottleOrRotor(engine, aircraft, 3);
    }
    if (aircraft.altitudeAglFt >= 2400.0) {
        gf_sendGear(engine, aircraft, 0);
        gf_setFlaps(engine, aircraft, 0);
    } else if (vsFpm <= 100.0) {
        // Flaps go out by one stage per segment. With the 2050 ft gate lf_configuration does not
        // come here below 2000 ft, so the second stage is reached only by categories with the
        // small gate.
        if (aircraft.altitudeAglFt < 2000.0) {
            if (aircraft.flapsIndex == 0) {
                gf_setFlaps(engine, aircraft, 1);
            } else if (aircraft.flapsIndex == 1) {
                gf_setFlaps(engine, aircraft, 2);
            }
        } else if (aircraft.flapsIndex == 0) {
            gf_setFlaps(engine, aircraft, 1);
        }
    }
}

// Separates climbing out from landing by the front point's vertical speed; exactly -250 ft/min
// counts as a descent. Each side has its own latch, climbOutConfigured or landing, and entering
// one clears the other.
void configBelowGate(TrafficEngine& engine, LiveAc& aircraft)
{
    engine.sim.queueClientEvent(aircraft.objectId, simId::CABIN_LIGHTS_SET, 0);
    const bool near = lf_nearParkAirport(engine, aircraft);
    const double vsFpm = aircraft.track.front().verticalSpeed;
    if (vsFpm > LANDING_VS_FPM) {
        // A landing aircraft near the park airport stays configured when its descent becomes
        // shallow, as it does in the flare. It takes more than 600 ft/min of climb, or being away
        // from the airport, to end the landing.
        const bool climbOut = vsFpm > 600.0 || (aircraft.landing != 0 && !near);
        if (climbOut && aircraft.climbOutConfigured == 0) {
            gf_shrinkDueWindows(aircraft);
            gf_setThrottleOrRotor(engine, aircraft, 4);
            gf_sendGear(engine, aircraft, 0);
            gf_setFlaps(engine, aircraft, 0);
            aircraft.climbOutConfigured = 1;
            // Resetting the flare stage gives altitude and pitch back to airStep; otherwise the
            // aircraft would keep sinking at the last flare step.
            aircraft.flareStage = 0;
            aircraft.landing = 0;
        }
    } else if (aircraft.landing == 0 && near) {
        gf_setThrottleOrRotor(engine, aircraft, 1);
        gf_setFlaps(engine, aircraft, 3);
        gf_sendGear(engine, aircraft, 1);
        engine.duplicateCheckIds.push_back(aircraft.id);
        aircraft.landing = 1;
        aircraft.climbOutConfigured = 0;
        // The stand data of an earlier visit is cleared, so that it is not taken for the stand of
        // this arrival.
        aircraft.standPos = StandPos{};
        gf_setLiveStandId(engine, aircraft, 0);
        aircraft.standCargo = 0;
        gf_openDueWindows(aircraft);
        aircraft.takeOffCountdown = 1;
    }
}

// Shared by a normal take-off run and by the touch-and-go seen in lf_detectTakeOff, which differ
// in throttle and spoilers. landingRoll is left as it is, because startRotation still needs it to
// recognise a touch-and-go.
void gf_configureTakeOffRoll(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t throttleIndex,
                             std::uint32_t spoilers)
{
    aircraft.takeOffRoll = 1;
    gf_setThrottleOrRotor(engine, aircraft, throttleIndex);
    gf_sendSpoilers(engine, aircraft, spoilers);
    gf_setFlaps(engine, aircraft, 1);
    aircraft.landing = 0;
    aircraft.arrivedByLanding = 0;
    aircraft.climbOutConfigured = 0;
    gf_sendLights(engine, aircraft, {.nav = 1, .beacon = 1, .landing = 1, .taxi = 1, .strobes = 1, .logo = 1});
    gf_openDueWindows(aircraft);
}

void startTakeOffRun(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.towed != 0) {
        gf_logLine(fmt::format("towed aircraft takes-off? {}", gf_acDescription(aircraft)));
    }
    gf_configureTakeOffRoll(engine, aircraft, 0, 0);
    if (!aircraft.airline.empty()) {
        engine.standSeam.reserveStandForArrival(engine, aircraft, true);
    }
}

// Tests the highest setting first. Each limit for point 1 is 5 kt above that for the front point,
// and either is enough: 18 kt now and 26 kt next gives index 2. Rotorcraft get index 4 at any
// speed.
void takeOffRollThrottle(TrafficEngine& engine, LiveAc& aircraft)
{
    const double f = aircraft.track.front().groundSpeedKt;
    const double n = aircraft.track[1].groundSpeedKt;
    std::uint32_t index = 0;
    if (gf_isRotorcraft(aircraft) || f >= 25.0 || n >= 30.0) {
        index = 4;
    } else if (f >= 20.0 || n >= 25.0) {
        index = 2;
    } else if (f >= 15.0 || n >= 20.0) {
        index = 1;
    }
    setThrottle(engine, aircraft, index);
}

// Decides whether the rolling aircraft lifts off now. The front point must show 43 kt, and the
// phase check keeps a rotation from being started twice. The points ahead then decide: if all
// climb faster than 256 ft/min it rotates, otherwise all must be airborne and at rotation speed.
void rotationTest(TrafficEngine& engine, LiveAc& aircraft)
{
    const double f = aircraft.track.front().groundSpeedKt;
    if (aircraft.phase == LiveAcPhase::TakeOff || f < ROTATION_TEST_SPEED_KT) {
        return;
    }
    bool someSlow = false;
    bool allAirborne = true;
    bool someOnGround = false;
    for (std::size_t i = 1; i < aircraft.track.size(); ++i) {
        const TrackPoint& point = aircraft.track[i];
        someSlow = someSlow || point.verticalSpeed <= CLIMBING_POINT_FPM;
        allAirborne = allAirborne && point.airborne != 0;
        someOnGround = someOnGround || point.airborne == 0;
    }
    const double maxStep = gf_maxAltitudeStepFt(aircraft.sizeCategory);
    if (someSlow) {
        if (allPointsAtRotationSpeed(aircraft) && allAirborne) {
            aircraft.altitudeStep = maxStep;
            startRotation(engine, aircraft);
        }
        return;
    }
    if (someOnGround) {
        aircraft.altitudeStep = maxStep;
    } else {
        const TrackPoint& next = aircraft.track[1];
        const double ticks = static_cast<double>(gf_segmentTicks(engine, next.dueTick));
        // The 0.1 is feet over the whole segment, so the step stays positive even if point 1 is
        // not higher. A climb of 50 ft in 500 ticks gives 0.1 ft per tick.
        aircraft.altitudeStep = std::max(next.altitudeFt - aircraft.altitudeFt, 0.1) / ticks;
    }
    startRotation(engine, aircraft);
}

void startRotation(TrafficEngine& engine, LiveAc& aircraft)
{
    // The countdown is at least 1 because it divides the pitch change below. takeOffTick counts it
    // down from here.
    aircraft.takeOffCountdown = std::max<std::int32_t>(gsl::narrow<std::int32_t>(aircraft.rotationTicks), 1);
    aircraft.bank = 0.0;
    aircraft.bankRate = 0.0;
    aircraft.pitchRate = (aircraft.rotationPitchRad - aircraft.pitch) / aircraft.takeOffCountdown;
    // Covers a rotation for which no take-off run was noticed, so flaps, lights and the landing
    // flags are still set.
    if (aircraft.takeOffRoll == 0) {
        startTakeOffRun(engine, aircraft);
    }
    gf_setLivePhase(engine, aircraft, LiveAcPhase::TakeOff);
    aircraft.headingRate = 0.0;
    // The NaN values leave no usable ground curve behind, and with the heading rate at zero the
    // aircraft lifts off straight ahead.
    aircraft.curve.control = LatLon{std::nan(""), std::nan("")};
    aircraft.curve.endParam = std::nan("");
    if (aircraft.landingRoll != 0) {
        // A touch-and-go.
        aircraft.landingRoll = 0;
        aircraft.landing = 0;
        aircraft.arrivedByLanding = 0;
        gf_setThrottleOrRotor(engine, aircraft, 4);
        gf_sendSpoilers(engine, aircraft, FULL);
        gf_setFlaps(engine, aircraft, 1);
    }
}

// Runs the take-off on one counter. While it is 1 or more the nose rises to the rotation pitch;
// below zero the aircraft climbs and the pitch moves on to the climb pitch. Nose up is negative,
// so the tests for a greater pitch mean that the nose is still too low.
void takeOffTick(TrafficEngine& engine, LiveAc& aircraft)
{
    aircraft.takeOffCountdown = std::max(aircraft.takeOffCountdown - 1, COUNTDOWN_FLOOR);
    const double climbOutTicks = std::max<double>(aircraft.climbOutTicks, 1.0);
    const double pitchStep = (aircraft.climbPitchRad - aircraft.rotationPitchRad) / climbOutTicks;
    const std::int32_t countdown = aircraft.takeOffCountdown;
    if (countdown >= 1) {
        aircraft.onGround = 0;
        if (aircraft.pitch > aircraft.rotationPitchRad) {
            aircraft.pitch += aircraft.pitchRate;
        }
        return;
    }
    aircraft.bank = gf_normalizePi(aircraft.bank + aircraft.bankRate);
    if (aircraft.pitch > aircraft.climbPitchRad) {
        aircraft.pitch = std::max(aircraft.pitch + pitchStep, aircraft.climbPitchRad);
    }
    const double step = aircraft.altitudeStep;
    if (countdown == 0) {
        return;
    }
    // The climb builds up in three parts of about a second each, a tenth, a fifth and a half of
    // the step, so the aircraft does not jump off the runway. With a step of 0.3 ft it has gained
    // about 24 ft when the full step begins.
    if (countdown > -100) {
        aircraft.altitudeFt += step / 10.0;
    } else if (countdown > -200) {
        aircraft.altitudeFt += step / 5.0;
    } else if (countdown > -300) {
        aircraft.altitudeFt += step / 2.0;
    } else {
        // The equality holds for a single tick, as the counter falls by one per call, so the gear
        // is raised once.
        if (countdown == -300) {
            gf_sendGear(engine, aircraft, 0);
        }
        aircraft.altitudeFt += step;
        if (countdown < -300 && aircraft.pitch <= aircraft.climbPitchRad) {
            aircraft.pitchRate = 0.0;
            if (aircraft.altitudeAglFt >= 800.0) {
                gf_setThrottleOrRotor(engine, aircraft, 3);
                gf_setLivePhase(engine, aircraft, LiveAcPhase::Flying);
                aircraft.takeOffCountdown = 1;
                return;
            }
        }
    }
    // A flight that stays low (a circuit, a helicopter) never reaches 800 ft
    // above ground: it must still leave the take-off, or it could not land.
    if (aircraft.takeOffCountdown <= COUNTDOWN_FLOOR) {
        gf_setThrottleOrRotor(engine, aircraft, 3);
        gf_setLivePhase(engine, aircraft, LiveAcPhase::Flying);
        aircraft.takeOffCountdown = 1;
    }
}

// Slows the sink in four stages as the aircraft nears its standing height. With a value of 10 ft
// for staticCgHeightFt they begin at 40, 30, 20 and 13 ft above ground. Each call advances by one
// stage at most, and the front point's vertical speed is set to match the step: -0.05 ft per tick
// is -300 ft/min.
void flareTick(TrafficEngine& engine, LiveAc& aircraft)
{
    const double h = aircraft.altitudeAglFt;
    double reference = h;
    if (aircraft.groundElevRefValid != 0) {
        // The lower of the two heights is used, so ground that is higher at the reference starts
        // the flare earlier. The later stages go by the height above ground alone.
        reference = std::min(h, aircraft.altitudeFt - aircraft.groundElevRef);
    }
    const double cg = aircraft.staticCgHeightFt;
    // The track may be empty during the flare. The altitude steps still apply then, and only the
    // update of the front point is left out.
    TrackPoint* front = aircraft.track.empty() ? nullptr : &aircraft.track.front();
    const auto frontVs = [front](double fpm) {
        if (front != nullptr) {
            front->verticalSpeed = fpm;
        }
    };
    switch (aircraft.flareStage) {
    case 0:
        if (cg + 30.0 >= reference) {
            aircraft.pitchRate = (-4.0 * DEG_TO_RAD - aircraft.pitch) / std::max<double>(aircraft.flareTicks, 1.0);
            aircraft.altitudeStep = -0.1;
            frontVs(-601.0);
            aircraft.flareStage = 1;
        }
        break;
    case 1:
        if (cg + 20.0 >= h) {
            aircraft.altitudeStep = -0.075;
            frontVs(-450.0);
            aircraft.groundElevRefValid = 0;
            aircraft.flareStage = 2;
        }
        break;
    case 2:
        if (cg + 10.0 >= h) {
            gf_setThrottleOrRotor(engine, aircraft, 0);
            aircraft.altitudeStep = -0.05;
            frontVs(-300.0);
            aircraft.flareStage = 3;
        }
        break;
    case 3:
        if (cg + 3.0 >= h) {
            aircraft.altitudeStep = -0.025;
            aircraft.groundElevRefValid = 0;
            frontVs(-150.0);
            aircraft.flareStage = 4;
        }
        break;
    default: break;
    }
}

// Passes the aircraft from landing to landing roll at touchdown. The heading kept here is what
// rollOut measures the turn-off against, and arrivedByLanding later lets departFromStand tell a
// tow from a flight.
void onGroundSlots(TrafficEngine& engine, LiveAc& aircraft)
{
    aircraft.touchdownSettling = 1;
    aircraft.landingRoll = 1;
    aircraft.touchdownHeading = aircraft.heading;
    aircraft.landing = 0;
    aircraft.arrivedByLanding = 1;
    gf_sendSpoilers(engine, aircraft, FULL);
    if (aircraft.sizeCategory != SizeCategory::Light) {
        engine.sim.setSpoilersThrottles(aircraft.objectId, true, aircraft.fsltlLivery != 0);
    }
    // Pitch and bank are eased to the standing attitude over the settling time: a bank of 0.02 rad
    // over 50 ticks gives -0.0004 per tick. Without such a time there is nothing to divide by, so
    // the pitch is set at once.
    if (aircraft.settleTicks > 0) {
        aircraft.pitchRate = (aircraft.staticPitchRad - aircraft.pitch) / aircraft.settleTicks;
        aircraft.bankRate = -aircraft.bank / aircraft.settleTicks;
    } else {
        gf_logLine(
            fmt::format("{} ! onGround slots {:.1f}", aircraft.callsign, static_cast<double>(aircraft.settleTicks)));
        aircraft.pitch = aircraft.staticPitchRad;
        aircraft.pitchRate = 0.0;
        aircraft.bankRate = 0.0;
    }
    engine.duplicateCheckIds.push_back(aircraft.id);
}

// A turn of 15 degrees from the touchdown heading counts as leaving the runway and ends the
// landing roll. Until then, slowing to 90 kt retracts the spoilers and sets the flaps to stage 1.
// The normalized difference also works across north: from 355 to 12 degrees is 17.
void rollOut(TrafficEngine& engine, LiveAc& aircraft)
{
    const bool lightCategory = aircraft.sizeCategory == SizeCategory::Light;
    const double turnedRad = std::abs(gf_normalizePi(aircraft.heading - aircraft.touchdownHeading));
    if (turnedRad >= 15.0 * DEG_TO_RAD) {
        // The aircraft leaves the runway.
        gf_setFlaps(engine, aircraft, 0);
        aircraft.landingRoll = 0;
        aircraft.touchdownHeading = 0.0;
        gf_setThrottleOrRotor(engine, aircraft, 0);
        gf_sendSpoilers(engine, aircraft, 0);
        if (!lightCategory) {
            engine.sim.setSpoilersThrottles(aircraft.objectId, false, false);
        }
        gf_sendLights(engine, aircraft, {.nav = 1, .beacon = 1, .taxi = 1, .logo = 1, .cabin = 1});
    } else if (aircraft.track.front().groundSpeedKt <= 90.0) {
        gf_sendSpoilers(engine, aircraft, 0);
        if (!lightCategory) {
            engine.sim.setSpoilersThrottles(aircraft.objectId, false, false);
        }
        gf_setFlaps(engine, aircraft, 1);
    }
}
