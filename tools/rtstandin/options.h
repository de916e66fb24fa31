#pragma once
// The stand-in's command line.
#include "tools/rtstandin/replay.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rtstandin {

enum class Edition { Standard, Professional };
enum class HostileMode { Oversized, Exact16384, Malformed };

struct Options {
    std::string programHost = "127.0.0.1";
    std::uint16_t tcpPort = 10747;
    std::uint16_t trafficPort = 49005;
    std::uint16_t qnhPort = 49004;
    Edition edition = Edition::Standard;
    std::string versionText = "10.0.1";
    std::string logPath;                 // empty: request lines are not written
    bool tcp = true;                     // false: RealTraffic on another PC
    bool once = false;                   // end after the first TCP session
    std::optional<std::string> qnhValue; // as typed; sent every second when set
    std::string replayPath;              // empty: no replay
    double speed = 1.0;                  // replay time factor; 10 = ten times faster
    bool loop = false;
    std::vector<FlightShift> shifts;  // per flight, in the order given
    bool fitAltitudes = false;        // offsets each flight's altitudes onto the field, QNH 1013
    double fieldElevationFt = 1416.0; // the recorded flights' field (Zurich)
    std::string airportsPath;         // each flight's field from this table; empty: fieldElevationFt
    std::vector<HostileMode> hostile; // sent once each, in this order
    std::optional<double> durationS;  // wall seconds until the stand-in ends
    bool help = false;
};

// "FLIGHT=SECONDS" as a shift; nothing when it is not.
std::optional<FlightShift> gf_shiftFromText(std::string_view text);

// What the QNH stream sends: the --qnh value, else 1013 when the altitudes
// are fitted (they are then altitudes at standard pressure), else nothing.
std::optional<std::string> gf_qnhToSend(const Options& options);

// Throws std::invalid_argument naming the option and the bad value.
Options gf_parseOptions(std::span<const std::string_view> args);
std::string gf_usageText();

} // namespace rtstandin
