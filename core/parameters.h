#pragma once
// Every setting of the program, the derived radius values and the global
// folder and file paths. All are defined in parameters.cpp, in an order where
// nothing is copied before it exists.
#include "core/parameter.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Traffic range and its automatic adjustment.
extern IntComboParameter RANGE;
extern CheckboxParameter AUTO_RANGE;
extern IntComboParameter AR_ABOVE_HEIGHT;
extern CheckboxParameter AIRBORNE_ONLY;
extern IntParameter AUTO_RANGE_ABOVE_HEIGHT; // old form of AR_ABOVE_HEIGHT
extern IntParameter LATERAL_RANGE;           // old form of RANGE

// Aircraft counts and parking.
extern IntComboParameter MAX_LIVE_SEL;
extern IntParameter MAX_LIVE; // old form of MAX_LIVE_SEL
extern IntComboParameter MAX_PARK_SEL;
extern IntParameter CUSTOM_MAX_PARK; // old form of MAX_PARK_SEL
extern CheckboxParameter STRAIGHT_PBS_ONLY;
extern IntComboParameter parking_percentage;
extern IntParameter CUSTOM_PARKING_PERCENTAGE; // old form of parking_percentage
extern CheckboxParameter INITIAL_LOAD_ONLY;
extern CheckboxParameter PARK_SOFT;
extern CheckboxParameter PARK_FAKE;
extern IntControlParameter MAX_FIT;
extern CheckboxParameter WEEK;
extern FloatParameter MAX_FIT_FL; // hours view of MAX_FIT, never stored
extern CheckboxParameter LEARN_SOFT;
extern CheckboxParameter NAV_LIGHTS_WHILE_PARKED;
extern CheckboxParameter SCAN_AIRPORTS;

// Log, window and liveries.
extern CheckboxParameter LOG;
extern CheckboxParameter ALWAYS_ON_TOP;
extern CheckboxParameter SCAN_LIVERIES;
extern CheckboxParameter LIG_AUTOMATIC;
extern CheckboxParameter LIG_PRIORITIZE;
extern CheckboxParameter SUPPRESS_STUB;
extern StringComboParameter AI_PACKAGE_SELECTOR;
extern IntParameter AI_PACKAGE_ORDER; // old form of AI_PACKAGE_SELECTOR
extern IntComboParameter MATCHING_DEPTH;
extern CheckboxParameter LIGHT_AIRCRAFT;
extern CheckboxParameter HELICOPTERS;
extern CheckboxParameter HIGH_PERF_AIRCRAFT;
extern CheckboxParameter AEROWINX;
extern CheckboxParameter GUID_CHANGES;

// Simulator and install paths.
extern StringComboParameter SIM_CHOICE;
extern BoolParameter MSFS_2020; // old form of SIM_CHOICE
extern EditParameter ALL_INSTALL_PATH;
extern StringParameter MSFS_INSTALL_PATH;
extern StringParameter MSFS_2024_INSTALL_PATH;

// Callsigns, collisions, destination.
extern EditParameter BLOCK_CALLSIGN;
extern std::shared_ptr<SharedChoiceList> g_callsignChoices;
extern SharedStringComboParameter CALLSIGN_2_OBJECTID;
extern CheckboxParameter COLLISION_USER_AIR;
extern CheckboxParameter COLLISION_USER_GND;
extern CheckboxParameter COLLISION_LIVE_PARKED_GND;
extern EditParameter DESTINATION;
extern IntComboParameter AIRP_RANGE;
extern IntParameter AIRPORT_RANGE; // old form of AIRP_RANGE
extern IntComboParameter AIRP_HEIGHT;
extern IntParameter AIRPORT_HEIGHT; // old form of AIRP_HEIGHT
extern IntParameter HOLDING_THRESHOLD_METERS;
extern IntParameter MAX_HOLDING_MINUTES;
extern IntParameter LAST_EPOCH_TIME; // stored as "LAST_EPOCH_TIME:"
extern BoolParameter RANDOM;
extern StringParameter PORT_NUMBER;

// Versions of the program and of its data.
extern StringParameter PROGRAM_VERSION;
extern StringParameter PROGRAM_INSTALL_PATH;
extern StringParameter DBASE_VERSION;
extern StringParameter AIG_VERSION;
extern StringParameter AIRPORTS_VERSION;
extern StringParameter MYSIMADDON24_VERSION;

// User livery folders.
extern StringParameter lfolder0, lfolder1, lfolder2, lfolder3, lfolder4;
extern StringParameter lfolder5, lfolder6, lfolder7, lfolder8, lfolder9;

extern IntParameter MAIN_WINDOW_X;
extern IntParameter MAIN_WINDOW_Y;

// Fields of the data files' header block.
extern StringParameter author;
extern StringParameter date;
extern StringParameter version;
extern StringParameter copyright;
extern StringParameter MSFS;

// Buttons.
extern ButtonControl FLUSH_STATIC_BUTTON;
extern ButtonControl REREAD_BUTTON;
extern ButtonControl BLOCK_BUTTON;
extern ButtonControl UNBLOCK_BUTTON;
extern ButtonControl CS_OID_BUTTON;

// The settings an airport parking file may override, in file order.
extern const std::vector<std::string> g_airportParamNames;

// RANGE in nautical miles and in metres, kept in step by the radius setter.
extern std::atomic<double> g_rangeNm;
extern std::atomic<std::int32_t> g_rangeMetres;

// The selected simulator is MSFS 2020 (else MSFS 2024).
extern std::atomic<bool> g_msfs2020;

// The lists in which parameters.xml stores the settings.
struct ParameterGroups {
    std::vector<BoolParameter*> bools;
    std::vector<CheckboxParameter*> checkboxes;
    std::vector<IntParameter*> ints;
    std::vector<IntParameter*> intsWithControl; // combo boxes and MAX_FIT
    std::vector<StringParameter*> strings;
    std::vector<EditParameter*> stringsWithControl;
};
ParameterGroups gf_storedParameterGroups();

// Folders and files. Relative paths are below the working folder (the
// install folder); the application-data paths are set by gf_initAppDataPaths.
extern std::filesystem::path g_appDataFolder;    // %APPDATA%\Brindlewax
extern std::filesystem::path g_parametersFile;   // g_appDataFolder / parameters.xml
extern std::filesystem::path g_flightPlanFolder; // g_appDataFolder / orig_dest
extern const std::filesystem::path g_docsFolder;
extern const std::filesystem::path g_inputFolder;
extern const std::filesystem::path g_outputFolder;
extern const std::filesystem::path g_infoFolder;
extern const std::filesystem::path g_errorsFolder;
extern const std::filesystem::path g_liveriesScannedFile;
extern const std::filesystem::path g_airportsFolder;
extern const std::filesystem::path g_simaddonFolder;
extern const std::filesystem::path g_thirdpartyFolder;
extern const std::filesystem::path g_learnedName;
extern const std::filesystem::path g_learnedFolder;
extern const std::filesystem::path g_learnedStockFolder;
extern const std::filesystem::path g_learnedSimaddonFolder;
extern const std::filesystem::path g_learnedThirdpartyFolder;
extern const std::filesystem::path g_parkAirportsFile;
extern const std::filesystem::path g_aigRegcodesEnc;
extern const std::filesystem::path g_aigRegcodesXml;
extern const std::filesystem::path g_myRegcodesFolder;
extern const std::filesystem::path g_oldAirportsMsfsFile;
extern const std::filesystem::path g_oldAirportsMsfsNamesFile;
extern const std::filesystem::path g_tbloFolder;
extern const std::filesystem::path g_tempFolder; // the program's own temporaries, emptied at start-up
extern const std::filesystem::path g_fsBaseName;
extern const std::filesystem::path g_communityName;
extern const std::filesystem::path g_officialName;     // "Official", the 2020 package folder
extern const std::filesystem::path g_official2024Name; // "Official2024"
extern const std::filesystem::path g_airportsScanLogFile;
extern const std::filesystem::path g_sceneryLedgerFile; // the files the add-on airport scan wrote
extern const std::filesystem::path g_insideSystemsFolder;
extern const std::string g_emptyString;

// Where airport files are placed, learned and fetched to, in the order they
// are made: every user of airport files makes them all before the first read.
const std::vector<const std::filesystem::path*>& gf_airportFileFolders();

// Looks up the user's application-data folder and sets the paths below it.
// Runs at the start of the program, not before main: the lookup may fail,
// and then the folder is the relative "Brindlewax" below the working folder.
void gf_initAppDataPaths();
