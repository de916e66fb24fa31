/*
 * Defines both stop flags, constant-initialized to false before any dynamic initializer runs.
 */
#include "stopFlags.h"

std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_closingDown{false};
