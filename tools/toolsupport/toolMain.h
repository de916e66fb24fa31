#pragma once
// The frame of a stand-in's main(): errors printed with the tool's name, a
// stop flag for Ctrl+C and SIGTERM, and the wait until the tool should end.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace toolsupport {

// The flag polls wait on: a signal handler may set it but cannot wake a
// condition variable.
constexpr std::chrono::milliseconds STOP_POLL{50}; // how late a stop may be seen

// Runs body with the arguments after the program name and returns what it
// returns; an exception is printed as "name: what" on stderr and gives 2.
int gf_runTool(std::string_view name, int argc, char** argv,
               const std::function<int(std::span<const std::string_view>)>& body);

#ifdef _WIN32
// The same for wmain: the wide arguments go on as UTF-8, since a narrow argv
// would carry paths in the ANSI code page. One that is not valid text is
// printed as "name: argument is not valid text: ..." and gives 2.
int gf_runTool(std::string_view name, int argc, wchar_t** argv,
               const std::function<int(std::span<const std::string_view>)>& body);
#endif

// From now on SIGINT and SIGTERM set the returned flag instead of ending the
// process. (Ctrl+C under Wine arrives as SIGINT through the C runtime.)
std::atomic<bool>& gf_stopOnSignals();

// Returns when stop is set, durationS wall seconds have passed, or done() holds.
void gf_runUntilStopped(const std::atomic<bool>& stop, std::optional<double> durationS,
                        const std::function<bool()>& done);

} // namespace toolsupport
