#include "../timerResolution.h"

TimerResolution::TimerResolution() = default;
TimerResolution::~TimerResolution() = default;
