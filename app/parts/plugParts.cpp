#include "plugParts.h"

#include "realTrafficPart.h"
#include "refDataPart.h"
#include "seams.h"

void gf_plugProgramParts()
{
    // Static: the reader threads may use the sink until the very end.
    static RefDataPart refData;
    static RealTrafficPart realTraffic;
    static WindowLinkSink linkSink;
    gf_setLinkStatusSink(&linkSink);
    Subsystems parts{};
    parts.refData = &refData;
    parts.realTraffic = &realTraffic;
    gf_plugSubsystems(parts);
}
