#include "app/upgrade.h"

#include "app/radius.h"
#include "app/snap.h"
#include "core/controlPort.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/version.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files and folders of earlier versions, below the working folder.
const fs::path CALLSIGN_OBJECT_ID_FILE{"Callsign2ObjectId.txt"};
const fs::path OLD_OFFLINE_FOLDER{"TO_BE_LEARNED_OFFLINE"};
const fs::path OLD_VERSIONS_FILE{"versions.json"};
const fs::path OLD_INSTALLER{"install_new_version.exe"};
constexpr std::size_t AIRPORT_FILE_STEM_CHARS = 4; // EGLL.xml

// A setting of earlier versions that is only removed.
const Parameter CALLSIGN_OBJECTIDS{"CALLSIGN_OBJECTIDS"};

// Versions that already stored the new forms of the settings.
constexpr std::array<VersionData, 5> VERSIONS_WITH_NEW_SETTINGS{
    VersionData{11, 0, 2}, VersionData{11, 0, 3}, VersionData{11, 0, 4}, VersionData{11, 1, 0}, VersionData{11, 2, 0}};

// An old integer setting, the new combo setting it becomes, and the rule.
struct IntConversion {
    IntParameter* from;
    IntParameter* to;
    int (*rule)(int);
};

const std::array<IntConversion, 6>& lf_intConversions()
{
    static const std::array<IntConversion, 6> conversions{{
        {&CUSTOM_MAX_PARK, &MAX_PARK_SEL, gf_countToChoice},
        {&MAX_LIVE, &MAX_LIVE_SEL, gf_countToChoice},
        {&LATERAL_RANGE, &RANGE, gf_snapRadius},
        {&AIRPORT_RANGE, &AIRP_RANGE, gf_airportRangeToChoice},
        {&AUTO_RANGE_ABOVE_HEIGHT, &AR_ABOVE_HEIGHT, gf_snapHeight},
        {&AIRPORT_HEIGHT, &AIRP_HEIGHT, gf_snapHeight},
    }};
    return conversions;
}

bool lf_isOldParameter(const Parameter* parameter)
{
    if (parameter == &MSFS_2020 || parameter == &AI_PACKAGE_ORDER) {
        return true;
    }
    const auto& conversions = lf_intConversions();
    return std::any_of(conversions.begin(), conversions.end(),
                       [parameter](const IntConversion& c) { return c.from == parameter; });
}

// The stored settings without their old forms.
ParameterGroups lf_currentParameterGroups()
{
    ParameterGroups groups = gf_storedParameterGroups();
    std::erase_if(groups.bools, lf_isOldParameter);
    std::erase_if(groups.ints, lf_isOldParameter);
    return groups;
}

bool lf_hasEntry(const pugi::xml_document& document, const Parameter& parameter)
{
    for (const pugi::xml_node entry : document.child("parameters").children("parameter")) {
        if (parameter.name() == entry.attribute("name").value()) {
            return true;
        }
    }
    return false;
}

// Removes the airport files that earlier versions left in the working
// folder. A failure here only ends the sweep.
void lf_removeOldAirportFiles(const fs::path& folder)
{
    fs::path current = folder;
    try {
        std::vector<fs::path> doomed;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const fs::path& path = entry.path();
            if (entry.is_regular_file() && path.extension() == ".xml" &&
                path.stem().u32string().size() == AIRPORT_FILE_STEM_CHARS) {
                doomed.push_back(path);
            }
        }
        for (const fs::path& path : doomed) {
            current = path;
            fs::remove(path);
        }
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("Failed to remove {}: {}", gf_pathToUtf8(current), e.what()));
    }
}

// Every failure here is thrown: the caller keeps the old version recorded.
void lf_removeOldFiles()
{
    removeParameter(CALLSIGN_OBJECTIDS);
    // remove() reports a missing file as false, not as an error.
    fs::remove(CALLSIGN_OBJECT_ID_FILE);
    fs::remove_all(OLD_OFFLINE_FOLDER);
    fs::remove(OLD_VERSIONS_FILE);
    const fs::path workingFolder = fs::current_path();
    gf_logLine(fmt::format("Working folder: {}", gf_pathToUtf8(workingFolder)));
    lf_removeOldAirportFiles(workingFolder);
    fs::remove(g_oldAirportsMsfsFile);
    fs::remove(g_oldAirportsMsfsNamesFile);
}

// Converts each old setting that parameters.xml really holds: an absent one
// would otherwise convert its default (MSFS_2020 false switched the
// simulator of every user who never changed it).
void lf_convertOldParameters()
{
    pugi::xml_document document;
    if (!gf_loadXmlFile(document, g_parametersFile)) {
        return;
    }
    if (lf_hasEntry(document, MSFS_2020)) {
        readBoolParameter(MSFS_2020, document);
        SIM_CHOICE.setAndSave(MSFS_2020.value() ? "MSFS 2020" : "MSFS 2024");
        removeParameter(MSFS_2020);
    }
    if (lf_hasEntry(document, AI_PACKAGE_ORDER)) {
        gf_readIntParameter(AI_PACKAGE_ORDER, document, true);
        AI_PACKAGE_SELECTOR.setAndSave(gf_packageOrderToSelector(AI_PACKAGE_ORDER.value()));
        removeParameter(AI_PACKAGE_ORDER);
    }
    for (const IntConversion& conversion : lf_intConversions()) {
        if (!lf_hasEntry(document, *conversion.from)) {
            continue;
        }
        gf_readIntParameter(*conversion.from, document, true);
        conversion.to->setClamped(conversion.rule(conversion.from->value()));
        gf_saveIntParameter(*conversion.to);
        removeParameter(*conversion.from);
    }
}

void lf_removeOldInstaller()
{
    std::error_code ec;
    fs::remove(OLD_INSTALLER, ec);
    if (ec) {
        gf_logLine(fmt::format("Failed to remove {}: {}", gf_pathToUtf8(OLD_INSTALLER), ec.message()));
    }
}

// The first run of a new version scans liveries and add-on airports again.
void lf_switchScansOn()
{
    for (CheckboxParameter* scan : {&SCAN_LIVERIES, &SCAN_AIRPORTS}) {
        scan->set(true);
        gf_saveBoolParameter(*scan);
        gf_setCheckbox(*scan);
    }
}

void lf_upgradeFrom(const VersionData& stored)
{
    lf_removeOldFiles();
    if (std::find(VERSIONS_WITH_NEW_SETTINGS.begin(), VERSIONS_WITH_NEW_SETTINGS.end(), stored) ==
        VERSIONS_WITH_NEW_SETTINGS.end()) {
        lf_convertOldParameters();
    }
    lf_removeOldInstaller();
    lf_switchScansOn();
}

} // namespace

std::string gf_packageOrderToSelector(int order)
{
    const auto& choices = AI_PACKAGE_SELECTOR.choices();
    if (order < 1 || order > static_cast<int>(choices.size())) {
        return AI_PACKAGE_SELECTOR.defaultValue();
    }
    return choices[static_cast<std::size_t>(order - 1)];
}

void gf_initParameters()
{
    loadParameters(lf_currentParameterGroups());
    upgradeSettings();
    gf_setRadius(RANGE.value());
}

void upgradeSettings()
{
    const std::string current = g_programVersion.toString();
    const std::string storedText = PROGRAM_VERSION.value();
    // Settings no version ever saved: nothing to upgrade.
    if (storedText == PROGRAM_VERSION.defaultValue()) {
        PROGRAM_VERSION.setAndSave(current);
        return;
    }
    const VersionData stored{storedText};
    if (!(g_programVersion > stored)) {
        if (stored != g_programVersion) {
            PROGRAM_VERSION.setAndSave(current);
        }
        return;
    }
    gf_logLine(fmt::format("This is a version update from {} -> {}", stored.toString(), current));
    try {
        lf_upgradeFrom(stored);
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("Upgrade from {} not completed, it runs again at the next start: {}", stored.toString(),
                                e.what()));
        throw;
    }
    PROGRAM_VERSION.setAndSave(current);
}
