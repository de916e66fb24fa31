#pragma once
// The operations on the options of one stand: appending a learned option,
// recording callsigns, marking half-hours over a stay that may cross
// midnight, the schedule test of a reservation, and the cargo mark a stand
// loses when a passenger aircraft parks on it.
//
// Option numbers are fixed once given: a new option takes the stand's highest
// number + 1, so the numbers that visit entries hold never point at another
// aircraft's option.
#include "refdata/referenceData.h"
#include "traffic/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TrafficEngine;

// The half-hour's bit of an option's set; std::out_of_range ("invalid bitset
// position") outside 0..47.
std::uint64_t gf_halfHourBit(std::uint32_t halfHour);

// Appends the option of an aircraft standing on the stand in this half-hour
// and returns its number; nothing for an empty key, or when the stand already
// has the same registration, weekday, single half-hour and callsign. The key
// is the registration, or the callsign when there is none; airline and type
// come from the key's registration entry (its operator first) when it has
// one. Throws std::out_of_range for a half-hour outside 0..47.
std::optional<std::uint32_t> appendStandOption(std::vector<ParkOption>& options, const ReferenceData& data,
                                               const AcIdentity& aircraft, std::uint32_t real, WeekdayHalfHour when,
                                               const std::string& callsign, const std::string& key);

// Records a callsign on the option of that number: the first goes to cs, a
// different later one to cs2 (replacing an earlier cs2). One trailing "_" is
// dropped; an empty name changes nothing.
void updateOptionCallsigns(std::vector<ParkOption>& options, std::uint32_t number, const std::string& name);

// count half-hours back from when, when's own first: the list is newest first.
std::vector<std::uint32_t> collectSlotsBackwards(std::uint32_t count, WeekdayHalfHour when);

// Sets every half-hour of the list in the option of that number; false, with
// nothing changed, when there is none or (with an alert) when an entry lies
// outside 0..47.
bool updateOptions(std::vector<ParkOption>& options, const std::vector<std::uint32_t>& halfHours, std::uint32_t number);

// A stay across midnight: the list's entries up to half-hour 47 go to the
// previous day's option (none when the oldest entry is 0), the rest but the
// newest to the current day's. False, with nothing changed, when either
// option is missing or an entry lies outside 0..47 (with an alert).
bool updateOptionsWrapped(std::vector<ParkOption>& options, const std::vector<std::uint32_t>& halfHours,
                          std::uint32_t previous, std::uint32_t current);

// Marks the count half-hours up to when across both options and records the
// callsign on both.
void markOptionHoursAcrossDay(std::vector<ParkOption>& options, WeekdayHalfHour when, const std::string& callsign,
                              std::uint32_t count, std::uint32_t previous, std::uint32_t current);

// Whether a real option of this weekday names the registration at when's
// half-hour or one beside it. An empty registration never fits: options
// without one are not that aircraft's. Throws std::out_of_range for a
// half-hour outside 0..47.
bool parkingFits(WeekdayHalfHour when, const std::string& registration, const ParkOption& option);

// A passenger aircraft parked on a stand marked cargo: the stand is no cargo
// stand (learned, saved with the file).
void learnStandCargo(TrafficEngine& engine, const StaticAc& aircraft);

// One more learned change of the stands, saved with the learned file.
void gf_countLearnedUpdate(TrafficEngine& engine);
