// The real scenery part in the worker's start-up, over a fake simulator
// installation that the detection finds through its test roots: the package
// folder found without help, a stop in the middle of the walk, an error that
// escapes the scan, and no word of a missing part.
#include "app/parts/sceneryPart.h"
#include "app/seams.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "app/worker.h"
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/taskRunner.h"
#include "core/textConvert.h"
#include "refdata/referenceData.h"
#include "tests/support/fakeShellPort.h"
#include "tests/support/fakeSubsystems.h"
#include "tests/support/tempDir.h"
#include "tests/support/testEnvironment.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"
#include "tools/bgltool/fakeSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr auto SCAN_WAIT_LIMIT = 20s; // generous bound on a start with a scan

std::size_t lf_count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The worker with the real scenery part and stand-ins for every other part,
// on a machine whose simulator sits at the Boxed candidate.
class SceneryPartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dir / "Brindlewax" / "docs");
        bglwriter::FakeSimOptions sim;
        sim.profile = m_dir / "profile";
        sim.packageRoot = m_dir / gf_pathFromUtf8("MSFS Zoë") / "Packages";
        sim.dataDir = fs::path(BWX_DATA_DIR);
        m_sim = bglwriter::gf_layFakeSim(sim);
        testEnv::set("BRINDLEWAX_TEST_SIM_APPDATA", gf_pathToUtf8(m_sim.appData));
        testEnv::set("BRINDLEWAX_TEST_SIM_LOCALAPPDATA", gf_pathToUtf8(m_sim.localAppData));
        m_data.simaddonArchive = {"EGTK", "LSZH"};
        m_data.publishers = {{"Benjwri"}};

        g_parametersFile = m_dir / "Brindlewax" / "parameters.xml";
        gf_resetStopState();
        g_restartFlag.store(false);
        g_secondsCounter.store(0);
        g_mainWindowState.reset();
        gf_resetUnpluggedReports();
        SIM_CHOICE.set("MSFS 2020");
        MSFS_INSTALL_PATH.set("");
        SCAN_AIRPORTS.set(true);
        gf_initLog(m_dir / "Brindlewax" / "Log.txt");
        gf_setSleepFunction([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(std::min(ms, 2ms)); });
    }
    void TearDown() override
    {
        gf_requestClose();
        testWait::until([] { return !gf_workerRunning(); }, SCAN_WAIT_LIMIT);
        gf_joinWorker();
        gf_setSleepFunction({});
        gf_closeLog();
        gf_subsystems().scenery = &m_parts.scenery;
        testEnv::set("BRINDLEWAX_TEST_SIM_APPDATA", std::nullopt);
        testEnv::set("BRINDLEWAX_TEST_SIM_LOCALAPPDATA", std::nullopt);
        MSFS_INSTALL_PATH.set("");
        ALL_INSTALL_PATH.set("");
        gf_resetUnpluggedReports();
    }

    // The program's options with the stock check answered here.
    static AirportScanOptions options(const ReferenceData& data)
    {
        return gf_airportScanOptionsNow(data, [](const std::string&) { return false; });
    }
    void plug(SceneryPart& part) { gf_subsystems().scenery = &part; }

    int quits()
    {
        std::lock_guard lock(m_window.port.mutex());
        return m_window.port.quitPosts;
    }
    std::string log() { return testFiles::readFile(m_dir / "Brindlewax" / "Log.txt"); }
    std::string report() { return testFiles::readFile(m_dir / "Brindlewax" / g_airportsScanLogFile); }

    TempDir m_dir{"bwx-scenery-part"};
    ScopedWorkingFolder m_cwd{[this] {
        fs::create_directories(m_dir / "Brindlewax");
        return m_dir / "Brindlewax";
    }()};
    bglwriter::FakeSim m_sim;
    ReferenceData m_data;
    ScopedFakeShellPort m_window;
    ScopedFakeSubsystems m_parts;
};

} // namespace

// The package folder is found without help, the scan runs, and nothing says
// that the scan is missing from the build.
TEST_F(SceneryPartTest, APluggedScanFindsThePackagesAndNeverSaysItIsMissing)
{
    SceneryPart part(m_data, options);
    plug(part);
    gf_startWorker();
    ASSERT_TRUE(testWait::until([this] { return m_parts.simLink.starts.load() == 1; }, SCAN_WAIT_LIMIT)) << log();
    const std::string text = log();
    EXPECT_EQ(lf_count(text, "Add-on airport scan is not part of this build yet"), 0U) << text;
    EXPECT_EQ(lf_count(text, "No install path detected"), 0U);
    EXPECT_EQ(lf_count(text, "Airports scan successful"), 1U);
    const std::string root = gf_pathToUtf8(m_sim.packageRoot);
    EXPECT_EQ(lf_count(text, "UserCfg.opt: InstalledPackagesPath=" + root), 1U);
    EXPECT_EQ(ALL_INSTALL_PATH.value(), root);
    EXPECT_FALSE(SCAN_AIRPORTS.value());
    const std::string saved = testFiles::readFile(g_parametersFile);
    EXPECT_EQ(lf_count(saved, "name=\"MSFS_INSTALL_PATH\" value=\"" + root + "\""), 1U) << saved;
    EXPECT_EQ(lf_count(saved, "name=\"SCAN_AIRPORTS\" value=\"false\""), 1U);
    EXPECT_EQ(lf_count(report(), "Generated EGTK.xml: 80 positions"), 1U);
    EXPECT_EQ(g_mainWindowState.snapshot().thirdpartyCount, 2U);
    EXPECT_EQ(g_mainWindowState.snapshot().simaddonCount, 1U);
    EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
}

// A stop once the first file is read: the walk ends, the started task is
// joined, and the worker goes on into the close-down with nothing running.
TEST_F(SceneryPartTest, AStopDuringTheWalkEndsInTheCloseDownWithNoTaskAlive)
{
    std::atomic<int> filesRead{0};
    SceneryPart part(m_data, [&filesRead](const ReferenceData& data) {
        AirportScanOptions made = options(data);
        made.workers = 4;
        // The walk goes past the first file only once it has been read, so
        // the stop comes while the walk is under way.
        made.hasAirportSection = [&filesRead, check = made.hasAirportSection,
                                  passed = std::make_shared<std::atomic<int>>(0)](const fs::path& file) {
            const bool has = check(file);
            if (has && passed->fetch_add(1) > 0) {
                testWait::until([&filesRead] { return filesRead.load() > 0; }, SCAN_WAIT_LIMIT);
            }
            return has;
        };
        made.readAirports = [&filesRead, read = made.readAirports](const fs::path& file, bool msfs2020,
                                                                   AirportSink& airports, ReportSink& report) {
            read(file, msfs2020, airports, report);
            if (filesRead.fetch_add(1) == 0) {
                g_stopRequested.store(true);
            }
        };
        return made;
    });
    plug(part);
    gf_startWorker();
    ASSERT_TRUE(testWait::until([this] { return quits() == 1; }, SCAN_WAIT_LIMIT)) << log();
    ASSERT_TRUE(testWait::until([] { return !gf_workerRunning(); }, SCAN_WAIT_LIMIT));
    EXPECT_EQ(g_runningWorkers.load(), 0);
    EXPECT_EQ(gf_liveTaskThreads(), 0);
    EXPECT_EQ(filesRead.load(), 1);
    EXPECT_EQ(m_parts.simLink.starts.load(), 0);
    // The file read is still delivered and reported; nothing after it is read.
    const std::string scanned = report();
    EXPECT_EQ(lf_count(scanned, "simaddon airport LSZH linked to archive/simaddon/LSZH.xml"), 1U) << scanned;
    EXPECT_EQ(lf_count(scanned, "Generated "), 0U);
    EXPECT_NE(g_exitReason.load(), ExitReason::SystemError);
    EXPECT_EQ(lf_count(log(), "airports scan ends"), 1U);
    // The scan was cut short: it is still due at the next start.
    EXPECT_TRUE(SCAN_AIRPORTS.value());
}

// Faults that escape the scan: the part says so, and the start goes on to
// the simulator link.
TEST_F(SceneryPartTest, AnErrorThatEscapesTheScanIsShownAndTheStartGoesOn)
{
    struct Case {
        const char* name;
        SceneryPart::OptionsMaker makeOptions;
        std::string shown;
    };
    const Case cases[] = {
        {"scan options without reference data",
         [](const ReferenceData& data) {
             AirportScanOptions made = options(data);
             made.data = nullptr;
             return made;
         },
         "Add-on airport scan failed: airport scan without reference data"},
        {"not a standard exception", [](const ReferenceData&) -> AirportScanOptions { throw 150; },
         "Add-on airport scan failed: unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneryPart part(m_data, c.makeOptions);
        part.scanAddonAirports();
        EXPECT_EQ(g_mainWindowState.snapshot().messageText, c.shown);
        EXPECT_EQ(lf_count(log(), "===> " + c.shown), 1U) << log();
    }

    SceneryPart part(m_data, cases[0].makeOptions);
    plug(part);
    gf_startWorker();
    ASSERT_TRUE(testWait::until([this] { return m_parts.simLink.starts.load() == 1; }, SCAN_WAIT_LIMIT)) << log();
    const std::string text = log();
    EXPECT_EQ(lf_count(text, "===> " + cases[0].shown), 2U) << text;
    EXPECT_EQ(lf_count(text, "SYSTEM ERROR"), 0U);
    EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
    EXPECT_TRUE(g_mainWindowState.snapshot().errorText.empty());
}
