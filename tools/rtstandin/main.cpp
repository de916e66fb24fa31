// rtstandin: stands in for RealTraffic (see --help).
#include "options.h"
#include "standIn.h"

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>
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
        const auto options = rtstandin::gf_parseOptions(args);
        if (options.help) {
            fmt::print("{}", rtstandin::gf_usageText());
            return 0;
        }
        // Ctrl+C under Wine arrives as SIGINT through the C runtime.
        std::signal(SIGINT, lf_onSignal);
        std::signal(SIGTERM, lf_onSignal);
        return rtstandin::gf_runStandIn(options, g_stop);
    } catch (const std::exception& e) {
        fmt::print(stderr, "rtstandin: {}\n", e.what());
        return 2;
    }
}
