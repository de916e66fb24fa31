// The liveries part as the worker drives it: the scan of a small tree in
// manual mode, the cache a later start reads instead, and what the part logs
// of the matching at the schedule's times and at close-down.
#include "app/parts/liveryPart.h"
#include "app/parts/trafficPart.h"
#include "app/windowState.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "realtraffic/feedQueue.h"
#include "refdata/referenceData.h"
#include "tests/parking/fakeAirportDownloader.h"
#include "tests/support/fakeShellPort.h"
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

// Three A20N liveries, one of them from a section without an airline, and
// an A339.
constexpr char CFG_A20N[] = "[GENERAL]\nicao_type_designator = \"A20N\"\n"
                            "[FLTSIM.0]\ntitle=\"Airbus A320 Neo Edelweiss\"\natc_id=\"HB-JXA\"\nicao_airline=\"EDW\"\n"
                            "[FLTSIM.1]\ntitle=\"Airbus A320 Neo SWISS\"\nicao_airline=\"SWR\"\n"
                            "[FLTSIM.2]\ntitle=\"Airbus A320 Neo Nobody\"\n";
constexpr char CFG_A339[] = "[GENERAL]\nicao_type_designator = \"A339\"\n"
                            "[FLTSIM.0]\ntitle=\"Airbus A330-900neo Delta\"\natc_id=\"N401DZ\"\nicao_airline=\"DAL\"\n";

ReferenceData makeData()
{
    ReferenceData data;
    data.knownTypes = {"A20N", "A339"};
    data.heavyTypes = {"A339"};
    data.largeTypes = {"A20N"};
    data.icaoAirlines = {"DAL", "EDW", "SWR"};
    return data;
}

class LiveryPartTest : public ::testing::Test {
protected:
    LiveryPartTest()
    {
        for (const fs::path& folder : {g_errorsFolder, g_infoFolder, g_myRegcodesFolder}) {
            fs::create_directories(m_dir / folder);
        }
        fs::create_directories(m_dir / "tree" / "a20n");
        fs::create_directories(m_dir / "tree" / "a339");
        testFiles::writeFile(m_dir / "tree" / "a20n" / "aircraft.cfg", CFG_A20N);
        testFiles::writeFile(m_dir / "tree" / "a339" / "aircraft.cfg", CFG_A339);
        g_parametersFile = m_dir / "parameters.xml";
        testSettings::resetToDefaults();
        LIG_AUTOMATIC.set(false);
        lfolder0.set(gf_pathToUtf8(m_dir / "tree"));
        SCAN_LIVERIES.set(true);
        LOG.set(true);
        g_mainWindowState.reset();
    }
    ~LiveryPartTest() override { testSettings::resetToDefaults(); }

    std::vector<std::string> logLines() const { return testFiles::readLines(m_dir / "Log.txt"); }
    bool inLog(const std::string& text) const
    {
        return testFiles::readFile(m_dir / "Log.txt").find(text) != std::string::npos;
    }
    std::size_t shownCount() const { return g_mainWindowState.snapshot().liveryCount; }

    TempDir m_dir{"bwx-liverypart"};
    ScopedWorkingFolder m_cwd{m_dir.path()};
    testFiles::ScopedLog m_log{m_dir / "Log.txt"};
    ScopedFakeShellPort m_window;
    ReferenceData m_data = makeData();
};

} // namespace

TEST_F(LiveryPartTest, ScansWritesTheCacheAndALaterStartReadsIt)
{
    {
        LiveryPart part(m_data);
        part.scanLiveries();
        EXPECT_TRUE(inLog("liveries scan manual starts"));
        EXPECT_TRUE(inLog("4 liveries found in"));
        EXPECT_TRUE(fs::exists(g_liveriesScannedFile));
        EXPECT_FALSE(SCAN_LIVERIES.value()) << "the scan is done";
        EXPECT_EQ(testSettings::saved("SCAN_LIVERIES"), "false");
        EXPECT_FALSE(fs::exists(g_aigRegcodesXml)) << "no plain registration codes stay";
        ASSERT_TRUE(part.database().processed());
        EXPECT_EQ(shownCount(), 4u);
        // The in-line ids became registration codes the engine asks for.
        EXPECT_EQ(part.engineSeams().specialRegistrationTitle("HB-JXA"), "Airbus A320 Neo Edelweiss");
        EXPECT_EQ(part.engineSeams().specialRegistrationTitle("N401DZ"), "Airbus A330-900neo Delta");

        EXPECT_TRUE(fs::exists(m_dir / g_errorsFolder / "IncompleFltsimSections.txt"));

        // No helicopter livery: off for this run, the saved choice stays.
        EXPECT_FALSE(HELICOPTERS.value());
        EXPECT_NE(testSettings::saved("HELICOPTERS"), "false");

        // A restart of the same process: the database stays, nothing is
        // scanned or read, and the window shows the count again. The saved
        // settings came back, yet the categories without liveries stay off.
        const std::size_t linesBefore = logLines().size();
        g_mainWindowState.reset();
        HELICOPTERS.set(true);
        m_window.port.enabled[HELICOPTERS.controlId()] = true;
        part.scanLiveries();
        EXPECT_EQ(shownCount(), 4u);
        EXPECT_EQ(logLines().size(), linesBefore);
        EXPECT_FALSE(HELICOPTERS.value());
        EXPECT_FALSE(m_window.port.checks.at(HELICOPTERS.controlId()));
        EXPECT_FALSE(m_window.port.enabled.at(HELICOPTERS.controlId()));
        EXPECT_FALSE(m_window.port.enabled.at(LIGHT_AIRCRAFT.controlId()));
        EXPECT_NE(testSettings::saved("HELICOPTERS"), "false");
    }
    const std::size_t scansBefore = logLines().size();

    // A new process reads the cache, and scans no more.
    g_mainWindowState.reset();
    LiveryPart next(m_data);
    next.scanLiveries();
    const std::vector<std::string> lines = logLines();
    const std::vector<std::string> later(lines.begin() + static_cast<std::ptrdiff_t>(scansBefore), lines.end());
    const auto has = [&later](const std::string& text) {
        return std::any_of(later.begin(), later.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("4 liveries read from"));
    EXPECT_FALSE(has("liveries scan manual starts"));
    EXPECT_TRUE(next.database().processed());
    EXPECT_EQ(shownCount(), 4u);
    EXPECT_EQ(next.engineSeams().specialRegistrationTitle("HB-JXA"), "Airbus A320 Neo Edelweiss");

    // A cleared database is built again from the cache at the next start.
    next.clearLiveryDatabase();
    EXPECT_FALSE(next.database().processed());
    EXPECT_EQ(next.engineSeams().specialRegistrationTitle("HB-JXA"), "");
    next.scanLiveries();
    EXPECT_TRUE(next.database().processed());
    EXPECT_EQ(next.engineSeams().specialRegistrationTitle("HB-JXA"), "Airbus A320 Neo Edelweiss");
}

// The engine finds its liveries through the part; what it could not match
// and what the simulator refused reach the log through the part.
TEST_F(LiveryPartTest, LogsTheUnmatchedAndTheSummaryOfTheEnginesMatches)
{
    LiveryPart part(m_data);
    part.scanLiveries();
    FeedQueue feedQueue;
    FakeAirportDownloader server; // serves nothing
    AirportLocations locations(server, m_dir / "temp");
    TrafficPart traffic(m_data, feedQueue, locations, part.engineSeams());
    TrafficEngine& engine = traffic.engine();

    const std::size_t before = logLines().size();
    part.logUnmatched();
    part.logLiveryMatchSummary();
    EXPECT_EQ(logLines().size(), before) << "nothing to tell yet, and no engine to ask";

    part.readUnmatchedFrom(&engine);
    engine.unmatchedLiveries = {"SWR B77W HB-JNA", "CAI B738 D-ABCD"};
    LOG.set(false);
    part.logUnmatched();
    EXPECT_EQ(logLines().size(), before) << "the list is logged with LOG on only";
    LOG.set(true);
    part.logUnmatched();
    const std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), before + 5);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
              (std::vector<std::string>{"", "No match found for:", "CAI B738 D-ABCD", "SWR B77W HB-JNA", ""}));

    LiveAc aircraft;
    aircraft.callsign = "EDW229";
    aircraft.airline = "EDW";
    aircraft.type = "A20N";
    aircraft.sizeCategory = SizeCategory::Large;
    aircraft.liveryTitle = engine.seams.findLiveryForLiveAc(engine, aircraft);
    EXPECT_EQ(aircraft.liveryTitle, "Airbus A320 Neo Edelweiss");
    engine.seams.onLiveryNotCreated(engine, aircraft);
    EXPECT_TRUE(inLog("EDW229 'Airbus A320 Neo Edelweiss' could not be created by your Sim!"));
    EXPECT_FALSE(inLog("the simulator did not create"));
    EXPECT_EQ(g_mainWindowState.snapshot().messageText,
              "EDW229 'Airbus A320 Neo Edelweiss' could not be created by your Sim!");

    part.logLiveryMatchSummary();
    EXPECT_TRUE(inLog("live traffic livery matching summary"));
    const std::vector<std::string> summary = logLines();
    EXPECT_NE(std::find(summary.begin(), summary.end(), "  2: 1"), summary.end());
    EXPECT_NE(std::find(summary.begin(), summary.end(), "  A20N EDW"), summary.end());
    EXPECT_FALSE(inLog("Not built yet")) << "no stand-in answered for the liveries";
}
