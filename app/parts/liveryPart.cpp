#include "app/parts/liveryPart.h"

#include "app/windowState.h"
#include "core/log.h"
#include "core/parameters.h"
#include "liveries/cfgParser.h"
#include "liveries/regcodes.h"
#include "liveries/scanDriver.h"
#include "refdata/referenceData.h"
#include "traffic/engine.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

LiveryPart::LiveryPart(const ReferenceData& data) : m_data(data), m_seams(data, m_database, m_book, m_window) {}

void LiveryPart::scanLiveries()
{
    const RegcodePaths regcodePaths = RegcodePaths::program();
    LiveryScanSettings settings = gf_liveryScanSettingsNow();
    settings.referenceData = &m_data;
    // Filled before the walk, read by the parser threads only during it.
    std::unordered_set<std::string> dontUseTitles;
    const CfgParseContext context{m_data, dontUseTitles, SUPPRESS_STUB.value()};
    settings.beforeWalk = [&dontUseTitles, &regcodePaths] { dontUseTitles = gf_prepareDontUseTitles(regcodePaths); };
    settings.parse = [&context](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
        return gf_isIvaoPath(path) ? gf_parseIvaoAircraftCfg(folder, path, lines, context)
                                   : gf_parseAircraftCfg(folder, path, lines, context);
    };
    LiveryScanHooks hooks = gf_liveryScanHooksNow();
    if (!hooks.showMessage) {
        hooks.showMessage = [](const std::string& text) { gf_showMessage(text, false); };
    }
    if (!hooks.clearMessage) {
        hooks.clearMessage = [] { gf_clearMessage(); };
    }
    LiveryStart start = gf_scanLiveries(settings, SCAN_LIVERIES.value(), !m_database.processed(), hooks);
    if (start.stopped) {
        return;
    }
    if (!start.liveries) {
        // Built in an earlier start of this process; a restart emptied the window.
        m_window.setLiveryCount(m_liveryCount);
        return;
    }
    m_liveryCount = gf_processScannedLiveries(m_database, *start.liveries, m_data, regcodePaths, m_window).liveryCount;
}

void LiveryPart::reserveLiveryTables()
{
    m_database.reserveTables();
}

void LiveryPart::clearLiveryDatabase()
{
    m_database.clear();
    m_liveryCount = 0;
}

void LiveryPart::logUnmatched()
{
    if (m_unmatchedSource == nullptr || m_unmatchedSource->unmatchedLiveries.empty() || !LOG.value()) {
        return;
    }
    // Sorted, so that two logs of one run compare line by line.
    std::vector<std::string> entries(m_unmatchedSource->unmatchedLiveries.begin(),
                                     m_unmatchedSource->unmatchedLiveries.end());
    std::sort(entries.begin(), entries.end());
    gf_logLine("\nNo match found for:");
    for (const std::string& entry : entries) {
        gf_logLine(entry);
    }
    gf_logLine("");
}

void LiveryPart::logLiveryMatchSummary()
{
    for (const std::string& line : m_book.summaryLines()) {
        gf_logLine(line);
    }
}
