#pragma once
// The SimClient thread owns the program's one SimConnect session: it waits
// for the selected simulator, declares the events, data definitions and
// client events, and then dispatches every millisecond. Replies become global
// state, events for the traffic engine, and on each simulator frame the
// queued commands go out (simQueues.h). It is the only thread that calls the
// client layer.
#include "refdata/referenceData.h"
#include "simconnect/api/SimConnect.h"

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

// A flight runs (the simulator's "Sim" event).
extern std::atomic<bool> g_simRunning;

// The thread body: runs until a stop is requested on the token, or until an
// error ends it (shown on the error line; other than the user's errors, the
// simulator then counts as lost).
void gf_simClientThread(std::stop_token stop, const ReferenceData& data);

// The SimClient thread of the program. start() stops and joins a previous
// thread first, so two threads never share the session state. data (the
// user model's sizes) must outlive the thread.
void gf_startSimClient(const ReferenceData& data);
void gf_requestSimClientStop();
void gf_joinSimClient(); // at once when none runs

// Back to the start values of a run (queues, user aircraft, flags). Only
// after gf_joinSimClient.
void gf_resetSimLink();

// The declarations of the session, in the order the simulator gets them.
void setupSimConnect();
// The callback of SimConnect_CallDispatch. It never throws: an error is kept
// and reported by the thread body after CallDispatch has returned. Its
// context is gf_dispatchContext of the reference data, or null for none.
void dispatchProc(SIMCONNECT_RECV* data, std::uint32_t size, void* context) noexcept;
void* gf_dispatchContext(const ReferenceData& data);

// Handlers of dispatchProc (SimClient thread). onSimOpen throws
// qrv::UserErrorException 71 for the other simulator than the selected one
// and 77 for an unknown one; onSimException 95 for a version mismatch.
void onSimOpen(const SIMCONNECT_RECV_OPEN& message);
void onSimException(const SIMCONNECT_RECV_EXCEPTION& message);
void onSimObjectDataByType(const SIMCONNECT_RECV_SIMOBJECT_DATA& message, std::uint32_t size);
// "MSFS 2020 is running ..." (the simulator that runs, not the one selected).
std::string wrongSimText();
