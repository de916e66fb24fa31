#include "traffic/parkAirport.h"

#include "core/log.h"
#include "core/parameters.h"
#include "refdata/airports.h"
#include "traffic/engineSeams.h"

#include <fmt/format.h>

bool gf_defaultParkAirport(TrafficEngine& engine, bool userOnGround, const LatLon& user)
{
    if (!userOnGround || !engine.userAirport.code.empty()) {
        return false;
    }
    const Airport* nearest = gf_closestAirport(engine.referenceData, user);
    if (nearest == nullptr || nearest->code.empty()) {
        return false;
    }
    gf_noteMissingOnce("park airports",
                       "the nearest airport within 5 nm of the user on the ground is the park airport");
    engine.userAirport = *nearest;
    engine.feed.setParkAirport(gf_airportPosition(*nearest), nearest->alt);
    gf_logLine(fmt::format("The park airport is {}", nearest->code));
    return true;
}

std::optional<double> gf_parkAirportElevation(const TrafficEngine& engine)
{
    if (engine.userAirport.code.empty()) {
        return std::nullopt;
    }
    return engine.userAirport.alt;
}

void gf_clearParkAirport(TrafficEngine& engine)
{
    engine.userAirport = Airport{};
    engine.feed.setParkAirport(std::nullopt, std::nullopt);
}
