#include "parkAirport.h"

#include "airports.h"
#include "log.h"
#include "parameters.h"
#include "engineSeams.h"

#include <fmt/format.h>

bool gf_defaultParkAirport(TrafficEngine& engine, bool userOnGround, const LatLon& user)
{
    if (!userOnGround || !engine.g_userAirport.icao.empty()) {
        return false;
    }
    const Airport* nearest = gf_closestAirport(user);
    if (nearest == nullptr || nearest->code.empty()) {
        return false;
    }
    gf_noteMissingOnce("park airports", "the nearest airport within 5 nm of the user on the ground is the park airport");
    engine.g_userAirport.icao = nearest->code;
    engine.g_userAirport.iata = nearest->iata;
    engine.g_userAirport.position = LatLon{nearest->lat, nearest->lon};
    engine.g_userAirport.elevationFt = nearest->alt;
    engine.feed.setParkAirport(engine.g_userAirport.position, nearest->alt);
    gf_logLine(fmt::format("The park airport is {}", nearest->code));
    return true;
}

std::optional<double> gf_parkAirportElevation(const TrafficEngine& engine)
{
    if (engine.g_userAirport.icao.empty()) {
        return std::nullopt;
    }
    return engine.g_userAirport.elevationFt;
}

void gf_clearParkAirport(TrafficEngine& engine)
{
    engine.g_userAirport = ParkAirport{};
    engine.feed.setParkAirport(std::nullopt, std::nullopt);
}
