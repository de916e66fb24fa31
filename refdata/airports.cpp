#include "refdata/airports.h"

#include "core/errors.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "refdata/streamCrypt.h"

#include <fmt/format.h>
#include <gsl/util>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::size_t EXPECTED_AIRPORTS = 40000; // the full list, reserved up front
constexpr double CLOSEST_AIRPORT_MAX_NM = 5.0;   // farther away the user is at no airport
constexpr double NO_STAND_DISTANCE_NM = 100.0;   // the default provider: no parking data
constexpr std::size_t STEM_CODE_CHARS = 4;       // an ICAO code has at most four characters
constexpr double MAX_LATITUDE_DEG = 90.0;
constexpr double MAX_LONGITUDE_DEG = 180.0;

double lf_noStandKnown(const Airport&, const LatLon&, std::string& standName)
{
    standName.clear();
    return NO_STAND_DISTANCE_NM;
}

StandDistanceProvider g_standDistance{lf_noStandKnown};

// Read as std::stod does in the C locale: leading blanks skipped, the longest
// number taken, the rest ignored. from_chars keeps the result and the texts
// free of the C runtime and its locale.
double lf_parseNumber(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
    text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1); // stod takes a plus sign, from_chars does not
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::invalid_argument) {
        throw std::invalid_argument("invalid stod argument");
    }
    if (result.ec == std::errc::result_out_of_range) {
        throw std::out_of_range("stod argument out of range");
    }
    // "nan" and "inf" are numbers, but no place on earth.
    if (!std::isfinite(value)) {
        throw std::out_of_range("not a finite number");
    }
    return value;
}

double lf_parseAngle(std::string_view text, double limitDeg, const char* what)
{
    const double value = lf_parseNumber(text);
    if (std::fabs(value) > limitDeg) {
        throw std::out_of_range(fmt::format("{} {} out of range", what, value));
    }
    return value;
}

void lf_readAirportFile(std::vector<Airport>& airports, const std::filesystem::path& xmlPath)
{
    pugi::xml_document document;
    const pugi::xml_parse_result loaded = gf_loadXmlFile(document, xmlPath);
    if (!loaded) {
        throw std::runtime_error(gf_pathToUtf8(xmlPath) + " not loaded: " + loaded.description());
    }
    const pugi::xml_node root = document.child("airports");
    if (!root) {
        throw std::runtime_error("Missing <airports> root in: " + gf_pathToUtf8(xmlPath));
    }
    for (const pugi::xml_node node : root.children("airport")) {
        readAirport(airports, node, node.attribute("code").as_string());
    }
    // Stable, so that equal codes keep file order and gf_findAirport is repeatable.
    std::stable_sort(airports.begin(), airports.end(),
                     [](const Airport& a, const Airport& b) { return a.code < b.code; });
    gf_logLine(fmt::format("{} airports read", airports.size()));
}

} // namespace

std::string formatReadAirportsException(std::string_view what)
{
    return gf_formatWhereWhat("{} exception : {}", "gf_readAirports", what);
}

bool gf_readAirports(ReferenceData& data)
{
    if (data.airportsRead) {
        return !data.airports.empty();
    }
    const std::filesystem::path encPath = g_inputFolder / "airports.enc";
    const std::filesystem::path xmlPath = g_inputFolder / "airports.xml";
    const auto removePlain = gsl::finally([&] { gf_removeFileIfExists(xmlPath); });

    // A failed decryption has logged its cause and removed the plain file, so
    // the load below fails with user error 88.
    try {
        gf_streamDecrypt(encPath, xmlPath);
    } catch (const std::exception& e) {
        gf_logAlert(formatReadAirportsException(e.what()));
        throw;
    }

    // Read into a list of our own: a failure leaves the data's list as it was.
    std::vector<Airport> airports;
    airports.reserve(EXPECTED_AIRPORTS);
    try {
        lf_readAirportFile(airports, xmlPath);
    } catch (const std::exception& e) {
        throw qrv::UserErrorException(88, e.what());
    }
    airports.shrink_to_fit();
    data.airports = std::move(airports);
    data.airportsRead = true;
    return !data.airports.empty();
}

void readAirport(std::vector<Airport>& airports, const pugi::xml_node& node, const std::string& code)
{
    const pugi::xml_attribute latAttr = node.attribute("lat");
    const pugi::xml_attribute lonAttr = node.attribute("lon");
    const pugi::xml_attribute altAttr = node.attribute("alt");
    if (!latAttr || !lonAttr || !altAttr) {
        gf_logLine(fmt::format("Missing lat/lon/alt for airport '{}'", code));
        return;
    }
    Airport airport;
    try {
        airport.alt = lf_parseNumber(altAttr.value());
        airport.lat = lf_parseAngle(latAttr.value(), MAX_LATITUDE_DEG, "latitude");
        airport.lon = lf_parseAngle(lonAttr.value(), MAX_LONGITUDE_DEG, "longitude");
    } catch (const std::logic_error& e) { // invalid_argument and out_of_range
        gf_logLine(fmt::format("Error parsing coordinates for airport '{}': {}", code, e.what()));
        return;
    }
    airport.code = code;
    airport.iata = node.attribute("iata").as_string();
    airports.push_back(std::move(airport));
}

void gf_setStandDistanceProvider(StandDistanceProvider provider)
{
    g_standDistance = provider ? std::move(provider) : StandDistanceProvider{lf_noStandKnown};
}

const Airport* gf_closestAirport(const ReferenceData& data, const LatLon& position)
{
    // The neighbour is the airport that the nearest one displaced while
    // walking the list in code order.
    const Airport* best = nullptr;
    const Airport* neighbour = nullptr;
    double bestNm = std::numeric_limits<double>::infinity();
    for (const Airport& airport : data.airports) {
        const double distNm = gf_distanceNm(position, LatLon{airport.lat, airport.lon});
        if (distNm <= CLOSEST_AIRPORT_MAX_NM && distNm < bestNm) {
            if (best != nullptr) {
                neighbour = best;
            }
            best = &airport;
            bestNm = distNm;
        }
    }
    if (best == nullptr || neighbour == nullptr) {
        return best;
    }

    // Two airports close together (a field beside a big airport): the one
    // whose stand the aircraft is nearest to is the one it stands at.
    gf_logLine(fmt::format("Airport {} is closest, neighbour is {}", best->code, neighbour->code));
    std::string bestStand;
    std::string neighbourStand;
    const double bestStandNm = g_standDistance(*best, position, bestStand);
    const double neighbourStandNm = g_standDistance(*neighbour, position, neighbourStand);
    if (neighbourStandNm < bestStandNm) {
        gf_logLine(fmt::format("Airport {} is closest, but stand {} at neighbouring airport {} is closer at {:.0F} "
                               "meters ...",
                               best->code, neighbourStand, neighbour->code, neighbourStandNm * METRES_PER_NM));
        return neighbour;
    }
    return best;
}

const Airport* gf_findAirport(const ReferenceData& data, std::string_view code)
{
    const auto found = std::lower_bound(data.airports.begin(), data.airports.end(), code,
                                        [](const Airport& a, std::string_view c) { return a.code < c; });
    return found != data.airports.end() && found->code == code ? &*found : nullptr;
}

std::string gf_airportLabel(const Airport& airport)
{
    const std::string_view code = airport.code.empty() ? std::string_view{"?"} : std::string_view{airport.code};
    return airport.iata.empty() ? std::string(code) : fmt::format("{} ({})", code, airport.iata);
}

std::string gf_airportCodeFromStem(const ReferenceData& data, std::string_view stem)
{
    std::string key(stem.substr(0, STEM_CODE_CHARS));
    std::transform(key.begin(), key.end(), key.begin(), gf_toUpper);
    // Longest first, so that "EGL" does not shadow "EGLL"; an empty code
    // would match every stem and is never tried.
    for (std::size_t length = key.size(); length > 0; --length) {
        if (const Airport* airport = gf_findAirport(data, std::string_view(key).substr(0, length))) {
            return airport->code;
        }
    }
    return {};
}

bool gf_textHasDashedCode(const Airport& airport, std::string_view text)
{
    if (airport.code.empty()) {
        return false; // "--" says nothing about an airport
    }
    std::string pattern = fmt::format("-{}-", airport.code);
    if (text.find(pattern) != std::string_view::npos) {
        return true;
    }
    std::transform(pattern.begin(), pattern.end(), pattern.begin(), gf_toLower);
    return text.find(pattern) != std::string_view::npos;
}
