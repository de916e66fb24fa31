#include "app/seams.h"

#include "app/windowState.h"
#include "core/log.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

namespace {

std::mutex g_reportedMutex;
// The transparent comparator lets contains() compare a string_view without building a std::string.
std::set<std::string, std::less<>> g_reported;

RefDataSeam g_missingRefData;
ScenerySeam g_missingScenery;
LiverySeam g_missingLiveries;
SimLinkSeam g_missingSimLink;
RealTrafficSeam g_missingRealTraffic;
TrafficSeam g_missingTraffic;

Subsystems g_subsystems{&g_missingRefData, &g_missingScenery,     &g_missingLiveries,
                        &g_missingSimLink, &g_missingRealTraffic, &g_missingTraffic};

// True the first time a part is named in this run. The periodic jobs ask
// every second, so a known part costs a lookup, not an allocation.
bool lf_firstReport(std::string_view part)
{
    // One lock spans lookup and insertion, so two threads naming the same part cannot both get
    // true. It is released before the caller logs.
    std::lock_guard lock(g_reportedMutex);
    if (g_reported.contains(part)) {
        return false;
    }
    g_reported.emplace(part);
    return true;
}

} // namespace

void gf_reportUnplugged(std::string_view part)
{
    if (!lf_firstReport(part)) {
        return;
    }
    const std::string text = fmt::format("{} is not part of this build yet", part);
    gf_logAlert(text);
    gf_showMessage(text, false);
}

void gf_noteUnplugged(std::string_view part)
{
    if (lf_firstReport(part)) {
        gf_logLine(fmt::format("{} is not part of this build yet", part));
    }
}

void gf_resetUnpluggedReports()
{
    std::lock_guard lock(g_reportedMutex);
    g_reported.clear();
}

Subsystems& gf_subsystems()
{
    return g_subsystems;
}

// Stores the bare pointers without taking ownership, so a plugged part must outlive its use. Null
// members are skipped, which keeps every pointer usable.
void gf_plugSubsystems(const Subsystems& parts)
{
    if (parts.refData != nullptr) {
        g_subsystems.refData = parts.refData;
    }
    if (parts.scenery != nullptr) {
        g_subsystems.scenery = parts.scenery;
    }
    if (parts.liveries != nullptr) {
        g_subsystems.liveries = parts.liveries;
    }
    if (parts.simLink != nullptr) {
        g_subsystems.simLink = parts.simLink;
    }
    if (parts.realTraffic != nullptr) {
        g_subsystems.realTraffic = parts.realTraffic;
    }
    if (parts.traffic != nullptr) {
        g_subsystems.traffic = parts.traffic;
    }
}
