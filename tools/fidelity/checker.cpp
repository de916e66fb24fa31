/*
 * Compares the frames of a simulation trace with the recorded flights they replay and gathers each
 * deviation beyond a limit as a line of text. gf_check groups the frames by tail number, sorts
 * them by time and builds one FlightData per chosen flight, which the lf_check functions read
 * while they fill that flight's FlightResult. TimeMap ties recorded milliseconds to trace seconds
 * for them. The order of the calls matters: CG heights must exist before the transition and hover
 * checks, and lf_checkRestStand must set stopRestS before lf_checkJitter reads it. gf_formatReport
 * then turns the finished result into text that ends in PASS or FAIL.
 */
#include "tools/fidelity/checker.h"

#include "tools/fidelity/standCheck.h"
#include "tools/rtstandin/recording.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace fidelity {
namespace {

// Each frame of a stand is measured against the positions kept so far, so this bounds the work for
// an aircraft that keeps moving. Once the list is full, later frames are still measured against
// the kept positions but are no longer added.
constexpr std::size_t MAX_JITTER_POSITIONS = 4096; // distinct positions compared per stand

using Frames = std::vector<const TraceFrame*>;

// Recorded time <-> stand-in time for one flight: the stand-in sends each
// flight from the replay start on, shifted, and the program shows a record
// the playback delay later.
class TimeMap {
public:
    // The base is the trace time at which the flight's first record is shown. With a replay start
    // of 10 s, a shift of 5 s, a delay of 30 s and a first record at 1000 ms it is 45 s, so a
    // record at 3500 ms is shown at 47.5 s.
    TimeMap(std::int64_t firstMs, double shiftS, const CheckSetup& setup)
        : m_firstMs(firstMs), m_baseS(setup.replayStartS + shiftS + setup.delayS)
    {}
    double shownS(std::int64_t recordedMs) const
    {
        return m_baseS + static_cast<double>(recordedMs - m_firstMs) / 1000.0;
    }
    // The inverse of shownS, rounded down. Rounding toward zero would map a time just before the
    // base onto the first record: with base 45 s and first record 1000, 44.9995 s gives 999 here,
    // and lf_recordAt then finds no record for it.
    std::int64_t recordedMs(double shownS) const
    {
        return m_firstMs + static_cast<std::int64_t>(std::floor((shownS - m_baseS) * 1000.0));
    }

private:
    std::int64_t m_firstMs;
    double m_baseS;
};

LatLonDeg lf_position(const ReplayPoint& p)
{
    return {p.latDeg, p.lonDeg};
}

std::string lf_record(const ReplayPoint& p)
{
    return fmt::format("record {} ({}, {:.6f} {:.6f}, {:.0f} ft)", p.recordedMs, p.onGround ? "on ground" : "airborne",
                       p.latDeg, p.lonDeg, p.altFt);
}

// The recorded point in effect at a recorded time: the last one at or before it.
const ReplayPoint* lf_recordAt(const std::vector<ReplayPoint>& flight, std::int64_t recordedMs)
{
    // Needs the flight in ascending time order. The search finds the first record later than the
    // given time, and the one before it is in effect: with records at 0, 1000 and 2000, a time of
    // 1500 gives the one at 1000 and 2000 gives the one at 2000. A time before the first record
    // gives null, which callers must handle.
    const auto it = std::upper_bound(flight.begin(), flight.end(), recordedMs,
                                     [](std::int64_t ms, const ReplayPoint& p) { return ms < p.recordedMs; });
    return it == flight.begin() ? nullptr : &*std::prev(it);
}

// Each object's CG height: the setup's, else the AGL of its first on-ground frame, else 0.
std::map<std::uint32_t, double> lf_cgHeights(const std::map<std::uint32_t, Frames>& byObject, const CheckSetup& setup)
{
    std::map<std::uint32_t, double> cg;
    for (const auto& [id, frames] : byObject) {
        // Stays 0 for an object that is never on the ground. Such an object still gets its entry,
        // so the later lookups with at() find one for each object of the flight.
        double height = 0.0;
        // A height from the setup applies to each object alike and takes precedence over what the
        // trace shows.
        if (setup.cgFt) {
            height = *setup.cgFt;
        } else if (const auto it =
                       std::find_if(frames.begin(), frames.end(), [](const TraceFrame* f) { return f->onGround; });
                   it != frames.end()) {
            // The frames come in time order, so this is the earliest on-ground frame, and its
            // height above the ground is taken as that of the CG with the wheels down.
            height = (*it)->aglFt;
        }
        cg.emplace(id, height);
    }
    return cg;
}

// What the checks of one flight share. It owns no frames or records: the pointers lead into the
// recording, the reference table and the trace given to gf_check, which must stay unchanged while
// it is in use. Several objects may carry the flight's tail number, so frames holds them merged
// while byObject holds the same pointers split by object id, both in time order.
struct FlightData {
    const FlightReference* reference = nullptr;
    const std::vector<ReplayPoint>* points = nullptr;
    TimeMap time;
    std::map<std::uint32_t, Frames> byObject;
    std::map<std::uint32_t, double> cg;
    Frames frames; // every object's, in time order
    // Its members are indices into *points, not times.
    std::optional<RecordedPushBack> pushBack;
    std::optional<double> stopRestS; // with stands: when it comes to rest on a stand at its stop
};

// A flight first seen in the air spawns once its first record is due; when a
// record on the ground has arrived by then, the program starts it on the
// ground (it never shows an aircraft appearing just above the runway), and
// there is no landing to compare.
std::optional<double> lf_groundRecordWithinDelayS(const FlightData& data, double delayS)
{
    const auto& points = *data.points;
    if (points.empty() || points.front().onGround) {
        return std::nullopt;
    }
    const std::int64_t firstMs = points.front().recordedMs;
    for (const auto& point : points) {
        const double afterS = static_cast<double>(point.recordedMs - firstMs) / 1000.0;
        // The limit itself is excluded. With a 30 s delay, a flight whose first ground record
        // comes 20 s after its start gives 20, while one that reaches the ground at exactly 30 s
        // gives nothing and its landing is compared. Stopping here relies on the records being in
        // time order.
        if (afterS >= delayS) {
            break;
        }
        if (point.onGround) {
            return afterS;
        }
    }
    return std::nullopt;
}

enum class Transition { Touchdown, LiftOff };

// The frame of every object that first shows the transition (touchdown: at
// CG + margin after being above it; lift-off: the reverse) nearest in time to
// atS; nothing when none does.
const TraceFrame* lf_nearestTransition(const FlightData& data, double atS, Transition transition)
{
    const TraceFrame* best = nullptr;
    for (const auto& [id, frames] : data.byObject) {
        // A frame exactly at this height counts as on the ground, since airborne below needs a
        // greater one. Both transitions use the same threshold, so an object is in one of the two
        // states in each frame.
        const double groundFt = data.cg.at(id) + ON_GROUND_MARGIN_FT;
        // Starts afresh for each object, so the last state of one aircraft can't pair with the
        // first frame of another. It also means that an object which first appears on the ground
        // has no touchdown until it has been airborne.
        bool before = false; // in the state the transition leaves
        for (const auto* frame : frames) {
            const bool airborne = frame->aglFt > groundFt;
            // One comparison serves both directions: a touchdown leaves the airborne state and a
            // lift-off leaves the ground state, so it is true for frames in the state being left.
            if (airborne == (transition == Transition::Touchdown)) {
                before = true;
            } else if (before) {
                // Cleared so that a stay in the new state counts once, while a bounce counts
                // again. With a threshold of 12 ft, heights of 20, 12, 11, 13 and 12 ft give
                // touchdowns at the second and the fifth frame.
                before = false;
                // On equal time differences the transition found first is kept, which is the
                // earlier one within an object and that of the lower object id between objects.
                if (best == nullptr || std::abs(frame->timeS - atS) < std::abs(best->timeS - atS)) {
                    best = frame;
                }
            }
        }
    }
    return best;
}

void lf_checkTouchdown(const FlightData& data, double delayS, FlightResult& result)
{
    if (!data.reference->touchdown) {
        return;
    }
    // Leaves a note instead of a violation, and the distance stays empty. The report prints the
    // note in the place of the distance, and the flight can still pass.
    if (const auto groundAfterS = lf_groundRecordWithinDelayS(data, delayS)) {
        result.touchdownNote = fmt::format("not flown: the recording reaches the ground {:.0f} s after its start, "
                                           "within the {:.0f} s playback delay",
                                           *groundAfterS, delayS);
        return;
    }
    const auto& recorded = *data.reference->touchdown;
    // The recorded moment is moved to trace time first, because the nearest transition is picked
    // by time and not by place. A touchdown close to the recorded spot but much later thus loses
    // to one nearer in time.
    const double recordedS = data.time.shownS(recorded.recordedMs);
    // Of every touchdown (first frame at CG + margin after being airborne),
    // the one nearest in time to the recorded one.
    const TraceFrame* best = lf_nearestTransition(data, recordedS, Transition::Touchdown);
    if (best == nullptr) {
        result.violations.push_back(
            fmt::format("no touchdown; recorded at {:.6f} {:.6f} (record {}, shown at {:.1f} s)",
                        recorded.position.latDeg, recorded.position.lonDeg, recorded.recordedMs, recordedS));
        return;
    }
    result.simTouchdown = best->position;
    result.touchdownDistM = gf_distanceM(recorded.position, best->position);
    // A distance equal to the limit passes. The position and distance are stored before this test,
    // so the result carries them for a good landing as well.
    if (*result.touchdownDistM > TOUCHDOWN_LIMIT_M) {
        result.violations.push_back(fmt::format(
            "touchdown {:.0f} m from the recorded one (limit {:.0f} m): at {:.1f} s, {:.6f} {:.6f}; recorded record {} "
            "at {:.6f} {:.6f}, shown at {:.1f} s",
            *result.touchdownDistM, TOUCHDOWN_LIMIT_M, best->timeS, best->position.latDeg, best->position.lonDeg,
            recorded.recordedMs, recorded.position.latDeg, recorded.position.lonDeg, recordedS));
    }
}

void lf_checkLiftOff(const FlightData& data, FlightResult& result)
{
    if (!data.reference->liftOff) {
        return;
    }
    const auto& recorded = *data.reference->liftOff;
    const double recordedS = data.time.shownS(recorded.recordedMs);
    // Of every lift-off (first frame above CG + margin after one at or below
    // it), the one nearest in time to the recorded one.
    const TraceFrame* best = lf_nearestTransition(data, recordedS, Transition::LiftOff);
    if (best == nullptr) {
        result.violations.push_back(fmt::format("no lift-off; recorded at {:.6f} {:.6f} (record {}, shown at {:.1f} s)",
                                                recorded.position.latDeg, recorded.position.lonDeg, recorded.recordedMs,
                                                recordedS));
        return;
    }
    result.simLiftOff = best->position;
    // The recorded lift-off is the first record off the runway; the wheels
    // left somewhere between the record before it, the last on the runway,
    // and it. So the recording places the lift-off on that stretch of its
    // track, not at its end.
    const auto& points = *data.points;
    // Finds the lift-off record again by its time, because the reference holds a moment and not an
    // index. This needs the records in ascending time order.
    const auto liftOffRecord =
        std::lower_bound(points.begin(), points.end(), recorded.recordedMs,
                         [](const ReplayPoint& p, std::int64_t ms) { return p.recordedMs < ms; });
    // Null when no record precedes the lift-off. There is then no stretch to measure against, and
    // the distance below is taken to the recorded point itself.
    const ReplayPoint* runway = liftOffRecord == points.begin() ? nullptr : &*std::prev(liftOffRecord);
    // Measured to the stretch between the two records. If they lie 100 m apart and the aircraft
    // leaves the ground halfway between them and 5 m to the side, this gives 5 m, where the
    // distance to the lift-off record would be about 50 m.
    result.liftOffDistM = runway == nullptr
                              ? gf_distanceM(recorded.position, best->position)
                              : gf_segmentDistanceM(best->position, lf_position(*runway), recorded.position);
    if (*result.liftOffDistM > LIFT_OFF_LIMIT_M) {
        result.violations.push_back(fmt::format(
            "lift-off {:.0f} m from the recorded one (limit {:.0f} m): at {:.1f} s, {:.6f} {:.6f}; recorded record {} "
            "at {:.6f} {:.6f}, shown at {:.1f} s{}",
            *result.liftOffDistM, LIFT_OFF_LIMIT_M, best->timeS, best->position.latDeg, best->position.lonDeg,
            recorded.recordedMs, recorded.position.latDeg, recorded.position.lonDeg, recordedS,
            runway == nullptr ? "" : ", after " + lf_record(*runway)));
    }
}

void lf_checkStop(const FlightData& data, FlightResult& result)
{
    if (!data.reference->stop) {
        return;
    }
    const auto& recorded = *data.reference->stop;
    double atS = data.time.shownS(data.reference->stopUntilMs);
    // A stop that ends the recording has no later record to bound it, so the aircraft is given
    // STOP_SETTLE_S more to reach its place. Other stops are judged at the moment their last
    // record is shown.
    if (data.reference->stopKind == StopKind::End) {
        atS += STOP_SETTLE_S;
    }
    // Finds the last frame at or before atS, whichever of the flight's objects it belongs to. If
    // the trace ends earlier, its final frame is used, however long before atS it was taken.
    const auto it = std::upper_bound(data.frames.begin(), data.frames.end(), atS,
                                     [](double s, const TraceFrame* f) { return s < f->timeS; });
    if (it == data.frames.begin()) {
        result.violations.push_back(fmt::format("no frame by {:.1f} s, when it should stand at its stop", atS));
        return;
    }
    const TraceFrame* frame = *std::prev(it);
    result.simStop = frame->position;
    result.stopDistM = gf_distanceM(recorded.position, frame->position);
    if (*result.stopDistM > STOP_LIMIT_M) {
        result.violations.push_back(fmt::format(
            "stop {:.0f} m from the recorded one (limit {:.0f} m): at {:.1f} s, {:.6f} {:.6f}; recorded record {} at "
            "{:.6f} {:.6f}",
            *result.stopDistM, STOP_LIMIT_M, frame->timeS, frame->position.latDeg, frame->position.lonDeg,
            recorded.recordedMs, recorded.position.latDeg, recorded.position.lonDeg));
    }
}

void lf_checkBelowGround(const FlightData& data, FlightResult& result)
{
    const TraceFrame* first = nullptr;
    for (const auto* frame : data.frames) {
        // A height of exactly 0 is not below the ground. Frames of each object of the flight are
        // counted, and because they are merged in time order the first one met is also the
        // earliest.
        if (frame->aglFt < 0.0) {
            ++result.belowGroundFrames;
            first = first != nullptr ? first : frame;
        }
    }
    if (first != nullptr) {
        // There is no record when the frame comes before the flight's first record is shown, and
        // the message then leaves that part out.
        const auto* record = lf_recordAt(*data.points, data.time.recordedMs(first->timeS));
        result.violations.push_back(fmt::format("{} frames below the ground, the first at {:.1f} s (AGL {:.1f} ft){}",
                                                result.belowGroundFrames, first->timeS, first->aglFt,
                                                record != nullptr ? "; showing " + lf_record(*record) : ""));
    }
}

// Runs of frames more than HOVER_ABOVE_CG_FT above the CG height while the
// recorded aircraft is on the ground; a run longer than HOVER_LIMIT_S counts.
void lf_checkHovering(const FlightData& data, FlightResult& result)
{
    for (const auto& entry : data.byObject) {
        // Named, not bound: older compilers let no lambda capture a binding.
        const auto id = entry.first;
        const auto& frames = entry.second;
        const double limitFt = data.cg.at(id) + HOVER_ABOVE_CG_FT;
        std::size_t runStart = 0;
        std::size_t runLength = 0;
        // Judges the run collected so far and resets it. It may be called with no open run, which
        // happens at each frame that doesn't hover, and then does nothing.
        const auto closeRun = [&] {
            if (runLength == 0) {
                return;
            }
            const auto* first = frames[runStart];
            const auto* last = frames[runStart + runLength - 1];
            // The length is the time between the first and last frame of the run and not a number
            // of frames, so a lone frame lasts 0 s and the result doesn't depend on the frame
            // rate.
            if (last->timeS - first->timeS > HOVER_LIMIT_S) {
                result.hoverFrames += runLength;
                // Can't be null here: a frame joins a run only when this same lookup gave it a
                // record on the ground, and that held for the first frame too.
                const auto* record = lf_recordAt(*data.points, data.time.recordedMs(first->timeS));
                result.violations.push_back(fmt::format(
                    "object {} hovers {:.1f} s from {:.1f} s (AGL {:.1f} ft, CG {:.1f} ft) while showing {}", id,
                    last->timeS - first->timeS, first->timeS, first->aglFt, data.cg.at(id), lf_record(*record)));
            }
            runLength = 0;
        };
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto* record = lf_recordAt(*data.points, data.time.recordedMs(frames[i]->timeS));
            // Height alone is not enough, since an aircraft that the recording shows in the air
            // belongs up there. A frame from before the first shown record also ends a run, as
            // nothing is known of the aircraft then.
            if (frames[i]->aglFt > limitFt && record != nullptr && record->onGround) {
                if (runLength == 0) {
                    runStart = i;
                }
                ++runLength;
            } else {
                closeRun();
            }
        }
        // A run that lasts to the object's final frame has no later frame to close it, so it would
        // go unreported without this call.
        closeRun();
    }
}

// While the recording stands still, the frames shown for that stand (trimmed
// at both ends) must stay within JITTER_LIMIT_M of each other and turn less
// than JITTER_LIMIT_DEG. The frames counted are those that left the first
// frame's position or heading by more; at least one when only their spread
// breaks the limit.
StandMotion lf_checkStand(const FlightData& data, const StillPeriod& period, std::string_view which,
                          FlightResult& result)
{
    const auto& points = *data.points;
    // The start moves later by the allowed lateness and the trim, and the end moves earlier by the
    // trim alone. For a short period the start can pass the end; the loop then takes no frame and
    // the motion stays zero.
    double fromS = data.time.shownS(points[period.first].recordedMs) + JITTER_LATE_S + JITTER_TRIM_S;
    // The recorded stand that ends a taxi: the drive into the stand it parks on is no jitter.
    const auto& stop = data.reference->stop;
    // Applies where the recorded stop falls within this period, both ends included. stopRestS is
    // set by lf_checkRestStand, so without the stand checks, or without a fitting rest, the plain
    // start is kept.
    if (data.stopRestS && stop && points[period.first].recordedMs <= stop->recordedMs &&
        stop->recordedMs <= points[period.last].recordedMs) {
        fromS = std::max(fromS, *data.stopRestS);
    }
    const double toS = data.time.shownS(points[period.last].recordedMs) - JITTER_TRIM_S;
    std::vector<LatLonDeg> seen; // distinct positions
    double minTurnDeg = 0.0;
    double maxTurnDeg = 0.0;
    StandMotion motion;
    const TraceFrame* first = nullptr;
    const auto begin = std::lower_bound(data.frames.begin(), data.frames.end(), fromS,
                                        [](const TraceFrame* f, double s) { return f->timeS < s; });
    for (auto it = begin; it != data.frames.end() && (*it)->timeS <= toS; ++it) {
        const TraceFrame* frame = *it;
        if (first == nullptr) {
            // The first frame in the window is the reference for counting moving frames and for
            // measuring turn. The spread doesn't depend on it, being taken between positions.
            first = frame;
        }
        bool known = false;
        for (const auto& p : seen) {
            const double d = gf_distanceM(p, frame->position);
            // Taken before the position is added, so each frame is compared with those before it
            // and the largest distance between two of them comes out. Positions within 1 cm of a
            // kept one are not kept again, so a parked aircraft costs one comparison per frame.
            motion.spreadM = std::max(motion.spreadM, d);
            known = known || d < 0.01;
        }
        if (!known && seen.size() < MAX_JITTER_POSITIONS) {
            seen.push_back(frame->position);
        }
        const double turnDeg = gf_headingDiffDeg(first->headingDeg, frame->headingDeg);
        // Both extremes start at 0, the first frame's own difference. Swings to either side
        // therefore add up: differences of -2 and +3 degrees give a turn of 5, although no frame
        // is more than 3 from the first.
        minTurnDeg = std::min(minTurnDeg, turnDeg);
        maxTurnDeg = std::max(maxTurnDeg, turnDeg);
        if (gf_distanceM(first->position, frame->position) > JITTER_LIMIT_M || std::abs(turnDeg) > JITTER_LIMIT_DEG) {
            ++motion.movingFrames;
        }
    }
    motion.turnDeg = maxTurnDeg - minTurnDeg;
    if (motion.spreadM > JITTER_LIMIT_M || motion.turnDeg > JITTER_LIMIT_DEG) {
        // Two frames may each stay within the limit of the first and still be too far apart. At
        // 0.6 of the limit on opposite sides they are 1.2 limits apart with no frame counted, and
        // the count of 1 makes the violation below appear.
        motion.movingFrames = std::max<std::size_t>(motion.movingFrames, 1);
    }
    if (motion.movingFrames > 0) {
        result.movingWhileStoppedFrames += motion.movingFrames;
        result.violations.push_back(
            fmt::format("{} frames move while the recording stands still{} from record {} to {} (shown {:.1f} to "
                        "{:.1f} s): {:.2f} m apart, {:.2f} deg of turn (limits {:.0f} m, {:.0f} deg)",
                        motion.movingFrames, which, points[period.first].recordedMs, points[period.last].recordedMs,
                        fromS, toS, motion.spreadM, motion.turnDeg, JITTER_LIMIT_M, JITTER_LIMIT_DEG));
    }
    // Returned even when nothing moved, so that the stand after a push-back can be reported with
    // its figures in a passing flight.
    return motion;
}

// Every still period, and the stand after a push-back as a whole: its
// recorded positions may jump, which cuts it into still periods too short to
// be checked once the ends are trimmed.
void lf_checkJitter(const FlightData& data, FlightResult& result)
{
    std::optional<StillPeriod> afterPushBack;
    if (data.pushBack) {
        afterPushBack = StillPeriod{data.pushBack->stand, data.pushBack->standLast};
    }
    for (const auto& period : gf_stillPeriods(*data.points, JITTER_STILL_S)) {
        // The test for two index ranges that overlap, ends included. With the stand at records 8
        // to 20, a still period from 5 to 9 overlaps it and is skipped, which keeps the same
        // frames from being counted twice.
        if (afterPushBack && period.first <= afterPushBack->last && period.last >= afterPushBack->first) {
            continue;
        }
        lf_checkStand(data, period, "", result);
    }
    if (afterPushBack) {
        result.pushBackStand = lf_checkStand(data, *afterPushBack, " after its push-back", result);
    }
}

struct TrackSegment {
    LatLonDeg from;
    LatLonDeg to;
};

// The point lengthM from origin in the direction from a to b; origin when they coincide.
LatLonDeg lf_along(const LatLonDeg& origin, const LatLonDeg& a, const LatLonDeg& b, double lengthM)
{
    const auto d = gf_toLocal(a, b);
    const double abM = std::hypot(d.eastM, d.northM);
    // Points closer than 1 cm give no usable direction, and the division below would fail for
    // equal ones.
    if (abM < 0.01) {
        return origin;
    }
    // Scales the direction to the wanted length. If b lies 30 m east and 40 m north of a, they are
    // 50 m apart, and a length of 100 gives a point 60 m east and 80 m north of origin.
    return gf_fromLocal(origin, {d.eastM / abM * lengthM, d.northM / abM * lengthM});
}

// The recorded ground track (see GROUND_TRACK_LIMIT_M) as segments; a lone
// on-ground point is a segment of no length.
std::vector<TrackSegment> lf_groundTrack(const FlightData& data)
{
    const auto& points = *data.points;
    const auto& reference = *data.reference;
    // Tells whether the moment falls after a and no later than b. With a lift-off at 5000, the
    // pair 4000 and 5000 is cut, while 5000 and 6000 is not, so a moment on a record cuts one
    // pair. A flight without that moment is never cut by it.
    const auto crosses = [](const std::optional<RecordedMoment>& moment, const ReplayPoint& a, const ReplayPoint& b) {
        return moment && a.recordedMs < moment->recordedMs && moment->recordedMs <= b.recordedMs;
    };
    std::vector<TrackSegment> track;
    const ReplayPoint* previous = nullptr;
    // Whether the previous ground point already ends a segment. A point joined to neither
    // neighbour would otherwise vanish from the track.
    bool previousJoined = false;
    const ReplayPoint* lastBeforeLiftOff = nullptr;
    const ReplayPoint* lastAirborneBeforeTouchdown = nullptr;
    for (const auto& point : points) {
        // Overwritten on each match, so the last ground record before the lift-off remains. The
        // airborne one before the touchdown is found the same way, and both stay null when the
        // reference lacks the moment.
        if (reference.liftOff && point.recordedMs < reference.liftOff->recordedMs && point.onGround) {
            lastBeforeLiftOff = &point;
        }
        if (reference.touchdown && point.recordedMs < reference.touchdown->recordedMs && !point.onGround) {
            lastAirborneBeforeTouchdown = &point;
        }
        // Airborne points don't change previous, so the next ground point is paired with the last
        // one before the gap. What keeps a segment from being drawn along the flight itself is the
        // test for the two moments below.
        if (!point.onGround) {
            continue;
        }
        if (previous != nullptr && !crosses(reference.liftOff, *previous, point) &&
            !crosses(reference.touchdown, *previous, point)) {
            track.push_back({lf_position(*previous), lf_position(point)});
            previousJoined = true;
        } else {
            if (previous != nullptr && !previousJoined) {
                track.push_back({lf_position(*previous), lf_position(*previous)});
            }
            previousJoined = false;
        }
        previous = &point;
    }
    // The loop adds a lone point when the next ground point comes, so the final one has to be
    // handled here.
    if (previous != nullptr && !previousJoined) {
        track.push_back({lf_position(*previous), lf_position(*previous)});
    }
    // The runway ends.
    if (lastBeforeLiftOff != nullptr) {
        const auto& liftOff = reference.liftOff->position;
        const auto ground = lf_position(*lastBeforeLiftOff);
        track.push_back({ground, liftOff});
        track.push_back({liftOff, lf_along(liftOff, ground, liftOff, LIFT_OFF_LIMIT_M)});
    }
    // The same for landing, but backwards: the track begins up to TOUCHDOWN_LIMIT_M before the
    // recorded touchdown, toward the last airborne record, so that an early touchdown on the
    // approach line is not off the track.
    if (lastAirborneBeforeTouchdown != nullptr) {
        const auto& touchdown = reference.touchdown->position;
        track.push_back(
            {lf_along(touchdown, touchdown, lf_position(*lastAirborneBeforeTouchdown), TOUCHDOWN_LIMIT_M), touchdown});
    }
    return track;
}

// Every frame on the ground within GROUND_TRACK_LIMIT_M of the recorded
// ground track, but while a push-back too sparse to draw is shown: from its
// last record at the stand it leaves to its first at the stand that ends it,
// that one up to a late window late.
void lf_checkGroundTrack(const FlightData& data, FlightResult& result)
{
    const auto track = lf_groundTrack(data);
    // With no ground point and no runway end there is nothing to measure against. groundTrackWorst
    // stays empty and the report shows a dash.
    if (track.empty()) {
        return;
    }
    const auto& points = *data.points;
    std::optional<std::pair<double, double>> leftOutS;
    // A gap this wide says too little about the path between the records for a straight segment to
    // stand for it. The note keeps the exemption visible in the report.
    if (data.pushBack && data.pushBack->largestStepM > PUSH_BACK_GAP_M) {
        const auto& pushBack = *data.pushBack;
        leftOutS = {data.time.shownS(points[pushBack.leaves].recordedMs),
                    data.time.shownS(points[pushBack.stand].recordedMs) + JITTER_LATE_S};
        result.groundTrackNote =
            fmt::format("the push-back from record {} to {} (shown {:.1f} to {:.1f} s) is not held to the ground "
                        "track: its recorded positions lie up to {:.0f} m apart, more than {:.0f} m",
                        points[pushBack.leaves].recordedMs, points[pushBack.stand].recordedMs, leftOutS->first,
                        leftOutS->second, pushBack.largestStepM, PUSH_BACK_GAP_M);
    }
    OffTrack worst;
    bool any = false;
    std::size_t offFrames = 0;
    const TraceFrame* firstOff = nullptr;
    const TraceFrame* last = nullptr;
    double lastM = 0.0;
    for (const auto* frame : data.frames) {
        if (!frame->onGround || (leftOutS && frame->timeS >= leftOutS->first && frame->timeS <= leftOutS->second)) {
            continue;
        }
        // A parked aircraft repeats its exact position for many frames, so the last distance is
        // reused and the pass over the whole track is made when the position changes. The
        // comparison is with the last frame that was measured, not with one skipped above.
        double nearestM = lastM;
        if (last == nullptr || last->position.latDeg != frame->position.latDeg ||
            last->position.lonDeg != frame->position.lonDeg) {
            nearestM = std::numeric_limits<double>::max();
            for (const auto& segment : track) {
                nearestM = std::min(nearestM, gf_segmentDistanceM(frame->position, segment.from, segment.to));
            }
        }
        last = frame;
        lastM = nearestM;
        if (nearestM > GROUND_TRACK_LIMIT_M) {
            ++offFrames;
            firstOff = firstOff != nullptr ? firstOff : frame;
        }
        // The flag tells "no frame measured" from "farthest distance 0". On equal distances the
        // earlier frame is kept.
        if (!any || nearestM > worst.distM) {
            worst = {nearestM, frame->timeS, frame->position};
            any = true;
        }
    }
    if (!any) {
        return;
    }
    result.groundTrackWorst = worst;
    if (offFrames > 0) {
        const auto* record = lf_recordAt(points, data.time.recordedMs(worst.atS));
        result.violations.push_back(fmt::format(
            "{} ground frames off the recorded ground track (limit {:.0f} m), the first at {:.1f} s; the farthest "
            "{:.0f} m off at {:.1f} s, {:.6f} {:.6f}{}",
            offFrames, GROUND_TRACK_LIMIT_M, firstOff->timeS, worst.distM, worst.atS, worst.position.latDeg,
            worst.position.lonDeg, record != nullptr ? ", showing " + lf_record(*record) : ""));
    }
}

// The flight's rests on stands (every object's), the one nearest the
// recorded stop reported; an arrival whose reference names a stop stand must
// rest on a stand within STOP_LIMIT_M of its recorded stop. The first rest
// that lasts past the recorded stop's moment is when it came to rest there.
void lf_checkRestStand(FlightData& data, const std::vector<const StandRest*>& rests, const StandSet& stands,
                       FlightResult& result)
{
    const auto& reference = *data.reference;
    if (!reference.stop) {
        return;
    }
    const StandRest* nearest = nullptr;
    double nearestM = 0.0;
    const double stopShownS = data.time.shownS(reference.stop->recordedMs);
    for (const auto* rest : rests) {
        const double d = gf_distanceM(reference.stop->position, gf_standPosition(stands.stands[rest->standIndex]));
        if (nearest == nullptr || d < nearestM) {
            nearest = rest;
            nearestM = d;
        }
        // Takes the earliest start among the rests that last until the recorded stop is shown.
        // With the stop shown at 300 s, a rest from 100 to 200 s is passed over and one from 280
        // to 900 s gives 280. The choice goes by time alone and is separate from the nearest
        // stand.
        if (rest->toS >= stopShownS && (!data.stopRestS || rest->fromS < *data.stopRestS)) {
            data.stopRestS = rest->fromS;
        }
    }
    // Reported whatever the distance, and also for a flight whose reference names no stop stand.
    // The limit is applied in the test that follows.
    if (nearest != nullptr) {
        result.restStand = nearest->standId;
        result.restStandDistM = nearestM;
    }
    if (!reference.stopStand.empty() && (nearest == nullptr || nearestM > STOP_LIMIT_M)) {
        result.violations.push_back(fmt::format(
            "does not come to rest on a stand within {:.0f} m of its recorded stop (recorded at {:.6f} {:.6f}, stand "
            "{} {:.1f} m from it){}",
            STOP_LIMIT_M, reference.stop->position.latDeg, reference.stop->position.lonDeg, reference.stopStand,
            reference.stopStandDistM.value_or(0.0),
            nearest == nullptr ? std::string("; rests on no stand")
                               : fmt::format("; rests on {} {:.1f} m from it", nearest->standId, nearestM)));
    }
}

// What the stand check needs of every flight, by callsign.
std::map<std::string, StandFlight> lf_standFlights(const std::map<std::string, std::vector<ReplayPoint>>& flights,
                                                   const std::map<std::string, const FlightReference*>& referenceOf)
{
    std::map<std::string, StandFlight> byCallsign;
    for (const auto& [name, points] : flights) {
        StandFlight flight;
        flight.flight = name;
        // Needs each flight to have at least one record.
        flight.firstRecorded = lf_position(points.front());
        // Can't throw after lf_checkNames, which gf_check calls first and which rejects a flight
        // without a reference.
        flight.reference = referenceOf.at(name);
        // Some records may carry no type, so the first one that does supplies it. If none does,
        // the type keeps its initial value.
        const auto typed =
            std::find_if(points.begin(), points.end(), [](const ReplayPoint& p) { return !p.type.empty(); });
        if (typed != points.end()) {
            flight.type = typed->type;
        }
        // emplace keeps the entry already there, so of two flights with one callsign the first in
        // name order is used.
        byCallsign.emplace(points.front().callsign, std::move(flight));
    }
    return byCallsign;
}

StandAnalysis lf_analyseStands(const std::vector<TraceFrame>& trace,
                               const std::map<std::string, std::vector<ReplayPoint>>& flights,
                               const std::map<std::string, const FlightReference*>& referenceOf,
                               const CheckSetup& setup)
{
    if (setup.referenceData == nullptr) {
        throw std::invalid_argument("the stand checks need the reference data (--dbase)");
    }
    // Takes in the whole trace and not just the chosen flights, so that objects belonging to no
    // flight are looked at too. The frames are pointed to, not copied.
    std::map<std::uint32_t, ObjectFrames> byObject;
    for (const auto& frame : trace) {
        byObject[frame.objectId].push_back(&frame);
    }
    for (auto& [id, frames] : byObject) {
        std::stable_sort(frames.begin(), frames.end(),
                         [](const TraceFrame* a, const TraceFrame* b) { return a->timeS < b->timeS; });
    }
    return gf_checkStands(byObject, lf_standFlights(flights, referenceOf), setup);
}

double lf_shiftOf(const std::vector<ReplayPoint>& flight, const CheckSetup& setup)
{
    double shiftS = 0.0;
    for (const auto& shift : setup.shifts) {
        if (shift.flight == flight.front().flight || shift.flight == flight.front().callsign) {
            // Matching shifts add up: 10 s given under the flight's name and 5 s under its
            // callsign move it by 15 s. With no match the shift is 0.
            shiftS += shift.seconds;
        }
    }
    return shiftS;
}

bool lf_chosen(const std::vector<ReplayPoint>& flight, const CheckSetup& setup)
{
    return setup.flights.empty() ||
           std::any_of(setup.flights.begin(), setup.flights.end(), [&](const std::string& name) {
               return name == flight.front().flight || name == flight.front().callsign;
           });
}

void lf_checkNames(const std::map<std::string, std::vector<ReplayPoint>>& flights,
                   const std::map<std::string, const FlightReference*>& references, const CheckSetup& setup)
{
    // Names must match in both directions. gf_check relies on this when it looks up a flight's
    // reference with at().
    for (const auto& [name, ref] : references) {
        if (!flights.contains(name)) {
            throw std::invalid_argument(fmt::format("flight {} of the reference table is not in the recording", name));
        }
    }
    for (const auto& [name, flight] : flights) {
        if (!references.contains(name)) {
            throw std::invalid_argument(fmt::format("flight {} of the recording is not in the reference table", name));
        }
    }
    const auto known = [&](const std::string& name) {
        return std::any_of(flights.begin(), flights.end(), [&](const auto& entry) {
            return entry.first == name || entry.second.front().callsign == name;
        });
    };
    // A mistyped name would otherwise shift or select nothing without a word, and the run could
    // pass without having checked what was asked for.
    for (const auto& shift : setup.shifts) {
        if (!known(shift.flight)) {
            throw std::invalid_argument(fmt::format("no flight {} in the recording (--shift)", shift.flight));
        }
    }
    for (const auto& name : setup.flights) {
        if (!known(name)) {
            throw std::invalid_argument(fmt::format("no flight {} in the recording (--flight)", name));
        }
    }
}

// Per flight its resting stand; per object that rests or is a static, its
// rests with their size fit, and a static's offsets.
std::string lf_formatStands(const CheckResult& result)
{
    std::string text;
    for (const auto& f : result.flights) {
        if (f.restStand.empty()) {
            continue;
        }
        text += fmt::format("{} rests on {}, {:.1f} m from its recorded stop (limit {:.0f} m)\n", f.flight, f.restStand,
                            f.restStandDistM.value_or(0.0), STOP_LIMIT_M);
    }
    std::size_t statics = 0;
    for (const auto& object : result.standObjects) {
        // Counts statics whether or not they rest on a stand, since each is listed in standObjects
        // with its note.
        statics += object.isStatic ? 1 : 0;
        std::string rests;
        for (const auto& rest : object.rests) {
            rests += fmt::format("{}{} from {:.1f} to {:.1f} s, {:.2f} m off its centre, {}", rests.empty() ? "" : "; ",
                                 rest.standId, rest.fromS, rest.toS, rest.offsetM, rest.fit);
        }
        text += fmt::format("stand of {} (object {}{}, {}): {}{}\n", object.tail, object.objectId,
                            object.isStatic         ? ", static"
                            : object.flight.empty() ? ""
                                                    : ", " + object.flight,
                            object.type.empty() ? "type unknown" : object.type, rests.empty() ? "none" : rests,
                            object.staticNote.empty() ? "" : "; " + object.staticNote);
    }
    text += fmt::format("{} statics checked on their stands\n", statics);
    return text;
}

} // namespace

bool CheckResult::passed() const
{
    // Notes don't count, so a flight whose touchdown or push-back was left out can pass. An empty
    // result passes too.
    return violations.empty() &&
           std::all_of(flights.begin(), flights.end(), [](const FlightResult& f) { return f.violations.empty(); });
}

CheckResult gf_check(const std::vector<ReplayPoint>& recording, const std::vector<FlightReference>& references,
                     const std::vector<TraceFrame>& trace, const CheckSetup& setup)
{
    const auto flights = rtstandin::gf_flightsOf(recording);
    std::map<std::string, const FlightReference*> referenceOf;
    for (const auto& reference : references) {
        // If the table names a flight twice, the later entry replaces the earlier one.
        referenceOf[reference.flight] = &reference;
    }
    lf_checkNames(flights, referenceOf, setup);

    std::map<std::string, Frames> framesByTail;
    for (const auto& frame : trace) {
        framesByTail[frame.tail].push_back(&frame);
    }
    for (auto& [tail, frames] : framesByTail) {
        // The checks use binary searches and take the first match as the earliest, so the order is
        // essential. A stable sort keeps frames of equal time, such as those of several objects,
        // in trace order.
        std::stable_sort(frames.begin(), frames.end(),
                         [](const TraceFrame* a, const TraceFrame* b) { return a->timeS < b->timeS; });
    }

    CheckResult check;
    std::optional<StandAnalysis> stands;
    if (setup.stands != nullptr) {
        // Done once, before the flight loop, because the analysis covers the trace as a whole.
        // Each flight then picks out its own rests and violations.
        stands = lf_analyseStands(trace, flights, referenceOf, setup);
        check.standsChecked = true;
    }
    std::set<std::string> checkedTails;
    for (const auto& [name, points] : flights) {
        if (!lf_chosen(points, setup)) {
            continue;
        }
        // The values follow the order of the fields in FlightData. The empty ones are filled
        // below, and stopRestS later by lf_checkRestStand.
        FlightData data{referenceOf.at(name),
                        &points,
                        TimeMap(points.front().recordedMs, lf_shiftOf(points, setup), setup),
                        {},
                        {},
                        {},
                        gf_recordedPushBack(points),
                        {}};
        FlightResult result;
        result.flight = name;
        result.tail = points.front().callsign;
        checkedTails.insert(result.tail);
        if (const auto it = framesByTail.find(result.tail); it != framesByTail.end()) {
            data.frames = it->second;
        }
        for (const auto* frame : data.frames) {
            // Walking the sorted frames keeps each object's list in time order, which lf_cgHeights
            // and the run and transition searches need.
            data.byObject[frame->objectId].push_back(frame);
        }
        data.cg = lf_cgHeights(data.byObject, setup);
        result.objects = data.byObject.size();
        result.frames = data.frames.size();
        // One violation stands for the whole flight here. The checks would otherwise each report
        // the same absence in their own words.
        if (data.frames.empty()) {
            result.violations.push_back(fmt::format("no object with tail number {} in the trace", result.tail));
        } else {
            lf_checkTouchdown(data, setup.delayS, result);
            lf_checkLiftOff(data, result);
            lf_checkStop(data, result);
            lf_checkBelowGround(data, result);
            lf_checkHovering(data, result);
            if (stands) {
                std::vector<const StandRest*> rests;
                for (const auto& object : stands->objects) {
                    for (const auto& rest : object.rests) {
                        if (object.flight == name) {
                            // Points into stands->objects, so that vector must stay in place until
                            // the flight loop is over. It is moved into the result only
                            // afterwards.
                            rests.push_back(&rest);
                        }
                    }
                }
                lf_checkRestStand(data, rests, *setup.stands, result);
            }
            lf_checkJitter(data, result);
            lf_checkGroundTrack(data, result);
        }
        // Outside the branch above, so violations from the stand analysis are also kept for a
        // flight with no frames.
        if (stands) {
            auto& more = stands->flightViolations[name];
            result.violations.insert(result.violations.end(), more.begin(), more.end());
        }
        check.flights.push_back(std::move(result));
    }
    if (stands) {
        check.violations.insert(check.violations.end(), stands->violations.begin(), stands->violations.end());
        check.standObjects = std::move(stands->objects);
    }

    // Any other object below the ground is a fault too, when all flights are checked.
    if (setup.flights.empty()) {
        for (const auto& [tail, frames] : framesByTail) {
            if (checkedTails.contains(tail)) {
                continue;
            }
            for (const auto* frame : frames) {
                if (frame->aglFt < 0.0) {
                    ++check.otherBelowGroundFrames;
                }
            }
        }
        if (check.otherBelowGroundFrames > 0) {
            check.violations.push_back(
                fmt::format("{} frames of other objects below the ground", check.otherBelowGroundFrames));
        }
    }
    return check;
}

std::string gf_formatReport(const CheckResult& result)
{
    // A value that was never measured shows as a dash, which sets it apart from a measured 0.0 m.
    const auto metres = [](const std::optional<double>& value) {
        return value ? fmt::format("{:.1f} m", *value) : std::string("-");
    };
    std::string text;
    for (const auto& f : result.flights) {
        const std::string pushBackStand =
            f.pushBackStand
                ? fmt::format(" (after the push-back {:.2f} m and {:.2f} deg, limits {:.0f} m, {:.0f} deg)",
                              f.pushBackStand->spreadM, f.pushBackStand->turnDeg, JITTER_LIMIT_M, JITTER_LIMIT_DEG)
                : "";
        const std::string groundTrack =
            f.groundTrackWorst ? fmt::format("{:.1f} m at {:.1f} s", f.groundTrackWorst->distM, f.groundTrackWorst->atS)
                               : "-";
        text += fmt::format("{} ({}, {} objects, {} frames): touchdown {}, lift-off {} (limit {:.0f} m), stop {}, "
                            "below ground {}, hovering {}, moving while stopped {}{}, off the ground track by up to {} "
                            "(limit {:.0f} m){}\n",
                            f.flight, f.tail, f.objects, f.frames,
                            f.touchdownNote.empty() ? metres(f.touchdownDistM) : f.touchdownNote,
                            metres(f.liftOffDistM), LIFT_OFF_LIMIT_M, metres(f.stopDistM), f.belowGroundFrames,
                            f.hoverFrames, f.movingWhileStoppedFrames, pushBackStand, groundTrack, GROUND_TRACK_LIMIT_M,
                            f.groundTrackNote.empty() ? "" : "; " + f.groundTrackNote);
    }
    if (result.standsChecked) {
        text += lf_formatStands(result);
    }
    // Violations follow after all the summaries, first by flight and then the general ones, so the
    // figures stay together at the top.
    for (const auto& f : result.flights) {
        for (const auto& violation : f.violations) {
            text += fmt::format("violation: {}: {}\n", f.flight, violation);
        }
    }
    for (const auto& violation : result.violations) {
        text += fmt::format("violation: {}\n", violation);
    }
    text += result.passed() ? "PASS\n" : "FAIL\n";
    return text;
}

} // namespace fidelity
