#pragma once
// The motion of live aircraft: track playback, spawning, ground and air
// motion, and new feed points of known aircraft. One unit: the calls form a
// cycle (playback -> ground/air set-up -> playback, feed -> take-off run).
#include "traffic/engine.h"

#include <cstdint>

// ---- Track playback -------------------------------------------------------

// One tick of one live aircraft; true when the record asks to be erased
// (eraseNow or eraseDequeued).
bool updateLiveAc(TrafficEngine& engine, LiveAc& aircraft);
// Consumes the due front point: steps to the next point or ends the track.
void nextPosMain(TrafficEngine& engine, LiveAc& aircraft);
void stepToNextPoint(TrafficEngine& engine, LiveAc& aircraft);
// Due tick of the next point in the air.
void airPointTiming(TrafficEngine& engine, LiveAc& aircraft);
// Due tick of point 1, ticks from now (at least 25), clamped to the windows
// while no extension runs and never before now.
void setNextDueTicks(TrafficEngine& engine, LiveAc& aircraft, std::int64_t ticks);
// true: a point was added.
bool endOfTrack(TrafficEngine& engine, LiveAc& aircraft);
void extendTrack(TrafficEngine& engine, LiveAc& aircraft, std::int32_t count);
void advanceOneTick(TrafficEngine& engine, LiveAc& aircraft);
double speedBetweenPoints(const LiveAc& aircraft);
double turnToFollowingPoint(const LiveAc& aircraft);
bool allPointsAtRotationSpeed(const LiveAc& aircraft);

// ---- Spawning -------------------------------------------------------------

void spawnDecision(TrafficEngine& engine, LiveAc& aircraft);
// true: the front point was dropped for a conflict with the user aircraft.
bool userConflictAtSpawn(TrafficEngine& engine, LiveAc& aircraft);
void spawnLiveAc(TrafficEngine& engine, LiveAc& aircraft);
// false: drop the feed record (the aircraft is being respawned).
bool checkRespawn(TrafficEngine& engine, LiveAc& aircraft, FeedRecord& record);
// A creation event (kind 0); false refuses it (object ids below 3).
bool onObjectCreated(TrafficEngine& engine, LiveAc& aircraft, const SimObjectEvent& event);
void parkAtCreation(TrafficEngine& engine, LiveAc& aircraft);
void setAiFlightPlan(TrafficEngine& engine, LiveAc& aircraft);
// Engines and lights by phase, 2 s after the creation; sets the aircraft active.
void activateAfterCreation(TrafficEngine& engine, LiveAc& aircraft);

// ---- New feed points of a known aircraft ----------------------------------

// After lastFeedTime was updated. true: the point was appended to the track.
bool decodeExisting(TrafficEngine& engine, LiveAc& aircraft, const TrackPoint& point);
// true: append the point (which may have been changed).
bool checkExtendingSituations(TrafficEngine& engine, LiveAc& aircraft, TrackPoint& point);
bool checkNewPosDuringLanding(TrafficEngine& engine, LiveAc& aircraft, TrackPoint& point);
bool acceptTrackPoint(const LiveAc& aircraft, TrackPoint& point);
bool watchStandDeparture(TrafficEngine& engine, LiveAc& aircraft, TrackPoint& point);
void departFromStand(TrafficEngine& engine, LiveAc& aircraft);
// An aircraft that has just arrived at its stand: the departure detector
// starts afresh there, and every feed record counts while it stands.
void gf_resetStandDepartureWatch(LiveAc& aircraft);

// Ends the hold at the end of a taxi track.
void gf_endHold(LiveAc& aircraft);

// ---- Ground motion --------------------------------------------------------

void nextPosGround(TrafficEngine& engine, LiveAc& aircraft);
void groundStep(TrafficEngine& engine, LiveAc& aircraft);
// A point of the ground curve at parameter s; false when the curve is
// inactive or s lies outside it.
bool gf_curvePoint(const GroundCurve& curve, double s, LatLon& position, double& headingRad);
void buildCurve(LiveAc& aircraft);
void insertMidpoint(LiveAc& aircraft);
void speedChangeMidpoint(LiveAc& aircraft);
void pushBackStart(TrafficEngine& engine, LiveAc& aircraft);
void pushBackStep(TrafficEngine& engine, LiveAc& aircraft);
void pullOut(TrafficEngine& engine, LiveAc& aircraft);
void groundTiming(TrafficEngine& engine, LiveAc& aircraft);
// Called by the stand search at the end of a taxi track.
void drive2Stand(TrafficEngine& engine, LiveAc& aircraft, const StandPos& stand);

// ---- Air motion and configuration -----------------------------------------

// Set-up of an airborne segment towards point 1.
void airStep(TrafficEngine& engine, LiveAc& aircraft);
void configAboveGate(TrafficEngine& engine, LiveAc& aircraft);
void configBelowGate(TrafficEngine& engine, LiveAc& aircraft);
double landingDescentRate(TrafficEngine& engine, const LiveAc& aircraft);
void climbStep(TrafficEngine& engine, LiveAc& aircraft);
void finalDescentSetUp(TrafficEngine& engine, LiveAc& aircraft);
bool climbToFirstAirbornePoint(TrafficEngine& engine, LiveAc& aircraft, std::size_t k);
void bankTowardsTurn(LiveAc& aircraft, double headingChangeRad, double ticks);
// Throttle, spoilers, flaps 1 and the lights of a take-off roll.
void gf_configureTakeOffRoll(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t throttleIndex,
                             std::uint32_t spoilers);
void startTakeOffRun(TrafficEngine& engine, LiveAc& aircraft);
void startRotation(TrafficEngine& engine, LiveAc& aircraft);
// On each ground point of a take-off roll: the throttle by speed, then
// whether the rotation begins.
void takeOffRollThrottle(TrafficEngine& engine, LiveAc& aircraft);
void rotationTest(TrafficEngine& engine, LiveAc& aircraft);
void takeOffTick(TrafficEngine& engine, LiveAc& aircraft);
void flareTick(TrafficEngine& engine, LiveAc& aircraft);
// The simulator reports the landing aircraft on the ground (touchdown).
void onGroundSlots(TrafficEngine& engine, LiveAc& aircraft);
void rollOut(TrafficEngine& engine, LiveAc& aircraft);

// ---- Per-category motion values -------------------------------------------
// A category outside the enumeration throws NameTableError.

double gf_maxAltitudeStepFt(SizeCategory category); // ft per tick
double gf_standSpeedKt(SizeCategory category);
double gf_rotationSpeedKt(SizeCategory category);
double gf_maxBankRad(SizeCategory category);
double gf_maxRollRateRad(SizeCategory category);  // per tick
double gf_maxPitchRateRad(SizeCategory category); // per tick
// The pitch of a steady climb or descent at this vertical speed (ft/min).
double gf_targetPitchRad(double verticalSpeedFpm);

// ---- Small helpers shared by the motion sources ---------------------------

constexpr std::int32_t SEGMENT_MIN_TICKS = 25;
constexpr std::int64_t TICKS_PER_HOUR = 360000; // nm x this / kt = ticks
constexpr double SAME_POINT_DEG = 1e-8;

// Every tick difference in signed 64-bit: due ticks are u32, the engine tick is i32.
std::int64_t gf_ticksUntil(const TrafficEngine& engine, std::uint32_t dueTick);
// A due tick from a signed tick value, kept inside the u32 range.
std::uint32_t gf_dueTickOf(std::int64_t tick);
// Ticks to the due tick, at least 25 (also when it lies in the past).
std::int64_t gf_segmentTicks(const TrafficEngine& engine, std::uint32_t dueTick);
double gf_normalizePi(double rad);  // -pi..pi
double gf_normalize2Pi(double rad); // 0..2 pi
LatLon gf_pointPosition(const TrackPoint& point);
bool gf_samePosition(const LatLon& a, const LatLon& b);
bool gf_isRotorcraft(const AcInfo& aircraft);
// Both due-time windows shrink by 100 ticks, not below 1000.
void gf_shrinkDueWindows(LiveAc& aircraft);
// Early 3000, late 5000 during a take-off roll else 3000.
void gf_openDueWindows(LiveAc& aircraft);
void gf_sendLights(TrafficEngine& engine, const LiveAc& aircraft, const Lights& lights);
// Gear, spoilers and flaps are never sent to a rotorcraft; its throttle stays at 4.
void gf_sendGear(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t down);
void gf_sendSpoilers(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t value);
void gf_setThrottleOrRotor(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t index);
// Stores (aircraft id, half-hour of now) in the stand rate-limit list.
void gf_noteStandRateLimit(TrafficEngine& engine, std::uint32_t id);
// A tick count rounded to a whole 32-bit number; gsl::narrowing_error when
// it does not fit (or is not finite).
std::int32_t gf_roundTicks(double ticks);
// The steady clock in 100 ns units (parked times).
std::int64_t gf_steadyTicks100ns();
// Replaces the steady clock, so that tests can fix parked times; nullptr
// restores it.
using SteadyTicksSource = std::int64_t (*)();
void gf_setSteadyTicksSource(SteadyTicksSource source);
