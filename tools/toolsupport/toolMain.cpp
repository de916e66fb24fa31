/*
 * Runs a tool's body behind a catch that turns a std::exception into a line on stderr and exit
 * code 2, and gives long-running tools a way to end. A body can call gf_stopOnSignals() to route
 * signals into one process-wide flag, then hand that flag to gf_runUntilStopped(), which blocks
 * the calling thread. Nothing here clears the flag, so a stop stays in force.
 */
#include "tools/toolsupport/toolMain.h"

#include "core/textConvert.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace toolsupport {
namespace {

std::atomic<bool> g_stop{false}; // lock-free, so the signal handler may set it

void lf_onSignal(int)
{
    g_stop.store(true);
}

} // namespace

int gf_runTool(std::string_view name, int argc, char** argv,
               const std::function<int(std::span<const std::string_view>)>& body)
{
    try {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        return body(args);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}: {}\n", name, e.what());
        return 2;
    }
}

#ifdef _WIN32
int gf_runTool(std::string_view name, int argc, wchar_t** argv,
               const std::function<int(std::span<const std::string_view>)>& body)
{
    std::vector<std::string> utf8;
    try {
        for (int i = 1; i < argc; ++i) {
            utf8.push_back(gf_wideToUtf8(argv[i]));
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}: argument is not valid text: {}\n", name, e.what());
        return 2;
    }
    try {
        // The views point into utf8, so it must outlive body and take no more strings from here
        // on: growing could move them.
        const std::vector<std::string_view> args(utf8.begin(), utf8.end());
        return body(args);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}: {}\n", name, e.what());
        return 2;
    }
}
#endif

std::atomic<bool>& gf_stopOnSignals()
{
    std::signal(SIGINT, lf_onSignal);
    std::signal(SIGTERM, lf_onSignal);
    return g_stop;
}

void gf_runUntilStopped(const std::atomic<bool>& stop, std::optional<double> durationS,
                        const std::function<bool()>& done)
{
    // Without a duration the end is the clock's largest time, which leaves the flag and done() to
    // end the wait.
    const auto end =
        durationS ? std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(*durationS))
                  : std::chrono::steady_clock::time_point::max();
    // done() runs on the calling thread, once per poll, and is not asked once stop is set or the
    // time is up.
    while (!stop.load() && std::chrono::steady_clock::now() < end && !done()) {
        std::this_thread::sleep_for(STOP_POLL);
    }
}

} // namespace toolsupport
