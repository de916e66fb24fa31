#pragma once
// The parking tool's commands on one airport: the program's own load, stand
// search and learned-file save, run against the working folder (its
// airports and temp folders are made when missing) and the download base.
// Each writes Log.txt in the working folder as the program does.
#include "core/geodesy.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace parkingtool {

// The stands as loaded: "<number> <id> overlaps:" and the numbers of the
// stands each overlaps.
int gf_loadAirport(const std::string& icao, std::ostream& out, std::ostream& err);
// "<stand> <distance nm>" of the nearest stand, or "100.0" when there is none.
int gf_nearestStand(const std::string& icao, const LatLon& position, std::ostream& out, std::ostream& err);
// "suitable" or "not suitable" for offline learning.
int gf_checkStock(const std::string& icao, std::ostream& out, std::ostream& err);
// Loads, adds one learned option per stand, saves the learned file, reloads
// and prints each difference; fails when there is one.
int gf_roundtripAirport(const std::string& icao, std::ostream& out, std::ostream& err);

// What seed-week writes from: the airport, the ground-network file its stand
// airlines come from, and the liveries folder whose pairs alone are seeded.
struct SeedWeekRequest {
    std::string icao;
    std::filesystem::path groundnet;
    std::optional<std::filesystem::path> liveries;
};

// Writes a made-up week of stays (seedWeek.h) for the stands of the airport's
// archived file, alone, whatever learned file lies there, to the learned path
// the load reads. The meta block names the file synthetic and carries a fixed
// date, so every run writes the same bytes. Prints the counts and the path.
int gf_seedWeekAirport(const SeedWeekRequest& request, std::ostream& out, std::ostream& err);

} // namespace parkingtool
