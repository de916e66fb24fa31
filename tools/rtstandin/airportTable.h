#pragma once
// The fields the recorded flights are fitted to when they land at more than
// one airport: a table of airports with their elevations, and the rule that
// gives each flight its own.
#include "tools/rtstandin/replay.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rtstandin {

// A flight on the ground this close to a listed airport is on its field: as
// far as the simulator stand-in's terrain around an airport reaches.
constexpr double FIELD_RADIUS_NM = 10.0;
constexpr double LOWEST_FIELD_FT = -1500.0;  // below any airport on earth
constexpr double HIGHEST_FIELD_FT = 20000.0; // above any airport on earth

struct ListedAirport {
    std::string ident;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double elevationFt = 0.0;
};

struct AirportTable {
    std::vector<ListedAirport> airports;
    std::vector<std::string> skipped; // "<file>:<line>: <what>" for each row left out
};

// "ident,lat_deg,lon_deg,elevation_ft" rows after that header. A row that
// cannot be read (a field missing, a number not finite or out of range) or
// that repeats an ident is left out and named in skipped. Throws
// std::runtime_error "<file>:1: ..." when the header is another.
AirportTable gf_parseAirportTable(std::string_view text, std::string_view fileName);
// Throws std::runtime_error when the file cannot be read.
AirportTable gf_loadAirportTable(const std::filesystem::path& path);

// The field of a runway moment.
struct RunwayField {
    double elevationFt = 0.0;
    std::string airport; // its ident; empty: the one field given for every flight
};

struct FlightFields {
    RunwayField arrival;   // where the flight touches down
    RunwayField departure; // where it lifts off
};

// Every runway moment at fieldFt.
FlightFields gf_oneField(double fieldFt);
// A flight's fields from the table: the arrival at its destination and the
// departure at its origin, when the table lists them; else at the listed
// airport nearest its last (for the departure its first) on-ground point,
// within FIELD_RADIUS_NM; else at fallbackFt.
FlightFields gf_flightFields(std::span<const ReplayPoint> flight, std::span<const ListedAirport> airports,
                             double fallbackFt);

} // namespace rtstandin
