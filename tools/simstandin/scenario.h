#pragma once
// What the simulated world starts with: the user aircraft, the time, the
// airports that shape the terrain, the simulator's own AI aircraft, and the
// static data of aircraft titles. Read from a JSON file (see README).
#include "tools/simstandin/stands.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace simstandin {

struct AirportSetup {
    std::string icao;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double elevationFt = 0.0;
};

struct UserSetup {
    std::uint32_t objectId = 1;
    std::string title = "Stand-in Airliner";
    std::string atcModel = "A320";
    std::string atcId = "HB-SIM";
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double headingDeg = 0.0;
    double altitudeFt = 0.0; // on the ground: the terrain's elevation instead
    bool onGround = true;
    double groundSpeedKt = 0.0;
    std::uint32_t lights = 0; // LIGHT_* bits
};

// An aircraft the simulator flies itself; the program must leave it alone.
struct ForeignSetup {
    std::uint32_t objectId = 0;
    std::string title;
    std::string atcId;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double headingDeg = 0.0;
    double aglFt = 0.0;
};

// Static data of an aircraft title; titles not listed get those of the
// stand-in's table by title keyword (see statics.h).
struct ModelSetup {
    std::string title;
    double staticCgFt = 6.0;
    double staticPitchRad = -0.02;
};

struct Scenario {
    UserSetup user;
    std::string airportsFile;   // more terrain airports (see terrain.h); relative to the scenario file
    std::int64_t zuluUnixS = 0; // simulator UTC at the start
    std::vector<AirportSetup> airports;
    std::vector<ForeignSetup> foreign;
    std::vector<ModelSetup> models;
    // The user's airport's stands (see stands.h), from a converted airport
    // parking file; empty without one.
    std::string standsFile;
    std::vector<StandSetup> stands;
};

// Throws std::invalid_argument "scenario: ..." naming the field at fault. An
// airportsFile is read from baseDir; its airports follow the listed ones,
// except those with the ident of a listed one. A relative standsFile is read
// from standsDir when one is given, else from baseDir: the converted files
// are build products, and each build keeps its own.
Scenario gf_parseScenario(std::string_view json, const std::filesystem::path& baseDir = {},
                          const std::filesystem::path& standsDir = {});
// Throws std::runtime_error when the file (or its airport or stands file)
// cannot be read.
Scenario gf_loadScenario(const std::filesystem::path& path, const std::filesystem::path& standsDir = {});
// Without a file: the user on the ground at Zurich, the time now.
Scenario gf_defaultScenario();

// "2025-06-01T12:30:00Z" as Unix seconds; std::invalid_argument otherwise.
std::int64_t gf_parseZulu(std::string_view text);

// Proleptic Gregorian calendar: days since 1970-01-01 and back.
struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1; // 1..12
    unsigned day = 1;   // 1..31
};
std::int64_t gf_daysFromCivil(const CivilDate& date);
CivilDate gf_civilFromDays(std::int64_t days);

} // namespace simstandin
