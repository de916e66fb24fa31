/*
 * Checks how the main window's state handles messages, errors, its message clock and repaint
 * requests, and that it can be read while another thread writes. Changes go through
 * MainWindowState's methods, and the tests look at the result through snapshot(), which returns a
 * copy. Repaint requests end up in the fake port's invalidated list; tests clear that list after
 * their setup so that it holds just what the step under test caused.
 */
#include "app/windowState.h"

#include "app/displayList.h"
#include "tests/support/fakeShellPort.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

// Counts requests and not distinct bands, so two repaints of one band give 2. A request for
// Band::Whole is not counted as one for the message band.
int countBand(const FakeShellPort& port, Band band)
{
    return static_cast<int>(std::count(port.invalidated.begin(), port.invalidated.end(), band));
}

// An error takes precedence: a message arriving meanwhile is dropped altogether, not kept for
// later.
TEST(WindowState, MessageWhileErrorShownChangesNothing)
{
    testFiles::LogCapture log("windowState");
    ScopedFakeShellPort fake;
    MainWindowState state;
    state.showMessage("first", false);
    state.showError("disk full");
    const WindowFields before = state.snapshot();
    // showError has itself asked for a repaint of the message band, which must not be counted
    // below.
    fake.port.invalidated.clear();

    // Asks for logging on purpose: the refused message must not reach the log either.
    state.showMessage("second", true);

    const WindowFields after = state.snapshot();
    EXPECT_EQ(after.messageText, before.messageText);
    EXPECT_EQ(after.messageText, "") << "an error empties the message";
    EXPECT_EQ(after.errorText, "disk full");
    EXPECT_EQ(after.messageSecond, 0);
    EXPECT_TRUE(log.linesContaining("second").empty());
    EXPECT_EQ(log.linesContaining("Error disk full").size(), 1u);
    EXPECT_EQ(countBand(fake.port, Band::MessageBand), 0);
}

// A messageSecond of 0 means that no message is waiting to expire. A message shown at clock 0 is
// therefore stored with second 1, or it would never be cleared.
TEST(WindowState, MessageTextsSetSecondAndLog)
{
    struct Case {
        const char* name;
        std::int32_t clock;
        std::string text;
        bool logIt;
        std::int32_t second;
        bool logged;
    };
    const Case cases[] = {
        {"EmptyTextClearsAndLogsNothing", 7, "", true, 0, false},
        {"AtClockZeroStoresOne", 0, "hello zero", true, 1, true},
        {"LaterClockIsStored", 40, "hello forty", true, 40, true},
        {"WithoutLogFlagNotLogged", 3, "quiet one", false, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("windowState");
        ScopedFakeShellPort fake;
        MainWindowState state;
        state.showMessage("old text", false);
        // Sets the clock directly instead of ticking up to it. This also requests a repaint, so
        // the list is cleared afterwards.
        state.update(Band::MessageBand, [&](WindowFields& f) { f.messageClock = c.clock; });
        fake.port.invalidated.clear();
        // Comparing the count before and after leaves out lines that the setup may have logged.
        const std::size_t linesBefore = log.linesContaining("").size();

        state.showMessage(c.text, c.logIt);

        const WindowFields after = state.snapshot();
        EXPECT_EQ(after.messageText, c.text);
        EXPECT_EQ(after.messageSecond, c.second);
        EXPECT_EQ(countBand(fake.port, Band::MessageBand), 1);
        EXPECT_EQ(log.linesContaining("").size(), linesBefore + (c.logged ? 1 : 0));
        if (c.logged) {
            EXPECT_EQ(log.linesContaining(c.text).size(), 1u);
        }
        // Follows the state through to the drawing: an empty message must produce no text at the
        // height of the message line.
        const auto ops = gf_buildDisplayList(after, DisplayInputs{});
        const bool drawnAtMessage = std::any_of(
            ops.begin(), ops.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::Text && op.y1 == 455; });
        EXPECT_EQ(drawnAtMessage, !c.text.empty());
    }
}

// The message is stored with second 1. At clock 25 it has been up for 24 seconds and stays; at
// clock 26 the difference reaches 25 and it is cleared.
TEST(WindowState, MessageClearedAfterTwentyFiveCountedSeconds)
{
    ScopedFakeShellPort fake;
    MainWindowState state;
    state.showMessage("set at zero", false);
    ASSERT_EQ(state.snapshot().messageSecond, 1);
    fake.port.invalidated.clear();

    for (int clock = 1; clock <= 25; ++clock) {
        EXPECT_FALSE(state.tickMessageClock()) << "clock " << clock;
    }
    EXPECT_EQ(state.snapshot().messageText, "set at zero");
    // A tick that changes nothing visible must not cause a repaint.
    EXPECT_EQ(countBand(fake.port, Band::MessageBand), 0);

    EXPECT_TRUE(state.tickMessageClock()); // clock 26
    const WindowFields after = state.snapshot();
    EXPECT_EQ(after.messageClock, 26);
    EXPECT_EQ(after.messageText, "");
    EXPECT_EQ(after.messageSecond, 0);
    EXPECT_EQ(countBand(fake.port, Band::MessageBand), 1);
    EXPECT_FALSE(state.tickMessageClock()) << "nothing left to clear";
}

// The clock keeps running while an error is shown: it starts at 9, ticks 30 times, and the next
// message is stamped 39. The error itself stays until clearError.
TEST(WindowState, ErrorUntilClearedThenMessagesAgain)
{
    ScopedFakeShellPort fake;
    MainWindowState state;
    state.update(Band::MessageBand, [](WindowFields& f) { f.messageClock = 9; });
    state.showMessage("before", false);
    fake.port.invalidated.clear();

    state.showError("no path");
    EXPECT_EQ(countBand(fake.port, Band::MessageBand), 1);
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(state.tickMessageClock()) << "the clock never clears an error";
    }
    EXPECT_EQ(state.snapshot().errorText, "no path");

    state.clearError();
    // The list was not cleared in between, so this is one repaint for showing the error and one
    // for clearing it.
    EXPECT_EQ(countBand(fake.port, Band::MessageBand), 2);
    state.showMessage("after", false);
    const WindowFields after = state.snapshot();
    EXPECT_EQ(after.errorText, "");
    EXPECT_EQ(after.messageText, "after");
    EXPECT_EQ(after.messageSecond, 39);
}

// The start values are not all zero: trafficLinkStatus returns to 3 and realTrafficPending to
// true. The setup therefore moves fields away from their start values first.
TEST(WindowState, ResetRestoresStartValuesAndRepaintsAll)
{
    ScopedFakeShellPort fake;
    MainWindowState state;
    state.update(Band::Whole, [](WindowFields& f) {
        f.messageClock = 12;
        f.simConnected = true;
        f.trafficLinkStatus = 1;
        f.userAircraftText = "A320";
    });
    state.showError("bad");
    fake.port.invalidated.clear();

    state.reset();

    const WindowFields after = state.snapshot();
    EXPECT_EQ(after.messageClock, 0);
    EXPECT_EQ(after.errorText, "");
    EXPECT_FALSE(after.simConnected);
    EXPECT_EQ(after.trafficLinkStatus, 3);
    EXPECT_TRUE(after.realTrafficPending);
    EXPECT_EQ(after.userAircraftText, "");
    // Compares the whole list, so an additional request for a single band would fail as well.
    EXPECT_EQ(fake.port.invalidated, std::vector<Band>{Band::Whole});
}

// A painter that copied while a writer assigned would see a torn model or
// freed memory; the sanitizer build reports the latter.
TEST(WindowState, SnapshotsStayWholeWhileTextsAreRewritten)
{
    constexpr int WRITES = 100000;
    MainWindowState state;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < WRITES; ++i) {
            // Long enough to live on the heap, so a torn copy is a real fault.
            const std::string text = "text number " + std::to_string(i) + " of the stress run";
            // All fields change within one update call, which is what entitles a reader to expect
            // them to match.
            state.update(Band::Status, [&](WindowFields& f) {
                f.simulatorText = text;
                f.userAircraftText = text;
                f.airportNameText = text;
                f.realTrafficEditionText = text;
                f.callsignAircraftText = text;
                f.parkAirportLabel = text;
                f.liveCount = i;
            });
            // Now and then the message path joins in, so that the other methods compete with the
            // reader too.
            if (i % 64 == 0) {
                state.showMessage(text, false);
                state.tickMessageClock();
            }
        }
        done.store(true);
    });
    int snapshots = 0;
    int torn = 0;
    while (!done.load()) {
        const WindowFields f = state.snapshot();
        // The number is searched for with a space on both sides, so a liveCount of 4 does not
        // match "text number 42 of". Empty text is allowed because the reader may start before the
        // first write.
        const bool whole = f.userAircraftText == f.simulatorText && f.airportNameText == f.simulatorText &&
                           f.realTrafficEditionText == f.simulatorText && f.callsignAircraftText == f.simulatorText &&
                           f.parkAirportLabel == f.simulatorText &&
                           (f.simulatorText.empty() ||
                            f.simulatorText.find(" " + std::to_string(f.liveCount) + " ") != std::string::npos);
        torn += whole ? 0 : 1;
        // Also reads the copied strings the way a painter would, while the writer goes on
        // replacing the originals.
        if (++snapshots % 16 == 0) {
            (void)gf_buildDisplayList(f, DisplayInputs{});
        }
    }
    // Joined before the checks, so the last one sees the final write, 99999. The snapshot count
    // guards against a run in which the reader never got a turn and proved nothing.
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(snapshots, 0);
    EXPECT_EQ(state.snapshot().liveCount, WRITES - 1);
}

} // namespace
