#pragma once
// The stand-in's terrain: flat at each airport's elevation within
// TERRAIN_RADIUS_NM of it (the nearest airport wins), sea level elsewhere.
// Airports come from the scenario and from an airport file; a grid of
// one-degree cells keeps a lookup to the few airports nearby, and the last
// answers are remembered by position: parked objects ask for the same spot
// every frame. Not for two threads at once: the world's lock guards it.
#include "tools/simstandin/scenario.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace simstandin {

constexpr double TERRAIN_RADIUS_NM = 10.0; // terrain within this of an airport is at its elevation

class Terrain {
public:
    explicit Terrain(std::vector<AirportSetup> airports = {});

    double elevationFt(double latDeg, double lonDeg) const;
    const std::vector<AirportSetup>& airports() const { return m_airports; }

private:
    using Cell = std::pair<int, int>; // floor(lat), floor(lon)
    struct Answer {
        double latDeg = std::numeric_limits<double>::quiet_NaN(); // NaN: none yet
        double lonDeg = std::numeric_limits<double>::quiet_NaN();
        double elevationFt = 0.0;
    };

    double lookUpFt(double latDeg, double lonDeg) const;

    std::vector<AirportSetup> m_airports;
    std::map<Cell, std::vector<std::size_t>> m_cells; // indexes into m_airports
    mutable std::array<Answer, 512> m_answers;        // by a hash of the position
};

// The airport file: a header line, then "ident,lat_deg,lon_deg,elevation_ft"
// a line. Throws std::invalid_argument naming the source and line at fault.
std::vector<AirportSetup> gf_parseAirportsCsv(std::string_view text, std::string_view source);
// Throws std::runtime_error when the file cannot be read.
std::vector<AirportSetup> gf_loadAirportsCsv(const std::filesystem::path& path);

} // namespace simstandin
