#include "plugParts.h"

#include "refDataPart.h"
#include "seams.h"

void gf_plugProgramParts()
{
    static RefDataPart refData;
    Subsystems parts{};
    parts.refData = &refData;
    gf_plugSubsystems(parts);
}
