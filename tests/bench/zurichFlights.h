#pragma once
// Live traffic for the benchmark, made from the Zurich recording: N copies of
// its flights, each turned about the airport and started at its own point of
// its flight, with a feed id and callsign of its own. A copy whose flight has
// ended starts again as a new aircraft (next generation: new id, callsign).
#include "core/geodesy.h"
#include "realtraffic/feedRecord.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zurich {

constexpr LatLon LSZH{47.4581, 8.5556};
constexpr double LSZH_ELEVATION_FT = 1416.0;

struct FlightPoint {
    double t = 0.0; // seconds since the flight's first point
    LatLon position;
    double altitudeFt = 0.0;
    double groundSpeedKt = 0.0;
    double trackDeg = 0.0;
    double verticalSpeedFpm = 0.0;
    bool onGround = false;
};

struct Flight {
    AcIdentity identity;
    std::uint32_t icaoAddress = 0;
    std::vector<FlightPoint> points;
    double durationS() const { return points.back().t; }
};

// Every flight of the recording; throws std::runtime_error when it cannot be read.
std::vector<Flight> loadFlights(const std::filesystem::path& csv);

// The turn of the copies of one rotation group about the airport.
double groupRotationRad(std::size_t group);
// A point turned about the airport on a local flat grid (east, north); a
// track or heading turns by the same angle.
LatLon turnAboutAirport(const LatLon& point, double rotationRad);

class TrafficCopies {
public:
    TrafficCopies(const std::vector<Flight>& flights, std::size_t count);

    // The record of copy i at simS seconds of the run (the point of its
    // flight last passed); its timestamp is the recorded time of that point.
    FeedRecord record(std::size_t i, double simS);
    std::size_t size() const { return m_copies.size(); }
    // Copy i belongs to rotation group i / (flights in the mix).
    std::size_t groupCount() const { return m_mixSize == 0 ? 0 : (m_copies.size() + m_mixSize - 1) / m_mixSize; }

private:
    struct Copy {
        const Flight* flight = nullptr;
        double rotationRad = 0.0;
        double startS = 0.0; // run time at which the flight's first point lies
        std::uint32_t generation = 0;
        std::size_t cursor = 0;
    };
    std::vector<Copy> m_copies;
    std::size_t m_mixSize = 0;
};

} // namespace zurich
