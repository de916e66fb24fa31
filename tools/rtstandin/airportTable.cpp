/*
 * Reads a table of airports from CSV text and picks from it the field elevations at which a flight
 * touches down and lifts off. The text is taken line by line: a wrong header ends the reading with
 * an exception, while a bad row is only noted and the rest goes on. For a flight, each end is
 * looked up by airport name first, then by position on the ground, and last falls back to a given
 * elevation. Nothing is kept between calls, so the caller holds the table and passes its airports
 * in.
 */
#include "tools/rtstandin/airportTable.h"

#include "core/geodesy.h"
#include "tools/toolsupport/csvRow.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>

namespace rtstandin {
namespace {

// Serves as the expected header, the number of fields in a row and the names in error messages.
// The order is also that of the indexes in lf_airportRow, so both have to change together.
constexpr std::array<std::string_view, 4> AIRPORT_COLUMNS = {"ident", "lat_deg", "lon_deg", "elevation_ft"};

// One row; throws std::runtime_error "<file>:<line>: ..." when it cannot be read.
ListedAirport lf_airportRow(const toolsupport::CsvRow& row, std::string_view line)
{
    const auto fields = toolsupport::gf_splitCsvLine(line);
    // Checked first because the fields are indexed from 0 to 3 below.
    if (fields.size() != AIRPORT_COLUMNS.size()) {
        row.fail(fmt::format("{} fields, {} expected", fields.size(), AIRPORT_COLUMNS.size()));
    }
    ListedAirport airport;
    airport.ident = fields[0];
    airport.latDeg = row.number<double>(AIRPORT_COLUMNS[1], fields[1]);
    airport.lonDeg = row.number<double>(AIRPORT_COLUMNS[2], fields[2]);
    airport.elevationFt = row.number<double>(AIRPORT_COLUMNS[3], fields[3]);
    // An empty ident has a meaning of its own: lf_byIdent takes it as no name given, and in a
    // RunwayField it marks the fallback.
    if (airport.ident.empty()) {
        row.fail("the ident is empty");
    }
    if (std::abs(airport.latDeg) > 90.0 || std::abs(airport.lonDeg) > 180.0) {
        row.fail(fmt::format("position {} {} is off the globe", fields[1], fields[2]));
    }
    // Both limits are themselves refused: -1500 fails, -1499 passes.
    if (airport.elevationFt <= LOWEST_FIELD_FT || airport.elevationFt >= HIGHEST_FIELD_FT) {
        row.fail(fmt::format("elevation_ft {} is not an airport's", fields[3]));
    }
    return airport;
}

// The pointer leads into the caller's span and holds only as long as that does; null means not
// found.
const ListedAirport* lf_byIdent(std::span<const ListedAirport> airports, const std::string& ident)
{
    if (ident.empty()) {
        return nullptr;
    }
    const auto found = std::find_if(airports.begin(), airports.end(),
                                    [&ident](const ListedAirport& airport) { return airport.ident == ident; });
    return found == airports.end() ? nullptr : &*found;
}

const ListedAirport* lf_nearest(std::span<const ListedAirport> airports, const ReplayPoint& point)
{
    const ListedAirport* nearest = nullptr;
    // Starting at the radius makes it the limit as well: with airports at 12, 8 and 9 NM, the
    // first is passed over and the second wins. One at exactly 10 NM still counts, and of two
    // equally near the later row is taken.
    double nearestNm = FIELD_RADIUS_NM;
    for (const auto& airport : airports) {
        const double distNm = gf_distanceNm({point.latDeg, point.lonDeg}, {airport.latDeg, airport.lonDeg});
        if (distNm <= nearestNm) {
            nearest = &airport;
            nearestNm = distNm;
        }
    }
    return nearest;
}

// The named airport, else the one nearest the on-ground point, else the fallback.
RunwayField lf_field(std::span<const ListedAirport> airports, const std::string& ident, const ReplayPoint* onGround,
                     double fallbackFt)
{
    // A listed name wins however far away the flight's points are; position is tried only without
    // such a match.
    const ListedAirport* airport = lf_byIdent(airports, ident);
    if (airport == nullptr && onGround != nullptr) {
        airport = lf_nearest(airports, *onGround);
    }
    if (airport == nullptr) {
        return {fallbackFt, {}};
    }
    return {airport->elevationFt, airport->ident};
}

} // namespace

AirportTable gf_parseAirportTable(std::string_view text, std::string_view fileName)
{
    AirportTable table;
    std::set<std::string, std::less<>> idents;
    const auto header = std::vector<std::string_view>(AIRPORT_COLUMNS.begin(), AIRPORT_COLUMNS.end());
    // The header is otherwise checked only when a line is handed over, so an empty text is refused
    // here.
    if (text.empty()) {
        toolsupport::CsvRow{fileName, 1}.fail(fmt::format("the header is not {}", fmt::join(AIRPORT_COLUMNS, ",")));
    }
    toolsupport::gf_forEachLine(text, [&](std::string_view line, std::size_t lineNumber) {
        const toolsupport::CsvRow row{fileName, lineNumber};
        // This check stands outside the try block, so its exception leaves the function instead of
        // ending up in skipped.
        if (lineNumber == 1) {
            if (toolsupport::gf_splitCsvLine(line) != header) {
                row.fail(fmt::format("the header is not {}", fmt::join(AIRPORT_COLUMNS, ",")));
            }
            return;
        }
        if (line.empty()) {
            return;
        }
        try {
            auto airport = lf_airportRow(row, line);
            if (!idents.insert(airport.ident).second) {
                row.fail(fmt::format("{} is listed before", airport.ident));
            }
            table.airports.push_back(std::move(airport));
        } catch (const std::runtime_error& e) {
            table.skipped.emplace_back(e.what());
        }
    });
    return table;
}

AirportTable gf_loadAirportTable(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open {}", path.string()));
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return gf_parseAirportTable(text, path.string());
}

FlightFields gf_oneField(double fieldFt)
{
    return {{fieldFt, {}}, {fieldFt, {}}};
}

FlightFields gf_flightFields(std::span<const ReplayPoint> flight, std::span<const ListedAirport> airports,
                             double fallbackFt)
{
    // Needed before front() is called below, which requires at least one point.
    if (flight.empty()) {
        return gf_oneField(fallbackFt);
    }
    const auto onGround = [](const ReplayPoint& p) { return p.onGround; };
    const auto first = std::find_if(flight.begin(), flight.end(), onGround);
    // Searching from the back finds the last point on the ground. With a single such point, first
    // and last are the same one and serve both ends.
    const auto last = std::find_if(flight.rbegin(), flight.rend(), onGround);
    const ReplayPoint* firstOnGround = first == flight.end() ? nullptr : &*first;
    const ReplayPoint* lastOnGround = last == flight.rend() ? nullptr : &*last;
    // The arrival comes first, as FlightFields declares it. Both names are read from the first
    // point alone.
    return {lf_field(airports, flight.front().destination, lastOnGround, fallbackFt),
            lf_field(airports, flight.front().origin, firstOnGround, fallbackFt)};
}

} // namespace rtstandin
