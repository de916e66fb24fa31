#pragma once
// The stand-in's terrain: flat at each airport's elevation within
// TERRAIN_RADIUS_NM of it (the nearest airport wins), sea level elsewhere.
// Airports come from the scenario and from an airport file; a grid of
// one-degree cells keeps a lookup to the few airports nearby.
#include "tools/simstandin/scenario.h"

#include <cstdint>
#include <filesystem>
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

    std::vector<AirportSetup> m_airports;
    std::map<Cell, std::vector<std::size_t>> m_cells; // indexes into m_airports
};

// The airport file: a header line, then "ident,lat_deg,lon_deg,elevation_ft"
// a line. Throws std::invalid_argument naming the source and line at fault.
std::vector<AirportSetup> gf_parseAirportsCsv(std::string_view text, std::string_view source);
// Throws std::runtime_error when the file cannot be read.
std::vector<AirportSetup> gf_loadAirportsCsv(const std::filesystem::path& path);

} // namespace simstandin
