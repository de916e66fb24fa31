#pragma once
// What the recorded flights show of their runway moments, and the altitude
// offset that puts them on the field: the recording gives barometric
// altitudes and the days' QNH is unknown (EDW229 reports 1250 ft at its
// touchdown on a 1416 ft field).
#include "tools/rtstandin/airportTable.h"
#include "tools/rtstandin/replay.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rtstandin {

constexpr double ZURICH_ELEVATION_FT = 1416.0; // the field of the recorded Zurich flights
constexpr double APPROACH_CEILING_FT = 3000.0; // an approach or climb starts below field + this
constexpr std::size_t RUNWAY_RUN_POINTS = 3;   // airborne points that make an approach or a climb
constexpr double SETTLED_S = 10.0;             // on the ground (or in the air) this long: not a glitch
constexpr double FIT_WINDOW_S = 30.0;          // the altitude fit takes the points this close to the runway moment
// ADS-B altitudes come in 25-ft steps, and the pressure at the static ports
// changes in the flare: a real approach may end a step or two higher than
// the record two before it. More than this is a climb.
constexpr double FLARE_RISE_FT = 50.0;

// Each flight's points in recorded time order, by flight name.
std::map<std::string, std::vector<ReplayPoint>> gf_flightsOf(const std::vector<ReplayPoint>& points);

// The first on-ground point after the final approach that is followed by at
// least SETTLED_S on the ground. The final approach is the last run of at
// least RUNWAY_RUN_POINTS airborne points whose last point is below the
// ceiling and at most FLARE_RISE_FT higher than the one RUNWAY_RUN_POINTS - 1
// before it; this passes over the recording's glitches (single airborne
// points, or cruise altitudes, on the ground). Index into flight, which is in
// time order. The fidelity reference uses the same rule.
std::optional<std::size_t> gf_recordedTouchdown(std::span<const ReplayPoint> flight, double fieldFt);
// For a flight without a touchdown: what its last change from the air to the
// ground lacks ("never on the ground", "the last 3 airborne records before
// the ground at 52.0 s climb 425 ft", ...).
std::string gf_whyNoTouchdown(std::span<const ReplayPoint> flight, double fieldFt);
// The first airborne point of the first climb: it follows an on-ground
// point, starts a run of at least RUNWAY_RUN_POINTS airborne points below
// the ceiling, not descending, and the flight stays airborne SETTLED_S. When
// the points from it on stay at or below its altitude for SETTLED_S or more,
// the aircraft still rolls, reported airborne: then the first point above.
std::optional<std::size_t> gf_recordedLiftOff(std::span<const ReplayPoint> flight, double fieldFt);

enum class FitBasis { Touchdown, LiftOff, None };

struct AltitudeFit {
    double offsetFt = 0.0;
    FitBasis basis = FitBasis::None;
    std::size_t fitPoints = 0; // airborne points the line was fitted to
    double atS = 0.0;          // the runway moment, seconds after the flight's first point
    RunwayField field;         // the field of the runway moment; for FitBasis::None the arrival's
    std::string whyNot;        // for FitBasis::None: why there is no touchdown
};

// One offset for the whole flight: a straight line through the airborne
// points within FIT_WINDOW_S before the touchdown (or after the lift-off,
// for a flight without touchdown), taken to that moment, meets the field
// there: the arrival's for a touchdown, the departure's for a lift-off.
// Offset 0 for a flight with neither.
AltitudeFit gf_fitAltitude(std::span<const ReplayPoint> flight, const FlightFields& fields);
AltitudeFit gf_fitAltitude(std::span<const ReplayPoint> flight, double fieldFt);

// Fits every flight and adds its offset to its airborne points (the ground
// points stay at 0). Returns the fits by flight name. Each flight's fields
// come from the airports (gf_flightFields); without airports every flight
// is at fallbackFt.
std::map<std::string, AltitudeFit> gf_fitAltitudes(std::vector<ReplayPoint>& points,
                                                   std::span<const ListedAirport> airports, double fallbackFt);
std::map<std::string, AltitudeFit> gf_fitAltitudes(std::vector<ReplayPoint>& points, double fieldFt);

// "EDW229-20191024: altitudes +178 ft (touchdown at 19.0 s, 7 points)", with
// ", field LFBO 499 ft" inside the brackets when the field is an airport's;
// "DLH4TR-20191111: not fitted, altitudes as recorded (no lift-off, and no
// touchdown: never on the ground)".
std::string gf_describeFit(const std::string& flight, const AltitudeFit& fit);

} // namespace rtstandin
