#pragma once
// The worker thread: start-up, the traffic run with its 10 ms main loop, and
// the close-down that restarts or quits.
#include <chrono>
#include <functional>

// WM_APP+1: starts a new worker (a finished one is joined first).
void gf_startWorker();
bool gf_workerRunning();
// Waits for the worker to end (before the process exits).
void gf_joinWorker();

// WM_CLOSE: shows the note and requests the stop. True when no worker runs,
// so the window must close by itself.
bool gf_onCloseRequested();

// Sleeping, replaceable so that tests run the countdowns fast.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void gf_setSleepFunction(SleepFunction sleep); // empty: the real one
