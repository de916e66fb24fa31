#pragma once
// Datagrams the program must drop without stopping its reader.
#include "tools/rtstandin/options.h"

#include <string>
#include <vector>

namespace rtstandin {

// Sizes of the oversized datagrams: one beyond the program's 16384-byte
// receive buffer, and one filling it exactly.
constexpr std::size_t OVERSIZED_BYTES = 20000;
constexpr std::size_t EXACT_BUFFER_BYTES = 16384;

// The datagrams of one mode, stamped with unixSeconds. Each starts as a valid
// record of its own aircraft (callsign HOSTILE1...), so that a program that
// wrongly accepts one shows it in its queue.
std::vector<std::string> gf_hostileDatagrams(HostileMode mode, double unixSeconds);

} // namespace rtstandin
