#pragma once
// The simulator stand-in's position trace: one row per object per frame.
#include "geo.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fidelity {

// The header the stand-in writes; times are seconds on its clock, altitudes
// feet, angles degrees.
constexpr std::string_view TRACE_HEADER = "time,objectId,tail,lat,lon,alt,groundAlt,agl,onGround,heading,pitch,bank";

struct TraceFrame {
    double timeS = 0.0;
    std::uint32_t objectId = 0;
    std::string tail;
    LatLonDeg position;
    double altFt = 0.0;
    double groundAltFt = 0.0;
    double aglFt = 0.0;
    bool onGround = false;
    double headingDeg = 0.0;
    double pitchDeg = 0.0;
    double bankDeg = 0.0;
};

// Frames in file order. Throws std::runtime_error "<file>:<line>: ..." on a
// row it cannot read.
std::vector<TraceFrame> gf_parseTrace(std::string_view text, std::string_view fileName);
std::vector<TraceFrame> gf_loadTrace(const std::filesystem::path& path);

// The whole file; throws std::runtime_error when it cannot be opened.
std::string gf_readTextFile(const std::filesystem::path& path);

} // namespace fidelity
