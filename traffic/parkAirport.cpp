/*
 * An empty airport code means no park airport is set.
 */
#include "traffic/parkAirport.h"

void gf_clearParkAirport(TrafficEngine& engine)
{
    engine.userAirport = Airport{};
    engine.feed.setParkAirport(std::nullopt, std::nullopt);
}
