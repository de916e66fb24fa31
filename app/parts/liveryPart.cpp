/*
 * Runs the livery scan at each start and keeps its result for the following ones. scanLiveries
 * puts together settings and hooks, calls gf_scanLiveries and then either stops, restores the
 * window from an earlier build, or processes the new liveries into the database. The database, the
 * livery count and the recorded check box states belong together: a build sets them and
 * clearLiveryDatabase empties them. The log methods report the engine's unmatched aircraft and the
 * match book's summary.
 */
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

namespace {

// Passes everything on and keeps which category boxes the build enabled.
class CategoryRecorder final : public LiveryWindowPort {
public:
    CategoryRecorder(LiveryWindowPort& port, std::map<LiveryCheckbox, bool>& enabled) : m_port(port), m_enabled(enabled)
    {}
    void setLiveryCount(std::size_t count) override { m_port.setLiveryCount(count); }
    void setChecked(LiveryCheckbox box, bool checked) override { m_port.setChecked(box, checked); }
    void setEnabled(LiveryCheckbox box, bool enabled) override
    {
        // The last call for a box wins. A box the build never mentions gets no entry, so a later
        // restart leaves it alone.
        m_enabled[box] = enabled;
        m_port.setEnabled(box, enabled);
    }
    void repaintBands() override { m_port.repaintBands(); }
    void showMessage(std::string_view text) override { m_port.showMessage(text); }
    void clearMessage() override { m_port.clearMessage(); }

private:
    LiveryWindowPort& m_port;
    std::map<LiveryCheckbox, bool>& m_enabled;
};

} // namespace

// m_seams is declared after the database, the book and the window port, so these are constructed
// before it receives them.
LiveryPart::LiveryPart(const ReferenceData& data) : m_data(data), m_seams(data, m_database, m_book, m_window) {}

void LiveryPart::scanLiveries()
{
    const RegcodePaths regcodePaths = RegcodePaths::program();
    LiveryScanSettings settings = gf_liveryScanSettingsNow();
    settings.referenceData = &m_data;
    // Filled before the walk, read by the parser threads only during it.
    std::unordered_set<std::string> dontUseTitles;
    const CfgParseContext context{m_data, dontUseTitles, SUPPRESS_STUB.value()};
    // Both callbacks capture locals of this function by reference, so they may run only until it
    // returns.
    settings.beforeWalk = [&dontUseTitles, &regcodePaths] { dontUseTitles = gf_prepareDontUseTitles(regcodePaths); };
    settings.parse = [&context](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
        return gf_isIvaoPath(path) ? gf_parseIvaoAircraftCfg(folder, path, lines, context)
                                   : gf_parseAircraftCfg(folder, path, lines, context);
    };
    LiveryScanHooks hooks = gf_liveryScanHooksNow();
    // A hook that is already set is kept; only an empty one falls back to the main window.
    if (!hooks.showMessage) {
        hooks.showMessage = [](const std::string& text) { gf_showMessage(text, false); };
    }
    if (!hooks.clearMessage) {
        hooks.clearMessage = [] { gf_clearMessage(); };
    }
    // The third argument is true as long as the database has not been built, which is what asks
    // for a build after a clear.
    LiveryStart start = gf_scanLiveries(settings, SCAN_LIVERIES.value(), !m_database.processed(), hooks);
    // A stopped scan leaves the database, the count and the recorded boxes as they were.
    if (start.stopped) {
        return;
    }
    if (!start.liveries) {
        // Built in an earlier start of this process: the restart emptied the
        // window and reloaded the saved category settings.
        m_window.setLiveryCount(m_liveryCount);
        for (const auto& [box, enabled] : m_categoryEnabled) {
            // Example: the build disabled Helicopters, but the reloaded setting is on. The setting
            // is turned off and the box unchecked before it is disabled, so no category without
            // liveries stays selected.
            if (!enabled && gf_liveryCheckboxParameter(box).value()) {
                gf_liveryCheckboxParameter(box).set(false);
                m_window.setChecked(box, false);
            }
            m_window.setEnabled(box, enabled);
        }
        return;
    }
    // Emptied first, or boxes recorded by an earlier build would survive into this one.
    m_categoryEnabled.clear();
    CategoryRecorder window(m_window, m_categoryEnabled);
    m_liveryCount = gf_processScannedLiveries(m_database, *start.liveries, m_data, regcodePaths, window).liveryCount;
}

void LiveryPart::reserveLiveryTables()
{
    m_database.reserveTables();
}

void LiveryPart::clearLiveryDatabase()
{
    // Count and box states go with the database, since they describe liveries that are no longer
    // in it.
    m_database.clear();
    m_liveryCount = 0;
    m_categoryEnabled.clear();
}

void LiveryPart::logUnmatched()
{
    // The null test must stay first, as the engine is only known after readUnmatchedFrom.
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
