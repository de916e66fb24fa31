#pragma once
// The program's clocks, injectable so that tests can fix them.
#include <atomic>
#include <cstdint>

// Seconds since 1970-01-01 00:00 UTC.
using UtcSource = std::int64_t (*)();

// Replaces the system clock; nullptr restores it.
void gf_setUtcSource(UtcSource source);
std::int64_t gf_utcNowSeconds();

// Inputs of the traffic clock, written by the RealTraffic link:
// the professional edition is connected, and the timestamp (Unix seconds)
// of the last traffic record; 0 while there is none.
extern std::atomic<bool> g_rtProfessional;
extern std::atomic<double> g_feedTimestamp;

// RealTraffic's professional edition can replay the past; its records then
// carry the time the parking schedule must follow. Otherwise it is UTC now.
// A timestamp that is not a plausible Unix time falls back to UTC.
std::int64_t gf_trafficClockSeconds();
