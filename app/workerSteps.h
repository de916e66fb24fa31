#pragma once
// The steps of the worker, shared by its files. Worker thread only.
#include "app/seams.h"
#include "core/version.h"

#include <chrono>
#include <string>

// "{} ... {}" with the product name in both places.
std::string gf_formatWithProductName(std::string_view pattern);

// Sleeps with the replaceable sleep function.
void gf_sleep(std::chrono::milliseconds duration);
// Sleeps in short steps; false as soon as a stop is requested.
bool gf_sleepUnlessStopped(std::chrono::milliseconds duration);
bool gf_stopPending();
// Sleeps in short steps; false as soon as the user closes the window.
bool gf_sleepUnlessClosing(std::chrono::milliseconds duration);

// Start-up preparation: settings, folders, data, install path.
void gf_detectInstallations();

// The traffic run: returns when it ends.
void gf_runTraffic();
// Resets the run's own state (seconds counter, flags, user snapshot).
void gf_resetRunState();

// The close-down of every run; posts the restart or the quit.
void gf_closingDown();
