#pragma once
// Waiting in a test for something another thread or process brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace testWait {

// Polls `condition` until it holds or `limit` has passed; true when it held.
inline bool until(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace testWait
