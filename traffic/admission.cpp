#include "traffic/admission.h"

#include "core/parameters.h"
#include "refdata/dbaseQueries.h"
#include "traffic/aircraftOps.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Per size category: the air motion's altitude cap (ft per tick) and the
// speed of driving into and out of a stand (kt).
struct CategoryAdmission {
    double maxAltitudeStepFt;
    double standSpeedKt;
};

constexpr std::array<CategoryAdmission, SIZE_CATEGORY_COUNT> CATEGORY_ADMISSION{{
    {0.5, 5.0},  // Light
    {0.75, 4.5}, // Buzjets
    {0.6, 4.0},  // Large
    {0.5, 3.0},  // Heavy
    {1.0, 4.5},  // HighPerf
    {0.75, 5.0}, // Rotorcraft
}};

constexpr double MIN_RECORD_GAP_S = 1.0;
constexpr double SLOW_KT = 5.0;
constexpr double SPEED_JUMP_FACTOR = 10.0;
constexpr double FAST_AFTER_SLOW_KT = 80.0;
// Straight-course thinning: a record adds nothing until the aircraft has
// covered this much on an unchanged track.
constexpr double AIR_THIN_ABOVE_KT = 120.0;
constexpr double AIR_THIN_TRACK_DEG = 1.0;
constexpr double AIR_THIN_DISTANCE_NM = 0.2429805615550756; // 450 m
constexpr double GROUND_THIN_UP_TO_KT = 30.0;
constexpr double GROUND_THIN_TRACK_DEG = 2.0;
constexpr double GROUND_THIN_DISTANCE_NM = 0.010799136069114472; // 20 m
constexpr double GROUND_THIN_MAX_S = 15.0;
// A thinned ground record replaces the last point only where the track runs on
// through it: a gentle curve keeps its shape, and a feed that jumps back and
// forth around a standing aircraft never qualifies.
constexpr double REPLACE_MAX_TURN_DEG = 10.0;
// A record just at the park airport's elevation is a ground report given as an altitude.
constexpr double ELEVATION_BAND_FT = 108.0;
constexpr double LOW_ALTITUDE_LIMIT_FT = 10000.0;
constexpr double NO_AIRPORT_ELEVATION_FT = -1000.0;

double lf_parkAirportElevation(const TrafficEngine& engine)
{
    return engine.userAirport.code.empty() ? NO_AIRPORT_ELEVATION_FT : engine.userAirport.alt;
}

bool lf_atAirportElevation(const TrafficEngine& engine, double altitudeFt)
{
    return altitudeFt > 0.0 && altitudeFt < LOW_ALTITUDE_LIMIT_FT &&
           std::abs(altitudeFt - lf_parkAirportElevation(engine)) <= ELEVATION_BAND_FT;
}

// Seconds to cover distanceNm at speedKt.
double lf_secondsFor(double distanceNm, double speedKt)
{
    return distanceNm / (speedKt / 3600.0);
}

enum class TrackUse { Append, Drop, ReplaceLast };

// On the ground a thinned record that moved on replaces the track's last
// point, so that the track ends where the feed last shows the aircraft (the
// last record of a taxi in is often a slow one just after the one before).
// Never the front or the point being driven to, and never at walking pace
// or where the feed jumps about: moving a point that the aircraft stands at,
// or turns at, would move it while the recording stands still or cut the
// corner.
bool lf_replacesLast(const LiveAc& ac, const FeedRecord& record)
{
    const auto& track = ac.track;
    if (track.size() <= 2) {
        return false;
    }
    const TrackPoint& last = track.back();
    if (last.stationary != 0 || last.groundSpeedKt <= SLOW_KT || record.point.groundSpeedKt <= SLOW_KT) {
        return false;
    }
    const LatLon before = gf_pointPosition(track[track.size() - 2]);
    const LatLon lastAt = gf_pointPosition(last);
    const LatLon recordAt = gf_pointPosition(record.point);
    if (gf_samePosition(before, lastAt) || gf_samePosition(lastAt, recordAt)) {
        return false;
    }
    const double turnRad = gf_normalizePi(gf_bearingRad(lastAt, recordAt) - gf_bearingRad(before, lastAt));
    return std::abs(turnRad) <= REPLACE_MAX_TURN_DEG * DEG_TO_RAD;
}

// What the record adds to what the track holds.
TrackUse lf_useForTrack(const LiveAc& ac, const FeedRecord& record)
{
    const TrackPoint& last = ac.track.back();
    const double dt = record.timestamp - ac.lastFeedTime;
    const double g = record.point.groundSpeedKt;
    const double gl = last.groundSpeedKt;
    if (record.timestamp == ac.lastFeedTime || dt <= MIN_RECORD_GAP_S) {
        return TrackUse::Drop;
    }
    if ((gl > SLOW_KT && g >= SPEED_JUMP_FACTOR * gl) || (g > SLOW_KT && gl >= SPEED_JUMP_FACTOR * g) ||
        (gl <= SLOW_KT && g >= FAST_AFTER_SLOW_KT) || (g <= SLOW_KT && gl >= FAST_AFTER_SLOW_KT)) {
        return TrackUse::Drop;
    }
    if (ac.holdMarker > 0) {
        return TrackUse::Append; // standing or holding: every record counts
    }
    // No wrap at 360: a track across north is never thinned.
    const double trackChange = std::abs(record.point.trackDeg - last.trackDeg);
    if (record.point.airborne != 0 && g > AIR_THIN_ABOVE_KT && trackChange <= AIR_THIN_TRACK_DEG) {
        return dt <= lf_secondsFor(AIR_THIN_DISTANCE_NM, g) ? TrackUse::Drop : TrackUse::Append;
    }
    if (record.point.airborne == 0 && g <= GROUND_THIN_UP_TO_KT && trackChange <= GROUND_THIN_TRACK_DEG) {
        const double limit =
            g > 0.0 ? std::min(GROUND_THIN_MAX_S, lf_secondsFor(GROUND_THIN_DISTANCE_NM, g)) : GROUND_THIN_MAX_S;
        if (dt > limit) {
            return TrackUse::Append;
        }
        return lf_replacesLast(ac, record) ? TrackUse::ReplaceLast : TrackUse::Drop;
    }
    return TrackUse::Append;
}

// The same flight already known under another feed id.
bool lf_sameFlightKnown(TrafficEngine& engine, const FeedRecord& record)
{
    const auto& callsign = record.identity.callsign;
    if (callsign.empty()) {
        return false;
    }
    const auto it = engine.liveIndex.idsByCallsign.find(callsign);
    if (it == engine.liveIndex.idsByCallsign.end()) {
        return false;
    }
    return std::any_of(it->second.begin(), it->second.end(), [&](std::uint32_t id) {
        const LiveAc* ac = gf_findLiveById(engine, id);
        return ac != nullptr && ac->type == record.identity.type;
    });
}

} // namespace

void handleFeedRecord(TrafficEngine& engine, FeedRecord& record)
{
    LiveAc* ac = gf_findLiveById(engine, record.feedId);
    if (ac == nullptr) {
        if (!lf_sameFlightKnown(engine, record)) {
            resolveNewAircraftType(engine, record);
        }
        return;
    }
    if (ac->state == AcState::LiveryRespawn || ac->state == AcState::RemovingFromSim) {
        return;
    }
    const TrackUse use = ac->track.empty() ? TrackUse::Append : lf_useForTrack(*ac, record);
    if (use == TrackUse::Drop) {
        return;
    }
    if (ac->state == AcState::Buffer && lf_atAirportElevation(engine, record.point.altitudeFt)) {
        return;
    }
    if (!checkRespawn(engine, *ac, record)) {
        return;
    }
    if (use == TrackUse::ReplaceLast) {
        const TrackPoint replaced = ac->track.back();
        const double replacedTime = ac->lastFeedTime;
        ac->track.pop_back();
        ac->lastFeedTime = record.timestamp;
        if (!decodeExisting(engine, *ac, record.point)) {
            // Refused: the record is dropped after all.
            ac->track.push_back(replaced);
            ac->lastFeedTime = replacedTime;
        }
        return;
    }
    ac->lastFeedTime = record.timestamp;
    decodeExisting(engine, *ac, record.point);
}

void resolveNewAircraftType(TrafficEngine& engine, FeedRecord& record)
{
    AcIdentity& identity = record.identity;
    const auto typeOfRegistration = [&]() -> std::string {
        if (identity.registration.empty()) {
            return {};
        }
        const auto entry = gf_findRegcode(engine.referenceData, identity.registration);
        return entry ? entry->type : std::string{};
    };
    if (identity.type.empty()) {
        identity.type = typeOfRegistration();
    }
    if (gf_isKnownType(engine.referenceData, identity.type)) {
        admitNewAircraft(engine, record);
        return;
    }
    std::string fromRegistration = typeOfRegistration();
    if (fromRegistration.empty()) {
        return;
    }
    identity.type = std::move(fromRegistration);
    admitNewAircraft(engine, record);
}

void admitNewAircraft(TrafficEngine& engine, FeedRecord& record)
{
    const SizeCategory category = gf_typeCategory(engine.referenceData, record.identity.type);
    if (!gf_categoryEnabled(category)) {
        return;
    }
    if (lf_atAirportElevation(engine, record.point.altitudeFt)) {
        return;
    }
    record.identity.firstCallsign = record.identity.callsign;
    record.identity.secondCallsign.clear();
    record.identity.coupledSearched = 0;

    AcInfo info = makeAcInfo(engine.referenceData, record.identity);
    info.id = record.feedId;
    info.workingTurnRate = info.turnRatePerTick;
    const std::size_t index = gf_sizeCategoryIndex(info.sizeCategory);
    if (index < CATEGORY_ADMISSION.size()) {
        info.maxAltitudeStep = CATEGORY_ADMISSION[index].maxAltitudeStepFt;
        info.standSpeed = CATEGORY_ADMISSION[index].standSpeedKt;
    }
    gf_appendLive(engine, LiveAc(record.point, std::move(info), record.timestamp));
}
