#include "plugParts.h"

#include "realTrafficPart.h"
#include "refDataPart.h"
#include "seams.h"
#include "simLinkPart.h"
#include "trafficPart.h"

void gf_plugProgramParts()
{
    // Static: the reader threads may use the sink until the very end.
    static RefDataPart refData;
    static RealTrafficPart realTraffic;
    static SimLinkPart simLink;
    static TrafficPart traffic;
    static WindowLinkSink linkSink;
    static WindowSimSink simSink;
    gf_setLinkStatusSink(&linkSink);
    gf_setSimDisplaySink(&simSink);
    Subsystems parts{};
    parts.refData = &refData;
    parts.realTraffic = &realTraffic;
    parts.simLink = &simLink;
    parts.traffic = &traffic;
    gf_plugSubsystems(parts);
}
