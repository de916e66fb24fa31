/*
 * Judges where recorded objects came to rest against the parking stands and collects each
 * disagreement as text. gf_checkStands builds one context per object that has frames, telling
 * statics from live aircraft and looking up type and flight. A StandChecker then takes the objects
 * one by one: it finds a live aircraft's rests from its frames, or ties a static to the stand
 * nearest its first frame, and checks kind, size and movement. Pairs of objects are compared only
 * after that, because the comparison reads the rests and half spans the first pass fills in.
 * Contexts point into the result's object list, which therefore must not move until the pairs are
 * done.
 */
#include "tools/fidelity/standCheck.h"

#include "refdata/dbaseQueries.h"
#include "refdata/referenceData.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fidelity {
namespace {

constexpr double RAD_TO_DEG = 180.0 / PI;
// Added to SIZE_SLACK_M only when comparing with a learned radius, so one that was rounded down on
// saving still counts as fitting.
constexpr double FIT_SLACK_M = 0.05;               // a learned radius is saved in nm: rounding
// Bounds the quadratic cost of the spread: later positions are still compared with those kept, but
// no longer kept themselves.
constexpr std::size_t MAX_PARKED_POSITIONS = 4096; // distinct positions compared per rest

// Result of a stand search. A null stand means none was in reach; index and distM then carry no
// meaning.
struct Nearest {
    const ParkPos* stand = nullptr;
    std::size_t index = 0;
    double distM = std::numeric_limits<double>::max();
};

// The nearest stand of any kind within maxM; a cheap latitude test first, as
// this runs for every frame.
Nearest lf_nearestAnyStand(const std::vector<ParkPos>& stands, const LatLonDeg& p, double maxM)
{
    // The reach as degrees of latitude, widened by one percent so that rounding can't reject a
    // stand the exact distance would accept.
    const double latReachDeg = maxM / EARTH_RADIUS_M * RAD_TO_DEG * 1.01;
    Nearest best;
    for (std::size_t i = 0; i < stands.size(); ++i) {
        if (std::abs(stands[i].lat - p.latDeg) > latReachDeg) {
            continue;
        }
        const double d = gf_distanceM(p, gf_standPosition(stands[i]));
        // The strict comparison keeps the first of two equally distant stands, so the result
        // depends on the order of the list and stays the same from run to run.
        if (d <= maxM && d < best.distM) {
            best = {&stands[i], i, d};
        }
    }
    return best;
}

// The runs of on-ground frames within STAND_REST_M of one stand; each rest
// starts where the object first stops (below REST_SPEED_MPS) in its run (the
// drive into the stand before that is no rest) and counts when it lasts
// STAND_REST_S.
std::vector<StandRest> lf_liveRests(const ObjectFrames& frames, const std::vector<ParkPos>& stands)
{
    std::vector<StandRest> rests;
    std::size_t i = 0;
    Nearest previous;
    const TraceFrame* previousFrame = nullptr;
    // Remembers the previous frame and its result, so it has to be called once per frame in time
    // order. A parked aircraft repeats its position for many frames, and these reuse the last
    // search instead of scanning the stands again.
    const auto nearestAt = [&](const TraceFrame* frame) {
        if (previousFrame == nullptr || previousFrame->position.latDeg != frame->position.latDeg ||
            previousFrame->position.lonDeg != frame->position.lonDeg) {
            previous = frame->onGround ? lf_nearestAnyStand(stands, frame->position, STAND_REST_M) : Nearest{};
        } else if (!frame->onGround) {
            // An airborne frame is on no stand, even at an unchanged position.
            previous = {};
        }
        previousFrame = frame;
        return previous;
    };
    // Filled for all frames first, because the run search below looks one frame ahead and would
    // disturb the remembered state of the lambda.
    std::vector<Nearest> near(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        near[k] = nearestAt(frames[k]);
    }
    while (i < frames.size()) {
        if (near[i].stand == nullptr) {
            ++i;
            continue;
        }
        std::size_t last = i;
        // Stands are compared by address, which works since all results point into the same
        // vector. One frame in the air, out of reach or nearer another stand ends the run.
        while (last + 1 < frames.size() && near[last + 1].stand == near[i].stand) {
            ++last;
        }
        std::size_t start = i;
        // Skips the drive into the stand. If no step is slow enough, start ends up at last and the
        // rest has zero duration.
        while (start < last) {
            const double dtS = frames[start + 1]->timeS - frames[start]->timeS;
            const double stepM = gf_distanceM(frames[start]->position, frames[start + 1]->position);
            // Distance against allowed distance avoids dividing by the time step, which may be
            // zero. With frames 0.5 s apart, a step counts as stopped up to half of REST_SPEED_MPS
            // in metres; with no time passed, only an unchanged position does.
            if (stepM <= REST_SPEED_MPS * std::max(dtS, 0.0)) {
                break;
            }
            ++start;
        }
        if (frames[last]->timeS - frames[start]->timeS >= STAND_REST_S) {
            // The distance is the one where the aircraft stopped, not where it entered the stand's
            // reach. The empty last field is the fit text, which checkSize writes.
            rests.push_back(
                {near[i].stand->id, near[i].index, frames[start]->timeS, frames[last]->timeS, near[start].distM, {}});
        }
        // Continues behind the whole run even when it was too short, so no frame is in two rests.
        i = last + 1;
    }
    return rests;
}

// What the checks need to know about one object. It owns nothing: the object lives in the result,
// the frames and flight in the caller's maps.
struct ObjectContext {
    ObjectStands* object = nullptr;
    const StandFlight* flight = nullptr; // of a recorded flight
    const ObjectFrames* frames = nullptr;
    bool rotorcraft = false;
    double cgFt = 0.0;
};

// Holds references to the setup's stands and reference data and to the result, so all of them must
// outlive it. Call add for every object, then checkPairs once.
class StandChecker {
public:
    StandChecker(const CheckSetup& setup, StandAnalysis& out)
        : m_stands(setup.stands->stands), m_set(*setup.stands), m_data(*setup.referenceData), m_out(out)
    {}

    void add(const ObjectContext& context)
    {
        auto& object = *context.object;
        // Without a type the half span stays unset; the size check then notes it as unknown and
        // the spacing check passes over the object.
        if (!object.type.empty()) {
            object.halfSpanM = gf_halfWingspanNm(m_data, object.type) * METRES_PER_NM;
        }
        // Either branch leaves the object's rests filled, so the kind and size checks below serve
        // both. A static gets at most one rest, from its first to its last frame.
        if (object.isStatic) {
            checkStatic(context);
        } else {
            object.rests = lf_liveRests(*context.frames, m_stands);
            checkParked(context);
        }
        // By reference, since checkSize stores its verdict in the rest.
        for (auto& rest : object.rests) {
            checkKind(context, rest);
            checkSize(context, rest);
        }
    }

    void checkPairs(const std::vector<ObjectContext>& contexts);

private:
    // Files a violation under the object's flight when it has one. Otherwise it goes to the
    // general list, where the tail and id are put in front because no flight name identifies it.
    void report(const ObjectContext& context, std::string text)
    {
        const auto& object = *context.object;
        if (!object.flight.empty()) {
            m_out.flightViolations[object.flight].push_back(std::move(text));
        } else {
            m_out.violations.push_back(fmt::format("{} (object {}): {}", object.tail, object.objectId, text));
        }
    }

    // A fixed-wing aircraft on a heli stand, or a rotorcraft on another.
    void checkKind(const ObjectContext& context, const StandRest& rest)
    {
        const bool heli = m_stands[rest.standIndex].heli != 0;
        // Reports when exactly one of the two is true: a rotorcraft on a heli stand or a
        // fixed-wing on another stand passes. An unknown type is not judged.
        if (!context.object->type.empty() && heli != context.rotorcraft) {
            report(context, fmt::format("{} {} rests on {} stand {} from {:.1f} s",
                                        context.rotorcraft ? "rotorcraft" : "fixed-wing", context.object->type,
                                        heli ? "heli" : "the non-heli", rest.standId, rest.fromS));
        }
    }

    // Half span - radius within SIZE_SLACK_M; or, for an aircraft that drove
    // in, a stand found within ENLARGE_REACH_M that learning enlarges (the
    // learned file, when given, records it); or a radius learned before.
    void checkSize(const ObjectContext& context, StandRest& rest)
    {
        const auto& object = *context.object;
        if (!object.halfSpanM) {
            rest.fit = "size unknown (type unknown)";
            return;
        }
        const auto& stand = m_stands[rest.standIndex];
        const double radiusM = stand.radius * METRES_PER_NM;
        // Positive when the wing reaches beyond the stand's circle. A radius of 0.01 nm is 18.52
        // m, so a half span of 20 m is 1.48 m over.
        const double overM = *object.halfSpanM - radiusM;
        if (overM <= SIZE_SLACK_M) {
            rest.fit = fmt::format("fits (half span {:.1f} m, radius {:.1f} m)", *object.halfSpanM, radiusM);
            return;
        }
        const auto learned = gf_learnedRadiusNm(m_set, stand.id);
        // False as well when nothing was learned for this stand.
        const bool learnedFits = learned && *object.halfSpanM - *learned * METRES_PER_NM <= SIZE_SLACK_M + FIT_SLACK_M;
        if (!object.isStatic && context.flight != nullptr) {
            const auto& reference = *context.flight->reference;
            // Resting from its very first frame means the aircraft appeared on the stand instead
            // of driving there.
            const bool spawned = rest.fromS <= context.frames->front()->timeS;
            // Measures from where the stand was looked for: the recorded stop for an aircraft that
            // drove in, the first recorded position for one that appeared there or has no recorded
            // stop.
            const LatLonDeg searchedAt =
                !spawned && reference.stop ? reference.stop->position : context.flight->firstRecorded;
            const double foundM = gf_distanceM(searchedAt, gf_standPosition(stand));
            if (foundM <= ENLARGE_REACH_M) {
                rest.fit = fmt::format("enlarged (half span {:.1f} m, radius {:.1f} m, found {:.1f} m away){}",
                                       *object.halfSpanM, radiusM, foundM,
                                       !m_set.learnedGiven ? ", no learned file to confirm"
                                       : learnedFits       ? ", learned radius_change"
                                                           : "");
                // Only a given learned file can contradict the enlargement. Without one the fit
                // text says it is unconfirmed and nothing is reported.
                if (m_set.learnedGiven && !learnedFits) {
                    report(context, fmt::format("stand {} enlarged for {} (half span {:.1f} m, radius {:.1f} m), but "
                                                "the learned file records no radius_change that fits",
                                                stand.id, object.type, *object.halfSpanM, radiusM));
                }
                // Leaves here even after a report, so one rest isn't also reported as too small.
                return;
            }
        }
        // Reached by statics, by objects without a recorded flight and by stands beyond
        // ENLARGE_REACH_M: for these an earlier learned radius is enough.
        if (learnedFits) {
            rest.fit = fmt::format("fits the learned radius {:.1f} m (half span {:.1f} m)", *learned * METRES_PER_NM,
                                   *object.halfSpanM);
            return;
        }
        rest.fit = fmt::format("too small (half span {:.1f} m, radius {:.1f} m)", *object.halfSpanM, radiusM);
        report(context, fmt::format("{} (half span {:.1f} m) rests on stand {} of radius {:.1f} m from {:.1f} s: "
                                    "more than {:.1f} m too small",
                                    object.type, *object.halfSpanM, stand.id, radiusM, rest.fromS, SIZE_SLACK_M));
    }

    // A parked live aircraft keeps still while it rests, but for the last
    // JITTER_TRIM_S before it leaves.
    void checkParked(const ObjectContext& context)
    {
        const auto& frames = *context.frames;
        for (const auto& rest : context.object->rests) {
            // A rest that lasts to the object's final frame has no departure to trim, so it is
            // checked to its end.
            const bool leaves = rest.toS < frames.back()->timeS;
            const double toS = leaves ? rest.toS - JITTER_TRIM_S : rest.toS;
            const TraceFrame* first = nullptr;
            std::vector<LatLonDeg> seen; // distinct positions, for the spread
            double spreadM = 0.0;
            double minTurn = 0.0;
            double maxTurn = 0.0;
            for (const auto* frame : frames) {
                if (frame->timeS < rest.fromS || frame->timeS > toS) {
                    continue;
                }
                first = first != nullptr ? first : frame;
                bool known = false;
                for (const auto& p : seen) {
                    const double d = gf_distanceM(p, frame->position);
                    spreadM = std::max(spreadM, d);
                    // Positions less than 1 cm apart count as the same, which keeps the list short
                    // for an aircraft that stands still.
                    known = known || d < 0.01;
                }
                if (!known && seen.size() < MAX_PARKED_POSITIONS) {
                    seen.push_back(frame->position);
                }
                // Signed and relative to the first frame of the rest, so the range survives the
                // step from 360 to 0 degrees. Turns of -2 and +3 degrees give 5 degrees of
                // movement.
                const double turn = gf_headingDiffDeg(first->headingDeg, frame->headingDeg);
                minTurn = std::min(minTurn, turn);
                maxTurn = std::max(maxTurn, turn);
            }
            if (spreadM > JITTER_LIMIT_M || maxTurn - minTurn > JITTER_LIMIT_DEG) {
                report(context, fmt::format("moves while parked on stand {} from {:.1f} to {:.1f} s: {:.2f} m, "
                                            "{:.2f} deg of turn (limits {:.0f} m, {:.0f} deg)",
                                            rest.standId, rest.fromS, toS, spreadM, maxTurn - minTurn, JITTER_LIMIT_M,
                                            JITTER_LIMIT_DEG));
            }
        }
    }

    // From creation to removal: on its stand's centre and heading, at its CG
    // height, and still.
    void checkStatic(const ObjectContext& context)
    {
        auto& object = *context.object;
        const auto& frames = *context.frames;
        // Only the first frame chooses the stand. A static that drifts later is measured against
        // this one, not against whichever is nearest by then.
        const auto nearest = lf_nearestAnyStand(m_stands, frames.front()->position, STAND_REST_M);
        // No rest is recorded here, so the kind, size and pair checks have nothing to look at for
        // this static.
        if (nearest.stand == nullptr) {
            report(context, fmt::format("static created at {:.1f} s on no stand (none within {:.0f} m of {:.6f} "
                                        "{:.6f})",
                                        frames.front()->timeS, STAND_REST_M, frames.front()->position.latDeg,
                                        frames.front()->position.lonDeg));
            return;
        }
        const auto& stand = *nearest.stand;
        object.rests.push_back(
            {stand.id, nearest.index, frames.front()->timeS, frames.back()->timeS, nearest.distM, {}});
        // The stand's heading is in radians, the frames' in degrees.
        const double headingDeg = stand.heading * RAD_TO_DEG;
        double worstOffsetM = 0.0;
        double worstHeadingDeg = 0.0;
        std::size_t offFrames = 0;
        std::size_t hoverFrames = 0;
        std::size_t belowFrames = 0;
        std::size_t movingFrames = 0;
        const double groundFt = context.cgFt + ON_GROUND_MARGIN_FT;
        for (const auto* frame : frames) {
            const double offsetM = gf_distanceM(gf_standPosition(stand), frame->position);
            const double turnDeg = std::abs(gf_headingDiffDeg(headingDeg, frame->headingDeg));
            worstOffsetM = std::max(worstOffsetM, offsetM);
            worstHeadingDeg = std::max(worstHeadingDeg, turnDeg);
            // A frame that is off in both position and heading counts once.
            offFrames += offsetM > STATIC_OFFSET_LIMIT_M || turnDeg > STATIC_HEADING_LIMIT_DEG ? 1 : 0;
            belowFrames += frame->aglFt < 0.0 ? 1 : 0;
            // A frame not flagged as on the ground counts too, whatever its height.
            hoverFrames += frame->aglFt > groundFt || !frame->onGround ? 1 : 0;
            // Compared with the first frame, not the previous one, so a slow creep adds up until
            // it passes the limit.
            movingFrames +=
                gf_distanceM(frames.front()->position, frame->position) > STATIC_STILL_M ||
                        std::abs(gf_headingDiffDeg(frames.front()->headingDeg, frame->headingDeg)) > STATIC_STILL_DEG
                    ? 1
                    : 0;
        }
        // Written whether or not a limit is exceeded, so a static within the limits shows its
        // worst values too.
        object.staticNote = fmt::format("up to {:.2f} m and {:.2f} deg off the stand", worstOffsetM, worstHeadingDeg);
        const auto from =
            fmt::format("on stand {} ({:.1f} to {:.1f} s)", stand.id, frames.front()->timeS, frames.back()->timeS);
        if (offFrames > 0) {
            report(context, fmt::format("static {}: {} frames off its centre or heading, up to {:.2f} m and {:.2f} "
                                        "deg (limits {:.1f} m, {:.1f} deg)",
                                        from, offFrames, worstOffsetM, worstHeadingDeg, STATIC_OFFSET_LIMIT_M,
                                        STATIC_HEADING_LIMIT_DEG));
        }
        if (movingFrames > 0) {
            report(context, fmt::format("static {}: {} frames moved from where it was created", from, movingFrames));
        }
        if (hoverFrames > 0) {
            report(context,
                   fmt::format("static {}: {} frames above its CG height {:.1f} ft", from, hoverFrames, context.cgFt));
        }
        if (belowFrames > 0) {
            report(context, fmt::format("static {}: {} frames below the ground", from, belowFrames));
        }
    }

    const std::vector<ParkPos>& m_stands;
    const StandSet& m_set;
    const ReferenceData& m_data;
    StandAnalysis& m_out;
};

// No two objects rest on one stand at once, and no static rests on an
// overlapping stand within SPACING_FACTOR x the two half spans of another
// object at rest. Reported with the object that came to rest later.
void StandChecker::checkPairs(const std::vector<ObjectContext>& contexts)
{
    // Pointers into the contexts and their rests, neither of which may change while the pairs are
    // compared.
    struct Entry {
        const ObjectContext* context;
        const StandRest* rest;
    };
    std::vector<Entry> entries;
    for (const auto& context : contexts) {
        for (const auto& rest : context.object->rests) {
            entries.push_back({&context, &rest});
        }
    }
    // Sorted by start, so the inner loop sees only rests that began no later. Equal starts keep
    // the order of the contexts, which fixes whom a tie is reported with.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.rest->fromS < b.rest->fromS; });
    for (std::size_t later = 0; later < entries.size(); ++later) {
        const auto& b = entries[later];
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const auto& a = entries[earlier];
            // Passes over two rests of one object and rests that ended before this one began.
            // Ending at 100.0 s and starting at 100.0 s still counts as being there together.
            if (a.context == b.context || a.rest->toS < b.rest->fromS) {
                continue;
            }
            const auto& objectA = *a.context->object;
            const auto& objectB = *b.context->object;
            const auto& standA = m_stands[a.rest->standIndex];
            const auto& standB = m_stands[b.rest->standIndex];
            // Sharing a stand is reported for live aircraft and statics alike, and needs no known
            // size.
            if (a.rest->standIndex == b.rest->standIndex) {
                report(*b.context, fmt::format("rests on stand {} from {:.1f} s while {} (object {}) rests there",
                                               standB.id, b.rest->fromS, objectA.tail, objectA.objectId));
                continue;
            }
            // Looks in both lists, since one stand may name the other without being named back.
            // The lists hold stand numbers, not ids.
            const bool overlapping =
                std::find(standA.overlaps.begin(), standA.overlaps.end(), standB.number) != standA.overlaps.end() ||
                std::find(standB.overlaps.begin(), standB.overlaps.end(), standA.number) != standB.overlaps.end();
            // Two live aircraft on overlapping stands are left alone, and without both half spans
            // there is no limit to compute.
            if (!overlapping || (!objectA.isStatic && !objectB.isStatic) || !objectA.halfSpanM || !objectB.halfSpanM) {
                continue;
            }
            // Between the stands' centres, not the aircraft. Half spans of 18 and 16 m give a
            // limit of SPACING_FACTOR x 34 m, and a distance equal to the limit is reported.
            const double apartM = gf_distanceM(gf_standPosition(standA), gf_standPosition(standB));
            const double limitM = SPACING_FACTOR * (*objectA.halfSpanM + *objectB.halfSpanM);
            if (apartM <= limitM) {
                report(
                    *b.context,
                    fmt::format("rests on stand {} from {:.1f} s while {} (object {}) rests on the overlapping stand "
                                "{} {:.1f} m away, within {:.1f} x the two half spans ({:.1f} m)",
                                standB.id, b.rest->fromS, objectA.tail, objectA.objectId, standA.id, apartM,
                                SPACING_FACTOR, limitM));
            }
        }
    }
}

} // namespace

StandAnalysis gf_checkStands(const std::map<std::uint32_t, ObjectFrames>& byObject,
                             const std::map<std::string, StandFlight>& flights, const CheckSetup& setup)
{
    StandAnalysis out;
    // Needed for correctness, not just speed: contexts keep pointers to these elements, and
    // growing the vector would leave them dangling. At most one object is added per map entry, so
    // the reserve suffices.
    out.objects.reserve(byObject.size());
    std::vector<ObjectContext> contexts;
    contexts.reserve(byObject.size());
    for (const auto& [id, frames] : byObject) {
        if (frames.empty()) {
            continue;
        }
        ObjectStands& object = out.objects.emplace_back();
        ObjectContext context{&object, nullptr, &frames, false, 0.0};
        object.objectId = id;
        object.tail = frames.front()->tail;
        // The trailing '*' marks a static. When the set of created objects is given, the id must
        // be in it as well, so a live aircraft with such a tail isn't taken for one.
        object.isStatic = !object.tail.empty() && object.tail.back() == '*' &&
                          (setup.createdObjects == nullptr || setup.createdObjects->contains(id));
        if (object.isStatic) {
            object.type = gf_staticType(*setup.stands, object.tail);
        } else if (const auto it = flights.find(object.tail); it != flights.end()) {
            context.flight = &it->second;
            object.flight = it->second.flight;
            object.type = it->second.type;
        }
        // An unknown type counts as not a rotorcraft here; checkKind tests for the empty type
        // itself.
        context.rotorcraft =
            !object.type.empty() && gf_typeCategory(*setup.referenceData, object.type) == SizeCategory::Rotorcraft;
        // Without a given CG height the object's first height above ground stands in for it, so
        // the hover check then finds only a rise above where it began.
        context.cgFt = setup.cgFt ? *setup.cgFt : frames.front()->aglFt;
        contexts.push_back(context);
    }
    StandChecker checker(setup, out);
    for (const auto& context : contexts) {
        checker.add(context);
    }
    checker.checkPairs(contexts);
    // Only what rests somewhere, or is a static, is worth a report line.
    std::vector<ObjectStands> kept;
    // Moves the objects out, after which the contexts no longer point at usable data. This has to
    // stay behind checkPairs.
    for (auto& object : out.objects) {
        if (object.isStatic || !object.rests.empty()) {
            kept.push_back(std::move(object));
        }
    }
    out.objects = std::move(kept);
    return out;
}

} // namespace fidelity
