#pragma once
// The recorded moments the simulated flights are held to: where each arrival
// touched down, where each departure lifted off and where each aircraft came
// to rest. Derived once from the recording and checked in as a table, so
// that a change of the rules shows as a change of the table.
#include "parking/parkingRecords.h"
#include "tools/fidelity/geo.h"
#include "tools/rtstandin/airportTable.h"
#include "tools/rtstandin/replay.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fidelity {

using rtstandin::ReplayPoint;

constexpr double STILL_RADIUS_M =
    2.0; // recorded ground positions this close stand still (the noise of a parked aircraft)
constexpr double STILL_SPEED_KT = 1.0; // and reporting no more ground speed than this
constexpr double STOP_STILL_S = 60.0;  // standing still this long ends the aircraft's movement

// Points first..last (indexes into a flight) within STILL_RADIUS_M of the
// first of them, which is on the ground. The on-ground ones report at most
// STILL_SPEED_KT: a position is sent less often than the speed, so a point
// that repeats the last position while reporting speed is still moving. The
// others may be airborne: the recording has airborne glitches at cruise
// altitude while parked.
struct StillPeriod {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The maximal still periods lasting at least minS, in time order.
std::vector<StillPeriod> gf_stillPeriods(std::span<const ReplayPoint> flight, double minS);

// The recorded position of some parked aircraft jumps to a second place
// 15 to 20 m away and back, a record or two at a time, the jumping records
// reporting the speed of the jump.
constexpr double STAND_JUMP_M = 25.0;  // a jump reaches at most this far from the stand
constexpr double STAND_JUMP_S = 10.0;  // and the positions are back within this
constexpr double STILL_STAND_S = 10.0; // the shortest stand a push-back leaves
// A push-back ends in a stand of at least this long (the engines start) ...
constexpr double PUSH_BACK_STAND_S = 30.0;
// ... within this of the stand it left.
constexpr double PUSH_BACK_REACH_M = 250.0;

// The first move of a flight that starts parked on the ground: from the
// stand where it starts (the last of those whose first record lies within
// STAND_JUMP_M of the flight's first) to the next stand of PUSH_BACK_STAND_S,
// when every on-ground record up to that one stays within PUSH_BACK_REACH_M
// of the stand it left; stands on the way pass as pauses. Stands here are
// still periods of at least STILL_STAND_S that may hold jumps: records away
// from the first, within STAND_JUMP_M of it, followed within STAND_JUMP_S by
// a record back within STILL_RADIUS_M, whatever speeds they report. The
// recording has no heading, so a pull-out that stops as long counts too.
struct RecordedPushBack {
    std::size_t leaves = 0;    // the last record of the stand it leaves
    std::size_t stand = 0;     // the first record of the stand that ends it
    std::size_t standLast = 0; // the last record of that stand
    double largestStepM = 0.0; // between consecutive on-ground records from leaves to stand
};
std::optional<RecordedPushBack> gf_recordedPushBack(std::span<const ReplayPoint> flight);

struct RecordedMoment {
    std::int64_t recordedMs = 0;
    LatLonDeg position;
};

enum class StopKind {
    Still, // the start of the first stand of STOP_STILL_S after moving
    End,   // the last position: the recording ends on the ground
};

struct FlightReference {
    std::string flight;
    std::optional<RecordedMoment> touchdown;
    std::optional<RecordedMoment> liftOff;
    std::optional<RecordedMoment> stop;
    StopKind stopKind = StopKind::End;
    std::int64_t stopUntilMs = 0; // the last point standing at the stop
    // An arrival's stand: the nearest to its recorded stop within
    // STOP_STAND_LIMIT_M, of its kind (heli stands for rotorcraft only).
    std::string stopStand;
    std::optional<double> stopStandDistM;
    std::string whyNoTouchdown; // when there is none (not in the table)
};

// Touchdown: the stand-in's rule (the first on-ground point after the final
// approach followed by 10 s on the ground) at the arrival field. Lift-off:
// the stand-in's rule too (the first airborne point of the first climb, or
// the first above an airborne roll) at the departure field. Stop: from the touchdown (or the start), the first
// point that begins a stand of STOP_STILL_S after the aircraft has moved;
// else the last point when the recording ends on the ground; else none.
FlightReference gf_deriveReference(const std::string& name, std::span<const ReplayPoint> flight,
                                   const rtstandin::FlightFields& fields);
FlightReference gf_deriveReference(const std::string& name, std::span<const ReplayPoint> flight, double fieldFt);
// Every flight of the points, by name; each at the fields the airports give
// it (rtstandin::gf_flightFields), or all at fieldFt.
std::vector<FlightReference> gf_deriveReferences(const std::vector<ReplayPoint>& points,
                                                 std::span<const rtstandin::ListedAirport> airports, double fallbackFt);
std::vector<FlightReference> gf_deriveReferences(const std::vector<ReplayPoint>& points, double fieldFt);

constexpr double STOP_STAND_LIMIT_M = 30.0;
// The recording's emitter category of a rotorcraft.
constexpr std::string_view ROTORCRAFT_CATEGORY = "A7";

// Names each arrival's stop stand (see FlightReference::stopStand): a flight
// with a stop that touched down or whose recording ends on the ground. A
// departure that stops after leaving its stand gets none.
void gf_addStopStands(std::vector<FlightReference>& references, const std::vector<ReplayPoint>& points,
                      const std::vector<ParkPos>& stands);

// What a table was made from, for its first lines.
struct ReferenceSource {
    std::string recordingName; // the recording's file name
    double fieldFt = 0.0;      // the field of every flight, or of those the airports do not place
    std::string airportsName;  // the airports table's file name; empty: none
    std::string standsName;    // the stands file's name; empty: none, and no stand columns
};

// The checked-in table: comment lines with the rules, a header, one row per
// flight with empty fields where there is no touchdown, lift-off or stop;
// with the stop stand's two columns when the source names a stands file.
std::string gf_formatReferences(const std::vector<FlightReference>& references, const ReferenceSource& source);
// Reads a table with or without the stand columns. Throws
// std::runtime_error "<file>:<line>: ..." on a row it cannot read.
std::vector<FlightReference> gf_parseReferences(std::string_view text, std::string_view fileName);

} // namespace fidelity
