#pragma once
// The records in which the traffic engine keeps every aircraft it knows and
// the short work records of the parking plan; the stand records come from
// parking/parkingRecords.h. All of it belongs to the worker thread.
#include "core/geodesy.h"
#include "core/timeUtc.h"
#include "parking/parkingRecords.h"
#include "realtraffic/feedRecord.h"
#include "refdata/sizeCategory.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where a live aircraft is in its life on the ground or in the air.
enum class LiveAcPhase : std::uint32_t {
    PushingBack = 0,
    PushedBack = 1,
    Taxi = 2,
    TakeOff = 3,
    Flying = 4,
    Parking = 5,
    Parked = 6,
    Birth = 7,
};

// Where an aircraft is in its life in the simulator.
enum class AcState : std::uint32_t {
    Buffer = 0,          // known to the engine, not yet sent
    Adding2Sim = 1,      // its creation is queued or sent
    Active = 2,          // the object exists and is driven
    LiveryRespawn = 3,   // removed to be created again with another livery
    RemovingFromSim = 4, // its removal is queued
};

// Display names; a value outside the table throws NameTableError.
std::string_view groundPhaseName(LiveAcPhase phase);
std::string_view liveAcStateName(AcState state);

// The aircraft description built from the reference database.
struct AcInfo : AcIdentity {
    double halfSpanNm = 0.0;
    double staticCgHeightFt = 0.0; // the simulator's "Static CG to Ground"
    double staticPitchRad = 0.0;   // the simulator's "Static Pitch"
    double rotationPitchRad = 0.0;
    double climbPitchRad = 0.0;
    double turnRatePerTick = 0.0; // rad per tick on the ground
    double workingTurnRate = 0.0;
    double maxAltitudeStep = 0.0; // ft per tick
    double standSpeed = 0.0;      // kt
    std::uint32_t id = 0;         // live: feed id (> 10000); static: 1..10000
    SizeCategory sizeCategory = SizeCategory::Large;
    // Owned: the livery database is emptied and rebuilt while aircraft live.
    std::string liveryTitle;
    std::uint32_t flareTicks = 0;
    std::uint32_t settleTicks = 0;
    std::uint32_t rotationTicks = 0;
    std::uint32_t climbOutTicks = 0;
    std::uint8_t cargo = 0;
    std::uint8_t fsltlLivery = 0;
};

// Latitude, longitude (deg) and heading (rad) of a stand.
struct StandPos {
    double lat = 0.0;
    double lon = 0.0;
    double headingRad = 0.0;
};

constexpr std::uint32_t THROTTLE_NONE_SENT = 5;
constexpr std::uint32_t FLAPS_START_INDEX = 4;

// A static parked aircraft; the head of every live one.
struct StaticAc : AcInfo {
    StaticAc() = default;
    StaticAc(AcInfo&& info, std::uint32_t standNumber, const StandPos& stand, std::uint8_t cargoOfStand)
        : AcInfo(std::move(info)), standPos(stand), standId(standNumber), standCargo(cargoOfStand)
    {}

    std::uint32_t objectId = 0; // 0 while there is none
    StandPos standPos;
    WeekdayHalfHour parkedSince = 0;
    std::uint32_t standId = 0; // 1-based stand number; 0 = none
    AcState state = AcState::Buffer;
    std::uint32_t throttleIndex = THROTTLE_NONE_SENT;
    std::uint32_t flapsIndex = FLAPS_START_INDEX;
    std::uint8_t standCargo = 0;
    std::uint8_t removeWhenCreated = 0; // remove once the simulator reports it created
    std::uint8_t eraseNow = 0;          // erase at the next compaction; never reached the simulator
    std::uint8_t eraseDequeued = 0;     // erase at the next compaction; its queued creation was withdrawn
};

// The quadratic curve a ground turn follows; inactive while the control
// point is NaN.
struct GroundCurve {
    LatLon origin;
    LatLon end;
    LatLon control{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    double startParam = 0.0;
    double endParam = std::numeric_limits<double>::quiet_NaN();
    double param = 0.0;
    double step = 0.0;

    bool active() const { return !std::isnan(control.lat); }
};

// Lower object ids are the user's aircraft and the simulator's own.
constexpr std::uint32_t FIRST_AI_OBJECT_ID = 3;
constexpr double AGL_UNKNOWN_FT = 2500.0; // the simulator reports heights up to this
constexpr std::int32_t DUE_WINDOW_START = 1000;

// A live aircraft: a static record followed by its motion state.
struct LiveAc : StaticAc {
    LiveAc() = default;
    LiveAc(const TrackPoint& first, AcInfo&& info, double feedTime);

    LatLon position;
    double pitch = 0.0; // rad, negative nose up
    double bank = 0.0;
    double heading = 0.0; // rad, true
    double altitudeFt = 0.0;
    double verticalSpeedOut = 0.0; // ft/s sent
    double airspeedOut = 0.0;      // kt sent
    std::deque<TrackPoint> track;  // front = the point it is on; [1] = the next one
    double lastFeedTime = 0.0;
    LatLon lastCheckPosition;
    std::int64_t parkedSinceTicks = 0; // steady clock, 100 ns
    std::uint8_t standTaken = 0;
    LiveAcPhase phase = LiveAcPhase::Birth;
    LiveAcPhase previousPhase = LiveAcPhase::Birth;
    std::uint8_t onGround = 0;
    double altitudeAglFt = AGL_UNKNOWN_FT;
    std::uint8_t towed = 0;

    // Track playback.
    std::int32_t extensionCounter = 0; // 0 none; N > 0 points added; -1 used up
    std::uint8_t holdFlag = 0;         // holding at the end of its track
    std::int32_t holdStartTick = 0;
    std::int32_t holdMarker = 0; // 1 at a stand or holding with an extension point
    LatLon increments;           // deg per tick
    double headingRate = 0.0;
    double pitchRate = 0.0;
    double bankRate = 0.0;
    double altitudeStep = 0.0;
    double segmentVs = 0.0;       // ft/min
    double segmentAirspeed = 0.0; // kt
    GroundCurve curve;
    double bearingToNext = 0.0; // rad
    std::int32_t dueWindowEarly = DUE_WINDOW_START;
    std::int32_t dueWindowLate = DUE_WINDOW_START;

    std::uint8_t takeOffRoll = 0;
    std::uint8_t landing = 0;
    std::uint8_t arrivedByLanding = 0;
    std::uint8_t landingRoll = 0;
    std::uint8_t touchdownSettling = 0;
    std::uint8_t climbOutConfigured = 0;
    std::uint8_t departureSeen = 0;
    std::uint8_t turnToBearing = 0;
    std::uint8_t userConflict = 0;
    std::uint8_t flightPlanSet = 0;
    std::uint8_t lightsBelow10k = 0;
    std::uint8_t lightsAbove10k = 0;
    std::uint32_t flareStage = 0; // 0..4; begun at 1
    std::int32_t takeOffCountdown = 1;
    double groundElevRef = 0.0;
    std::uint8_t groundElevRefValid = 0;
    double touchdownHeading = 0.0;

    // Ground motion.
    double headingDiffDeg = 0.0;
    double curveTurnAngleDeg = 0.0;
    std::int32_t pushBackCounter = 0; // 2 -> 1 -> 0
    std::uint8_t pushBackTurnDecided = 0;
    std::uint8_t pushBackTurnRight = 0;
    TrackPoint altPushBackEnd;
    double waitDistance = 0.0;

    // Stand departure detector.
    double departFirstDist = 0.0;
    double departLastDist = 0.0;
    std::uint32_t departSteps = 0;
    std::uint8_t departWatching = 0; // the first point near the stand was seen; reset with the three above

    double presetHeading = 0.0; // heading for the next spawn (respawn on a stand)
    std::uint8_t presetHeadingSet = 0;
    std::uint8_t seenAtStand = 0; // the feed still shows it at its stand
    LatLon lastTriedPos;          // last position try2Park searched

    // Ticks since which the creation has been in flight; the deadline counts from here.
    std::int32_t creationSentTick = 0;
    std::uint8_t creationSent = 0;
};

struct StaticCandidate {
    std::uint32_t standNumber = 0;
    std::uint32_t offset = 0;
    std::string airl;
    std::string type;
    std::string cs;
    std::string cs2;
    std::string reg;
    std::uint8_t staysNextSlot = 0;
    std::uint8_t deferrals = 0; // times put back behind a static leaving its stand
};

struct KeptStatic {
    std::string callsign;
    std::string cs;
    std::string cs2;
    std::string reg;
    std::string airl;
    std::string type;
    std::uint64_t parkedSince = 0;
    std::uint32_t standNumber = 0;
    std::uint8_t leavesNextSlot = 0;
};

struct StaticRemoval {
    std::string callsign;
    std::uint32_t standNumber = 0;
};

struct ParkedLiveEntry {
    std::string callsign;
    std::uint64_t unused = 0;
    std::uint32_t standNumber = 0;
    std::int32_t minutesParked = 0;
};

// An airport near the user that may become the park airport.
struct ParkAirport {
    std::string icao;
    std::string reservedStand; // the user's stand there; empty = none
    LatLon position;
    double distanceNm = 0.0; // from the user
};
