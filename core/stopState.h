#pragma once
// Why and how the current run ends. Every stop of the program goes through
// these flags; the first reason set wins. They live here, below everything,
// so that the links to the simulator and to RealTraffic can request a stop
// as well as the window can.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

enum class ExitReason : std::uint32_t {
    NotYetSet = 0,
    SimWasClosed = 1,    // quit
    NewFlight = 2,       // quit after a message and 10 s
    NewSettings = 3,     // restart
    UserClosedSim = 4,   // quit
    SimConnectError = 5, // restart
    ReaderError = 6,     // restart
    SystemError = 7,     // wait until the user closes the window, then quit
};

extern std::atomic<bool> g_stopRequested;    // the current run is ending
extern std::atomic<bool> g_closingDown;      // the user asked to close the window
extern std::atomic<ExitReason> g_exitReason; // NotYetSet while none
extern std::atomic<int> g_restartCountdown;  // seconds shown before a restart
extern std::atomic<bool> g_restartFlag;      // a restart is under way

// "NOT YET SET", "SIM WAS CLOSED", ...; std::out_of_range for other values.
const std::string& gf_exitReasonText(ExitReason reason);

// Requests a stop with a reason and restart countdown, unless a reason is
// already set. True when this call set it.
bool gf_requestStop(ExitReason reason, int countdownSeconds);
// The user closes the window: closing down, stop, and USER CLOSED SIM when no
// reason is set yet. A close always ends the program, whatever else is pending.
void gf_requestClose();
// An error ends the worker: SYSTEM ERROR replaces any reason.
void gf_setSystemError();
// A fix the user made after an error (a typed install path): turns a pending
// SYSTEM ERROR into a restart. True when it did.
bool gf_requestRestartAfterError(int countdownSeconds);
// Back to the start values before a restarted run.
void gf_resetStopState();

// A reader thread ended with an error: shown and logged; the run restarts
// after 15 s unless a stop is already under way.
void gf_readerStopped(std::string_view readerName, std::string_view error);
// The simulator connection ended: the program stops.
void gf_simulatorLost();
