// The yardstick of the program's own cost beside the simulator: three
// threads that do nothing but sleep 1 ms, 10 ms and 1 s in a loop, with the
// 1 ms timer resolution the program asks for, for the seconds given.
//
//   sleepLoops <seconds>
#include "core/timerResolution.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        return 2;
    }
    const TimerResolution resolution;
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
    for (const auto period :
         {std::chrono::milliseconds(1), std::chrono::milliseconds(10), std::chrono::milliseconds(1000)}) {
        loops.emplace_back([period, &stop] {
            while (!stop.load()) {
                std::this_thread::sleep_until(std::chrono::steady_clock::now() + period);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop.store(true);
    for (auto& loop : loops) {
        loop.join();
    }
    return 0;
}
