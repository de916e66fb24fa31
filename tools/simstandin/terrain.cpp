/*
 * Gives the ground height at a position: that of the nearest airport within TERRAIN_RADIUS_NM, or
 * 0 where there is none. The airports come from a CSV text, are sorted once into a grid of
 * one-degree cells, and a query looks only into the cells its circle can touch. Answers are kept
 * in a small table, so asking again for the same position skips the search.
 */
#include "tools/simstandin/terrain.h"

#include "core/geodesy.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace simstandin {
namespace {

constexpr double CELL_DEG = 1.0;
constexpr double POLAR_LAT_DEG = 89.0; // beyond this a search spans every longitude

// Rounds down instead of towards zero: -0.5 belongs to cell -1, where a plain cast would put it
// into cell 0 together with 0.5.
int lf_cellIndex(double deg)
{
    return static_cast<int>(std::floor(deg / CELL_DEG));
}

// Accepts the field only when the number fills it entirely, so an empty field, a leading space or
// "12ft" is refused. The parser would take "inf" and "nan", hence the extra test for a finite
// value.
double lf_field(std::string_view field, std::string_view source, std::size_t lineNo, std::string_view what)
{
    double value = 0.0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc{} || end != field.data() + field.size() || !std::isfinite(value)) {
        throw std::invalid_argument(fmt::format("{} line {}: {} \"{}\" is not a number", source, lineNo, what, field));
    }
    return value;
}

} // namespace

Terrain::Terrain(std::vector<AirportSetup> airports) : m_airports(std::move(airports))
{
    // The cells hold indexes into m_airports, so the list must keep its order from here on.
    for (std::size_t i = 0; i < m_airports.size(); ++i) {
        m_cells[{lf_cellIndex(m_airports[i].latDeg), lf_cellIndex(m_airports[i].lonDeg)}].push_back(i);
    }
}

// Although const, this writes to the table of answers, so calls from several threads need a common
// lock.
double Terrain::elevationFt(double latDeg, double lonDeg) const
{
    // A client may send any position: off the globe there is only the sea.
    if (!std::isfinite(latDeg) || !std::isfinite(lonDeg) || std::abs(latDeg) > 90.0 || std::abs(lonDeg) > 180.0) {
        return 0.0;
    }
    // Each position has exactly one slot and a newer one simply replaces what is there. Both
    // coordinates are compared exactly, so two positions that share a slot never get each other's
    // height.
    const std::size_t slot = (std::hash<double>{}(latDeg)*31u + std::hash<double>{}(lonDeg)) % m_answers.size();
    Answer& answer = m_answers[slot];
    if (answer.latDeg != latDeg || answer.lonDeg != lonDeg) {
        answer = Answer{latDeg, lonDeg, lookUpFt(latDeg, lonDeg)};
    }
    return answer.elevationFt;
}

double Terrain::lookUpFt(double latDeg, double lonDeg) const
{
    // The cells that a circle of TERRAIN_RADIUS_NM around the point can reach:
    //
    //    +----+----+----+
    //    |    | ,--+-.  |   latitude: radius / 60 degrees either way
    //    +----+/---+--\-+   longitude: wider by 1 / cos(latitude)
    //    |    |  * |  | |
    //    +----+\---+--/-+
    const double latSpanDeg = TERRAIN_RADIUS_NM / 60.0;
    // The cosine is taken at the edge of the circle nearest the pole, where a degree of longitude
    // is shortest, so the span is wide enough for the whole circle. At latitude 60 the cosine of
    // 0.5 doubles it.
    const double cosLat = std::cos(std::min(std::abs(latDeg) + latSpanDeg, 90.0) * DEG_TO_RAD);
    // Towards the pole the cosine nears 0 and the span would grow without limit, so the division
    // is avoided there.
    const bool polar = std::abs(latDeg) + latSpanDeg >= POLAR_LAT_DEG;
    const double lonSpanDeg = polar ? 180.0 : latSpanDeg / cosLat;
    const int lonCells = polar ? static_cast<int>(360.0 / CELL_DEG) : 0;

    // Starts at infinity so that the first airport in range is taken; at equal distances the one
    // found first stays.
    double nearestNm = std::numeric_limits<double>::infinity();
    double elevation = 0.0;
    const auto visit = [&](int latCell, int lonCell) {
        const auto found = m_cells.find({latCell, lonCell});
        if (found == m_cells.end()) {
            return;
        }
        for (const auto index : found->second) {
            const auto& airport = m_airports[index];
            const double distNm = gf_distanceNm({latDeg, lonDeg}, {airport.latDeg, airport.lonDeg});
            if (distNm <= TERRAIN_RADIUS_NM && distNm < nearestNm) {
                nearestNm = distNm;
                elevation = airport.elevationFt;
            }
        }
    };
    const int lowLonCell = lf_cellIndex(lonDeg - lonSpanDeg);
    // Counts exactly 360 cells near a pole. From longitude 10.5 they run from -170 to 189; going
    // to 10.5 + 180 would end at 190, which is cell -170 again.
    const int highLonCell = polar ? lowLonCell + lonCells - 1 : lf_cellIndex(lonDeg + lonSpanDeg);
    const int cellsAround = static_cast<int>(360.0 / CELL_DEG);
    const int firstLonCell = lf_cellIndex(-180.0);
    for (int latCell = lf_cellIndex(latDeg - latSpanDeg); latCell <= lf_cellIndex(latDeg + latSpanDeg); ++latCell) {
        for (int lonCell = lowLonCell; lonCell <= highLonCell; ++lonCell) {
            // Across the date line: the cell of the same place on the other side.
            const int wrapped = ((lonCell - firstLonCell) % cellsAround + cellsAround) % cellsAround + firstLonCell;
            visit(latCell, wrapped);
        }
    }
    return elevation;
}

std::vector<AirportSetup> gf_parseAirportsCsv(std::string_view text, std::string_view source)
{
    std::vector<AirportSetup> airports;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line break; without this test the position after it would
        // wrap round to 0 and the loop would never end.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines and the header are counted before they are skipped, so messages name the
        // line as an editor shows it.
        if (lineNo == 1 || line.empty()) {
            continue; // the header
        }
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const auto comma = line.find(',', start);
            // Without a further comma the length is huge and substr cuts it at the end of the
            // line. Empty fields are kept, and quotes have no special meaning.
            fields.push_back(line.substr(start, comma - start));
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
        if (fields.size() != 4) {
            throw std::invalid_argument(fmt::format("{} line {}: {} fields, not ident,lat_deg,lon_deg,elevation_ft",
                                                    source, lineNo, fields.size()));
        }
        AirportSetup airport;
        // Copied, because the fields only view the text, which the caller may drop after the call.
        airport.icao = std::string(fields[0]);
        airport.latDeg = lf_field(fields[1], source, lineNo, "lat_deg");
        airport.lonDeg = lf_field(fields[2], source, lineNo, "lon_deg");
        airport.elevationFt = lf_field(fields[3], source, lineNo, "elevation_ft");
        if (std::abs(airport.latDeg) > 90.0 || std::abs(airport.lonDeg) > 180.0) {
            throw std::invalid_argument(fmt::format("{} line {}: position out of range", source, lineNo));
        }
        airports.push_back(std::move(airport));
    }
    return airports;
}

std::vector<AirportSetup> gf_loadAirportsCsv(const std::filesystem::path& path)
{
    // Binary mode leaves "\r\n" in the text; the parser removes the "\r" itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(fmt::format("cannot read the airport file {}", path.string()));
    }
    std::ostringstream text;
    text << file.rdbuf();
    return gf_parseAirportsCsv(text.str(), path.string());
}

} // namespace simstandin
