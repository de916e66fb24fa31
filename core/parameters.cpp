// The settings table. Everything here is in one file, in dependency order:
// static initialisation runs top to bottom within a file, never across files.
#include "core/parameters.h"

#include "core/knownFolder.h"

namespace {

// Both ends are included when the step divides the distance: 18000 to 48000 by 3000 gives 11
// values. The step must be positive or the loop cannot finish properly, and first must not exceed
// last, because IntComboParameter takes its limits from the front and back of the list.
std::vector<std::int32_t> lf_steps(std::int32_t first, std::int32_t last, std::int32_t step)
{
    std::vector<std::int32_t> values;
    for (std::int32_t v = first; v <= last; v += step) {
        values.push_back(v);
    }
    return values;
}

// Nine steps from 2000 to 18000, then two wide jumps, 11 values in all. The list must stay
// ascending, since its ends become the setting's limits, here 2000 and 48000.
std::vector<std::int32_t> lf_airportHeights()
{
    auto heights = lf_steps(2000, 18000, 2000);
    heights.push_back(36000);
    heights.push_back(48000);
    return heights;
}

std::vector<float> lf_maxFitHours()
{
    std::vector<float> hours;
    // Counting halves in an int keeps the values exact: 0.5 to 5.0 in ten steps, then the ten
    // listed hours up to 24, so 20 choices.
    for (int halves = 1; halves <= 10; ++halves) {
        hours.push_back(static_cast<float>(halves) * 0.5f);
    }
    for (float h : {6.f, 7.f, 8.f, 9.f, 10.f, 12.f, 15.f, 18.f, 21.f, 24.f}) {
        hours.push_back(h);
    }
    return hours;
}

// Must stand above MAX_LIVE_SEL and MAX_PARK_SEL, which copy it while they are constructed.
const std::vector<std::int32_t> COUNT_CHOICES{0, 10, 25, 50, 75, 100, 500};

} // namespace

// Name, default, control id, row and choices. The limits 2 and 100 come from the ends of the list.
// A loaded 33 lies within them and is kept, though the box then has no item to select.
IntComboParameter RANGE{
    "RANGE", 40, 32818, 231, {2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 50, 65, 80, 100}};
CheckboxParameter AUTO_RANGE{"AUTO_RANGE", true, 32819, 231};
IntComboParameter AR_ABOVE_HEIGHT{"AR_ABOVE_HEIGHT", 48000, 32820, 231, lf_steps(18000, 48000, 3000)};
CheckboxParameter AIRBORNE_ONLY{"AIRBORNE_ONLY", false, 32821, 231};
IntParameter AUTO_RANGE_ABOVE_HEIGHT{"AUTO_RANGE_ABOVE_HEIGHT", 49000, 18000, 49000};
IntParameter LATERAL_RANGE{"LATERAL_RANGE", 40, 2, 100};

IntComboParameter MAX_LIVE_SEL{"MAX_LIVE_SEL", 500, 32847, 315, COUNT_CHOICES};
// The default -1 is also the minimum, so clamping keeps it when it is read back. The maximum is
// below the largest MAX_LIVE_SEL choice: setClamped(500) stores 300.
IntParameter MAX_LIVE{"MAX_LIVE", -1, -1, 300};
IntComboParameter MAX_PARK_SEL{"MAX_PARK_SEL", 500, 32846, 315, COUNT_CHOICES};
IntParameter CUSTOM_MAX_PARK{"CUSTOM_MAX_PARK", -1, -1, 500};
CheckboxParameter STRAIGHT_PBS_ONLY{"STRAIGHT_PBS_ONLY", false, 32856, 315};
IntComboParameter parking_percentage{"parking_percentage", 0, 32848, 371, lf_steps(0, 100, 5)};
IntParameter CUSTOM_PARKING_PERCENTAGE{"CUSTOM_PARKING_PERCENTAGE", -1, -1, 100};
CheckboxParameter INITIAL_LOAD_ONLY{"INITIAL_LOAD_ONLY", false, 32850, 371};
CheckboxParameter PARK_SOFT{"PARK_SOFT", true, 32851, 371};
CheckboxParameter PARK_FAKE{"PARK_FAKE", false, 32852, 371};
IntControlParameter MAX_FIT{"MAX_FIT", 47, 0, 47, 32853, 371};
CheckboxParameter WEEK{"WEEK", false, 32854, 371};
// In none of the stored groups, so loadParameters leaves it at its current value and adds no entry
// for it.
FloatParameter MAX_FIT_FL{"MAX_FIT_FL", 21.0f, 32855, 371, lf_maxFitHours()};
CheckboxParameter LEARN_SOFT{"LEARN_SOFT", true, 32777, 175};
CheckboxParameter NAV_LIGHTS_WHILE_PARKED{"NAV_LIGHTS_WHILE_PARKED", true, 32778, 175};
CheckboxParameter SCAN_AIRPORTS{"SCAN_AIRPORTS", true, 32801, 175};

CheckboxParameter LOG{"LOG", true, 32779, 147};
CheckboxParameter ALWAYS_ON_TOP{"ALWAYS_ON_TOP", false, 32771, 147};
CheckboxParameter SCAN_LIVERIES{"SCAN_LIVERIES", true, 32797, 147};
CheckboxParameter LIG_AUTOMATIC{"LIG_AUTOMATIC", true, 32798, 147};
CheckboxParameter LIG_PRIORITIZE{"LIG_PRIORITIZE", false, 32799, 147};
CheckboxParameter SUPPRESS_STUB{"SUPPRESS_STUB", true, 32800, 147};
// The six orders of three names. All have the same length, so none is a prefix of another and a
// prefix search for one of them cannot stop at a different one.
StringComboParameter AI_PACKAGE_SELECTOR{
    "AI_PACKAGE_SELECTOR",
    "AIG, FSLTL, JF",
    32790,
    147,
    {"AIG, FSLTL, JF", "AIG, JF, FSLTL", "FSLTL, AIG, JF", "FSLTL, JF, AIG", "JF, AIG, FSLTL", "JF, FSLTL, AIG"}};
IntParameter AI_PACKAGE_ORDER{"AI_PACKAGE_ORDER", 1, 1, 6};
IntComboParameter MATCHING_DEPTH{"MATCHING_DEPTH", 4, 32808, 203, {1, 2, 3, 4}};
CheckboxParameter LIGHT_AIRCRAFT{"LIGHT_AIRCRAFT", true, 32809, 203};
CheckboxParameter HELICOPTERS{"HELICOPTERS", true, 32810, 203};
CheckboxParameter HIGH_PERF_AIRCRAFT{"HIGH_PERF_AIRCRAFT", true, 32811, 203};
CheckboxParameter AEROWINX{"AEROWINX", false, 32775, 203};
CheckboxParameter GUID_CHANGES{"GUID_CHANGES", true, 32773, 203};

StringComboParameter SIM_CHOICE{"SIM_CHOICE", "MSFS 2020", 32789, 119, {"MSFS 2020", "MSFS 2024"}};
BoolParameter MSFS_2020{"MSFS_2020", false};
EditParameter ALL_INSTALL_PATH{"ALL_INSTALL_PATH", "", 32788, 119};
StringParameter MSFS_INSTALL_PATH{"MSFS_INSTALL_PATH", ""};
StringParameter MSFS_2024_INSTALL_PATH{"MSFS_2024_INSTALL_PATH", ""};

EditParameter BLOCK_CALLSIGN{"BLOCK_CALLSIGN", "", 32828, 259};
// Must be built before CALLSIGN_2_OBJECTID, which copies the pointer. Both then share one list, so
// replace() on it shows at the next fill, while pointing g_callsignChoices to a new list would not
// reach the setting.
std::shared_ptr<SharedChoiceList> g_callsignChoices = std::make_shared<SharedChoiceList>(std::vector<std::string>{""});
SharedStringComboParameter CALLSIGN_2_OBJECTID{"CALLSIGN_2_OBJECTID", "", 32831, 259, g_callsignChoices};
CheckboxParameter COLLISION_USER_AIR{"COLLISION_USER_AIR", true, 32833, 287};
CheckboxParameter COLLISION_USER_GND{"COLLISION_USER_GND", true, 32834, 287};
CheckboxParameter COLLISION_LIVE_PARKED_GND{"COLLISION_LIVE_PARKED_GND", false, 32835, 287};
EditParameter DESTINATION{"DESTINATION", "", 32839, 343};
IntComboParameter AIRP_RANGE{"AIRP_RANGE", 20, 32840, 343, {5, 10, 15, 20, 25, 30}};
// AIRPORT_RANGE and AIRPORT_HEIGHT have tighter limits than the choices of AIRP_RANGE and
// AIRP_HEIGHT: setClamped turns 5 into 8 here and 48000 into 45000 there.
IntParameter AIRPORT_RANGE{"AIRPORT_RANGE", 20, 8, 30};
IntComboParameter AIRP_HEIGHT{"AIRP_HEIGHT", 18000, 32841, 343, lf_airportHeights()};
IntParameter AIRPORT_HEIGHT{"AIRPORT_HEIGHT", 18000, 2000, 45000};
IntParameter HOLDING_THRESHOLD_METERS{"HOLDING_THRESHOLD_METERS", 250, 10, 4000};
IntParameter MAX_HOLDING_MINUTES{"MAX_HOLDING_MINUTES", 20, 1, 60};
// The colon belongs to the key, and lookups compare the whole name, so dropping it would leave a
// stored entry unfound and restart the value at 0. The maximum is the largest signed 32-bit
// number, so clamping only stops negatives.
IntParameter LAST_EPOCH_TIME{"LAST_EPOCH_TIME:", 0, 0, 2147483647};
BoolParameter RANDOM{"RANDOM", true};
StringParameter PORT_NUMBER{"PORT_NUMBER", "10747"};

StringParameter PROGRAM_VERSION{"PROGRAM_VERSION", ""};
StringParameter PROGRAM_INSTALL_PATH{"PROGRAM_INSTALL_PATH", ""};
StringParameter DBASE_VERSION{"DBASE_VERSION", ""};
StringParameter AIG_VERSION{"AIG_VERSION", ""};
StringParameter AIRPORTS_VERSION{"AIRPORTS_VERSION", ""};
StringParameter MYSIMADDON24_VERSION{"MYSIMADDON24_VERSION", ""};

// The text "lfolder" in the name selects the livery folder rule on loading; under another name the
// slot would be treated as an ordinary string and get an entry even when empty.
StringParameter lfolder0{"lfolder0", ""};
StringParameter lfolder1{"lfolder1", ""};
StringParameter lfolder2{"lfolder2", ""};
StringParameter lfolder3{"lfolder3", ""};
StringParameter lfolder4{"lfolder4", ""};
StringParameter lfolder5{"lfolder5", ""};
StringParameter lfolder6{"lfolder6", ""};
StringParameter lfolder7{"lfolder7", ""};
StringParameter lfolder8{"lfolder8", ""};
StringParameter lfolder9{"lfolder9", ""};

// Negative positions must pass the clamp: in Windows a monitor left of or above the primary one
// has negative coordinates.
IntParameter MAIN_WINDOW_X{"MAIN_WINDOW_X", 400, -30000, 30000};
IntParameter MAIN_WINDOW_Y{"MAIN_WINDOW_Y", 20, -30000, 30000};

// This and the four settings below it are in no stored group, so loadParameters neither reads nor
// writes them.
StringParameter author{"author", ""};
StringParameter date{"date", ""};
StringParameter version{"version", ""};
StringParameter copyright{"copyright", "Copyright (c) Brindlewax. All rights reserved."};
StringParameter MSFS{"MSFS", ""};

// The button rows lie 2 pixels above a row of settings: 369 by 371, 341 by 343 and 257 by 259.
ButtonControl FLUSH_STATIC_BUTTON{"Flush static", 32858, 369};
ButtonControl REREAD_BUTTON{"Re-read", 32838, 341};
ButtonControl BLOCK_BUTTON{"Block", 32832, 257};
ButtonControl UNBLOCK_BUTTON{"Unblock", 32829, 257};
ButtonControl CS_OID_BUTTON{"cs->oid:", 32830, 257};

// Copies the names, so the settings must be constructed first, which their place higher up in this
// file ensures.
const std::vector<std::string> g_airportParamNames{LATERAL_RANGE.name(), AUTO_RANGE.name(), INITIAL_LOAD_ONLY.name(),
                                                   PARK_SOFT.name(),     PARK_FAKE.name(),  parking_percentage.name(),
                                                   MAX_FIT.name(),       WEEK.name(),       LEARN_SOFT.name(),
                                                   MAX_LIVE.name()};

// Worked out from RANGE's default, as no file has been read yet: 40, and 40 * 1852 = 74080 metres.
// Neither follows RANGE by itself; code that changes the range must update both.
std::atomic<double> g_rangeNm{static_cast<double>(RANGE.value())};
std::atomic<std::int32_t> g_rangeMetres{RANGE.value() * 1852};

std::atomic<bool> g_msfs2020{true};

// A setting is loaded at start only if it is listed here. Its group decides the treatment, and the
// order within a group is the order of its entries in a new file. The pointers stay valid after
// the return because the settings are globals.
ParameterGroups gf_storedParameterGroups()
{
    ParameterGroups g;
    g.bools = {&MSFS_2020, &RANDOM};
    g.checkboxes = {&AUTO_RANGE,
                    &AIRBORNE_ONLY,
                    &STRAIGHT_PBS_ONLY,
                    &INITIAL_LOAD_ONLY,
                    &PARK_SOFT,
                    &PARK_FAKE,
                    &WEEK,
                    &LEARN_SOFT,
                    &NAV_LIGHTS_WHILE_PARKED,
                    &SCAN_AIRPORTS,
                    &LOG,
                    &ALWAYS_ON_TOP,
                    &SCAN_LIVERIES,
                    &LIG_AUTOMATIC,
                    &LIG_PRIORITIZE,
                    &SUPPRESS_STUB,
                    &LIGHT_AIRCRAFT,
                    &HELICOPTERS,
                    &HIGH_PERF_AIRCRAFT,
                    &AEROWINX,
                    &GUID_CHANGES,
                    &COLLISION_USER_AIR,
                    &COLLISION_USER_GND,
                    &COLLISION_LIVE_PARKED_GND};
    g.ints = {&AUTO_RANGE_ABOVE_HEIGHT,
              &LATERAL_RANGE,
              &MAX_LIVE,
              &CUSTOM_MAX_PARK,
              &CUSTOM_PARKING_PERCENTAGE,
              &AI_PACKAGE_ORDER,
              &AIRPORT_RANGE,
              &AIRPORT_HEIGHT,
              &HOLDING_THRESHOLD_METERS,
              &MAX_HOLDING_MINUTES,
              &LAST_EPOCH_TIME,
              &MAIN_WINDOW_X,
              &MAIN_WINDOW_Y};
    g.intsWithControl = {&MATCHING_DEPTH, &RANGE,        &MAX_FIT,    &AR_ABOVE_HEIGHT,
                         &MAX_PARK_SEL,   &MAX_LIVE_SEL, &AIRP_RANGE, &AIRP_HEIGHT};
    // AI_PACKAGE_SELECTOR and DESTINATION have controls too, but in this group loading sets the
    // value without refreshing the box.
    g.strings = {&PROGRAM_VERSION,
                 &PROGRAM_INSTALL_PATH,
                 &MSFS_INSTALL_PATH,
                 &MSFS_2024_INSTALL_PATH,
                 &PORT_NUMBER,
                 &DBASE_VERSION,
                 &AIG_VERSION,
                 &AIRPORTS_VERSION,
                 &MYSIMADDON24_VERSION,
                 &lfolder0,
                 &lfolder1,
                 &lfolder2,
                 &lfolder3,
                 &lfolder4,
                 &lfolder5,
                 &lfolder6,
                 &lfolder7,
                 &lfolder8,
                 &lfolder9,
                 &AI_PACKAGE_SELECTOR,
                 &DESTINATION};
    g.stringsWithControl = {&BLOCK_CALLSIGN, &SIM_CHOICE};
    return g;
}

// These three are not const: they are relative to the working directory until gf_initAppDataPaths
// replaces them. Run it before loadParameters, which opens g_parametersFile, and before other
// threads read the paths, as no lock guards them.
std::filesystem::path g_appDataFolder{"Brindlewax"};
std::filesystem::path g_parametersFile{g_appDataFolder / "parameters.xml"};
std::filesystem::path g_flightPlanFolder{g_appDataFolder / "orig_dest"};
const std::filesystem::path g_docsFolder{"docs"};
const std::filesystem::path g_inputFolder{"input"};
const std::filesystem::path g_outputFolder{"output"};
const std::filesystem::path g_infoFolder{g_outputFolder / "info"};
const std::filesystem::path g_errorsFolder{g_outputFolder / "errors"};
const std::filesystem::path g_liveriesScannedFile{g_outputFolder / "LiveriesScanned.xml"};
const std::filesystem::path g_airportsFolder{"airports"};
const std::filesystem::path g_simaddonFolder{g_airportsFolder / "my_simaddon"};
const std::filesystem::path g_thirdpartyFolder{g_airportsFolder / "my_thirdparty"};
const std::filesystem::path g_learnedName{"learned"};
const std::filesystem::path g_learnedFolder{g_airportsFolder / g_learnedName};
const std::filesystem::path g_learnedStockFolder{g_airportsFolder / g_learnedName / "stock"};
const std::filesystem::path g_learnedSimaddonFolder{g_airportsFolder / g_learnedName / "simaddon"};
const std::filesystem::path g_learnedThirdpartyFolder{g_airportsFolder / g_learnedName / "thirdparty"};
const std::filesystem::path g_parkAirportsFile{g_airportsFolder / "my_park_airports.txt"};
const std::filesystem::path g_aigRegcodesEnc{g_inputFolder / "AIG-regcodes.enc"};
const std::filesystem::path g_aigRegcodesXml{g_inputFolder / "AIG-regcodes.xml"};
const std::filesystem::path g_myRegcodesFolder{g_inputFolder / "my_regcodes"};
const std::filesystem::path g_oldAirportsMsfsFile{g_inputFolder / "airports_msfs.xml"};
const std::filesystem::path g_oldAirportsMsfsNamesFile{g_inputFolder / "airports_msfs_names.xml"};
const std::filesystem::path g_tbloFolder{"TBLO"};
const std::filesystem::path g_tempFolder{"temp"};
const std::filesystem::path g_fsBaseName{"fs-base"};
const std::filesystem::path g_communityName{"Community"};
const std::filesystem::path g_officialName{"Official"};
const std::filesystem::path g_official2024Name{"Official2024"};
const std::filesystem::path g_airportsScanLogFile{g_infoFolder / "AirportsScanLog.txt"};
// Outside my_simaddon and my_thirdparty, so their file counts never see it.
const std::filesystem::path g_sceneryLedgerFile{g_airportsFolder / "scan-ledger.txt"};
const std::filesystem::path g_insideSystemsFolder{"InsideSystems"};

const std::vector<const std::filesystem::path*>& gf_airportFileFolders()
{
    // Built on the first call and shared afterwards. It holds addresses of globals, not copies,
    // with parent folders ahead of the folders inside them.
    static const std::vector<const std::filesystem::path*> folders = {
        &g_airportsFolder,          &g_learnedFolder,  &g_learnedStockFolder, &g_learnedSimaddonFolder,
        &g_learnedThirdpartyFolder, &g_simaddonFolder, &g_thirdpartyFolder,   &g_tempFolder};
    return folders;
}

const std::string g_emptyString;

void gf_initAppDataPaths()
{
    const std::filesystem::path appData = gf_appDataPath();
    g_appDataFolder = appData.empty() ? std::filesystem::path("Brindlewax") : appData / "Brindlewax";
    // A joined path is a copy and does not follow a change of g_appDataFolder, so both dependents
    // are built again.
    g_parametersFile = g_appDataFolder / "parameters.xml";
    g_flightPlanFolder = g_appDataFolder / "orig_dest";
}
