#pragma once
// The searches that put an aircraft on a stand of the park airport: the name
// of the stand under the user aircraft, the nearest free stand that fits an
// aircraft (parking at the end of a taxi, a start on a stand), and a stand
// chosen ahead of time for an arrival by size and learned schedule. Also the
// user's stand kept as the park airport's reserved stand.
#include "core/userSnapshot.h"
#include "traffic/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TrafficEngine;

// Metre thresholds in nautical miles.
constexpr double STAND_SIZE_TOLERANCE_NM = 0.0009719222462203025; // 1.8 m
constexpr double STAND_FREE_NORMAL_NM = 0.010799136069114472;     // 20 m
constexpr double STAND_FORCED_NM = 0.029697624190064796;          // 55 m: forced, a spawn, a name
constexpr double STAND_LISTED_NM = 0.0458963282937365;            // 85 m

// A stand offered to an arriving aircraft. Carries the stand's number: ids
// are unique within a loaded list, so it names the same stand.
struct StandCandidate {
    std::uint32_t standNumber = 0;
    std::int32_t score = 0;   // lower is better
    std::uint32_t listed = 0; // 1: an option of the stand names the aircraft
};

// The stand under the user aircraft: empty while it is airborne or no
// stands are loaded. The last answer is kept for the same position.
std::string gf_standNameAt(TrafficEngine& engine, const LatLon& userPosition);
// The number of the first stand with that id; none for an empty name.
std::optional<std::uint32_t> findStandByName(const TrafficEngine& engine, const std::string& name);

// A real, usable option whose callsign pair names the aircraft, or whose
// airline and type are the aircraft's.
bool optionMatchesAircraft(const AcIdentity& aircraft, const ParkOption& option);

struct FreeStandSearch {
    LatLon position;
    double maxDistNm = STAND_FREE_NORMAL_NM;
    // A stand within 85 m whose schedule names the aircraft may be taken when
    // no stand lies within maxDistNm (a forced parking).
    bool listed = false;
    // The reserved stand and the stand under the user aircraft are never
    // given to traffic.
    bool skipUserStands = false;
};
// The number of the nearest free stand that fits the aircraft, or none. A
// stand up to 20 m away that is too small is taken and learns the size.
// Stands of the wrong kind (heli for a fixed-wing aircraft, or the other way
// round) are passed over, so a nearer one never hides a fitting stand.
std::optional<std::uint32_t> findFreeStand(TrafficEngine& engine, const AcInfo& aircraft,
                                           const FreeStandSearch& search);

// The stand reserved for an arrival at when: by kind (heli, cargo, ramp,
// gate), size and the learned schedule. With retry and at most 10 stands,
// the next half-hour is tried when every stand is booked. None for an
// invalid slot.
std::optional<std::uint32_t> assignStands(TrafficEngine& engine, WeekdayHalfHour when, const AcInfo& aircraft,
                                          bool retry);

// The scoring passes, exposed for their tests. Each pass keeps a running best
// from 100 and appends every stand that reaches it.
enum class StandPass : std::uint8_t { SizeStep, AnySize };
// Appends candidates of the stands that pass the filter; true when any was
// appended.
bool scoreStands(const TrafficEngine& engine, StandPass pass, WeekdayHalfHour when, const AcInfo& aircraft,
                 bool (*filter)(const ParkPos&), std::vector<StandCandidate>& out);

// The user's stand becomes the reserved stand of the first park airport
// when that is the current one. True when the entry changed and must be
// written back to the park-airport file. Acts only on a received position
// and at most 2 kt.
bool gf_saveUserStand(TrafficEngine& engine, const UserSnapshot& user, bool userPositionValid);
