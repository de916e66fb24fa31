#pragma once
// Recorded flights as RealTraffic traffic records.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtstandin {

// One recorded position of one aircraft (a row of the converted CSV).
struct ReplayPoint {
    std::int64_t offsetMs = 0;   // since the first point of its flight, plus its shift
    std::int64_t recordedMs = 0; // Unix milliseconds as recorded
    std::string flight;          // callsign and day, as the CSV names it
    bool onGround = false;
    std::uint32_t icaoAddress = 0;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double altFt = 0.0; // 0 on the ground
    double gsKt = 0.0;
    std::optional<double> trackDeg;
    double vsFpm = 0.0;
    std::string callsign;
    std::string type;
    std::string registration;
    std::string origin;
    std::string destination;
    std::string category;
};

// Every point of every flight, ordered by offset (flights interleave, as if all
// had started at the same moment). Throws std::runtime_error "<file>:<line>: ..."
// on a row it cannot read.
std::vector<ReplayPoint> gf_loadReplay(const std::filesystem::path& csvPath);
std::vector<ReplayPoint> gf_parseReplay(std::string_view csvText, std::string_view fileName);

// Offsets the points of the named flights by seconds, so that chosen
// flights overlap; a negative shift drops the points it moves before the
// start. A flight is named as in the CSV or by its callsign. Keeps the order
// by offset. Throws std::invalid_argument naming a flight not in the points.
struct FlightShift {
    std::string flight;
    double seconds = 0.0;
};
void gf_shiftFlights(std::vector<ReplayPoint>& points, const std::vector<FlightShift>& shifts);

// The record datagram of a point sent at unixSeconds.
std::string gf_formatRecord(const ReplayPoint& point, double unixSeconds);

// Field count of a record: the program drops shorter ones.
constexpr std::size_t RECORD_FIELDS = 29;

} // namespace rtstandin
