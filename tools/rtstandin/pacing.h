#pragma once
// Waits that end early when the stand-in stops. The stop flag may be set from
// a signal handler, which cannot wake a condition variable, so the waits poll.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace rtstandin {

constexpr std::chrono::milliseconds STOP_POLL{50}; // how late a stop may be seen

// False when stop was set before the time came.
inline bool gf_sleepUntil(std::chrono::steady_clock::time_point due, const std::atomic<bool>& stop)
{
    for (;;) {
        if (stop.load()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= due) {
            return true;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, STOP_POLL));
    }
}

} // namespace rtstandin
