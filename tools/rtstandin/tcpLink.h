#pragma once
// The TCP side of RealTraffic on the program's PC: RealTraffic is the client
// of the program's server, answers the version request and takes the request
// lines.
#include "tools/rtstandin/options.h"

#include <atomic>
#include <chrono>
#include <string>

namespace rtstandin {

// Connects, retrying every second, and serves sessions until stop is set; with
// options.once, returns after the first session.
void gf_runTcpLink(const Options& options, const std::atomic<bool>& stop);

// {"version":"...","level":1|2} followed by CR LF.
std::string gf_versionReply(const Options& options);

// "2026-01-02T10:11:12.345Z"
std::string gf_utcStamp(std::chrono::system_clock::time_point time);

} // namespace rtstandin
