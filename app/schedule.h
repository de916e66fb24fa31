#pragma once
// When the once-per-second jobs run, as pure functions of the seconds counter.
#include <chrono>
#include <cstdint>

struct SecondJobs {
    bool fifteenSeconds = false;   // c % 15 == 0: reference position, time line, re-read, periodic jobs
    bool staticController = false; // c % 16 == 0, not at a multiple of 15, renewal phase clear
    bool watchdog = false;         // c % 59 == 0, not at a multiple of 15
    bool duplicateCheck = false;   // c % 61 == 0, not at a multiple of 15, static list not empty
};
SecondJobs gf_jobsAt(std::uint32_t c, bool renewalPhase, bool staticListEmpty);

// The nested jobs of the 15-second step.
struct PeriodicJobs {
    bool autoRange = false;      // c % 30
    bool renewalMinutes = false; // c % 60
    bool twentyMinutes = false;  // c % 1200
    bool daily = false;          // c % 86400
};
PeriodicJobs gf_periodicJobsAt(std::uint32_t c);

// Minutes to the next multiple of 20 minutes, 1..20, at a multiple of 60 s.
int gf_minutesToNextRenewal(std::uint32_t c);
// Seconds to the next multiple of 15 of the counter, 1..15.
int gf_secondsToNextFifteen(std::uint32_t c);

// How long the 10 ms loop sleeps for the time left to its next step: whole
// milliseconds, rounded up; nothing below 1 ms.
std::chrono::milliseconds gf_gridSleep(std::chrono::nanoseconds remaining);
