// The worker from start-up to close-down, with the other parts and the window
// replaced by stand-ins.
#include "app/worker.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "core/knownFolder.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "tests/support/fakeShellPort.h"
#include "tests/support/fakeSubsystems.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using testFiles::readFile;

namespace {

constexpr auto WAIT_LIMIT = 10s; // generous bound on what the worker should do at once

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir / "docs");
        std::filesystem::create_directories(m_dir / "Community");
        m_parts.scenery.packages = m_dir.path();
        g_parametersFile = m_dir / "parameters.xml";
        resetProcessState();
        gf_initLog(m_dir / "Log.txt");
        // Countdowns and waits pass quickly; the 10 ms grid keeps real time.
        gf_setSleepFunction([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(std::min(ms, 2ms)); });
    }
    void TearDown() override
    {
        gf_requestClose();
        testWait::until([] { return !gf_workerRunning(); }, WAIT_LIMIT);
        gf_joinWorker();
        gf_setSleepFunction({});
        gf_closeLog();
    }

    // The worker's state is process-wide, and the previous test ended with a
    // close: start as a new process would.
    static void resetProcessState()
    {
        gf_resetStopState();
        g_restartFlag.store(false);
        g_secondsCounter.store(0);
        g_mainWindowState.reset();
    }

    int quits()
    {
        std::lock_guard lock(m_window.port.mutex());
        return m_window.port.quitPosts;
    }
    int restarts()
    {
        std::lock_guard lock(m_window.port.mutex());
        return m_window.port.startWorkerPosts;
    }
    std::string log() { return readFile(m_dir / "Log.txt"); }
    bool inLog(const std::string& text) { return log().find(text) != std::string::npos; }
    // The user clicks close; true when the quit follows within two seconds.
    bool closeAndQuit()
    {
        gf_onCloseRequested();
        return testWait::until([this] { return quits() == 1; }, 2s) &&
               testWait::until([] { return !gf_workerRunning(); }, 2s);
    }

    TempDir m_dir{"bwx-worker"};
    ScopedWorkingFolder m_cwd{m_dir.path()};
    ScopedFakeShellPort m_window;
    ScopedFakeSubsystems m_parts;
};

} // namespace

TEST_F(WorkerTest, MissingDocsFolderShowsErrorAndWaitsForTheUser)
{
    std::filesystem::remove(m_dir / "docs");
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_exitReason.load() == ExitReason::SystemError; }, WAIT_LIMIT));
    EXPECT_EQ(g_mainWindowState.snapshot().errorText, "41: Brindlewax must be run from the Brindlewax folder!");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(quits(), 0) << "the error stays until the user closes the window";
    EXPECT_TRUE(closeAndQuit());
    EXPECT_TRUE(inLog("Exiting: SYSTEM ERROR"));
    EXPECT_TRUE(inLog("User closed Brindlewax"));
    EXPECT_EQ(restarts(), 0);
}

TEST_F(WorkerTest, CloseWhileWaitingForTheSimulatorQuits)
{
    m_parts.simLink.running = false;
    gf_startWorker();
    ASSERT_TRUE(testWait::until([this] { return m_parts.simLink.starts.load() == 1; }, WAIT_LIMIT));
    EXPECT_TRUE(closeAndQuit());
    EXPECT_TRUE(inLog("Exiting: USER CLOSED SIM"));
    EXPECT_GE(m_parts.simLink.joins.load(), 1) << "the SimClient thread is joined at close-down";
}

TEST_F(WorkerTest, MainLoopRunsTheScheduleUntilClosed)
{
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 20; }, WAIT_LIMIT));
    EXPECT_EQ(m_parts.traffic.firstControllerCalls.load(), 1);
    EXPECT_GE(m_parts.traffic.controllerCalls.load(), 1) << "the 16 s job ran";
    EXPECT_TRUE(m_parts.realTraffic.accepting.load());
    EXPECT_EQ(m_parts.refData.dataChecks.load(), 1);
    EXPECT_TRUE(closeAndQuit());
    EXPECT_FALSE(m_parts.realTraffic.accepting.load());
    EXPECT_EQ(m_parts.realTraffic.readerJoins.load(), 1);
}

TEST_F(WorkerTest, CloseEndsTheLoopWhenTheSimulatorFallsSilent)
{
    m_parts.simLink.sendsData = false; // the flight runs, but no per-second data comes
    gf_startWorker();
    ASSERT_TRUE(testWait::until([this] { return m_parts.traffic.ticks.load() > 10; }, WAIT_LIMIT));
    EXPECT_TRUE(closeAndQuit());
}

TEST_F(WorkerTest, ReaderErrorRestartsWithoutCheckingDataAgain)
{
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 2; }, WAIT_LIMIT));
    // The database is read once per process: an earlier test here may have read it.
    const int dbaseReadsBefore = m_parts.refData.dbaseReads.load();
    EXPECT_LE(dbaseReadsBefore, 1);
    gf_readerStopped("traffic reader", "socket closed");
    ASSERT_TRUE(testWait::until([this] { return restarts() == 1; }, WAIT_LIMIT));
    EXPECT_EQ(quits(), 0);
    EXPECT_TRUE(inLog("The traffic reader has stopped with error: socket closed"));
    EXPECT_TRUE(inLog("Restarting after 15 seconds"));
    EXPECT_FALSE(SCAN_LIVERIES.value());
    EXPECT_NE(readFile(g_parametersFile).find("name=\"SCAN_LIVERIES\" value=\"false\""), std::string::npos);
    EXPECT_FALSE(g_stopRequested.load()) << "the stop state is reset for the next run";

    ASSERT_TRUE(testWait::until([] { return !gf_workerRunning(); }, WAIT_LIMIT));
    gf_startWorker(); // the window's answer to the restart
    ASSERT_TRUE(testWait::until([this] { return m_parts.simLink.starts.load() == 2; }, WAIT_LIMIT));
    EXPECT_EQ(m_parts.refData.dataChecks.load(), 1);
    EXPECT_EQ(m_parts.refData.dbaseReads.load(), dbaseReadsBefore);
    EXPECT_TRUE(closeAndQuit());
}

// Each exit reason from a running main loop through the close-down: a quit,
// or a restart whose next worker runs again in this process. Reason 4 comes
// here without a close, so that the reason alone decides; reason 0 is a stop
// with no reason set.
TEST_F(WorkerTest, EachExitReasonEndsInItsQuitOrRestart)
{
    struct Case {
        const char* name;
        ExitReason reason;
        void (*stop)();
        bool restarts;
        bool waitsForClose;
        const char* line; // logged besides "Exiting: <reason>"; nullptr: nothing to check
    };
    const Case cases[] = {
        {"0 no reason", ExitReason::NotYetSet, [] { g_stopRequested.store(true); }, false, false, nullptr},
        {"1 simulator closed", ExitReason::SimWasClosed, [] { gf_simulatorLost(); }, false, false, nullptr},
        {"2 new flight", ExitReason::NewFlight, [] { gf_requestStop(ExitReason::NewFlight, 45); }, false, false,
         "New flight detected, Brindlewax will close, please restart manually ..."},
        {"3 new settings", ExitReason::NewSettings, [] { gf_requestStop(ExitReason::NewSettings, 3); }, true, false,
         "Restarting after 3 seconds"},
        {"4 user closed", ExitReason::UserClosedSim, [] { gf_requestStop(ExitReason::UserClosedSim, 0); }, false, false,
         nullptr},
        {"5 SimConnect error", ExitReason::SimConnectError, [] { gf_requestStop(ExitReason::SimConnectError, 9); },
         true, false, "Restarting after 9 seconds"},
        {"6 reader error", ExitReason::ReaderError, [] { gf_readerStopped("QNH reader", "timeout"); }, true, false,
         "Restarting after 15 seconds"},
        {"7 system error", ExitReason::SystemError, [] { gf_setSystemError(); }, false, true, "User closed Brindlewax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetProcessState();
        {
            std::lock_guard lock(m_window.port.mutex());
            m_window.port.quitPosts = 0;
            m_window.port.startWorkerPosts = 0;
        }
        m_parts.simLink.starts.store(0);
        std::filesystem::remove(g_parametersFile);
        SCAN_LIVERIES.set(true);
        SCAN_AIRPORTS.set(true);
        gf_initLog(m_dir / "Log.txt");

        gf_startWorker();
        ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
        c.stop();
        if (c.waitsForClose) {
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(gf_workerRunning()) << "the error stays until the user closes the window";
            EXPECT_EQ(quits() + restarts(), 0);
            gf_onCloseRequested();
        }
        ASSERT_TRUE(testWait::until([this] { return quits() + restarts() == 1; }, WAIT_LIMIT));
        ASSERT_TRUE(testWait::until([] { return !gf_workerRunning(); }, WAIT_LIMIT));
        EXPECT_EQ(restarts(), c.restarts ? 1 : 0);
        EXPECT_EQ(g_restartFlag.load(), c.restarts);
        EXPECT_TRUE(inLog("Exiting: " + gf_exitReasonText(c.reason)));
        EXPECT_EQ(inLog("Prepare for a restart ..."), c.restarts);
        if (c.line != nullptr) {
            EXPECT_TRUE(inLog(c.line));
        }
        // A restart after an error must not scan again; a settings change keeps them.
        const bool scansKept = !c.restarts || c.reason == ExitReason::NewSettings;
        EXPECT_EQ(SCAN_LIVERIES.value(), scansKept);
        EXPECT_EQ(SCAN_AIRPORTS.value(), scansKept);
        gf_joinWorker();
        if (!c.restarts) {
            continue;
        }
        // The window's answer to the restart: the next run reaches its main
        // loop, so the stop state was put back, and ends on a close.
        EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
        gf_startWorker();
        ASSERT_TRUE(testWait::until([this] { return m_parts.simLink.starts.load() == 2; }, WAIT_LIMIT));
        ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
        EXPECT_TRUE(closeAndQuit());
        EXPECT_EQ(restarts(), 1);
        gf_joinWorker();
    }
}

TEST_F(WorkerTest, CloseDuringTheRestartCountdownQuits)
{
    gf_setSleepFunction({}); // a countdown in real time
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    gf_requestStop(ExitReason::SimConnectError, 9);
    ASSERT_TRUE(
        testWait::until([] { return g_mainWindowState.snapshot().messageText.starts_with("Restarting after"); }, 5s));
    EXPECT_TRUE(closeAndQuit());
    EXPECT_EQ(restarts(), 0);
}

TEST_F(WorkerTest, TypedInstallPathAfterErrorRestarts)
{
    m_parts.scenery.packages.clear(); // no simulator found
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_exitReason.load() == ExitReason::SystemError; }, WAIT_LIMIT));
    EXPECT_TRUE(g_mainWindowState.snapshot().errorText.starts_with("150: No install path detected"));
    ASSERT_TRUE(gf_requestRestartAfterError(3)); // what accepting a typed path does
    EXPECT_TRUE(testWait::until([this] { return restarts() == 1; }, WAIT_LIMIT));
    EXPECT_EQ(quits(), 0);
}

// The link asks for the user's stand to be saved as it ends; the save must
// come after its thread is joined and before the airport's stands are gone.
TEST_F(WorkerTest, StandSaveAskedAtLinkEndComesBeforeTheAirportTrafficGoes)
{
    m_parts.traffic.atAirport = true;
    m_parts.simLink.wantStandSavedAtEnd = true;
    gf_takeUserStandSaveWanted(); // none left over from another test
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    EXPECT_TRUE(closeAndQuit());
    // The first join is the start's, of a link of an earlier run.
    EXPECT_EQ(m_parts.order.calls(),
              (std::vector<std::string>{"join", "join", "saveUserStand", "removeAirportTraffic"}));
}

TEST_F(WorkerTest, ExceptionInCloseDownStillQuits)
{
    m_parts.traffic.atAirport = true;
    m_parts.traffic.throwOnRemoval = true;
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    EXPECT_TRUE(closeAndQuit());
    EXPECT_TRUE(inLog("gf_closingDown exception parking file locked"));
}

TEST_F(WorkerTest, NewFlightQuitsAfterItsMessage)
{
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    gf_requestStop(ExitReason::NewFlight, 45);
    ASSERT_TRUE(testWait::until([this] { return quits() == 1; }, WAIT_LIMIT));
    EXPECT_TRUE(inLog("New flight detected, Brindlewax will close, please restart manually ..."));
    EXPECT_EQ(restarts(), 0);
}

TEST_F(WorkerTest, StartupPreparesFoldersAndSettings)
{
    // A download an earlier run left in the program's temporary folder.
    std::filesystem::create_directories(m_dir / "temp");
    std::ofstream(m_dir / "temp" / "LSZH-1.xml") << "left over";
    gf_startWorker();
    ASSERT_TRUE(testWait::until([this] { return m_parts.simLink.starts.load() == 1; }, WAIT_LIMIT));
    for (const char* folder : {"output/info", "output/errors", "airports/learned/stock", "airports/learned/simaddon",
                               "airports/learned/thirdparty", "airports/my_simaddon", "airports/my_thirdparty",
                               "input/my_regcodes", "temp"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(std::filesystem::is_directory(m_dir / folder));
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "temp"));
    EXPECT_EQ(ALL_INSTALL_PATH.value(), gf_pathToUtf8(m_dir.path()));
    EXPECT_EQ(parking_percentage.value(), 30);
    // The answer is the machine's: the stand-in runs under Wine put a
    // RealTraffic install into the shared prefix.
    std::error_code ec;
    const bool installed = std::filesystem::exists(gf_appDataPath() / g_insideSystemsFolder / "RealTraffic.jar", ec);
    EXPECT_EQ(g_realTrafficLocal.load(), installed);
    EXPECT_TRUE(inLog(installed ? "RealTraffic detected at this PC" : "RealTraffic not detected at this PC"));
    EXPECT_TRUE(closeAndQuit());
}

// The liveries are built before the run and reported at its end; a rescan
// the user asked for empties the database first, on the worker.
TEST_F(WorkerTest, TheLiveriesAreBuiltBeforeTheRunAndLoggedAtCloseDown)
{
    g_windowRequests.liveryClear.store(true);
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    EXPECT_TRUE(closeAndQuit());
    EXPECT_EQ(m_parts.liveries.calls.calls(),
              (std::vector<std::string>{"clearLiveryDatabase", "scanLiveries", "reserveLiveryTables",
                                        "logLiveryMatchSummary", "logUnmatched"}));
    EXPECT_FALSE(g_windowRequests.liveryClear.load());
}

// The other simulator's liveries are not this one's: its cache goes and the
// database is emptied as the run ends.
TEST_F(WorkerTest, ASimulatorSwitchDropsTheLiveryCacheAndDatabase)
{
    std::filesystem::create_directories(g_liveriesScannedFile.parent_path());
    testFiles::writeFile(g_liveriesScannedFile, "<liveries/>");
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    EXPECT_TRUE(std::filesystem::exists(g_liveriesScannedFile));
    g_windowRequests.simulatorSwitched.store(true);
    EXPECT_TRUE(closeAndQuit());
    EXPECT_FALSE(std::filesystem::exists(g_liveriesScannedFile));
    const std::vector<std::string> calls = m_parts.liveries.calls.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "clearLiveryDatabase");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "clearLiveryDatabase"), 1);
}
