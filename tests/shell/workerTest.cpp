// The worker from start-up to close-down, with the other parts and the window
// replaced by stand-ins.
#include "fakeShellPort.h"
#include "fakeSubsystems.h"
#include "parameters.h"
#include "shellState.h"
#include "stopState.h"
#include "tempDir.h"
#include "testFiles.h"
#include "testWait.h"
#include "textConvert.h"
#include "windowState.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <chrono>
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
    EXPECT_EQ(m_parts.refData.dbaseReads.load(), 1);
    EXPECT_TRUE(closeAndQuit());
}

TEST_F(WorkerTest, CloseDuringTheRestartCountdownQuits)
{
    gf_setSleepFunction({}); // a countdown in real time
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    gf_requestStop(ExitReason::SimConnectError, 9);
    ASSERT_TRUE(testWait::until(
        [] { return g_mainWindowState.snapshot().messageText.starts_with("Restarting after"); }, 5s));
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

TEST_F(WorkerTest, ExceptionInCloseDownStillQuits)
{
    m_parts.traffic.atAirport = true;
    m_parts.traffic.throwOnRemoval = true;
    gf_startWorker();
    ASSERT_TRUE(testWait::until([] { return g_secondsCounter.load() >= 1; }, WAIT_LIMIT));
    EXPECT_TRUE(closeAndQuit());
    EXPECT_TRUE(inLog("lf_closingDown exception parking file locked"));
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
    gf_startWorker();
    ASSERT_TRUE(testWait::until([this] { return m_parts.simLink.starts.load() == 1; }, WAIT_LIMIT));
    for (const char* folder : {"output/info", "output/errors", "airports/learned/stock", "airports/learned/simaddon",
                               "airports/learned/thirdparty", "airports/my_simaddon", "airports/my_thirdparty",
                               "input/my_regcodes"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(std::filesystem::is_directory(m_dir / folder));
    }
    EXPECT_EQ(ALL_INSTALL_PATH.value(), gf_pathToUtf8(m_dir.path()));
    EXPECT_EQ(parking_percentage.value(), 30);
    EXPECT_TRUE(inLog("RealTraffic not detected at this PC"));
    EXPECT_TRUE(closeAndQuit());
}
