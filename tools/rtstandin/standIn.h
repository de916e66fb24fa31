#pragma once
// The whole stand-in: the TCP link, the QNH and the traffic, each on its own thread.
#include "tools/rtstandin/options.h"

#include <atomic>
#include <string>

namespace rtstandin {

// Runs until stop is set, the duration has passed, or (with --once) the TCP
// session has ended; sets stop itself then. Returns 0, or 1 after an error
// (printed). Throws when the replay file cannot be read, before sending anything.
int gf_runStandIn(const Options& options, std::atomic<bool>& stop);

// {"QNH": value}: the value as JSON when it reads as JSON (1013, 1012.6, "1020",
// null), otherwise as a string, so that tests can send what they need.
std::string gf_qnhDatagram(const std::string& value);

} // namespace rtstandin
