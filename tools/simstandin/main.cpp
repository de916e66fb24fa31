// simstandin: stands in for the flight simulator's SimConnect side (see --help).
#include "options.h"
#include "scenario.h"
#include "standIn.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop{false}; // lock-free, so the signal handler may set it

void lf_onSignal(int)
{
    g_stop.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        const auto options = simstandin::gf_parseOptions(args);
        if (options.help) {
            fmt::print("{}", simstandin::gf_usageText());
            return 0;
        }
        const auto scenario = options.scenarioPath.empty() ? simstandin::gf_defaultScenario()
                                                           : simstandin::gf_loadScenario(options.scenarioPath);
        // Ctrl+C under Wine arrives as SIGINT through the C runtime.
        std::signal(SIGINT, lf_onSignal);
        std::signal(SIGTERM, lf_onSignal);
        simstandin::StandIn standIn(options, scenario);
        const auto start = std::chrono::steady_clock::now();
        while (!g_stop.load() && !standIn.finished()) {
            if (options.durationS &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= *options.durationS) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "simstandin: {}\n", e.what());
        return 2;
    }
}
