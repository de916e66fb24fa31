#include "traffic/collisions.h"

#include "core/geodesy.h"
#include "traffic/arrivals.h"
#include "traffic/engine.h"
#include "traffic/motion.h"
#include "traffic/removal.h"
#include "traffic/staticIndex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// In the air.
constexpr double LOW_USER_AGL_FT = 500.0;       // below this the user may still touch the ground traffic
constexpr double GROUND_AHEAD_NM = 1.0;         // ground traffic this close ahead of a low user
constexpr double GROUND_AHEAD_OFFSET_FT = 50.0; // off the user's heading line
constexpr double CROSSING_NM = 4.0;             // traffic whose line of flight is watched
constexpr double CROSSING_ALT_FT = 1000.0;      // at most this far above or below the user
constexpr double CROSSING_OFFSET_FT = 700.0;    // the user off the aircraft's line of flight
// On the ground, times the two half spans.
constexpr double LIVE_WING_MARGIN = 1.15;
constexpr double STATIC_WING_MARGIN = 1.1;

// The sideways offset in feet of a point d nm away at angle a off a line.
double lf_sidewaysOffsetFt(double angleRad, double distNm)
{
    return std::abs(std::sin(gf_normalizePi(angleRad))) * distNm * FEET_PER_NM;
}

bool lf_inTheUsersWayInTheAir(const LiveAc& aircraft, const UserSnapshot& user)
{
    const double distNm = gf_distanceNm(user.position, aircraft.position);
    const double bearingRad = gf_bearingRad(user.position, aircraft.position);
    if (aircraft.onGround != 0 && user.heightAboveGroundFt < LOW_USER_AGL_FT && distNm <= GROUND_AHEAD_NM &&
        lf_sidewaysOffsetFt(bearingRad - user.headingRad, distNm) <= GROUND_AHEAD_OFFSET_FT) {
        return true;
    }
    return distNm <= CROSSING_NM && std::abs(aircraft.altitudeFt - user.altitudeFt) < CROSSING_ALT_FT &&
           lf_sidewaysOffsetFt(aircraft.heading - bearingRad, distNm) <= CROSSING_OFFSET_FT;
}

void lf_avoidInTheAir(TrafficEngine& engine, const UserSnapshot& user)
{
    for (LiveAc& aircraft : engine.liveAircraft) {
        if (aircraft.state == AcState::Active && lf_inTheUsersWayInTheAir(aircraft, user)) {
            removeAircraftFromSim(engine, aircraft);
            return;
        }
    }
}

void lf_avoidOnTheGround(TrafficEngine& engine, const UserSnapshot& user)
{
    for (LiveAc& aircraft : engine.liveAircraft) {
        if (aircraft.onGround != 0 && aircraft.state == AcState::Active &&
            gf_distanceNm(user.position, aircraft.position) <=
                LIVE_WING_MARGIN * (user.halfWingSpanNm + aircraft.halfSpanNm)) {
            removeAircraftFromSim(engine, aircraft);
            return;
        }
    }
    // Statics stand still: a user standing still cannot come to touch one.
    if (gf_samePosition(user.position, engine.userStaticCheckPosition)) {
        return;
    }
    engine.userStaticCheckPosition = user.position;
    const double reachNm = STATIC_WING_MARGIN * (user.halfWingSpanNm + gf_maxActiveStaticHalfSpanNm(engine));
    std::vector<std::size_t> near;
    gf_activeStaticsNear(engine, user.position, reachNm, near);
    for (const std::size_t position : near) {
        StaticAc& parked = engine.staticAircraft[position];
        if (parked.state == AcState::Active &&
            gf_distanceNm(user.position, {parked.standPos.lat, parked.standPos.lon}) <=
                STATIC_WING_MARGIN * (user.halfWingSpanNm + parked.halfSpanNm)) {
            removeAircraftFromSim(engine, parked);
            return;
        }
    }
}

// The list position of the first active static per text; empty texts are left out.
using FirstStaticByText = std::unordered_map<std::string, std::size_t>;

void lf_noteFirstStatic(FirstStaticByText& first, const std::string& text, std::size_t index)
{
    if (!text.empty()) {
        first.try_emplace(text, index);
    }
}

} // namespace

void gf_avoidCollisionsWithUser(TrafficEngine& engine, const UserSnapshot& user)
{
    if (user.onGround) {
        lf_avoidOnTheGround(engine, user);
    } else {
        lf_avoidInTheAir(engine, user);
    }
}

void gf_avoidLiveParkedCollisions(TrafficEngine& engine)
{
    for (LiveAc& aircraft : engine.liveAircraft) {
        if (aircraft.onGround != 0 && aircraft.state == AcState::Active &&
            (aircraft.phase == LiveAcPhase::Taxi || aircraft.phase == LiveAcPhase::Parking) &&
            !gf_samePosition(aircraft.position, aircraft.lastCheckPosition)) {
            gf_removeForStaticCollision(engine, aircraft);
        }
    }
}

void gf_checkLiveStaticDuplicates(TrafficEngine& engine)
{
    // One pass over each list instead of every static for every live aircraft.
    FirstStaticByText byCallsign;
    FirstStaticByText byRegistration;
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        const StaticAc& parked = engine.staticAircraft[i];
        if (parked.state == AcState::Active) {
            lf_noteFirstStatic(byCallsign, parked.callsign, i);
            lf_noteFirstStatic(byRegistration, parked.registration, i);
        }
    }
    if (byCallsign.empty() && byRegistration.empty()) {
        return;
    }
    for (const LiveAc& live : engine.liveAircraft) {
        if (live.onGround == 0 || live.state != AcState::Active) {
            continue;
        }
        std::size_t first = engine.staticAircraft.size();
        if (!live.callsign.empty()) {
            if (const auto found = byCallsign.find(live.callsign + "*"); found != byCallsign.end()) {
                first = found->second;
            }
        }
        if (!live.registration.empty()) {
            if (const auto found = byRegistration.find(live.registration); found != byRegistration.end()) {
                first = std::min(first, found->second);
            }
        }
        if (first < engine.staticAircraft.size()) {
            removeAircraftFromSim(engine, engine.staticAircraft[first]);
            return;
        }
    }
}
