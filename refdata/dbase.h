#pragma once
// The reference database: which aircraft types and airlines exist, how large
// each type is, how misspelt designators are corrected, which publishers make
// scenery, which airports have archived parking files and which registration
// belongs to which airline. gf_readDbase fills these tables once at start-up
// from input/dbase.enc; afterwards they are read-only and read without locks.
#include "refdata/sizeCategory.h"

#include <array>
#include <cstddef>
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

// Type designators by section.
extern std::set<std::string> g_knownTypes;
extern std::set<std::string> g_heavyTypes;
extern std::set<std::string> g_largeTypes;
extern std::set<std::string> g_buzjetTypes;
extern std::set<std::string> g_highPerfTypes;
extern std::set<std::string> g_rotorcraftTypes;
extern std::set<std::string> g_cargoTypes;

extern std::set<std::string> g_icaoAirlines;
extern std::set<std::string> g_cargoOperators;

// Groups of alike types, each sorted ascending, the groups in file order.
extern std::vector<std::vector<std::string>> g_similarTypeGroups;
// Rows ordered by their raw names text in the file.
extern std::vector<PublisherNames> g_publishers;

// Half wing span per type designator, nautical miles.
extern std::map<std::string, double> g_halfSpansNm;
// The largest of g_halfSpansNm; without any entry the largest category
// default, so that it never understates a type's size.
extern double g_maxHalfSpanNm;
// Average half span per SizeCategory, nautical miles; finite and > 0.
extern std::array<double, SIZE_CATEGORY_COUNT> g_categoryHalfSpansNm;

// Wrong designator -> correct (known) designator.
extern std::map<std::string, std::string> g_typeFixes;

// ICAO codes of airports with an archived simaddon parking file.
extern std::set<std::string> g_simaddonArchive;
// Publisher airports in the archive, for MSFS 2020 and MSFS 2024.
extern std::vector<ThirdpartyEntry> g_thirdParties20;
extern std::vector<ThirdpartyEntry> g_thirdParties24;

// Registration -> record; registrations are never empty.
extern std::unordered_map<std::string, DbaseRecord> g_registrations;

// Typical wing spans used for a category without any wingspan entry, metres.
constexpr std::array<double, SIZE_CATEGORY_COUNT> DEFAULT_SPAN_METRES = {
    11.0, // Light: single and light twin pistons
    17.0, // Buzjets: business jets
    34.0, // Large: narrow-body airliners
    60.0, // Heavy: wide-bodies
    12.0, // HighPerf: fighters and jet trainers
    12.0, // Rotorcraft: main rotor diameter
};
constexpr double NM_PER_METRE = 0.0005399568034557236; // 1 / 1852

// Decrypts input/dbase.enc and fills every table. Runs once per process:
// later calls return true at once. Throws std::runtime_error when the file is
// missing or does not decrypt, qrv::UserErrorException 60 for XML that does
// not load and 61 for an empty mandatory section. The plain input/dbase.xml is
// removed on every exit.
bool gf_readDbase();

std::size_t gf_publisherCount();

// Tests only: empties every table and allows gf_readDbase to read again.
void gf_clearDbaseForTest();
