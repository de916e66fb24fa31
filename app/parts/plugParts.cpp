#include "app/parts/plugParts.h"

#include "app/parts/liveryPart.h"
#include "app/parts/realTrafficPart.h"
#include "app/parts/refDataPart.h"
#include "app/parts/sceneryPart.h"
#include "app/parts/simLinkPart.h"
#include "app/parts/trafficPart.h"
#include "app/seams.h"
#include "core/parameters.h"
#include "parking/apfLocations.h"
#include "refdata/airports.h"

void gf_plugProgramParts()
{
    // Static: the reader threads may use the sink until the very end.
    static ReferenceData referenceData;
    static FeedQueue feedQueue;
    static RefDataPart refData{referenceData};
    // The worker's airport files for the run; the airport scan asks it
    // whether a stock file suits, the neighbour rule of the airport list
    // weighs their stands, the traffic part loads the park airport's.
    static CurlAirportDownloader airportDownloader;
    static AirportLocations airportLocations{airportDownloader, g_tempFolder};
    static SceneryPart scenery{referenceData, [](const ReferenceData& data) {
                                   return gf_airportScanOptionsNow(data, [](const std::string& icao) {
                                       return gf_checkStockAirport(airportLocations, icao);
                                   });
                               }};
    static RealTrafficPart realTraffic{feedQueue};
    static SimLinkPart simLink{referenceData};
    // The liveries first: the engine matches through their seams, and their
    // close-down log reads the engine's aircraft without a match.
    static LiveryPart liveries{referenceData};
    static TrafficPart traffic{referenceData, feedQueue, airportLocations, liveries.engineSeams()};
    liveries.readUnmatchedFrom(&traffic.engine());
    static WindowLinkSink linkSink;
    static WindowSimSink simSink;
    gf_setStandDistanceProvider(gf_standDistanceProvider(airportLocations));
    gf_setLinkStatusSink(&linkSink);
    gf_setSimDisplaySink(&simSink);
    Subsystems parts{};
    parts.refData = &refData;
    parts.scenery = &scenery;
    parts.liveries = &liveries;
    parts.realTraffic = &realTraffic;
    parts.simLink = &simLink;
    parts.traffic = &traffic;
    gf_plugSubsystems(parts);
}
