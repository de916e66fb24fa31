/*
 * Checks the log functions against real files in a temporary working folder. The usual path is to
 * open the log with gf_initLog, write through the four writers, close it and only then read the
 * file back. A fixed clock makes the banner line predictable, and two global stop flags decide
 * whether gf_logWhileRunning writes. One test lets eight threads write to the same log, and the
 * last one checks message formatting without the fixture.
 */
#include "core/log.h"
#include "core/clock.h"
#include "core/stopState.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testFiles::readFile;
using testFiles::readLines;
using testFiles::writeFile;

// Wed 2025-10-01 07:05:09 UTC.
constexpr std::int64_t FIXED_NOW = 1759302309;
// First line of every fresh log under the fixed clock. The month is spelled Okt, so an English
// abbreviation would fail the comparisons.
constexpr const char* FIXED_BANNER = "Wed Okt 01 07:05:09 2025 (utc) Brindlewax version 11.3.0 for MSFS 2020/2024";

std::int64_t lf_fixedNow()
{
    return FIXED_NOW;
}

// Every test runs in its own working folder with the log closed, a fixed
// clock and both stop flags clear, and leaves them so.
class LogTest : public ::testing::Test {
protected:
    LogTest() : m_workingFolder(m_dir.path())
    {
        // The log, the clock source and the flags are shared by the whole process, so whatever an
        // earlier test left behind is reset before the body of this one runs.
        gf_closeLog();
        gf_setUtcSource(&lf_fixedNow);
        g_stopRequested = false;
        g_closingDown = false;
    }
    ~LogTest() override
    {
        // This body runs before the members are destroyed, so the file is closed while its folder
        // still exists. On Windows an open file can block the removal of its folder.
        gf_closeLog();
        gf_setUtcSource(nullptr);
        g_stopRequested = false;
        g_closingDown = false;
    }

    // Must stay above m_workingFolder, which is built from its path. Members are destroyed in
    // reverse order, so m_workingFolder goes first and the temporary folder after it.
    TempDir m_dir{"bwx-log"};
    ScopedWorkingFolder m_workingFolder;
};

TEST_F(LogTest, InitKeepsTwoOlderGenerations)
{
    struct Case {
        const char* name;
        const char* logBefore; // nullptr: no such file
        const char* log0Before;
        const char* log00Before;
        const char* log0After;
        const char* log00After;
    };
    const Case cases[] = {
        {"first start", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"one older run", "run 1\n", nullptr, nullptr, "run 1\n", nullptr},
        {"two older runs", "run 2\n", "run 1\n", nullptr, "run 2\n", "run 1\n"},
        {"oldest is dropped", "run 3\n", "run 2\n", "run 1\n", "run 3\n", "run 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"Log.txt", "Log0.txt", "Log00.txt"}) {
            // All cases share one folder, so the files of the case before are removed. A missing
            // file is no error for fs::remove.
            fs::remove(name);
        }
        if (c.logBefore != nullptr) {
            writeFile("Log.txt", c.logBefore);
        }
        if (c.log0Before != nullptr) {
            writeFile("Log0.txt", c.log0Before);
        }
        if (c.log00Before != nullptr) {
            writeFile("Log00.txt", c.log00Before);
        }

        // In the last case run 3 moves to Log0.txt, run 2 to Log00.txt, and run 1 is lost. The
        // older file has to move first, or run 3 would overwrite run 2 before it was kept.
        gf_initLog();
        gf_closeLog();

        // The whole file is compared, so text of the previous run left in the new log would fail
        // here.
        EXPECT_EQ(readFile("Log.txt"), std::string(FIXED_BANNER) + "\n");
        EXPECT_EQ(fs::exists("Log0.txt"), c.log0After != nullptr);
        if (c.log0After != nullptr) {
            EXPECT_EQ(readFile("Log0.txt"), c.log0After);
        }
        EXPECT_EQ(fs::exists("Log00.txt"), c.log00After != nullptr);
        if (c.log00After != nullptr) {
            EXPECT_EQ(readFile("Log00.txt"), c.log00After);
        }
    }
}

TEST_F(LogTest, FailedRotationIsLoggedAndTheLogStillOpens)
{
    // A folder where the first older generation belongs: copying to or from
    // it fails, yet a start must not die for want of old logs.
    writeFile("Log.txt", "previous run\n");
    fs::create_directory("Log0.txt");

    ASSERT_NO_THROW(gf_initLog());
    gf_logLine("after start");
    gf_closeLog();

    const auto lines = readLines("Log.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], FIXED_BANNER);
    // Only the start of the alert is fixed; the full line is printed on failure so that the reason
    // after the colon can be seen.
    EXPECT_TRUE(lines[1].starts_with("===> gf_initLog: older logs not kept: ")) << lines[1];
    EXPECT_EQ(lines[2], "after start");
    EXPECT_TRUE(fs::is_directory("Log0.txt"));
}

TEST_F(LogTest, UnopenableLogThrowsWithItsPath)
{
    // A folder cannot be opened as a file for writing, which forces the failure without changing
    // any permissions.
    fs::create_directory("Log.txt");
    try {
        gf_initLog();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to write file Log.txt");
    }
    EXPECT_FALSE(gf_logIsOpen());
    gf_logLine("dropped"); // a writer after the failure neither throws nor writes
    EXPECT_TRUE(fs::is_directory("Log.txt"));
}

TEST_F(LogTest, WritersBeforeInitCreateNoFile)
{
    gf_logLine("a");
    gf_logAlert("b");
    gf_logIndented("c");
    gf_logWhileRunning("d");

    EXPECT_FALSE(gf_logIsOpen());
    // A default constructed directory_iterator is the end iterator, so equality means that the
    // folder is empty.
    EXPECT_EQ(fs::directory_iterator(m_dir.path()), fs::directory_iterator());
}

TEST_F(LogTest, WritersAddTheirPrefix)
{
    gf_initLog();
    gf_logLine("plain");
    gf_logAlert("warning");
    gf_logIndented("detail");
    gf_logWhileRunning("running");
    gf_logLine("");
    gf_closeLog();
    gf_logLine("after close");

    // Empty text still gives a line of its own, while the text written after gf_closeLog must be
    // missing.
    const std::vector<std::string> expected{FIXED_BANNER, "plain", "===> warning", "          detail", "running", ""};
    EXPECT_EQ(readLines("Log.txt"), expected);
}

TEST_F(LogTest, StopFlagsSilenceOnlyTheWhileRunningWriter)
{
    struct Case {
        const char* name;
        // A reference, so the loop changes the real global flag. The table can still be const,
        // because const does not reach through a reference member.
        std::atomic<bool>& flag;
    };
    const Case cases[] = {{"stop requested", g_stopRequested}, {"closing down", g_closingDown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the log again for each case starts a new file, so the lines compared below
        // belong to this case alone.
        gf_initLog();
        c.flag = true;
        gf_logWhileRunning("while stopping");
        gf_logLine("line");
        gf_logAlert("alert");
        gf_logIndented("indented");
        // Cleared before the last write to show that the silence ends with the flag, and so that
        // the next case starts with both flags clear.
        c.flag = false;
        gf_logWhileRunning("running again");
        gf_closeLog();

        const std::vector<std::string> expected{FIXED_BANNER, "line", "===> alert", "          indented",
                                                "running again"};
        EXPECT_EQ(readLines("Log.txt"), expected);
    }
}

TEST_F(LogTest, ConcurrentWritersKeepEveryLineWhole)
{
    constexpr int THREADS = 8;
    constexpr int LINES_PER_THREAD = 1000;
    // Long lines make a torn or interleaved write likely to show.
    const std::string padding(120, 'x');
    gf_initLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is copied because the loop goes on changing it while the threads run. padding can be
        // shared by reference, since it is only read and all threads are joined before it goes out
        // of scope.
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < LINES_PER_THREAD; ++i) {
                const std::string text = fmt::format("t{} n{} {}", t, i, padding);
                // Eight threads over four writers give two threads per writer, so calls of the
                // same writer and calls of different writers both compete for the file.
                switch (t % 4) {
                case 0: gf_logLine(text); break;
                case 1: gf_logAlert(text); break;
                case 2: gf_logIndented(text); break;
                case 3: gf_logWhileRunning(text); break;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    gf_closeLog();

    const auto lines = readLines("Log.txt");
    // The banner plus 8 * 1000 lines, 8001 in all.
    ASSERT_EQ(lines.size(), 1u + THREADS * LINES_PER_THREAD);
    EXPECT_EQ(lines[0], FIXED_BANNER);
    std::set<std::string> expected;
    for (int t = 0; t < THREADS; ++t) {
        // Must match the switch above: threads 1 and 5 write alerts, 2 and 6 write indented lines,
        // and 0, 3, 4 and 7 write without a prefix.
        const char* prefix = t % 4 == 1 ? "===> " : (t % 4 == 2 ? "          " : "");
        for (int i = 0; i < LINES_PER_THREAD; ++i) {
            expected.insert(fmt::format("{}t{} n{} {}", prefix, t, i, padding));
        }
    }
    // The order between threads is not fixed, so the lines are compared as sets without the
    // banner. A set swallows duplicates, which is why its size is checked separately.
    const std::set<std::string> seen(lines.begin() + 1, lines.end());
    EXPECT_EQ(seen.size(), lines.size() - 1) << "duplicate lines";
    EXPECT_TRUE(seen == expected) << "lines torn, interleaved or lost";
}

TEST(LogFormat, WhereWhat)
{
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"{}: {}", "readFeed: socket closed"},
        {"{} exception {}", "readFeed exception socket closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The placeholders are filled in argument order, the place first and the reason second,
        // whatever text the pattern puts between them.
        EXPECT_EQ(gf_formatWhereWhat(c.pattern, "readFeed", "socket closed"), c.expected);
    }
}

} // namespace
