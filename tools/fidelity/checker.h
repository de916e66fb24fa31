#pragma once
// Holds the simulated flights of a stand-in trace to their recordings: where
// they touch down, lift off and stop, that they keep to the recorded ground
// track, and that they never sink below the ground, hover over it or jitter
// while parked. Each record is compared with the frames of the moment the
// program shows it: the stand-in time at which it was sent, plus the
// playback delay.
#include "tools/fidelity/reference.h"
#include "tools/fidelity/stands.h"
#include "tools/fidelity/trace.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fidelity {

constexpr double PLAYBACK_DELAY_S = 30.0; // the program flies each aircraft this far behind the feed
constexpr double TOUCHDOWN_LIMIT_M = 150.0;
// From the recorded lift-off's stretch of track: the record before it, the
// last on the runway, to it; the wheels left somewhere on it.
constexpr double LIFT_OFF_LIMIT_M = 150.0;
// Every ground frame this close to the recorded ground track: the polyline
// through the recorded on-ground positions in time order, broken at the
// recorded lift-off and touchdown, whose runway ends reach on as far as the
// lift-off and touchdown may be off.
constexpr double GROUND_TRACK_LIMIT_M = 30.0;
// Except while a push-back is shown whose recorded positions lie farther apart
// than this: a push-back turning a right angle between two of them may pass
// its corner half that far from the line joining them, beyond the limit.
constexpr double PUSH_BACK_GAP_M = 2.0 * GROUND_TRACK_LIMIT_M;
constexpr double STOP_LIMIT_M = 30.0;
constexpr double ON_GROUND_MARGIN_FT = 0.5; // AGL up to CG + this is on the ground
constexpr double HOVER_ABOVE_CG_FT = 15.0;
constexpr double HOVER_LIMIT_S = 5.0;   // hovering longer than this is a fault
constexpr double JITTER_STILL_S = 10.0; // recorded stands this long are checked for jitter
constexpr double JITTER_TRIM_S = 3.0;   // trimmed off each end of such a stand
// The program may show a ground point up to its late window (1000 ticks) after
// the point's feed time, so it may reach a stand that much later than recorded.
constexpr double JITTER_LATE_S = 10.0;
constexpr double JITTER_LIMIT_M = 1.0;
constexpr double JITTER_LIMIT_DEG = 1.0;
constexpr double STOP_SETTLE_S = 10.0; // after a recording's end, for the aircraft to come to rest

// With stands (see standCheck.h).
constexpr double STAND_REST_S = 10.0; // within STAND_REST_M of a centre this long is a rest
// A rest starts where the object stops: the last metre into a stand is driven
// slower than walking pace, and is still no rest.
constexpr double REST_SPEED_MPS = 0.05;
constexpr double SPACING_FACTOR = 1.1; // of the two half spans, between overlapping stands
constexpr double STATIC_OFFSET_LIMIT_M = 0.5;
constexpr double STATIC_HEADING_LIMIT_DEG = 0.5;
constexpr double STATIC_STILL_M = 0.05; // a static that shifts more has moved
constexpr double STATIC_STILL_DEG = 0.05;

struct CheckSetup {
    double replayStartS = 0.0;                  // stand-in time at which the replay started
    std::vector<rtstandin::FlightShift> shifts; // as given to the RealTraffic stand-in
    double delayS = PLAYBACK_DELAY_S;
    std::optional<double> cgFt;                   // else each object's first on-ground AGL
    std::vector<std::string> flights;             // names or callsigns to check; empty: all
    const StandSet* stands = nullptr;             // the stand checks run when set
    const ReferenceData* referenceData = nullptr; // half spans and categories; needed with stands
    // The objects the program created; when given, an object whose tail ends
    // in "*" is a static only if the program created it (the simulator's own
    // traffic may carry such tails too).
    const std::set<std::uint32_t>* createdObjects = nullptr;
};

// A time an object rests on a stand: from when it comes to rest within
// STAND_REST_M of the centre to its last frame there.
struct StandRest {
    std::string standId;
    std::size_t standIndex = 0; // into the stand set
    double fromS = 0.0;
    double toS = 0.0;
    double offsetM = 0.0; // from the centre when it comes to rest
    std::string fit;      // how it fits the stand's size
};

// The stand checks of one object.
struct ObjectStands {
    std::uint32_t objectId = 0;
    std::string tail;
    std::string flight; // of the recording; empty for a static or an unknown object
    bool isStatic = false;
    std::string type;                // empty: unknown
    std::optional<double> halfSpanM; // when the type is known
    std::vector<StandRest> rests;
    std::string staticNote; // a static's offsets, turn and heights
};

// The largest distance of a ground frame from the recorded ground track.
struct OffTrack {
    double distM = 0.0;
    double atS = 0.0;
    LatLonDeg position;
};

// How far the frames shown for a recorded stand moved and turned.
struct StandMotion {
    double spreadM = 0.0;
    double turnDeg = 0.0;
    std::size_t movingFrames = 0;
};

struct FlightResult {
    std::string flight;
    std::string tail;
    std::size_t objects = 0;
    std::size_t frames = 0;
    std::optional<double> touchdownDistM;
    std::optional<LatLonDeg> simTouchdown;
    std::string touchdownNote; // why a recorded touchdown was not compared
    std::optional<double> liftOffDistM;
    std::optional<LatLonDeg> simLiftOff;
    std::optional<double> stopDistM;
    std::optional<LatLonDeg> simStop;
    std::size_t belowGroundFrames = 0;
    std::size_t hoverFrames = 0;
    std::size_t movingWhileStoppedFrames = 0; // the stand after a push-back included
    std::optional<StandMotion> pushBackStand; // the stand after a recorded push-back
    std::optional<OffTrack> groundTrackWorst;
    std::string restStand; // with stands: the stand it rests on nearest the recorded stop
    std::optional<double> restStandDistM;
    std::string groundTrackNote; // the push-back left out, when one is
    std::vector<std::string> violations;
};

struct CheckResult {
    std::vector<FlightResult> flights;
    std::size_t otherBelowGroundFrames = 0; // objects of no checked flight
    std::vector<std::string> violations;    // not of one flight
    bool standsChecked = false;
    std::vector<ObjectStands> standObjects; // with stands
    bool passed() const;
};

// Throws std::invalid_argument when the reference and the recording do not
// name the same flights, or a shift or a chosen flight names none.
CheckResult gf_check(const std::vector<ReplayPoint>& recording, const std::vector<FlightReference>& references,
                     const std::vector<TraceFrame>& trace, const CheckSetup& setup);

// One line per flight, then the violations, then PASS or FAIL.
std::string gf_formatReport(const CheckResult& result);

} // namespace fidelity
