// Ground motion: the feed is sparse and noisy on the ground, so the path is
// shaped per track point: corners become quadratic curves, sharp speed
// changes get a midpoint, the turn rate is fitted to the segment, stops keep
// the feed's waiting time, and stands are left forwards or by a push-back.
#include "traffic/motion.h"

#include "core/log.h"
#include "core/parameters.h"
#include "simconnect/handover.h"
#include "traffic/aircraftOps.h"
#include "traffic/liveIndex.h"
#include "traffic/standSeam.h"

#include <algorithm>
#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// Local metres around the curve's origin.
constexpr double METRES_PER_DEG_LAT = 111132.95;
constexpr double NM_50_METRES = 0.02699784017278618;
constexpr double NM_100_METRES = 100.0 / METRES_PER_NM;
constexpr double NM_35_METRES = 0.018898488120950324;
constexpr double NM_PER_METRE = 0.0005399568034557236;
// Used for two angles in lf_shapeTaxiPath: a corner up to 3 degrees gets no curve, and a nose up
// to 3 degrees off the next bearing needs no turn.
constexpr double STRAIGHT_CORNER_DEG = 3.0;
constexpr double MIDPOINT_CORNER_DEG = 45.0;
constexpr double MAX_CURVE_CORNER_DEG = 160.0;
constexpr double MIDPOINT_MAX_SPEED_KT = 43.0;
constexpr std::int64_t MIDPOINT_MIN_FEED_TICKS = 600;
constexpr double SPEED_CHANGE_KT = 5.0;
constexpr double PARK_APPROACH_SPEED_KT = 5.0;
// A tick is a hundredth of a second, as lf_ticksAtStandSpeed shows, so this is one second.
constexpr std::int64_t STAND_MIN_TICKS = 100;
constexpr std::int64_t STAND_STOP_TICKS = 50;
constexpr double PUSH_BACK_RADII = 2.5;
constexpr double PULL_OUT_HALF_SPANS = 2.0;
// Far beyond any report: after a push-back, "farther than the last report"
// only counts once a report has come closer than this.
constexpr double WAIT_DISTANCE_START_NM = 900.0;
constexpr std::int32_t WIDE_TURN_WINDOW_TICKS = 2000;

// Curve points are kept in local metres: lat = north, lon = east.
LatLon lf_toLocal(const LatLon& origin, const TrackPoint& point)
{
    // Flat-earth metres, with longitude shrunk by the cosine of the origin's latitude.
    // gf_curvePoint undoes exactly this conversion, so both must keep the same scale and origin.
    const double north = (point.lat - origin.lat) * METRES_PER_DEG_LAT;
    const double east = (point.lon - origin.lon) * METRES_PER_DEG_LAT * std::cos(origin.lat * DEG_TO_RAD);
    return LatLon{north, east};
}

// Length of the current leg between the first two track points, not from the aircraft's own
// position. The track must hold at least two points.
double lf_legNm(const LiveAc& aircraft)
{
    return gf_distanceNm(gf_pointPosition(aircraft.track.front()), gf_pointPosition(aircraft.track[1]));
}

double lf_checkedStandSpeed(const LiveAc& aircraft)
{
    // Written as a negated test so that NaN is rejected as well as zero and negative speeds; the
    // callers divide by the result.
    if (!(aircraft.standSpeed > 0.0)) {
        throw std::invalid_argument("stand speed is not set");
    }
    return aircraft.standSpeed;
}

std::int64_t lf_ticksAtStandSpeed(double distanceNm, double standSpeedKt)
{
    // Miles over knots gives hours, then 360000 ticks to the hour: 0.05 nm at 5 kt is 0.01 h, or
    // 3600 ticks.
    return gf_roundTicks(distanceNm / standSpeedKt * 100.0 * 3600.0);
}

TrackPoint lf_pointAt(const TrackPoint& model, const LatLon& position)
{
    // Whatever is not overwritten here, such as the due tick and ground speed, is still the
    // model's, so callers set those themselves.
    TrackPoint point = model;
    point.lat = position.lat;
    point.lon = position.lon;
    point.altitudeFt = 0.0;
    point.airborne = 0;
    point.stationary = 0;
    point.verticalSpeed = 0.0;
    return point;
}

// Leaving a stand: taxi light on, landing light and strobes off.
void lf_leaveStandLights(TrafficEngine& engine, LiveAc& aircraft)
{
    gf_sendLights(engine, aircraft, {.nav = 1, .beacon = 1, .taxi = 1, .logo = 1});
}

void lf_enginesForTaxi(TrafficEngine& engine, LiveAc& aircraft)
{
    engine.sim.queueClientEvent(aircraft.objectId, simId::ENGINE_AUTO_START, 0);
    gf_setThrottleOrRotor(engine, aircraft, 0);
    gf_setFlaps(engine, aircraft, 1);
}

// Chooses one shape for the corner at track[1], then decides whether the nose must be turned. It
// can add or remove track points, so it has to run before groundTiming measures the leg.
void lf_shapeTaxiPath(LiveAc& aircraft)
{
    auto& track = aircraft.track;
    // A corner needs a point beyond it. When that point is a stop, no curve is built and only the
    // speed change is looked at.
    if (track.size() >= 3 && track[2].stationary == 0) {
        const double turnDeg = std::abs(turnToFollowingPoint(aircraft)) * RAD_TO_DEG;
        // With 15 kt and 700 ticks between reports, a 60 degree corner after an 80 m leg gets a
        // midpoint first, which moves the corner to track[2]. After a 40 m leg it becomes a curve
        // at once.
        if (turnDeg <= STRAIGHT_CORNER_DEG) {
            speedChangeMidpoint(aircraft);
        } else if (turnDeg > MIDPOINT_CORNER_DEG && lf_legNm(aircraft) > NM_50_METRES &&
                   track.front().groundSpeedKt <= MIDPOINT_MAX_SPEED_KT &&
                   std::max<std::int64_t>(static_cast<std::int64_t>(track[1].dueTick) - track.front().dueTick,
                                          SEGMENT_MIN_TICKS) >= MIDPOINT_MIN_FEED_TICKS) {
            insertMidpoint(aircraft);
        } else if (turnDeg <= MAX_CURVE_CORNER_DEG) {
            // If the point after the corner is where the leg began, a curve would end at its own
            // start.
            if (gf_samePosition(gf_pointPosition(track[2]), gf_pointPosition(track.front()))) {
                speedChangeMidpoint(aircraft);
            } else {
                buildCurve(aircraft);
                // buildCurve does not know the angle; groundTiming needs it to fit the turn rate
                // to the curve.
                aircraft.curveTurnAngleDeg = turnDeg;
            }
        } else {
            speedChangeMidpoint(aircraft);
        }
    } else if (track.size() >= 3) {
        speedChangeMidpoint(aircraft);
    } else if (track.size() == 2 && aircraft.extensionCounter <= 0) {
        speedChangeMidpoint(aircraft);
    }
    // A curve gives its own heading, so turning to a bearing is switched off while one is active.
    // Otherwise the difference is folded to the shorter side: heading 10 and bearing 350 give -20
    // degrees, a left turn.
    if (!aircraft.curve.active()) {
        const double diffDeg = gf_normalizePi(aircraft.bearingToNext - aircraft.heading) * RAD_TO_DEG;
        aircraft.headingDiffDeg = diffDeg;
        aircraft.turnToBearing = std::abs(diffDeg) > STRAIGHT_CORNER_DEG ? 1 : 0;
    } else {
        aircraft.turnToBearing = 0;
    }
}

// Returns true when the aircraft only needs its timing (it left a stand).
bool lf_parkAtEndOfTaxi(TrafficEngine& engine, LiveAc& aircraft)
{
    const auto& track = aircraft.track;
    if (track.back().stationary == 0 || aircraft.phase != LiveAcPhase::Taxi ||
        !engine.standSeam.airportFileLoaded(engine)) {
        return false;
    }
    const LiveAcPhase before = aircraft.previousPhase;
    // A taxi that began at a stand must not end at once in parking again; a towed aircraft is
    // exempt.
    if (aircraft.towed == 0 &&
        (before == LiveAcPhase::Parked || before == LiveAcPhase::PushingBack || before == LiveAcPhase::PushedBack)) {
        return true;
    }
    // Parking is tried only when the next point is slow and the aircraft is within 35 m of the
    // final stop.
    if (track[1].groundSpeedKt <= PARK_APPROACH_SPEED_KT &&
        gf_distanceNm(aircraft.position, gf_pointPosition(track.back())) <= NM_35_METRES) {
        const bool forced = aircraft.extensionCounter > 0 && aircraft.arrivedByLanding != 0;
        engine.standSeam.try2Park(engine, aircraft, forced);
    }
    return false;
}

std::string lf_standLabel(TrafficEngine& engine, const LiveAc& aircraft)
{
    return engine.standSeam.standNameOf(engine, aircraft.standId);
}

} // namespace

// Prepares the next segment according to the phase. For taxiing the order matters: shaping settles
// which point is track[1], parking may then extend the track, and timing comes last because it
// works on the result. Outside pushing back and parked, at least two track points are required on
// entry.
void nextPosGround(TrafficEngine& engine, LiveAc& aircraft)
{
    switch (aircraft.phase) {
    case LiveAcPhase::PushingBack:
        pushBackStep(engine, aircraft);
        if (aircraft.track.size() >= 2) {
            groundTiming(engine, aircraft);
        }
        return;
    case LiveAcPhase::Parked: {
        gf_openDueWindows(aircraft);
        if (aircraft.departureSeen != 0) {
            // The side on which the newest report lies decides how the stand is left. With a stand
            // heading of 180 degrees, a report bearing 200 is 20 off the nose and gives a
            // pull-out, while one bearing 350 is 170 off and gives a push-back. Rounding comes
            // first, so 89.6 counts as 90 and is pushed.
            const double bearing = gf_bearingRad(LatLon{aircraft.standPos.lat, aircraft.standPos.lon},
                                                 gf_pointPosition(aircraft.track.back()));
            const double angleDeg = std::round(gf_normalizePi(bearing - aircraft.standPos.headingRad) * RAD_TO_DEG);
            if (std::abs(angleDeg) < 90.0) {
                pullOut(engine, aircraft);
            } else {
                pushBackStart(engine, aircraft);
            }
        }
        if (aircraft.track.size() >= 2) {
            groundTiming(engine, aircraft);
        }
        return;
    }
    default: break;
    }
    if (aircraft.track[1].stationary == 0) {
        lf_shapeTaxiPath(aircraft);
    }
    lf_parkAtEndOfTaxi(engine, aircraft);
    if (aircraft.track.size() >= 2) {
        groundTiming(engine, aircraft);
    }
}

void groundStep(TrafficEngine& engine, LiveAc& aircraft)
{
    if (aircraft.phase == LiveAcPhase::Parked || aircraft.phase == LiveAcPhase::Flying) {
        // Remembered because lf_parkAtEndOfTaxi later asks whether this taxi started at a stand.
        aircraft.previousPhase = aircraft.phase;
        gf_setLivePhase(engine, aircraft, LiveAcPhase::Taxi);
        if (aircraft.previousPhase == LiveAcPhase::Parked) {
            // It has left the stand: its feed is thinned again.
            aircraft.seenAtStand = 0;
            aircraft.holdMarker = 0;
        }
    } else if (aircraft.takeOffRoll != 0) {
        takeOffRollThrottle(engine, aircraft);
    } else if (aircraft.landingRoll == 0) {
        gf_setThrottleOrRotor(engine, aircraft, 0);
    } else {
        rollOut(engine, aircraft);
    }
    if (aircraft.takeOffRoll == 0 && aircraft.landingRoll == 0) {
        gf_shrinkDueWindows(aircraft);
    }
    // On the wheels the attitude is fixed: static pitch and wings level, with the rates zeroed so
    // that no rotation left from flight carries on. The flare and the take-off phase control their
    // own attitude.
    if (aircraft.flareStage == 0 && aircraft.phase != LiveAcPhase::TakeOff) {
        aircraft.pitch = aircraft.staticPitchRad;
        aircraft.pitchRate = 0.0;
        aircraft.bank = 0.0;
        aircraft.bankRate = 0.0;
    }
    const TrackPoint& next = aircraft.track[1];
    const auto ticks = static_cast<double>(gf_segmentTicks(engine, next.dueTick));
    if (aircraft.curve.active()) {
        // The curve parameter runs from 0 to 1 within the segment's ticks: 400 ticks give steps of
        // 0.0025.
        aircraft.curve.step = 1.0 / ticks;
    }
    // Negative while pushing back, because the aircraft moves tail first.
    aircraft.segmentAirspeed = aircraft.phase == LiveAcPhase::PushingBack ? -next.groundSpeedKt : next.groundSpeedKt;
    if (aircraft.takeOffRoll != 0 && aircraft.phase != LiveAcPhase::TakeOff) {
        rotationTest(engine, aircraft);
    }
}

// Quadratic Bezier curve whose start is the local origin, so the start point's term drops out.
// With the control at 100 m north and the end at 100 m north, 100 m east, the halfway point is 75
// m north, 25 m east, heading 45 degrees. On false, position and heading are left untouched.
bool gf_curvePoint(const GroundCurve& curve, double s, LatLon& position, double& headingRad)
{
    // NaN needs its own test, since comparing against it is false and would let s through. Equal
    // start and end parameters would divide by zero below.
    if (!curve.active() || std::isnan(curve.endParam) || s < curve.startParam || s > curve.endParam ||
        curve.endParam == curve.startParam) {
        return false;
    }
    const double u = (s - curve.startParam) / (curve.endParam - curve.startParam);
    const LatLon& p1 = curve.control; // lat = north m, lon = east m
    const LatLon& p2 = curve.end;
    const double north = 2.0 * (1.0 - u) * u * p1.lat + u * u * p2.lat;
    const double east = 2.0 * (1.0 - u) * u * p1.lon + u * u * p2.lon;
    position.lat = curve.origin.lat + north / METRES_PER_DEG_LAT;
    position.lon = curve.origin.lon + east / (METRES_PER_DEG_LAT * std::cos(curve.origin.lat * DEG_TO_RAD));
    // The derivative of the curve is its direction of travel; atan2 with east first turns it into
    // a compass heading.
    const double dNorth = 2.0 * u * (p2.lat - p1.lat) + 2.0 * (1.0 - u) * p1.lat;
    const double dEast = 2.0 * u * (p2.lon - p1.lon) + 2.0 * (1.0 - u) * p1.lon;
    headingRad = gf_normalize2Pi(std::atan2(dEast, dNorth));
    return true;
}

//      P1 (control = point 1, the corner)
//     /  \                                   .
//   P0    P2 (end = point 2)    P0 = the aircraft's position
void buildCurve(LiveAc& aircraft)
{
    auto& track = aircraft.track;
    // This point becomes track[1] after the erase, and groundStep takes the segment's airspeed
    // from there. A zero is replaced by the mean of the two speeds before it: 10 and 6 kt give 8.
    if (track[2].groundSpeedKt == 0.0) {
        track[2].groundSpeedKt = (track.front().groundSpeedKt + track[1].groundSpeedKt) / 2.0;
    }
    GroundCurve& curve = aircraft.curve;
    // The curve starts at the aircraft itself rather than at the first track point, so the path
    // joins where the aircraft stands now.
    curve.origin = aircraft.position;
    curve.control = lf_toLocal(curve.origin, track[1]);
    curve.end = lf_toLocal(curve.origin, track[2]);
    curve.startParam = 0.0;
    curve.endParam = 1.0;
    curve.param = 0.0;
    // The corner now lives only in the curve's control point, so it must be converted before it is
    // erased. From here on the leg length is the straight line to the curve's end.
    track.erase(track.begin() + 1);
}

void insertMidpoint(LiveAc& aircraft)
{
    auto& track = aircraft.track;
    const TrackPoint& front = track.front();
    const TrackPoint& next = track[1];
    // A full copy, so the insert below does not depend on the track's storage. The references
    // front and next must not be used after that insert.
    TrackPoint middle = next;
    middle.lat = (front.lat + next.lat) / 2.0;
    middle.lon = (front.lon + next.lon) / 2.0;
    middle.groundSpeedKt = (front.groundSpeedKt + next.groundSpeedKt) / 2.0;
    middle.altitudeFt = (front.altitudeFt + next.altitudeFt) / 2.0;
    // Summed in 64 bits so that two large ticks cannot overflow. Ticks 1000 and 1601 give 1300.5,
    // rounded to 1301.
    const std::int64_t dueSum = static_cast<std::int64_t>(front.dueTick) + static_cast<std::int64_t>(next.dueTick);
    middle.dueTick = gf_dueTickOf(std::llround(static_cast<double>(dueSum) / 2.0));
    // The air or ground state follows the averaged altitude, not the neighbours' flags: 0 and 50
    // ft give 25 ft and an airborne midpoint.
    if (middle.altitudeFt > 0.0) {
        middle.airborne = 1;
    } else {
        middle.airborne = 0;
        middle.altitudeFt = 0.0;
    }
    middle.stationary = 0;
    track.insert(track.begin() + 1, middle);
}

void speedChangeMidpoint(LiveAc& aircraft)
{
    const TrackPoint& front = aircraft.track.front();
    const TrackPoint& next = aircraft.track[1];
    const bool moving = front.groundSpeedKt > 0.0 || next.groundSpeedKt > 0.0;
    // Splits a larger speed change over two legs: 20 kt to 8 kt over 150 m gets a midpoint at 14
    // kt. Shorter legs stay whole.
    if (moving && std::abs(front.groundSpeedKt - next.groundSpeedKt) > SPEED_CHANGE_KT &&
        lf_legNm(aircraft) >= NM_100_METRES) {
        insertMidpoint(aircraft);
    }
}

// Sets the due tick of track[1]. A moving leg is timed from distance and speed, with the turn rate
// fitted to that time; a stop is timed from the feed. At least two track points are required.
void groundTiming(TrafficEngine& engine, LiveAc& aircraft)
{
    auto& track = aircraft.track;
    const TrackPoint& front = track.front();
    TrackPoint& next = track[1];
    const std::int64_t now = engine.tick;
    if (next.stationary == 0) {
        // Starts from the base rate each time, so the scaling below does not build up from segment
        // to segment.
        aircraft.workingTurnRate = aircraft.turnRatePerTick;
        const double d = lf_legNm(aircraft);
        const auto n =
            std::max<std::int64_t>(gf_roundTicks(d * TICKS_PER_HOUR / speedBetweenPoints(aircraft)), SEGMENT_MIN_TICKS);
        if (aircraft.curve.active() || aircraft.turnToBearing != 0) {
            const double a =
                aircraft.turnToBearing != 0 ? std::abs(aircraft.headingDiffDeg) : aircraft.curveTurnAngleDeg;
            // Degrees over radians per tick, as the turn timing always had it.
            const double k = std::max(std::round(a / aircraft.workingTurnRate / 100.0), 1.0);
            // Time available over time the turn needs: above 1 there is time to spare. With 30
            // degrees at a rate of 0.002, k is 150; a leg of 600 ticks then gives r = 4.
            const double r = static_cast<double>(n) / k;
            if (a > 0.0 && d > 0.0) {
                if (a <= MIDPOINT_CORNER_DEG) {
                    if (r >= 1.2) {
                        // Slows a gentle turn into the spare time, but less so for angles above 10
                        // degrees or legs above 30 m. For r = 4, 30 degrees and 60 m the
                        // candidates are 4, 1.33 and 2, so the rate is divided by 1.33.
                        const double m = std::min({r, r * 10.0 / a, r * 30.0 * NM_PER_METRE / d});
                        if (m > 0.0) {
                            aircraft.workingTurnRate /= m;
                        }
                    } else if (r > 0.0) {
                        // Little or no time to spare: the turn is stretched or hurried to fill the
                        // leg, so r = 0.5 doubles the rate.
                        aircraft.workingTurnRate /= r;
                    }
                } else {
                    // The factor is capped by the angle: at most 2 for 60 degrees, at most 3 from
                    // 90 degrees up.
                    aircraft.workingTurnRate *= std::min(r, std::min(a, 90.0) / 30.0);
                    if (a >= 90.0) {
                        // The maximum keeps a window that is already wider than this.
                        aircraft.dueWindowEarly = std::max(aircraft.dueWindowEarly, WIDE_TURN_WINDOW_TICKS);
                        aircraft.dueWindowLate = std::max(aircraft.dueWindowLate, WIDE_TURN_WINDOW_TICKS);
                    }
                }
            }
        }
        setNextDueTicks(engine, aircraft, n);
        return;
    }
    // A stop: keep the feed's waiting time.
    const std::int64_t wait =
        std::max<std::int64_t>(static_cast<std::int64_t>(next.dueTick) - front.dueTick, SEGMENT_MIN_TICKS);
    // Counts the wait from the front point's due tick, but leaves at least the minimum segment
    // after now when the aircraft is running late.
    std::int64_t due =
        now + std::max<std::int64_t>(static_cast<std::int64_t>(front.dueTick) - now + wait, SEGMENT_MIN_TICKS);
    // Holds the stop to the feed's own time within the early and late windows. With the feed due
    // at 1300, a late window of 50 and now at 1400, due becomes 1350 here and is lifted to 1400 by
    // the last line, so it never lies in the past.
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

void pullOut(TrafficEngine& engine, LiveAc& aircraft)
{
    // Checked before anything is changed, so a missing speed throws with the aircraft still as it
    // was.
    const double speedKt = lf_checkedStandSpeed(aircraft);
    // Seen and acted on: parked again later, it waits for a new departure.
    aircraft.departureSeen = 0;
    aircraft.extensionCounter = 0;
    const LatLon stand{aircraft.standPos.lat, aircraft.standPos.lon};
    // Two half spans, one full wingspan, straight ahead of the stand.
    const LatLon ahead = gf_destinationPoint(stand, aircraft.standPos.headingRad,
                                             PULL_OUT_HALF_SPANS * aircraft.halfSpanNm * FEET_PER_NM);
    auto& track = aircraft.track;
    track.front().groundSpeedKt = speedKt;
    TrackPoint out = lf_pointAt(track.front(), ahead);
    out.groundSpeedKt = speedKt;
    out.dueTick = gf_dueTickOf(engine.tick + lf_ticksAtStandSpeed(gf_distanceNm(aircraft.position, ahead), speedKt));
    // The feed's remaining points are dropped; only the start is kept and the pull-out point
    // becomes the whole path.
    track.resize(1);
    track.push_back(out);
    // Stored as Parked before the phase changes, which keeps lf_parkAtEndOfTaxi from putting it
    // back on a stand.
    aircraft.previousPhase = aircraft.phase;
    gf_setLivePhase(engine, aircraft, LiveAcPhase::Taxi);
    aircraft.bearingToNext = aircraft.heading;
    aircraft.holdMarker = 0;
    aircraft.seenAtStand = 0;
    lf_leaveStandLights(engine, aircraft);
    lf_enginesForTaxi(engine, aircraft);
    if (LOG.value()) {
        gf_logLine(fmt::format("{:8}: {:8} pulling out", lf_standLabel(engine, aircraft), aircraft.callsign));
    }
}

// The push-back: straight back 2.5 stand radii to A, then, when the feed
// decided a side, a quarter turn ending one half span to that side.
//
//        stand
//          |
//          mid
//          |
//   alt -- A -- end      (alt: nose ends right; end: nose ends left)
void pushBackStart(TrafficEngine& engine, LiveAc& aircraft)
{
    aircraft.extensionCounter = 0;
    const double back = gf_normalize2Pi(aircraft.standPos.headingRad + std::numbers::pi);
    const auto stand = engine.standSeam.standGeometry(engine, aircraft.standId);
    // Without the stand's geometry nothing is planned. The aircraft stays parked with
    // departureSeen still set, so the next nextPosGround call tries again.
    if (!stand) {
        return;
    }
    const double speedKt = lf_checkedStandSpeed(aircraft);
    auto& track = aircraft.track;
    const LatLon behind = gf_destinationPoint(aircraft.position, back, PUSH_BACK_RADII * stand->radiusNm * FEET_PER_NM);
    track.front().groundSpeedKt = speedKt;
    aircraft.bearingToNext = aircraft.heading;
    const std::int64_t t = lf_ticksAtStandSpeed(gf_distanceNm(aircraft.position, behind), speedKt);
    TrackPoint a = lf_pointAt(track.front(), behind);
    a.groundSpeedKt = speedKt;
    a.dueTick = gf_dueTickOf(engine.tick + t);
    track.resize(1);
    track.push_back(a);
    // Must come before the turn points are worked out, since turnPoint measures from track[1],
    // which is the midpoint from here on.
    insertMidpoint(aircraft);

    const double sideFt = aircraft.halfSpanNm * FEET_PER_NM;
    const auto turnPoint = [&](double courseRad) {
        TrackPoint p = lf_pointAt(a, gf_destinationPoint(behind, courseRad, sideFt));
        p.groundSpeedKt = speedKt;
        const double legNm = gf_distanceNm(gf_pointPosition(track[1]), gf_pointPosition(p));
        // The midpoint is reached after half the time to A, and the turn leaves from there. With t
        // = 1200 and 900 ticks for the direct line, the end is due 1500 ticks from now.
        p.dueTick = gf_dueTickOf(engine.tick + t / 2 + lf_ticksAtStandSpeed(legNm, speedKt));
        return p;
    };
    // On a stand facing north, back is 180 degrees, so this end lies west and the nose swings to
    // the east. The end put on the track below lies east.
    aircraft.altPushBackEnd = turnPoint(gf_normalize2Pi(back + std::numbers::pi / 2.0));
    track.push_back(turnPoint(gf_normalize2Pi(back - std::numbers::pi / 2.0)));
    aircraft.pushBackTurnDecided = 0;
    aircraft.pushBackTurnRight = 0;

    lf_leaveStandLights(engine, aircraft);
    gf_setLivePhase(engine, aircraft, LiveAcPhase::PushingBack);
    // Two steps follow: at 1 pushBackStep shapes the second half, at 0 the push-back is finished.
    aircraft.pushBackCounter = 2;
    aircraft.holdMarker = 0;
    aircraft.seenAtStand = 0;
}

void pushBackStep(TrafficEngine& engine, LiveAc& aircraft)
{
    --aircraft.pushBackCounter;
    auto& track = aircraft.track;
    if (aircraft.pushBackCounter == 1) {
        if (aircraft.pushBackTurnDecided != 0 && track.size() >= 3) {
            if (aircraft.pushBackTurnRight != 0) {
                // Swapped in before buildCurve, which takes the curve's end from the last of the
                // three points.
                track.back() = aircraft.altPushBackEnd;
            }
            buildCurve(aircraft);
            // Same units as the turn timing in groundTiming: a rate of 0.002 gives 450 steps for
            // the quarter turn.
            const auto steps = gf_roundTicks(90.0 / aircraft.workingTurnRate / 100.0);
            aircraft.curve.step = 1.0 / std::max(steps, 1);
            aircraft.curveTurnAngleDeg = 90.0;
        } else if (track.size() >= 3) {
            track.pop_back(); // no side decided: a straight push-back
        }
        return;
    }
    if (aircraft.pushBackCounter <= 0) {
        aircraft.bearingToNext = aircraft.heading;
        // Engines are started only when the push is over, unlike a pull-out, which needs them from
        // the start.
        lf_enginesForTaxi(engine, aircraft);
        gf_setLivePhase(engine, aircraft, LiveAcPhase::PushedBack);
        aircraft.pushBackCounter = 1;
        aircraft.waitDistance = WAIT_DISTANCE_START_NM;
        aircraft.extensionCounter = 0;
        aircraft.departureSeen = 0;
    }
}

// Ends the track on the stand with two points at the same place: one arriving at stand speed, then
// one standing still half a second later.
void drive2Stand(TrafficEngine&, LiveAc& aircraft, const StandPos& stand)
{
    auto& track = aircraft.track;
    if (track.empty()) {
        gf_logLine(fmt::format("{} empty sz?", "drive2Stand"));
        return;
    }
    const double speedKt = lf_checkedStandSpeed(aircraft);
    const LatLon standAt{stand.lat, stand.lon};
    TrackPoint& last = track.back();
    const std::int64_t t = std::max<std::int64_t>(
        gf_roundTicks(gf_distanceNm(gf_pointPosition(last), standAt) * TICKS_PER_HOUR / speedKt), STAND_MIN_TICKS);
    const std::int64_t frontDue = track.front().dueTick;
    // On the ground: altitude 0, as every ground point of a track.
    TrackPoint s1 = lf_pointAt(track.front(), standAt);
    s1.groundSpeedKt = speedKt;
    s1.trueAirspeedKt = speedKt;
    s1.trackDeg = stand.headingRad * RAD_TO_DEG;
    s1.dueTick = gf_dueTickOf(frontDue + t);
    // If the track already ends on the stand there is no distance left to drive, so the arrival is
    // marked as a stop and groundTiming treats it as waiting time.
    s1.stationary = gf_samePosition(standAt, gf_pointPosition(last)) ? 1 : 0;
    s1.trueHeadingKnown = track.front().trueHeadingKnown;
    s1.bankRad = aircraft.bank;
    s1.bankValid = true;
    // Has to be written before the points are appended, because push_back may move the track's
    // storage and leave this reference dangling.
    last.groundSpeedKt = speedKt;
    TrackPoint s2 = s1;
    s2.groundSpeedKt = 0.0;
    s2.trueAirspeedKt = 0.0;
    s2.stationary = 1;
    // With the front due at 5000 and the minimum drive of 100 ticks, arrival is due at 5100 and
    // the stop at 5150.
    s2.dueTick = gf_dueTickOf(frontDue + STAND_STOP_TICKS + t);
    track.push_back(s1);
    track.push_back(s2);
    // The nose is to end up along the stand's heading, whatever direction the last leg came from.
    aircraft.bearingToNext = stand.headingRad;
    if (aircraft.extensionCounter > 0) {
        aircraft.extensionCounter = 0;
        gf_openDueWindows(aircraft);
    }
    aircraft.holdMarker = 0;
}
