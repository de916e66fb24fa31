/*
 * Runs scanned liveries through the build of the livery database and checks the resulting tree,
 * its passenger and cargo indexes, the similar-type tables, the registration codes, the log and
 * the check boxes. A fixture gives each test a folder, a parameters file, reference data and a
 * recording window, then undoes its changes to global state. The build fills a database once;
 * another run is skipped until the database is cleared. Titles are handed out as views into the
 * tree, so several tests compare addresses and not just text.
 */
#include "liveries/liveryDatabase.h"

#include "core/parameters.h"
#include "liveries/regcodes.h"
#include "refdata/dbaseQueries.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The order differs from that of Livery, where the registration and the folder index (1 here) come
// before the cargo flag. Cargo and registration come last here because most samples leave them
// out.
Livery livery(std::string airl, std::string type, std::string title, bool cargo = false, std::string atcid = "")
{
    return Livery{std::move(airl), std::move(type), std::move(title), std::move(atcid), 1, cargo};
}

// A42 group of alike types; C17 heavy, H145 a rotorcraft, C172 light.
ReferenceData referenceData()
{
    ReferenceData data;
    data.heavyTypes = {"C17", "B77W"};
    data.largeTypes = {"A320", "A20N", "A321", "B738", "B737"};
    data.buzjetTypes = {"C56X"};
    data.rotorcraftTypes = {"H145"};
    // Types in one group can stand in for each other: an airline with an A321 alone still has a
    // similar model for A320.
    data.similarTypeGroups = {{"A20N", "A320", "A321"}, {"B737", "B738"}};
    return data;
}

// Settings, the parameters file and the log of one test, in a folder of its own.
class DatabaseRun {
public:
    // The old path is saved in the initialiser list, before the body overwrites the global. The
    // log path uses m_dir, which works because m_dir is declared first.
    DatabaseRun() : m_previousFile(g_parametersFile), m_log(m_dir / "Log.txt")
    {
        g_parametersFile = m_dir / "parameters.xml";
        testSettings::resetToDefaults();
        m_paths = RegcodePaths{m_dir / "input" / "AIG-regcodes.enc",
                               m_dir / "input" / "AIG-regcodes.xml",
                               m_dir / "input" / "my_regcodes",
                               m_dir / "output" / "info" / "OfflineRegcodes.txt",
                               m_dir / "output" / "errors" / "InlineRegcodes.txt",
                               {}};
    }
    // Clearing the database also empties the global similar-type tables, which would otherwise
    // leak into the next test. The parameters path goes back last, so the reset still runs with
    // the path of this test.
    ~DatabaseRun()
    {
        m_database.clear();
        testSettings::resetToDefaults();
        g_parametersFile = m_previousFile;
    }
    // A copy would restore the global path and settings a second time, at the wrong moment.
    DatabaseRun(const DatabaseRun&) = delete;
    DatabaseRun& operator=(const DatabaseRun&) = delete;

    // Takes the list by value because processing empties the vector it is given; callers can so
    // pass the constant SAMPLE again and again.
    LiveryProcessResult process(std::vector<Livery> scanned)
    {
        return gf_processScannedLiveries(m_database, scanned, m_data, m_paths, m_window);
    }
    RecordingLiveryWindow& window() { return m_window; }

    LiveryDatabase& database() { return m_database; }
    ReferenceData& data() { return m_data; }
    const testFiles::ScopedLog& log() const { return m_log; }

private:
    // Stays the first member: the log and the paths need it during construction, and it is
    // destroyed after them.
    TempDir m_dir{"liverydb"};
    fs::path m_previousFile;
    testFiles::ScopedLog m_log;
    RegcodePaths m_paths;
    ReferenceData m_data = referenceData();
    LiveryDatabase m_database;
    RecordingLiveryWindow m_window;
};

// Four airlines. The passenger types are A320, A20N and C172, the cargo types C17 and A320, so
// A320 alone is in both groups.
const std::vector<Livery> SAMPLE = {
    livery("RCH", "C17", "Altus C17 USAF", true),
    livery("DLH", "A320", "Airbus A320 Lufthansa"),
    livery("DLH", "A320", "Airbus A320 Lufthansa Cargo", true),
    livery("SWR", "A320", "Airbus A320 SWISS"),
    livery("SWR", "A20N", "Airbus A320 Neo SWISS"),
    livery("ZZZ", "C172", "Cessna Skyhawk"),
};

} // namespace

TEST(LiveryDatabase, EmptyScanGivesEmptyTablesAndSwitchesCategoriesOffForThisRunOnly)
{
    DatabaseRun run;
    const auto result = run.process({});
    const auto& db = run.database();
    EXPECT_TRUE(db.tree().empty());
    for (const std::size_t c : {PAX_INDEX, CARGO_INDEX}) {
        EXPECT_TRUE(db.liveriesByAirline(c).empty());
        EXPECT_TRUE(db.liveriesByType(c).empty());
    }
    EXPECT_EQ(run.log().linesContaining("0 airlines, 0 pax aircraft models and 0 cargo aircraft models").size(), 1U);
    EXPECT_EQ(run.log().linesContaining(": No livery found").size(), 6U);
    // Each setting is paired with its check box. Looking the box up with at() throws if the window
    // was never told about it, so a missing call fails the test as well.
    const std::vector<std::pair<CheckboxParameter*, LiveryCheckbox>> switches = {
        {&LIGHT_AIRCRAFT, LiveryCheckbox::LightAircraft},
        {&HIGH_PERF_AIRCRAFT, LiveryCheckbox::HighPerfAircraft},
        {&HELICOPTERS, LiveryCheckbox::Helicopters}};
    for (const auto& [parameter, box] : switches) {
        SCOPED_TRACE(parameter->name());
        EXPECT_FALSE(parameter->value());
        EXPECT_FALSE(run.window().checked.at(box));
        EXPECT_FALSE(run.window().enabled.at(box));
        // The user's choice stays in the file for the start that has them.
        EXPECT_EQ(testSettings::saved(parameter->name()), std::nullopt);
        EXPECT_EQ(run.log().linesContaining(parameter->name() + " temporarily switched off").size(), 1U);
    }
    // The window gets exactly one count, even when that count is zero.
    EXPECT_EQ(run.window().liveryCounts, (std::vector<std::size_t>{0}));
    EXPECT_EQ(result.liveryCount, 0U);
    EXPECT_EQ(run.log().linesContaining("0 registration codes").size(), 1U);
    EXPECT_TRUE(db.processed());
}

TEST(LiveryDatabase, IndexesSplitPassengerAndCargo)
{
    DatabaseRun run;
    std::vector<Livery> scanned = SAMPLE;
    std::reverse(scanned.begin(), scanned.end()); // the build sorts
    const auto result = run.process(scanned);
    const auto& db = run.database();
    EXPECT_EQ(result.liveryCount, SAMPLE.size());
    // An airline with cargo liveries only is in the cargo index alone.
    EXPECT_TRUE(db.liveriesByAirline(CARGO_INDEX).contains("RCH"));
    EXPECT_FALSE(db.liveriesByAirline(PAX_INDEX).contains("RCH"));
    // A type with both kinds has a list in each type index.
    ASSERT_NE(db.typeTitles("A320", false), nullptr);
    ASSERT_NE(db.typeTitles("A320", true), nullptr);
    EXPECT_EQ(*db.typeTitles("A320", true), (TitleList{"Airbus A320 Lufthansa Cargo"}));
    // The two passenger titles come from DLH and SWR; the Lufthansa Cargo one is kept out.
    EXPECT_EQ(db.typeTitles("A320", false)->size(), 2U);
    // A type or airline without such liveries gives a null pointer, not an empty list, so callers
    // must test before they dereference.
    EXPECT_EQ(db.typeTitles("C172", true), nullptr);
    ASSERT_NE(db.airlineTypeTitles("DLH", "A320", false), nullptr);
    EXPECT_EQ(*db.airlineTypeTitles("DLH", "A320", false), (TitleList{"Airbus A320 Lufthansa"}));
    EXPECT_EQ(db.airlineTypeTitles("SWR", "A320", true), nullptr);
    EXPECT_EQ(run.log().linesContaining("4 airlines, 3 pax aircraft models and 2 cargo aircraft models").size(), 1U);
    // Every view of every index is the tree's own title.
    for (const std::size_t c : {PAX_INDEX, CARGO_INDEX}) {
        for (const auto& [type, titles] : db.liveriesByType(c)) {
            for (const auto title : titles) {
                // Equal text would not show shared storage, so the addresses are compared. This
                // relies on SAMPLE holding no title twice, since the lookup returns the first one
                // stored.
                EXPECT_EQ(title.data(), db.storedTitle(title).data()) << title;
            }
        }
    }
    // A single passenger livery reads "liverie"; Light keeps its check box on.
    EXPECT_EQ(run.log().linesContaining("Category Light: 1 pax liverie").front(), "Category Light: 1 pax liverie");
    EXPECT_EQ(db.lightTypes(), (std::vector<std::string>{"C172"}));
    // With one candidate the random pick has a fixed result.
    EXPECT_EQ(db.randomTypeOf(SizeCategory::Light), "C172");
    EXPECT_EQ(db.randomTypeOf(SizeCategory::Rotorcraft), "");
    // C17 is a heavy type but has a cargo livery only, and that does not make it a candidate.
    EXPECT_EQ(db.randomTypeOf(SizeCategory::Heavy), "");
    EXPECT_TRUE(LIGHT_AIRCRAFT.value());
    EXPECT_TRUE(run.window().enabled.at(LiveryCheckbox::LightAircraft));
    // No entry means that the build enabled the box without touching its tick.
    EXPECT_FALSE(run.window().checked.contains(LiveryCheckbox::LightAircraft));
    EXPECT_FALSE(run.window().enabled.at(LiveryCheckbox::Helicopters));
}

TEST(LiveryDatabase, SecondProcessingIsSkipped)
{
    DatabaseRun run;
    run.process(SAMPLE);
    std::vector<Livery> more = {livery("EZY", "A320", "Airbus A320 easyJet")};
    const auto result = gf_processScannedLiveries(run.database(), more, run.data(), RegcodePaths{}, run.window());
    EXPECT_TRUE(result.skipped);
    // The list is emptied even though nothing from it was stored, so a caller cannot use it after
    // a skipped run.
    EXPECT_TRUE(more.empty());
    EXPECT_FALSE(run.database().tree().contains("EZY"));
    EXPECT_EQ(
        run.log().linesContaining("Processing scanned liveries skipped; already done in previous start-up").size(), 1U);
}

TEST(LiveryDatabase, LiveryIndexQuestions)
{
    DatabaseRun run;
    run.process({livery("AB", "A320", "Two letters"), livery("ABCDE", "A320", "Five letters"),
                 livery("SWR", "A320", "Three letters")});
    const auto& db = run.database();
    std::vector<std::string> expected;
    for (const auto& [airline, types] : db.tree()) {
        // Codes longer than three letters are cut for the airline list, ABCDE to ABC, while the
        // two letters of AB stay as they are. The order is that of the tree.
        expected.push_back(airline == "ABCDE" ? "ABC" : airline);
    }
    EXPECT_EQ(db.airlines(), expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), "AB"), 1);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), "SWR"), 1);

    EXPECT_TRUE(db.hasAirlineTypeLivery("SWR", "A320"));
    // The question is about the exact type: A20N is in the same group as A320, yet it does not
    // count.
    EXPECT_FALSE(db.hasAirlineTypeLivery("SWR", "A20N"));
    EXPECT_FALSE(db.hasAirlineTypeLivery("XYZ", "A320"));
    EXPECT_TRUE(db.hasTypeLiveries("A320"));
    EXPECT_FALSE(db.hasTypeLiveries("B738"));
}

TEST(LiveryDatabase, IndexedTitleLookupEqualsTheScan)
{
    // Titles repeated under other airlines and types, as hand-edited caches
    // have them: the first in the tree's order must win in both.
    std::vector<Livery> scanned;
    const std::vector<std::string> types = {"A320", "A20N", "B738", "C172", "H145"};
    for (int a = 0; a < 40; ++a) {
        for (std::size_t t = 0; t < types.size(); ++t) {
            // Starting at 100 gives every code the same length, so text order and number order
            // agree.
            const std::string airline = "A" + std::to_string(100 + a);
            // 200 liveries share 90 titles. "Livery 7" arises for A101 with A320 (1 * 7 + 0) and
            // again for A139 with H145 (39 * 7 + 4 = 277, less 270).
            scanned.push_back(livery(airline, types[t], "Livery " + std::to_string((a * 7 + t) % 90), t % 2 == 1));
        }
    }
    DatabaseRun run;
    run.process(scanned);
    const auto& db = run.database();
    // Numbers 90 to 99 were never scanned and check the miss, where both lookups must return an
    // empty view with the same address.
    for (int i = 0; i < 100; ++i) {
        const std::string title = "Livery " + std::to_string(i);
        SCOPED_TRACE(title);
        EXPECT_EQ(db.storedTitle(title).data(), db.storedTitleByScan(title).data());
        EXPECT_EQ(db.storedTitle(title).empty(), i >= 90);
    }
    EXPECT_TRUE(db.storedTitle("").empty());
}

TEST(LiveryDatabase, ClearAndRebuildKeepsOnlyTheNewSet)
{
    DatabaseRun run;
    run.process({livery("SWR", "A320", "Airbus A320 SWISS"), livery("SWR", "A20N", "Airbus A320 Neo SWISS"),
                 livery("EZY", "A321", "Airbus A321 easyJet")});
    EXPECT_TRUE(g_similarTypes.contains("A320"));
    // EZY has no A320 here; its A321 from the same group is what makes the answer non-empty.
    EXPECT_FALSE(gf_similarModelsOfAirline("EZY", "A320").empty());
    // What the traffic side keeps of a title is its own copy.
    const std::string held(run.database().storedTitle("Airbus A320 SWISS"));

    // Ends the life of the tree and with it every view into it, which is why the title above was
    // copied into a string.
    run.database().clear();
    EXPECT_FALSE(run.database().processed());
    EXPECT_TRUE(g_similarTypes.empty());
    EXPECT_TRUE(g_airlineSimilarTypes.empty());
    EXPECT_TRUE(run.database().storedTitle(held).empty());

    const auto result =
        run.process({livery("RYR", "B738", "Boeing 737-800 Ryanair"), livery("TUI", "B737", "Boeing 737-700 TUI")});
    EXPECT_FALSE(result.skipped);
    EXPECT_FALSE(g_similarTypes.contains("A320"));
    EXPECT_FALSE(g_similarTypes.contains("A20N"));
    EXPECT_TRUE(g_similarTypes.contains("B738"));
    EXPECT_TRUE(gf_similarModelsOfAirline("EZY", "A320").empty());
    // The answer holds the similar types this airline has. B737 belongs to TUI alone, so RYR gets
    // just its B738.
    EXPECT_EQ(gf_similarModelsOfAirline("RYR", "B737"), (std::vector<std::string>{"B738"}));
    EXPECT_EQ(run.database().tree().size(), 2U);
    EXPECT_TRUE(run.database().typeTitles("A320", false) == nullptr);
    EXPECT_EQ(held, "Airbus A320 SWISS");
}

TEST(LiveryDatabase, InlineIdsBecomeRegistrationCodesFirstLiveryWins)
{
    // The first livery is meant after sorting: "Airbus House" comes before "WHITE" and wins the
    // shared id, although it was scanned second.
    DatabaseRun run;
    const auto result = run.process({livery("AIB", "A339", "Airbus A330-900neo WHITE", false, "F-WTTN"),
                                     livery("AIB", "A339", "Airbus A330-900neo Airbus House", false, "F-WTTN"),
                                     livery("DAL", "A339", "Airbus A330-900neo Delta", false, "N401DZ")});
    // F-WTTN counts once despite its two liveries; N401DZ is the other.
    EXPECT_EQ(result.registrationCodes, 2U);
    EXPECT_EQ(run.database().specialRegistrationTitle("F-WTTN"), "Airbus A330-900neo Airbus House");
    EXPECT_EQ(result.regcodes.inlineClashes,
              (std::vector<std::string>{
                  "F-WTTN 'Airbus A330-900neo WHITE' => already in use by 'Airbus A330-900neo Airbus House'"}));
    EXPECT_EQ(run.log().linesContaining("2 registration codes").size(), 1U);
}
