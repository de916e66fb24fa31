#pragma once
// A 1 ms system timer resolution while a time-critical loop runs (Windows
// sleeps in steps of up to 15.6 ms otherwise). Nothing to do elsewhere. The
// main loop and the SimClient thread each hold one; the system counts them.
class TimerResolution {
public:
    TimerResolution();
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
};
