#pragma once
// The reference data: which aircraft types and airlines exist, how large
// each type is, how misspelt designators are corrected, which publishers make
// scenery, which airports have archived parking files, which registration
// belongs to which airline, and the airport list. Its readers (dbase.h,
// airports.h) fill it once; afterwards it is read-only, so its queries take
// no lock. The program keeps one; tests build their own.
#include "core/geodesy.h"
#include "refdata/sizeCategory.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// One registration's entry; texts missing in the file are empty.
struct DbaseRecord {
    std::string airl; // airline code
    std::string type; // type designator
    std::string opr;  // operator code
    bool cargo = false;

    bool operator==(const DbaseRecord&) const = default;
};

// One publisher: its name first, then further keywords that identify it in a
// path or manifest text. Every name is also a keyword.
using PublisherNames = std::vector<std::string>;

// The airports one publisher has in the server's archive.
struct ThirdpartyEntry {
    std::string pub;                // publisher, also its archive folder name
    std::vector<std::string> arpts; // as written, e.g. "EHAM123": code and stand count
};

struct Airport {
    std::string code; // ICAO code; empty when the file has none
    std::string iata; // empty when the file has none
    double lat = 0.0; // degrees
    double lon = 0.0; // degrees
    double alt = 0.0; // elevation in feet, as the file gives it
};

inline LatLon gf_airportPosition(const Airport& airport)
{
    return LatLon{airport.lat, airport.lon};
}

struct ReferenceData {
    // Type designators by section.
    std::set<std::string> knownTypes;
    std::set<std::string> heavyTypes;
    std::set<std::string> largeTypes;
    std::set<std::string> buzjetTypes;
    std::set<std::string> highPerfTypes;
    std::set<std::string> rotorcraftTypes;
    std::set<std::string> cargoTypes;

    std::set<std::string> icaoAirlines;
    std::set<std::string> cargoOperators;

    // Groups of alike types, each sorted ascending, the groups in file order.
    std::vector<std::vector<std::string>> similarTypeGroups;
    // Rows ordered by their raw names text in the file.
    std::vector<PublisherNames> publishers;

    // Half wing span per type designator, nautical miles.
    std::map<std::string, double> halfSpansNm;
    // The largest of halfSpansNm; without any entry the largest category
    // default, so that it never understates a type's size.
    double maxHalfSpanNm = 0.0;
    // Average half span per SizeCategory, nautical miles; finite and > 0 once read.
    std::array<double, SIZE_CATEGORY_COUNT> categoryHalfSpansNm{};

    // Wrong designator -> correct (known) designator.
    std::map<std::string, std::string> typeFixes;

    // ICAO codes of airports with an archived simaddon parking file.
    std::set<std::string> simaddonArchive;
    // Publisher airports in the archive, for MSFS 2020 and MSFS 2024.
    std::vector<ThirdpartyEntry> thirdParties20;
    std::vector<ThirdpartyEntry> thirdParties24;

    // Registration -> record; registrations are never empty.
    std::unordered_map<std::string, DbaseRecord> registrations;

    // Sorted by code (byte order); equal codes keep their file order.
    std::vector<Airport> airports;

    // Set by the readers: each file is read once.
    bool dbaseRead = false;
    bool airportsRead = false;
};
