// The worker's start-up preparation.
#include "app/editBoxes.h"
#include "app/radius.h"
#include "app/shellState.h"
#include "app/snap.h"
#include "app/upgrade.h"
#include "app/windowState.h"
#include "app/workerSteps.h"
#include "core/errors.h"
#include "core/fileUtil.h"
#include "core/knownFolder.h"
#include "core/log.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "core/textUtil.h"

#include <fmt/format.h>

#include <filesystem>

namespace {

// Read once per process: a restarted worker keeps the reference database.
bool g_dbaseRead = false;

// Makes sure the folder exists, creating missing parent folders too. An existing folder is left as
// it is, and a failure is thrown with the path in it, which ends the start-up preparation.
void lf_createFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    const bool isFolder = std::filesystem::is_directory(folder, ec);
    // A folder that does not exist yet may be reported through ec as well. That is the normal
    // first run and leads to the creation below; other errors, such as denied access, are thrown.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("status", folder, ec);
    }
    if (!isFolder) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            throw std::filesystem::filesystem_error("create_directories", folder, ec);
        }
    }
}

// A missing file is no error for remove(): it returns false and leaves ec clear. A file that
// exists but cannot be deleted throws.
void lf_removeIfExists(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) {
        throw std::filesystem::filesystem_error("remove", file, ec);
    }
}

// Downloads an earlier run left behind. One that cannot go now (another
// program has it open) is logged and goes next time: no reason to stop.
void lf_emptyTempFolder()
{
    // ec belongs to the iteration and ends the loop, also when the folder itself cannot be opened.
    // Each deletion has its own removeEc, so one locked entry does not stop the sweep.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(g_tempFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code removeEc;
        std::filesystem::remove_all(it->path(), removeEc);
        if (removeEc) {
            gf_logLine(fmt::format("could not remove '{}': {}", gf_pathToUtf8(it->path()), removeEc.message()));
        }
    }
}

// Follows g_msfs2020, so that flag must be stored from SIM_CHOICE before the call. The reference
// lets the caller change and save the setting of the chosen simulator.
StringParameter& lf_selectedInstallPath()
{
    return g_msfs2020.load() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH;
}

// Entries are added in the order of choices(), so an index in choices() is also the index in the
// combo box. MAX_FIT_FL gets its value from MAX_FIT even when the combo box has no window.
void lf_fillMaxFitCombo()
{
    ControlPort& port = gf_controlPort();
    const WindowHandle combo = MAX_FIT_FL.window();
    if (port.isWindow(combo)) {
        port.comboReset(combo);
        for (const float hours : MAX_FIT_FL.choices()) {
            port.comboAdd(combo, gf_utf8ToUtf16(fmt::format("{:.1f}", hours)));
        }
    }
    MAX_FIT_FL.set(gf_maxFitInt2Float(MAX_FIT.value()));
    if (port.isWindow(combo)) {
        const auto& choices = MAX_FIT_FL.choices();
        for (std::size_t i = 0; i < choices.size(); ++i) {
            // An exact float comparison: the selection is set only when the converted value is
            // identical to a choice. Without a match the combo box is left with nothing selected.
            if (choices[i] == MAX_FIT_FL.value()) {
                port.comboSetCurSel(combo, static_cast<int>(i));
                break;
            }
        }
    }
}

// "D:\MSFS\Community" becomes "D:\MSFS" and is saved; a value without the suffix is not written
// again. The comparison is case-sensitive, and a closing backslash after "Community" prevents a
// match.
void lf_stripCommunitySuffix(StringParameter& installPath)
{
    // Only the trailing element: "D:\Community\MSFS\Community" keeps its first
    // "Community" folder.
    const std::string value = installPath.value();
    constexpr std::string_view SUFFIX = "\\Community";
    if (value.size() >= 10 && value.ends_with(SUFFIX)) {
        installPath.setAndSave(value.substr(0, value.size() - SUFFIX.size()));
    }
}

// Failing to create a folder or to delete one of the two regcode files throws. Leftovers in the
// temp folder are merely logged.
void lf_ensureDataFolders()
{
    for (const auto* folder : {&g_outputFolder, &g_infoFolder, &g_errorsFolder, &g_myRegcodesFolder}) {
        lf_createFolder(*folder);
    }
    for (const auto* folder : gf_airportFileFolders()) {
        lf_createFolder(*folder);
    }
    lf_removeIfExists(g_inputFolder / "AIG-regcodes0.xml");
    lf_removeIfExists(g_inputFolder / "AIG-regcodes00.xml");
    lf_emptyTempFolder();
}

// Gives the controls their start-up state. It reads setting values to decide what is enabled, so
// the settings must be loaded first.
void lf_enableControls()
{
    ShellPort& port = gf_shellPort();
    for (const CheckboxParameter* box : {&LOG, &ALWAYS_ON_TOP, &NAV_LIGHTS_WHILE_PARKED, &GUID_CHANGES, &SCAN_LIVERIES,
                                         &LIG_AUTOMATIC, &LIG_PRIORITIZE, &SCAN_AIRPORTS}) {
        port.enableControl(box->controlId(), true);
    }
    port.enableControl(LEARN_SOFT.controlId(), false);
    port.enableControl(MATCHING_DEPTH.controlId(), true);
    MATCHING_DEPTH.fillComboBox();
    for (const CheckboxParameter* box :
         {&LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT, &AUTO_RANGE, &AIRBORNE_ONLY, &COLLISION_USER_GND,
          &COLLISION_USER_AIR, &COLLISION_LIVE_PARKED_GND, &STRAIGHT_PBS_ONLY, &PARK_FAKE, &WEEK, &PARK_SOFT,
          &INITIAL_LOAD_ONLY}) {
        port.enableControl(box->controlId(), true);
    }
    // RANGE and AR_ABOVE_HEIGHT exclude each other: with AUTO_RANGE on, the first is disabled and
    // the second enabled, and the other way round.
    port.enableControl(RANGE.controlId(), !AUTO_RANGE.value());
    RANGE.fillComboBox();
    port.enableControl(AR_ABOVE_HEIGHT.controlId(), AUTO_RANGE.value());
    AR_ABOVE_HEIGHT.fillComboBox();
    port.enableControl(BLOCK_BUTTON.controlId(), false);
    port.enableControl(BLOCK_CALLSIGN.controlId(), true);
    // Unblocking makes sense only while a callsign is stored.
    port.enableControl(UNBLOCK_BUTTON.controlId(), !BLOCK_CALLSIGN.value().empty());
    for (const IntComboParameter* combo : {&MAX_PARK_SEL, &MAX_LIVE_SEL, &AIRP_RANGE, &AIRP_HEIGHT}) {
        port.enableControl(combo->controlId(), true);
        combo->fillComboBox();
    }
    port.enableControl(CS_OID_BUTTON.controlId(), false);
    port.enableControl(CALLSIGN_2_OBJECTID.controlId(), false);
    AI_PACKAGE_SELECTOR.fillComboBox();
    port.enableControl(AI_PACKAGE_SELECTOR.controlId(), LIG_AUTOMATIC.value());
    port.enableControl(SIM_CHOICE.controlId(), true);
    SIM_CHOICE.fillComboBox();
    g_msfs2020.store(SIM_CHOICE.value() == "MSFS 2020");
    port.enableControl(DESTINATION.controlId(), false);
    port.enableControl(REREAD_BUTTON.controlId(), false);
    parking_percentage.fillComboBox();
    // Until a parking file says otherwise, in memory only.
    parking_percentage.set(30);
    parking_percentage.fillComboBox();
    port.enableControl(parking_percentage.controlId(), false);
    lf_fillMaxFitCombo();
    port.enableControl(MAX_FIT_FL.controlId(), false);
    port.enableControl(FLUSH_STATIC_BUTTON.controlId(), false);
}

} // namespace

// The name is passed twice, so a pattern may hold up to two "{}"; an unused argument is ignored. A
// third "{}" or a malformed pattern throws at run time, as the pattern is not checked at compile
// time.
std::string gf_formatWithProductName(std::string_view pattern)
{
    return fmt::format(fmt::runtime(pattern), PRODUCT_NAME, PRODUCT_NAME);
}

// The order matters: settings are loaded first, then the simulator flag, which selects the install
// path, then the folders, the controls and the reference data. An exception at one step leaves the
// later ones undone.
void gf_detectInstallations()
{
    Subsystems& parts = gf_subsystems();
    gf_initParameters();
    gf_shellPort().invalidate(Band::Status);
    g_msfs2020.store(SIM_CHOICE.value() == "MSFS 2020");
    lf_stripCommunitySuffix(lf_selectedInstallPath());
    lf_ensureDataFolders();
    g_userMaxLive.store(MAX_LIVE_SEL.value());
    // A restarted worker skips the data version check.
    if (!g_restartFlag.load()) {
        parts.refData->checkDataVersions();
    }
    lf_enableControls();
    const std::string workingFolder = gf_pathToUtf8(std::filesystem::current_path());
    if (workingFolder != PROGRAM_INSTALL_PATH.value()) {
        PROGRAM_INSTALL_PATH.set(workingFolder);
    }
    gf_saveStringParameter(PROGRAM_INSTALL_PATH);
    g_weekdayHalfHourNow.store(gf_weekdayAndHalfHour());
    // The flag is set after readDbase() returns, so a read that throws is tried again by the next
    // worker. The airports below are read at every start.
    if (!g_dbaseRead) {
        parts.refData->readDbase();
        g_dbaseRead = true;
    }
    parts.refData->readAirports();

    // Looked up again because lf_enableControls() stores g_msfs2020 once more. ALL_INSTALL_PATH is
    // the edit box's copy of the path of the chosen simulator.
    StringParameter& installPath = lf_selectedInstallPath();
    ALL_INSTALL_PATH.set(installPath.value());
    gf_shellPort().enableControl(ALL_INSTALL_PATH.controlId(), true);
    gf_refreshEditControl(ALL_INSTALL_PATH);
    // The edit box is already enabled here, so the user can type a path after the error. A path
    // that is found goes into the simulator's own setting first and is then copied to the box.
    if (ALL_INSTALL_PATH.value().empty()) {
        const std::filesystem::path found = parts.scenery->findPackagesDir();
        if (found.empty()) {
            throw qrv::UserErrorException(
                150, "No install path detected, type full path to your Community folder above, and press Enter");
        }
        installPath.setAndSave(gf_pathToUtf8(found));
        ALL_INSTALL_PATH.set(installPath.value());
        gf_refreshEditControl(ALL_INSTALL_PATH);
    }
    gf_shellPort().invalidate(Band::OptionPanel);

    // With ec a failing lookup counts as "not detected" instead of throwing. An empty appData is
    // ruled out first, as the rest would otherwise be looked up relative to the working folder.
    std::error_code ec;
    const auto appData = gf_appDataPath();
    const bool local =
        !appData.empty() && std::filesystem::exists(appData / g_insideSystemsFolder / "RealTraffic.jar", ec);
    g_realTrafficLocal.store(local);
    gf_showMessage(fmt::format("RealTraffic {}detected at this PC", local ? "" : "not "), true);
    g_manualRange.store(RANGE.value());
}
