#pragma once
// The simulator stand-in's position trace: one row per object per frame.
#include "tools/fidelity/geo.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fidelity {

// The header of the simulator stand-in's trace (CSV, fields quoted where
// they hold a comma or a quote); times are seconds on its clock, altitudes
// feet, angles degrees. Only its "frame" rows are positions.
constexpr std::string_view TRACE_HEADER =
    "time_s,kind,object_id,tail,lat_deg,lon_deg,alt_ft,ground_ft,agl_ft,on_ground,"
    "heading_deg,pitch_deg,bank_deg,title,name,value";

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

// The frame rows in file order; the other rows are skipped. Throws std::runtime_error "<file>:<line>: ..." on a
// row it cannot read.
// With created, the objects the client created (the create rows) go there.
std::vector<TraceFrame> gf_parseTrace(std::string_view text, std::string_view fileName,
                                      std::set<std::uint32_t>* created = nullptr);
std::vector<TraceFrame> gf_loadTrace(const std::filesystem::path& path, std::set<std::uint32_t>* created = nullptr);

// The whole file; throws std::runtime_error when it cannot be opened.
std::string gf_readTextFile(const std::filesystem::path& path);

} // namespace fidelity
