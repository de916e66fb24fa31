// A missing part says once what it would have done: on the message line when
// the user asked for it, in the log only when a periodic job needs it.
#include "app/seams.h"
#include "app/windowState.h"
#include "core/log.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t lf_count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(UnpluggedParts, SayOnceWhatIsMissingAndShowOnlyWhatTheUserAsked)
{
    TempDir dir("bwx-unplugged");
    gf_initLog(dir / "Log.txt");
    gf_resetUnpluggedReports();
    g_mainWindowState.reset();
    gf_showMessage("before", false);

    TrafficSeam missing;
    for (int second = 0; second < 3; ++second) {
        missing.avoidCollisionsWithUser({});
        missing.checkLiveStaticDuplicates();
    }
    EXPECT_EQ(g_mainWindowState.snapshot().messageText, "before");

    missing.addDestinationAirport({"LSZH", {}});
    missing.addDestinationAirport({"LSGG", {}});
    const std::string shown = "Adding a destination airport is not part of this build yet";
    EXPECT_EQ(g_mainWindowState.snapshot().messageText, shown);

    gf_closeLog();
    const std::string log = testFiles::readFile(dir / "Log.txt");
    EXPECT_EQ(lf_count(log, "Collision avoidance with the user aircraft is not part of this build yet"), 1u) << log;
    EXPECT_EQ(lf_count(log, "The live and static duplicate check is not part of this build yet"), 1u) << log;
    EXPECT_EQ(lf_count(log, "===> " + shown), 1u) << log;

    // A new run (with a new log) reports again.
    gf_initLog(dir / "Log.txt");
    gf_resetUnpluggedReports();
    missing.avoidCollisionsWithUser({});
    gf_closeLog();
    EXPECT_EQ(lf_count(testFiles::readFile(dir / "Log.txt"), "Collision avoidance with the user aircraft"), 1u);
    gf_resetUnpluggedReports();
}
