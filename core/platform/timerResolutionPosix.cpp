/*
 * The defaulted bodies make no timer request of their own.
 */
#include "core/timerResolution.h"

TimerResolution::TimerResolution() = default;
TimerResolution::~TimerResolution() = default;
