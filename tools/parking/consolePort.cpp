/*
 * Answers the port's calls without a window: each set of fields shown is appended in call order.
 */
#include "tools/parking/consolePort.h"

#include "core/log.h"
#include "core/parameters.h"

#include <fmt/format.h>

namespace parkingtool {

void ConsoleParkingPort::showParkingFields(const ParkingFields& shown)
{
    fields.push_back(shown);
}

void ConsoleParkingPort::setRadius(int nm)
{
    RANGE.set(nm);
}

// The + 1 makes index 0 half an hour: 0 gives 0.5, 3 gives 2.0.
float ConsoleParkingPort::maxFitHours(int maxFit)
{
    // MAX_FIT counts half hours from 0.
    return static_cast<float>(maxFit + 1) * 0.5f;
}

void ConsoleParkingPort::setParkAirport(const LatLon& position, double elevationFt)
{
    gf_logLine(fmt::format("park airport published: {:.6f} {:.6f} {} ft", position.lat, position.lon, elevationFt));
}

} // namespace parkingtool
