#pragma once
// The airport reference list: every airport the program knows, read once
// from input/airports.enc into ReferenceData::airports and read-only
// afterwards (no locks).
#include "core/geodesy.h"
#include "refdata/referenceData.h"

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Decrypts and reads the list the first time it succeeds; later calls only
// answer whether it holds an airport. Throws qrv::UserErrorException 88 when
// the plain file does not load or has no <airports> root. The plain file is
// deleted on every path.
bool gf_readAirports(ReferenceData& data);
// Appends the airport of one <airport> element to the list, or logs why not.
void readAirport(std::vector<Airport>& airports, const pugi::xml_node& node, const std::string& code);
// "gf_readAirports exception : <what>"
std::string formatReadAirportsException(std::string_view what);

// The distance in nautical miles from a position to the nearest stand of an
// airport, with that stand's name. The airport parking data supplies it.
using StandDistanceProvider = std::function<double(const Airport&, const LatLon&, std::string& standName)>;
// An empty provider restores the default, which knows no stands (100 nm).
void gf_setStandDistanceProvider(StandDistanceProvider provider);

// The airport within 5 nm of the position, nullptr when there is none. When
// the nearest airport displaced another one during the walk in code order, the
// one whose nearest stand is closer wins.
const Airport* gf_closestAirport(const ReferenceData& data, const LatLon& position);
// The exact code; the first of equal codes; nullptr when not in the list.
const Airport* gf_findAirport(const ReferenceData& data, std::string_view code);

// "EDDF (FRA)", "EDDF", "? (FRA)" for an empty code.
std::string gf_airportLabel(const Airport& airport);
// The longest airport code that begins the first four characters of a scenery
// file name (upper-cased); "" when none does.
std::string gf_airportCodeFromStem(const ReferenceData& data, std::string_view stem);
// True when the text contains "-CODE-" or "-code-"; never for an empty code.
bool gf_textHasDashedCode(const Airport& airport, std::string_view text);
