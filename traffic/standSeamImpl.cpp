/*
 * Connects the engine's stand interface to the functions that do the work, mostly with one
 * forwarding call per method. The leading :: matters where both share a name: without it the
 * method would call itself. The class keeps no state, so stands, flags and caches live in the
 * engine passed in. The ground start has steps of its own here: it checks the place, searches a
 * free stand, settles it against other live aircraft and only then alters the track.
 */
#include "traffic/standSeamImpl.h"

#include "core/geodesy.h"
#include "traffic/arrivals.h"
#include "traffic/engine.h"
#include "traffic/ghosts.h"
#include "traffic/learning.h"
#include "traffic/motion.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"
#include "traffic/standSearch.h"
#include "traffic/staticPlacement.h"

namespace {

// A ground start farther than this from the park airport gets no stand.
constexpr double SPAWN_AIRPORT_RANGE_NM = 5.0;
// A ground start still rolling takes a stand only when it is about to stop:
// its next point at walking pace and its last point close by.
constexpr double SPAWN_ROLLING_MAX_KT = 5.0;
constexpr double SPAWN_ROLLING_END_NM = 0.018898488120950324; // 35 m

// Where a ground start looks for its stand; none while it is still rolling on.
std::optional<LatLon> lf_spawnSearchPosition(const LiveAc& aircraft)
{
    const auto& track = aircraft.track;
    // The track must not be empty; findStandForSpawn tests that before calling.
    const TrackPoint& front = track.front();
    if (front.stationary != 0) {
        return gf_pointPosition(front);
    }
    // The negated comparisons here and below also turn away NaN, which fails every <= test. The
    // speed is read from the second point, the next one the aircraft reaches.
    if (track.size() < 2 || !(track[1].groundSpeedKt <= SPAWN_ROLLING_MAX_KT)) {
        return std::nullopt;
    }
    const LatLon last = gf_pointPosition(track.back());
    if (!(gf_distanceNm(gf_pointPosition(front), last) <= SPAWN_ROLLING_END_NM)) {
        return std::nullopt;
    }
    return last;
}

} // namespace

std::optional<SpawnStand> EngineStandSeam::findStandForSpawn(TrafficEngine& engine, LiveAc& aircraft)
{
    if (engine.stands.empty() || engine.userAirport.code.empty() || aircraft.track.empty()) {
        return std::nullopt;
    }
    TrackPoint& front = aircraft.track.front();
    if (!(gf_distanceNm(gf_pointPosition(front), gf_airportPosition(engine.userAirport)) <= SPAWN_AIRPORT_RANGE_NM)) {
        return std::nullopt;
    }
    const auto position = lf_spawnSearchPosition(aircraft);
    if (!position) {
        return std::nullopt;
    }
    FreeStandSearch search;
    search.position = *position;
    search.maxDistNm = STAND_FORCED_NM;
    search.skipUserStands = true;
    // The search can itself change a stand's radius and count a learned update, and that stays
    // even if the stand is refused below.
    const auto number = findFreeStand(engine, aircraft, search);
    if (!number) {
        return std::nullopt;
    }
    // The caller gets no stand here just as when none was found; eraseNow is what tells the two
    // cases apart.
    if (!standWantedByLive(engine, *number, aircraft.callsign)) {
        aircraft.eraseNow = 1;
        return std::nullopt;
    }
    makeWayFor(engine, aircraft, *number);
    // Changed only after the refusals above, so an aircraft turned away there keeps its first
    // point as it came.
    front.stationary = 1;
    front.groundSpeedKt = 0.0;
    const ParkPos* stand = gf_standByNumber(engine, *number);
    if (stand == nullptr) {
        return std::nullopt;
    }
    return SpawnStand{*number, StandPos{stand->lat, stand->lon, stand->heading}, stand->cargo};
}

bool EngineStandSeam::try2Park(TrafficEngine& engine, LiveAc& aircraft, bool forced)
{
    return ::try2Park(engine, aircraft, forced);
}

void EngineStandSeam::reserveStandForArrival(TrafficEngine& engine, LiveAc& aircraft, bool onGround)
{
    ::reserveStandForArrival(engine, aircraft, onGround);
}

void EngineStandSeam::arriveAtStand(TrafficEngine& engine, LiveAc& aircraft)
{
    ::arriveAtStand(engine, aircraft);
}

void EngineStandSeam::checkMaxPark(TrafficEngine& engine, std::uint8_t extra)
{
    ::checkMaxPark(engine, extra);
}

bool EngineStandSeam::addStandOption(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft,
                                     WeekdayHalfHour when, std::uint8_t leaving)
{
    return lt_addStandOption(engine, standNumber, aircraft, when, leaving);
}

std::string EngineStandSeam::standNameOf(TrafficEngine& engine, std::uint32_t standNumber)
{
    return gf_standText(engine, standNumber);
}

void EngineStandSeam::clearOccupied(TrafficEngine& engine, std::uint32_t standNumber)
{
    // A number without a stand is ignored. findFreeStand passes over stands whose flag is not 0,
    // so this makes the stand available to it again.
    if (ParkPos* stand = gf_standByNumber(engine, standNumber)) {
        stand->occupied = 0;
    }
}

std::string EngineStandSeam::standNameAt(TrafficEngine& engine, const LatLon& position)
{
    // The name cache holds a single position, so a call for another place replaces the entry used
    // for the user's aircraft. The answer is empty while the user is not on the ground, whatever
    // position is given.
    return gf_standNameAt(engine, position);
}

void EngineStandSeam::setOccupied(TrafficEngine& engine, std::uint32_t standNumber)
{
    if (ParkPos* stand = gf_standByNumber(engine, standNumber)) {
        // A flag and not a count: one clearOccupied frees the stand however often it was set.
        stand->occupied = 1;
    }
}

void EngineStandSeam::learnStandCargo(TrafficEngine& engine, LiveAc& aircraft)
{
    ::learnStandCargo(engine, aircraft);
}

bool EngineStandSeam::airportFileLoaded(TrafficEngine& engine)
{
    return engine.parking.loaded.load();
}

void EngineStandSeam::removeGhost(TrafficEngine& engine, const std::string& callsign)
{
    ::removeGhost(engine, callsign);
}

bool EngineStandSeam::ghostOriginalExists(TrafficEngine& engine, const std::string& ghostCallsign)
{
    return ::ghostOriginalExists(engine, ghostCallsign);
}

void EngineStandSeam::removeDuplicates(TrafficEngine& engine, LiveAc& aircraft, bool onGround)
{
    gf_removeDuplicates(engine, aircraft, onGround);
}

void EngineStandSeam::placeStaticAircraft(TrafficEngine& engine)
{
    ::placeStaticAircraft(engine);
}
