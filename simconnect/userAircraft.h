#pragma once
// The user's own aircraft as the simulator reports it: position, attitude,
// on-ground flag, size and simulator time. The replies arrive on the SimClient
// thread; the worker, the RealTraffic request lines and the window read what
// is published here (copies and atomics).
#include "core/geodesy.h"
#include "core/userSnapshot.h"
#include "refdata/referenceData.h"
#include "refdata/sizeCategory.h"
#include "simconnect/api/SimConnect.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Data definition 403, in its order.
struct UserAircraftState {
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double pitchRad = 0.0;
    double bankRad = 0.0;
    double headingRad = 0.0; // true
    double altitudeFt = 0.0; // 0 when the simulator reports a negative value
    double aboveGroundFt = 0.0;
    double groundSpeedKt = 0.0;
    std::int64_t zuluTimeS = 0;     // seconds of the day
    std::int64_t zuluDayOfYear = 0; // 1-based
    std::int64_t zuluYear = 0;
    std::int64_t lightStates = 0; // bit mask
};
static_assert(sizeof(UserAircraftState) == 96);
static_assert(offsetof(UserAircraftState, zuluTimeS) == 64 && offsetof(UserAircraftState, lightStates) == 88);

// Flags of the per-second reply, read by the worker.
extern std::atomic<bool> g_userOnGround;
extern std::atomic<bool> g_userPositionValid;
// Raised by every per-second reply; the main loop takes it.
extern std::atomic<bool> g_userDataReceived;
// Simulator UTC as Unix seconds, kept while RealTraffic's professional edition runs.
extern std::atomic<std::int64_t> g_simUnixTime;
// From the model deduction.
extern std::atomic<double> g_userHalfSpanNm;
extern std::atomic<bool> g_userHalfSpanSet;
extern std::atomic<SizeCategory> g_userSizeCategory;
// The position of the previous user block, for the teleport test (SimClient thread only).
extern LatLon g_lastUserPosition;

// False at (0, 0), where the simulator reports an aircraft it has not placed yet.
bool gf_hasPosition(const LatLon& position);
// A copy of the latest user block, taken under its lock.
UserAircraftState gf_userState();
// The block as the rest of the program sees it, with the on-ground flag and
// the half span as published now.
UserSnapshot gf_snapshotOf(const UserAircraftState& block);
// True once per per-second reply.
bool gf_takeUserDataReceived();

// Worker: asks for a fresh user block (sent by the SimClient thread) unless a
// request failed; returns the block of the previous reply.
UserAircraftState gf_requestUserAcPosition();
// Worker: asks for the title, then the ATC model, of the user aircraft.
void gf_requestUserAcTitleModel();
// Worker: asks for the on-ground flag every second; false after a failed request.
bool gf_requestUserDataPerSecond();

// SimClient thread: a SIMOBJECT_DATA reply of `size` bytes; the user model
// is looked up in data.
void onSimObjectData(const SIMCONNECT_RECV_SIMOBJECT_DATA& message, std::uint32_t size, const ReferenceData& data);
// Reply 109: stores the block, tests for a teleport, publishes the position.
void onUserBlock(const UserAircraftState& block, std::uint32_t objectId);
// Reply 106: the title, cut to 48 characters.
void onUserTitle(std::string_view title);
// Reply 107: the ICAO type of the user aircraft from its ATC model (and the
// title), with its half span and size category. Never throws: anything
// unexpected falls back to a CRJ7 or the largest half span. Returns the model.
std::string deduceUserAircraftModel(const ReferenceData& data, std::string_view atcModel);

// Simulator UTC as Unix seconds from the zulu values (proleptic Gregorian).
std::int64_t gf_zuluToUnixSeconds(std::int64_t year, std::int64_t dayOfYear, std::int64_t secondsOfDay);

// The user's stand. The stands belong to the worker, so the SimClient thread
// only publishes the position and asks for a save; the worker names the stand
// with the plugged search and saves it.
using StandNameFunction = std::function<std::string(const LatLon& position)>;
// nullptr: no stands known (every position names "").
void gf_setStandNameFunction(StandNameFunction function);
// Worker: when a user block arrived since the last call, names the stand under
// the user aircraft and shows a change. Returns the current stand name.
std::string gf_updateUserStandName();
// Worker: true once after the SimClient thread asked for the user's stand to
// be saved (a flight was loaded, or the link ends).
bool gf_takeUserStandSaveWanted();
// SimClient thread: asks the worker to save the user's stand.
void gf_wantUserStandSaved();

// Back to the start values; only while no SimClient thread runs.
void gf_resetUserAircraft();
