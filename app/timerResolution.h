#pragma once
// A 1 ms system timer resolution while the main loop runs (Windows sleeps in
// steps of up to 15.6 ms otherwise). Nothing to do elsewhere.
class TimerResolution {
public:
    TimerResolution();
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
};
