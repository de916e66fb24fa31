/*
 * Runs the settings upgrade against a throwaway working folder and parameters.xml, then compares
 * the file, the settings in memory, the scan check boxes and the leftover files with what the
 * stored version should lead to. Some tests call upgradeSettings directly on values set in memory;
 * others write parameters.xml first and go through gf_initParameters, which loads it and upgrades.
 * The settings and g_parametersFile are globals shared by the whole process, so UpgradeScene
 * redirects and resets them and puts them back. A test must create its scene before it writes
 * files or sets a setting, because the constructor would undo or misplace both.
 */
#include "app/upgrade.h"

#include "core/parameters.h"
#include "core/textConvert.h"
#include "tests/support/fakeShellPort.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;
using testFiles::readFile;
using testFiles::writeFile;

// Made-up handles with no window behind them; they differ so that the fake's handleChecks map
// keeps the two boxes apart.
const WindowHandle LIVERY_BOX = reinterpret_cast<WindowHandle>(std::uintptr_t{0x7a1});
const WindowHandle AIRPORT_BOX = reinterpret_cast<WindowHandle>(std::uintptr_t{0x7a2});

// Names of the old forms. After a first start or a conversion none of them may be left in
// parameters.xml.
const char* const OLD_NAMES[] = {"MSFS_2020",     "AI_PACKAGE_ORDER", "CUSTOM_MAX_PARK",         "MAX_LIVE",
                                 "LATERAL_RANGE", "AIRPORT_RANGE",    "AUTO_RANGE_ABOVE_HEIGHT", "AIRPORT_HEIGHT"};

// What earlier versions left in the working folder, all of it for the
// upgrade to remove.
const char* const LEFTOVERS[] = {
    "Callsign2ObjectId.txt",   "TO_BE_LEARNED_OFFLINE/EDDF.xml", "versions.json",          "EGLL.xml",
    "input/airports_msfs.xml", "input/airports_msfs_names.xml",  "install_new_version.exe"};

// The two range atomics are separate copies of RANGE and are reset by hand, in step with each
// other: the default of 40 gives 40.0 and 40 * 1852 = 74080 metres.
void lf_resetSettings()
{
    testSettings::resetToDefaults();
    g_rangeNm.store(RANGE.defaultValue());
    g_rangeMetres.store(RANGE.defaultValue() * 1852);
}

// A working folder and an application-data folder of their own, the scan
// check boxes as live windows of a fake, and the settings at their defaults
// before and after: a worker test run earlier leaves the version set.
class UpgradeScene {
public:
    // The old path is copied in the initialiser list, before the body overwrites the global. The
    // folders are members too, so they already exist when the body builds the new path.
    UpgradeScene() : m_savedParametersFile(g_parametersFile)
    {
        lf_resetSettings();
        g_parametersFile = m_appData / "parameters.xml";
        SCAN_LIVERIES.setWindow(LIVERY_BOX);
        SCAN_AIRPORTS.setWindow(AIRPORT_BOX);
        // The handles are listed as live in the fake as well as set on the settings, so that a
        // tick made through a setting can be read back by checked().
        fake.port.liveWindows = {LIVERY_BOX, AIRPORT_BOX};
    }
    // The body runs before any member is destroyed, so the settings let go of their windows while
    // the fake still exists, and the global path stops pointing into m_appData before that folder
    // is removed.
    ~UpgradeScene()
    {
        SCAN_LIVERIES.setWindow(nullptr);
        SCAN_AIRPORTS.setWindow(nullptr);
        g_parametersFile = m_savedParametersFile;
        lf_resetSettings();
    }
    // A copy would restore the globals a second time when it is destroyed, perhaps in the middle
    // of another scene.
    UpgradeScene(const UpgradeScene&) = delete;
    UpgradeScene& operator=(const UpgradeScene&) = delete;

    fs::path parametersFile() const { return g_parametersFile; }
    fs::path work(const fs::path& relative) const { return m_work / relative; }

    // Files (and their folders) below the working folder.
    void addFiles(std::initializer_list<const char*> paths) const
    {
        // Creating the parent folders also lets a test put a folder where a file is expected:
        // "Callsign2ObjectId.txt/held.txt" makes Callsign2ObjectId.txt a folder that is not empty.
        for (const char* relative : paths) {
            const fs::path path = work(relative);
            fs::create_directories(path.parent_path());
            writeFile(path, "x");
        }
    }
    // The entries are inserted as they are, so they must already be well-formed XML; lf_entry
    // builds them.
    void writeParameters(std::string_view entries) const
    {
        writeFile(g_parametersFile, fmt::format("<?xml version=\"1.0\"?>\n<parameters>\n{}</parameters>\n", entries));
    }
    // Every entry of parameters.xml by name.
    Entries entries() const
    {
        // A file that does not parse fails the test but does not end it: the map comes back empty,
        // and a later at() then throws. If a name occurs twice, the last value wins. The strings
        // are copied, so the map outlives the document.
        pugi::xml_document document;
        const std::string text = readFile(g_parametersFile);
        EXPECT_TRUE(document.load_buffer(text.data(), text.size())) << "parameters.xml does not parse";
        Entries found;
        for (const pugi::xml_node entry : document.child("parameters").children("parameter")) {
            found[entry.attribute("name").value()] = entry.attribute("value").value();
        }
        return found;
    }
    // False means either unticked or never touched. A test that must tell these apart looks at
    // handleChecks itself.
    bool checked(WindowHandle box)
    {
        const auto it = fake.port.handleChecks.find(box);
        return it != fake.port.handleChecks.end() && it->second;
    }

    // Declared first, so it is destroyed last, after the folders and the working-folder guard.
    ScopedFakeShellPort fake;

private:
    fs::path m_savedParametersFile;
    TempDir m_appData{"upgradeAppData"};
    // Must stay above m_workingFolder, whose initialiser uses its path.
    TempDir m_work{"upgradeWork"};
    ScopedWorkingFolder m_workingFolder{m_work.path()}; // left before the folders go
};

// The value is not escaped, so it must hold no quotes, ampersands or angle brackets. The line
// break at the end lets callers join entries with a plus.
std::string lf_entry(std::string_view name, std::string_view value)
{
    return fmt::format("<parameter name=\"{}\" value=\"{}\"/>\n", name, value);
}

// No version is stored in memory or on disk here, which counts as a first start and not as an
// upgrade from something very old, so the files that an upgrade would delete must stay.
TEST(Upgrade, FirstStartOnlyRecordsTheVersion)
{
    UpgradeScene scene;
    scene.addFiles({"EGLL.xml", "Callsign2ObjectId.txt"});

    // Called directly because gf_initParameters would also write the defaults of missing settings,
    // and the exact comparison of the whole map below would then fail.
    upgradeSettings();

    EXPECT_EQ(scene.entries(), (Entries{{"PROGRAM_VERSION", "11.3.0"}}));
    EXPECT_EQ(PROGRAM_VERSION.value(), "11.3.0");
    EXPECT_TRUE(fs::exists(scene.work("EGLL.xml")));
    EXPECT_TRUE(fs::exists(scene.work("Callsign2ObjectId.txt")));
    EXPECT_TRUE(scene.fake.port.handleChecks.empty()) << "check boxes untouched";
}

// The load writes every missing setting with its default; the old forms must
// not be among them, or a later upgrade would convert those defaults.
TEST(Upgrade, FirstStartWritesNoOldSettings)
{
    UpgradeScene scene;
    scene.addFiles({"EGLL.xml"});

    gf_initParameters();

    const Entries entries = scene.entries();
    EXPECT_EQ(entries.at("PROGRAM_VERSION"), "11.3.0");
    // The default range in the file shows that the load did write missing settings, so the absence
    // of the old names below means something.
    EXPECT_EQ(entries.at("RANGE"), "40");
    for (const char* name : OLD_NAMES) {
        EXPECT_EQ(entries.count(name), 0u) << name;
    }
    EXPECT_TRUE(fs::exists(scene.work("EGLL.xml")));
    EXPECT_EQ(g_rangeNm.load(), 40.0);
    EXPECT_EQ(g_rangeMetres.load(), 40 * 1852);
}

// Covers three outcomes: nothing but the version changes, the clean-up runs, or the clean-up and
// the conversion both run. Conversion stops between 11.0.1 and 11.0.2, and a version that cannot
// be read is treated like an old one. After a downgrade from 12.0.0 the file still ends up with
// 11.3.0.
TEST(Upgrade, StoredVersionDecidesWhatRuns)
{
    struct Case {
        const char* name;
        const char* stored;
        // Leftovers and CALLSIGN_OBJECTIDS are removed and both scans are switched on.
        bool upgrades;
        // Old settings are also turned into their new forms; in this table that happens only
        // together with upgrades.
        bool converts;
    };
    const Case cases[] = {
        {"SameVersion", "11.3.0", false, false},
        {"Downgrade", "12.0.0", false, false},
        {"NewerPatch", "11.3.1", false, false},
        {"HadNewSettings", "11.2.0", true, false},
        {"FirstWithNewSettings", "11.0.2", true, false},
        {"LastWithOldSettings", "11.0.1", true, true},
        {"Old", "10.5.0", true, true},
        {"Unreadable", "garbage", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeScene scene;
        for (const char* leftover : LEFTOVERS) {
            scene.addFiles({leftover});
        }
        // Both new settings start at 10, which no conversion here produces: a CUSTOM_MAX_PARK of
        // 40 becomes 50 and a MAX_LIVE of 350 becomes 500. A remaining 10 therefore proves that
        // nothing was converted.
        scene.writeParameters(lf_entry("PROGRAM_VERSION", c.stored) + lf_entry("CALLSIGN_OBJECTIDS", "1") +
                              lf_entry("SCAN_LIVERIES", "false") + lf_entry("SCAN_AIRPORTS", "false") +
                              lf_entry("MAX_PARK_SEL", "10") + lf_entry("MAX_LIVE_SEL", "10") +
                              lf_entry("CUSTOM_MAX_PARK", "40") + lf_entry("MAX_LIVE", "350"));

        gf_initParameters();

        const Entries entries = scene.entries();
        EXPECT_EQ(entries.at("PROGRAM_VERSION"), "11.3.0");
        EXPECT_EQ(PROGRAM_VERSION.value(), "11.3.0");
        for (const char* leftover : LEFTOVERS) {
            EXPECT_EQ(fs::exists(scene.work(leftover)), !c.upgrades) << leftover;
        }
        // The folder itself has to go, not just the file inside it.
        EXPECT_EQ(fs::exists(scene.work("TO_BE_LEARNED_OFFLINE")), !c.upgrades);
        EXPECT_EQ(entries.count("CALLSIGN_OBJECTIDS"), c.upgrades ? 0u : 1u);
        const char* scanText = c.upgrades ? "true" : "false";
        // The scan switches are checked in three places, the file, the setting and the check box,
        // since an upgrade has to bring all of them into line.
        EXPECT_EQ(entries.at("SCAN_LIVERIES"), scanText);
        EXPECT_EQ(entries.at("SCAN_AIRPORTS"), scanText);
        EXPECT_EQ(SCAN_LIVERIES.value(), c.upgrades);
        EXPECT_EQ(SCAN_AIRPORTS.value(), c.upgrades);
        EXPECT_EQ(scene.checked(LIVERY_BOX), c.upgrades);
        EXPECT_EQ(scene.checked(AIRPORT_BOX), c.upgrades);

        EXPECT_EQ(entries.at("MAX_PARK_SEL"), c.converts ? "50" : "10");
        EXPECT_EQ(entries.at("MAX_LIVE_SEL"), c.converts ? "500" : "10");
        EXPECT_EQ(MAX_PARK_SEL.value(), c.converts ? 50 : 10);
        EXPECT_EQ(MAX_LIVE_SEL.value(), c.converts ? 500 : 10);
        // Without a conversion the old entries stay in the file, even when the rest of the upgrade
        // ran, as from 11.2.0.
        EXPECT_EQ(entries.count("CUSTOM_MAX_PARK"), c.converts ? 0u : 1u);
        EXPECT_EQ(entries.count("MAX_LIVE"), c.converts ? 0u : 1u);
    }
}

// An old setting that is missing from the file must leave its new form alone; converting a default
// instead would overwrite what the user chose. The results are not always rounded up: 88 becomes
// 100, but 2999 becomes 2000.
TEST(Upgrade, ConvertsOnlyOldSettingsTheFileHolds)
{
    struct Case {
        const char* name;
        // Where MSFS_2020 is converted, this starts as the opposite of the expected result, so a
        // skipped conversion shows.
        const char* simChoice; // before the upgrade
        Entries old;
        Entries expected; // the new settings afterwards
    };
    // These values differ from every converted result in the table, so a setting that was wrongly
    // kept or wrongly converted is noticed. SIM_CHOICE is missing because it varies by case.
    const Entries unchanged{{"AI_PACKAGE_SELECTOR", "JF, AIG, FSLTL"},
                            {"MAX_PARK_SEL", "75"},
                            {"MAX_LIVE_SEL", "25"},
                            {"RANGE", "30"},
                            {"AIRP_RANGE", "10"},
                            {"AR_ABOVE_HEIGHT", "21000"},
                            {"AIRP_HEIGHT", "4000"}};
    // Works on a copy and lets the changes replace entries of the same name: for OnlyMaxLive,
    // MAX_LIVE_SEL goes from 25 to 100 and the other six stay.
    const auto withUnchanged = [&unchanged](const char* simChoice, Entries changes) {
        Entries all = unchanged;
        all["SIM_CHOICE"] = simChoice;
        for (auto& [name, value] : changes) {
            all[name] = value;
        }
        return all;
    };
    const Case cases[] = {
        {"EveryOldSetting",
         "MSFS 2024",
         {{"MSFS_2020", "true"},
          {"AI_PACKAGE_ORDER", "4"},
          {"CUSTOM_MAX_PARK", "40"},
          {"MAX_LIVE", "350"},
          {"LATERAL_RANGE", "23"},
          {"AIRPORT_RANGE", "13"},
          {"AUTO_RANGE_ABOVE_HEIGHT", "27000"},
          {"AIRPORT_HEIGHT", "2999"}},
         {{"SIM_CHOICE", "MSFS 2020"},
          {"AI_PACKAGE_SELECTOR", "FSLTL, JF, AIG"},
          {"MAX_PARK_SEL", "50"},
          {"MAX_LIVE_SEL", "500"},
          {"RANGE", "25"},
          {"AIRP_RANGE", "15"},
          {"AR_ABOVE_HEIGHT", "36000"},
          {"AIRP_HEIGHT", "2000"}}},
        // Old values outside their own limits are clamped when read.
        {"OldValuesAtTheirLimits",
         "MSFS 2020",
         {{"MSFS_2020", "false"},
          {"AI_PACKAGE_ORDER", "0"},
          {"CUSTOM_MAX_PARK", "-1"},
          {"MAX_LIVE", "0"},
          {"LATERAL_RANGE", "1"},
          {"AIRPORT_RANGE", "31"},
          {"AUTO_RANGE_ABOVE_HEIGHT", "17000"},
          {"AIRPORT_HEIGHT", "47000"}},
         {{"SIM_CHOICE", "MSFS 2024"},
          {"AI_PACKAGE_SELECTOR", "AIG, FSLTL, JF"},
          {"MAX_PARK_SEL", "500"},
          {"MAX_LIVE_SEL", "0"},
          {"RANGE", "2"},
          {"AIRP_RANGE", "30"},
          {"AR_ABOVE_HEIGHT", "18000"},
          {"AIRP_HEIGHT", "36000"}}},
        {"NoOldSetting", "MSFS 2020", {}, withUnchanged("MSFS 2020", {})},
        {"OnlyMaxLive", "MSFS 2020", {{"MAX_LIVE", "88"}}, withUnchanged("MSFS 2020", {{"MAX_LIVE_SEL", "100"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeScene scene;
        // 10.5.0 is old enough for the conversion to run, so in NoOldSetting it is the missing
        // entries that prevent a change, not the version.
        std::string xml = lf_entry("PROGRAM_VERSION", "10.5.0") + lf_entry("SIM_CHOICE", c.simChoice);
        for (const auto& [name, value] : unchanged) {
            xml += lf_entry(name, value);
        }
        for (const auto& [name, value] : c.old) {
            xml += lf_entry(name, value);
        }
        scene.writeParameters(xml);

        gf_initParameters();

        const Entries entries = scene.entries();
        // Looks up just the expected names, because the load also adds entries for other settings.
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(entries.at(name), value) << name;
        }
        for (const char* name : OLD_NAMES) {
            EXPECT_EQ(entries.count(name), 0u) << name;
        }
        EXPECT_EQ(SIM_CHOICE.value(), c.expected.at("SIM_CHOICE"));
        EXPECT_EQ(AI_PACKAGE_SELECTOR.value(), c.expected.at("AI_PACKAGE_SELECTOR"));
        // The scene starts g_rangeNm at the default of 40, so a LATERAL_RANGE of 23 has to reach
        // it as 25.0, not just the setting and the file.
        const int rangeNm = std::stoi(c.expected.at("RANGE"));
        EXPECT_EQ(RANGE.value(), rangeNm);
        EXPECT_EQ(g_rangeNm.load(), static_cast<double>(rangeNm)) << "the converted radius is applied";
    }
}

// The near misses cover the name length from both sides (ABC, EGLLX), the extension, and a
// matching name one folder down, which shows that the sweep does not descend.
TEST(Upgrade, SweepTakesOnlyFourCharacterXmlFilesOfTheWorkingFolder)
{
    struct Case {
        const char* path;
        bool removed;
    };
    const Case cases[] = {
        {"EGLL.xml", true},   {"airports.xml", false}, {"ABCD/EFGH.xml", false},  {"ABC.xml", false},
        {"EGLLX.xml", false}, {"EGLL.txt", false},     {"parameters.xml", false},
    };
    UpgradeScene scene;
    for (const auto& c : cases) {
        scene.addFiles({c.path});
    }
    // The name fits the pattern, so only the check for a regular file spares it.
    fs::create_directories(scene.work("KJFK.xml") / "inside");
    // Counting UTF-8 bytes would give eight for the stem and leave the file behind; the length has
    // to be counted in characters.
    const fs::path accented = scene.work(fs::path(u8"\u00c4\u00d6\u00dc\u00df.xml"));
    writeFile(accented, "x");
    // Set in memory because this scene has no parameters.xml; 11.2.0 is below the current version,
    // so the sweep runs.
    PROGRAM_VERSION.set("11.2.0");

    upgradeSettings();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs::exists(scene.work(c.path)), !c.removed);
    }
    EXPECT_TRUE(fs::is_directory(scene.work("KJFK.xml"))) << "a folder is no airport file";
    EXPECT_FALSE(fs::exists(accented)) << "four characters, eight bytes";
    EXPECT_EQ(PROGRAM_VERSION.value(), "11.3.0");
}

// A folder where the upgrade expects a file cannot be removed: the upgrade
// stops, keeps the old version, and runs again once the obstacle is gone.
TEST(Upgrade, FailedUpgradeRunsAgainAtTheNextStart)
{
    UpgradeScene scene;
    // The file inside keeps the folder from being empty, so a plain remove of
    // Callsign2ObjectId.txt fails.
    scene.addFiles({"Callsign2ObjectId.txt/held.txt", "EGLL.xml"});
    const std::string before = lf_entry("PROGRAM_VERSION", "10.5.0") + lf_entry("SIM_CHOICE", "MSFS 2020") +
                               lf_entry("SCAN_LIVERIES", "false") + lf_entry("CUSTOM_MAX_PARK", "40");
    scene.writeParameters(before);

    EXPECT_THROW(gf_initParameters(), fs::filesystem_error);

    // The stored version must still be the old one, since it is what makes the next start try
    // again. The old settings must also be intact, or that second attempt would have nothing to
    // convert.
    Entries entries = scene.entries();
    EXPECT_EQ(entries.at("PROGRAM_VERSION"), "10.5.0");
    EXPECT_EQ(PROGRAM_VERSION.value(), "10.5.0");
    EXPECT_EQ(entries.at("SCAN_LIVERIES"), "false");
    EXPECT_EQ(entries.at("CUSTOM_MAX_PARK"), "40");
    EXPECT_EQ(entries.count("MSFS_2020"), 0u);

    fs::remove_all(scene.work("Callsign2ObjectId.txt"));
    // Stands in for a new process: the values in memory go back to their defaults while
    // parameters.xml keeps what the failed attempt left.
    lf_resetSettings();
    gf_initParameters();

    entries = scene.entries();
    EXPECT_EQ(entries.at("PROGRAM_VERSION"), "11.3.0");
    EXPECT_EQ(entries.at("SCAN_LIVERIES"), "true");
    EXPECT_EQ(entries.at("MAX_PARK_SEL"), "50");
    EXPECT_EQ(entries.count("CUSTOM_MAX_PARK"), 0u);
    EXPECT_EQ(entries.at("SIM_CHOICE"), "MSFS 2020") << "the first attempt must not leave MSFS_2020 behind";
    EXPECT_FALSE(fs::exists(scene.work("EGLL.xml")));
}

// Unlike the leftover in the test above, an installer that cannot be removed is just logged; the
// version is still recorded, so the upgrade does not repeat.
TEST(Upgrade, InstallerThatStaysDoesNotStopTheUpgrade)
{
    testFiles::LogCapture log("upgradeInstaller");
    UpgradeScene scene;
    scene.addFiles({"install_new_version.exe/held.txt"});
    PROGRAM_VERSION.set("11.2.0");
    // Switched off first, so that finding it on afterwards proves that the upgrade did its other
    // work despite the failed removal.
    SCAN_AIRPORTS.set(false);

    upgradeSettings();

    EXPECT_EQ(log.linesContaining("Failed to remove install_new_version.exe: ").size(), 1u);
    EXPECT_EQ(log.linesContaining("This is a version update from 11.2.0 -> 11.3.0").size(), 1u);
    EXPECT_TRUE(SCAN_AIRPORTS.value());
    EXPECT_EQ(scene.entries().at("PROGRAM_VERSION"), "11.3.0");
}

// Orders 1 to 6 are the six possible sequences of the three packages. Any other number tried here,
// below or above, gives the same result as 1.
TEST(Upgrade, PackageOrderMapsToSelector)
{
    struct Case {
        int order;
        const char* selector;
    };
    const Case cases[] = {
        {1, "AIG, FSLTL, JF"}, {2, "AIG, JF, FSLTL"}, {3, "FSLTL, AIG, JF"},
        {4, "FSLTL, JF, AIG"}, {5, "JF, AIG, FSLTL"}, {6, "JF, FSLTL, AIG"},
        {0, "AIG, FSLTL, JF"}, {7, "AIG, FSLTL, JF"}, {-1, "AIG, FSLTL, JF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(gf_packageOrderToSelector(c.order), c.selector);
    }
}

} // namespace
