/*
 * Picks stands in two ways. findFreeStand takes the nearest usable stand around a position, using
 * the grid and the occupied flag, and may adjust that stand's radius. assignStands ignores
 * distance and the occupied flag: it runs passes by kind of stand over the whole list, scores the
 * size fit, leaves out stands booked for the half-hour and sorts what remains. Both return a stand
 * number, which is the index in engine.stands plus 1, and neither marks the stand as taken. The
 * name lookup keeps its last answer in the engine's stand index.
 */
#include "traffic/standSearch.h"

#include "core/parameters.h"
#include "core/textUtil.h"
#include "traffic/aircraftOps.h"
#include "traffic/engine.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double ONE_METRE_NM = 0.0005399568034557236;
constexpr double SMALL_STEP_NM = 0.00755939524838013;            // 14 m
constexpr double LARGE_STEP_NM = 0.011339092872570195;           // 21 m
constexpr double SMALL_STEP_HALF_SPAN_NM = 0.009611230689557531; // 17.8 m
constexpr double FAR_NM = 900.0;
constexpr std::int32_t START_SCORE = 100;
constexpr std::size_t CANDIDATE_ROOM = 256;
constexpr std::int64_t GATE_SHARE_FROM = 10; // of 100: gate first in 90 %
constexpr std::size_t FEW_STANDS = 10;

// The nearest integer, kept in the i32 range. A radius that is NaN or
// infinite (which no file should give) scores worst instead of overflowing.
std::int32_t lf_score(double value)
{
    // Caught first because clamping lets NaN through and converting it to an integer is undefined.
    // The value returned lies above START_SCORE, so scoreStands drops such a stand.
    if (std::isnan(value)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    const double rounded = std::round(value);
    const double low = std::numeric_limits<std::int32_t>::min();
    const double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, low, high));
}

bool lf_bookedAt(const ParkPos& stand, WeekdayHalfHour when)
{
    // An option blocks the stand whichever aircraft it names and whatever its real value is; only
    // the exact half-hour counts, not its neighbours.
    const std::uint64_t bit = gf_halfHourBit(gf_halfHourOf(when));
    return std::any_of(stand.opts.begin(), stand.opts.end(), [&](const ParkOption& o) {
        return o.number != 0 && o.day == gf_weekdayOf(when) && (o.hh & bit) != 0;
    });
}

bool lf_listedFor(const ParkPos& stand, const AcIdentity& aircraft)
{
    // Without a callsign nothing is listed, although optionMatchesAircraft could still match by
    // airline and type.
    return !aircraft.callsign.empty() && std::any_of(stand.opts.begin(), stand.opts.end(), [&](const ParkOption& o) {
        return optionMatchesAircraft(aircraft, o);
    });
}

bool lf_heli(const ParkPos& s)
{
    return s.heli != 0;
}
// Ramp stands of passenger aircraft; rotorcraft use the same (a cargo ramp
// stand is a cargo stand first).
bool lf_ramp(const ParkPos& s)
{
    return s.ramp != 0 && s.cargo == 0 && s.heli == 0;
}
bool lf_gate(const ParkPos& s)
{
    // A gate is a stand that carries none of the three marks.
    return s.ramp == 0 && s.cargo == 0 && s.heli == 0;
}
bool lf_cargoNotHeli(const ParkPos& s)
{
    return s.cargo != 0 && s.heli == 0;
}
bool lf_notHeli(const ParkPos& s)
{
    return s.heli == 0;
}

struct PassStep {
    StandPass pass;
    bool (*filter)(const ParkPos&);
};

bool lf_gateFirst(const TrafficEngine& engine)
{
    // The empty test must come first, since front() on an empty string is undefined. A code with
    // this first letter draws no random number.
    if (!engine.userAirport.code.empty() && engine.userAirport.code.front() == 'K') {
        return true;
    }
    // Without RANDOM every run takes the same order: gate first.
    return !RANDOM.value() || gf_randomBelow(100) >= GATE_SHARE_FROM;
}

std::vector<PassStep> lf_passesFor(const TrafficEngine& engine, const AcInfo& aircraft)
{
    using enum StandPass;
    // The order of these tests decides mixed cases: a rotorcraft that carries cargo is searched as
    // a rotorcraft, and a light cargo aircraft gets cargo stands before other ones.
    if (aircraft.sizeCategory == SizeCategory::Rotorcraft) {
        return {{SizeStep, lf_heli}, {SizeStep, lf_ramp}, {AnySize, lf_heli}, {AnySize, lf_ramp}};
    }
    if (aircraft.cargo != 0) {
        return {{SizeStep, lf_cargoNotHeli}, {AnySize, lf_cargoNotHeli}, {SizeStep, lf_notHeli}, {AnySize, lf_notHeli}};
    }
    // No gate pass follows: when the ramp stands give nothing, these aircraft get no stand in this
    // half-hour.
    if (aircraft.sizeCategory == SizeCategory::Light || aircraft.sizeCategory == SizeCategory::Buzjets ||
        aircraft.airline == "PVT") {
        return {{SizeStep, lf_ramp}, {AnySize, lf_ramp}};
    }
    if (lf_gateFirst(engine)) {
        return {{SizeStep, lf_gate}, {AnySize, lf_gate}, {SizeStep, lf_ramp}, {AnySize, lf_ramp}};
    }
    return {{SizeStep, lf_ramp}, {AnySize, lf_ramp}, {SizeStep, lf_gate}, {AnySize, lf_gate}};
}

WeekdayHalfHour lf_nextHalfHour(WeekdayHalfHour when)
{
    const std::uint32_t halfHour = gf_halfHourOf(when);
    if (halfHour + 1 < static_cast<std::uint32_t>(HALF_HOURS_PER_DAY)) {
        return gf_makeWeekdayHalfHour(gf_weekdayOf(when), halfHour + 1);
    }
    // Weekdays run from 1 to 7: day 3 gives 4, and day 7 gives 7 % 7 + 1 = 1.
    return gf_makeWeekdayHalfHour(gf_weekdayOf(when) % 7 + 1, 0);
}

bool lf_wrongKind(const ParkPos& stand, const AcInfo& aircraft)
{
    // Stricter than the passes of assignStands: here a rotorcraft takes heli stands only, while
    // the passes also offer it ramp stands.
    return (stand.heli != 0) != (aircraft.sizeCategory == SizeCategory::Rotorcraft);
}

} // namespace

std::string gf_standNameAt(TrafficEngine& engine, const LatLon& userPosition)
{
    if (engine.stands.empty() || !engine.sim.userOnGround()) {
        return {};
    }
    StandIndex& index = engine.standIndex;
    // The tolerance is in degrees, about a millimetre of latitude. An empty name is cached too, so
    // standing away from the stands costs no new search. Only the position is compared, so code
    // that changes stands or their names has to reset nameCached itself.
    if (index.nameCached && std::abs(userPosition.lat - index.namePosition.lat) < 1e-8 &&
        std::abs(userPosition.lon - index.namePosition.lon) < 1e-8) {
        return index.name;
    }
    std::vector<std::uint32_t> near;
    index.grid.near(engine.stands, userPosition, STAND_FORCED_NM, near);
    double best = FAR_NM;
    std::string name;
    for (const std::uint32_t i : near) {
        const ParkPos& stand = engine.stands[i];
        const double d = gf_distanceNm(userPosition, {stand.lat, stand.lon});
        if (d <= STAND_FORCED_NM && d < best) {
            best = d;
            name = stand.id;
        }
    }
    index.nameCached = true;
    index.namePosition = userPosition;
    index.name = name;
    return name;
}

std::optional<std::uint32_t> findStandByName(const TrafficEngine& engine, const std::string& name)
{
    if (name.empty()) {
        return std::nullopt;
    }
    // With duplicate names the first stand in the list wins.
    for (std::uint32_t i = 0; i < engine.stands.size(); ++i) {
        if (engine.stands[i].id == name) {
            return i + 1;
        }
    }
    return std::nullopt;
}

bool optionMatchesAircraft(const AcIdentity& aircraft, const ParkOption& option)
{
    if (option.number == 0 || option.real != 1) {
        return false;
    }
    // The empty test keeps an aircraft without a callsign from matching options whose cs or cs2 is
    // empty.
    const bool callsign =
        !aircraft.callsign.empty() && (option.cs == aircraft.callsign || option.cs2 == aircraft.callsign);
    return callsign || (option.airl == aircraft.airline && option.type == aircraft.type);
}

std::optional<std::uint32_t> findFreeStand(TrafficEngine& engine, const AcInfo& aircraft, const FreeStandSearch& search)
{
    std::string userStand;
    if (search.skipUserStands) {
        userStand = gf_standNameAt(engine, engine.userSnapshot.position);
    }
    const double halfSpan = aircraft.halfSpanNm;
    bool listed = search.listed;
    std::optional<std::uint32_t> best;
    double bestDist = FAR_NM;
    std::optional<std::uint32_t> listedBest;
    double listedDist = FAR_NM;
    std::optional<std::uint32_t> shrinkStand;

    std::vector<std::uint32_t> near;
    // The wider listed radius is needed only when listed stands count; the exact distances are
    // tested again below.
    engine.standIndex.grid.near(engine.stands, search.position,
                                listed ? std::max(search.maxDistNm, STAND_LISTED_NM) : search.maxDistNm, near);
    for (const std::uint32_t i : near) {
        const ParkPos& stand = engine.stands[i];
        if (stand.occupied != 0 || lf_wrongKind(stand, aircraft)) {
            continue;
        }
        if (search.skipUserStands && ((!engine.reservedStand.empty() && stand.id == engine.reservedStand) ||
                                      (!userStand.empty() && stand.id == userStand))) {
            continue;
        }
        const double d = gf_distanceNm(search.position, {stand.lat, stand.lon});
        const bool tooLarge = halfSpan - stand.radius > STAND_SIZE_TOLERANCE_NM;
        if (d <= search.maxDistNm && d < bestDist) {
            // A stand too small for the aircraft is accepted only this close to the position;
            // farther out it is passed over and the search goes on.
            if (tooLarge && d > STAND_FREE_NORMAL_NM) {
                continue;
            }
            best = i + 1;
            bestDist = d;
            // A stand within the normal range beats a listed one, so looking for listed stands
            // ends here.
            listed = false;
            if (tooLarge) {
                shrinkStand = i + 1;
            }
        } else if (listed && d <= STAND_LISTED_NM && d < listedDist && !tooLarge && lf_listedFor(stand, aircraft)) {
            listedBest = i + 1;
            listedDist = d;
        }
    }
    if (!best) {
        best = listedBest;
    }
    if (!best) {
        return std::nullopt;
    }
    // A nearer stand may have replaced the one noted as too small: if 5 was noted and 8 then
    // became best, no radius changes.
    if (best == shrinkStand) {
        ParkPos& stand = engine.stands[*best - 1];
        stand.radius_change = 1;
        // A half span of 18 m gives a radius of 17 m, which leaves a difference of one metre at
        // the next search.
        stand.radius = halfSpan - ONE_METRE_NM;
        gf_countLearnedUpdate(engine);
    }
    return best;
}

bool scoreStands(const TrafficEngine& engine, StandPass pass, WeekdayHalfHour when, const AcInfo& aircraft,
                 bool (*filter)(const ParkPos&), std::vector<StandCandidate>& out)
{
    const double halfSpan = aircraft.halfSpanNm;
    const double step = halfSpan <= SMALL_STEP_HALF_SPAN_NM ? SMALL_STEP_NM : LARGE_STEP_NM;
    // Falls with each stand taken, so a later stand must score as well or better: scores 3, 5, 2,
    // 2 leave 3, 2, 2. The result thus depends on the order of the stands, and a listed stand that
    // scores worse is dropped as well.
    std::int32_t runningBest = START_SCORE;
    const std::size_t before = out.size();
    for (std::uint32_t i = 0; i < engine.stands.size(); ++i) {
        const ParkPos& stand = engine.stands[i];
        if (!filter(stand)) {
            continue;
        }
        std::int32_t score = 0;
        if (pass == StandPass::SizeStep) {
            if (halfSpan - stand.radius > STAND_SIZE_TOLERANCE_NM) {
                continue;
            }
            // Counts how many steps the stand is larger than needed: half span 17 m and radius 45
            // m give 28 / 14 = 2, while half span 18 m uses the 21 m step, so radius 39 m gives 1.
            score = lf_score((stand.radius - halfSpan) / step);
            if (score > runningBest || lf_bookedAt(stand, when)) {
                continue;
            }
        } else {
            // This pass has no size limit, so a stand smaller than the aircraft can be taken.
            score = lf_score(std::abs(halfSpan - stand.radius));
            if (score > runningBest || lf_bookedAt(stand, when)) {
                continue;
            }
        }
        // Lowered only after the booking test, so a booked stand with a good fit does not shut out
        // the others.
        runningBest = score;
        out.push_back(StandCandidate{i + 1, score, lf_listedFor(stand, aircraft) ? 1U : 0U});
    }
    // Compared with the size at entry, because the vector may already hold candidates from the
    // caller.
    return out.size() > before;
}

std::optional<std::uint32_t> assignStands(TrafficEngine& engine, WeekdayHalfHour when, const AcInfo& aircraft,
                                          bool retry)
{
    if (!gf_isValidWeekdayHalfHour(when)) {
        return std::nullopt;
    }
    std::vector<StandCandidate> candidates;
    candidates.reserve(CANDIDATE_ROOM);
    for (const PassStep& step : lf_passesFor(engine, aircraft)) {
        if (scoreStands(engine, step.pass, when, aircraft, step.filter, candidates)) {
            break;
        }
    }
    if (candidates.empty()) {
        // The inner call gets retry = false, so the search moves on by one half-hour at most.
        if (retry && engine.stands.size() <= FEW_STANDS) {
            return assignStands(engine, lf_nextHalfHour(when), aircraft, false);
        }
        return std::nullopt;
    }
    // Shuffled before the stable sort, so that chance decides only between candidates equal in
    // both listing and score.
    if (RANDOM.value()) {
        std::shuffle(candidates.begin(), candidates.end(), g_randomEngine);
    }
    // Stable, so that runs without RANDOM repeat.
    std::stable_sort(candidates.begin(), candidates.end(), [](const StandCandidate& a, const StandCandidate& b) {
        // Listing outranks fit: a listed stand scoring 4 comes before an unlisted one scoring 0.
        if (a.listed != b.listed) {
            return a.listed > b.listed;
        }
        return a.score < b.score;
    });
    return candidates.front().standNumber;
}

bool gf_saveUserStand(TrafficEngine& engine, const UserSnapshot& user, bool userPositionValid)
{
    // Written as a negation so that a NaN speed is refused too.
    if (!userPositionValid || !(user.groundSpeedKt <= 2.0)) {
        return false;
    }
    const std::string name = gf_standNameAt(engine, user.position);
    if (name.empty() || engine.nearbyAirports.empty()) {
        return false;
    }
    ParkAirport& first = engine.nearbyAirports.front();
    // Only the first nearby airport is considered, and only if it is the park airport. An
    // unchanged name returns false, so true means that something new was stored.
    if (engine.userAirport.code.empty() || first.icao != engine.userAirport.code || first.reservedStand == name) {
        return false;
    }
    first.reservedStand = name;
    return true;
}
