#pragma once
// Process-wide stop flags. They live here, below everything, so that the log
// and the threads of every layer can watch them; the application shell sets
// them when the run ends or the window closes.
#include <atomic>

extern std::atomic<bool> g_stopRequested; // the current run is ending
extern std::atomic<bool> g_closingDown;   // the program is closing for good
