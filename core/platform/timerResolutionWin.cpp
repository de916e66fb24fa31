/*
 * Holds a 1 ms timer resolution request for the object's lifetime.
 */
#include "core/timerResolution.h"

#include <windows.h>
#include <timeapi.h>

TimerResolution::TimerResolution()
{
    timeBeginPeriod(1);
}

TimerResolution::~TimerResolution()
{
    timeEndPeriod(1);
}
