#pragma once
// The steps of the worker, shared by its files. Worker thread only.
#include "seams.h"

#include <chrono>
#include <string>

constexpr const char* PRODUCT_NAME = "Brindlewax";

// "{} ... {}" with the product name in both places.
std::string lf_formatWithProductName(std::string_view pattern);

// Sleeps with the replaceable sleep function.
void lf_sleep(std::chrono::milliseconds duration);
// Sleeps in short steps; false as soon as a stop is requested.
bool lf_sleepUnlessStopped(std::chrono::milliseconds duration);
bool lf_stopPending();
// Sleeps in short steps; false as soon as the user closes the window.
bool lf_sleepUnlessClosing(std::chrono::milliseconds duration);

// Start-up preparation: settings, folders, data, install path.
void lf_detectInstallations();
void lf_ensureDataFolders();
void lf_enableControls();
void lf_stripCommunitySuffix(StringParameter& installPath);

// The traffic run: returns when it ends.
void lf_runTraffic();
// Resets the run's own state (seconds counter, flags, user snapshot).
void lf_resetRunState();

// The close-down of every run; posts the restart or the quit.
void lf_closingDown();
