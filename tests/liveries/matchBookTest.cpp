/*
 * Checks the book that collects refused liveries and counts matches by step. Refusals report to a
 * window, count by distinct title and end the run with an exception at the twentieth; while the
 * program stops they leave no trace. The summary stays empty until a match has been counted,
 * whatever was refused before.
 */
#include "liveries/matchBook.h"

#include "core/errors.h"
#include "core/stopState.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Gives a different title for each number, since refusals are counted by title and not by
// aircraft.
std::string refusedTitle(int k)
{
    return fmt::format("Airbus A320 Neo Refused {}", k);
}

} // namespace

TEST(MatchBook, TheTwentiethDistinctRefusedTitleEndsTheRunAndRepeatsCountOnce)
{
    TempDir dir{"bwx-matchbook"};
    // Declared after the directory, so it is destroyed first and the log is let go before its
    // folder.
    testFiles::ScopedLog log(dir / "Log.txt");
    MatchBook book;
    RecordingLiveryWindow window;
    for (int k = 1; k <= 19; ++k) {
        book.noteRefusal(window, fmt::format("EDW{}", k), refusedTitle(k), "A320", "EDW");
        // The same title refused again is no new refusal.
        book.noteRefusal(window, fmt::format("EDW{}", k), refusedTitle(k), "A320", "EDW");
    }
    EXPECT_EQ(book.refusedCount(), 19u);
    // Every refusal is reported, repeats included: 19 titles times 2 make 38 messages, while the
    // count stays at 19.
    EXPECT_EQ(window.messages.size(), 38u);
    EXPECT_EQ(window.messages.front(), "EDW1 'Airbus A320 Neo Refused 1' could not be created by your Sim!");
    EXPECT_TRUE(book.refused(refusedTitle(7)));
    EXPECT_FALSE(book.refused("Airbus A320 Neo Edelweiss"));
    EXPECT_TRUE(log.linesContaining("Error 81").empty());
    try {
        book.noteRefusal(window, "EDW20", refusedTitle(20), "A320", "EDW");
        FAIL() << "the twentieth refused title must end the run";
    } catch (const qrv::UserErrorException& e) {
        EXPECT_EQ(e.code(), 81);
        EXPECT_STREQ(e.what(), "81: There are too many liveries that could not be created by MSFS!, see Log.txt");
    }
    // The error is logged once, as the exception is raised; the check before the try block shows
    // that 19 titles log nothing of it.
    EXPECT_EQ(
        log.linesContaining("===> Error 81, There are too many liveries that could not be created by MSFS!").size(),
        1u);
}

TEST(MatchBook, RefusalsWhileTheRunStopsAreIgnored)
{
    MatchBook book;
    RecordingLiveryWindow window;
    // The flags are raised one at a time, since either alone must be enough. They are global and
    // are lowered again so that later tests do not run as if stopping.
    for (std::atomic<bool>* flag : {&g_stopRequested, &g_closingDown}) {
        flag->store(true);
        book.noteRefusal(window, "EDW229", "Airbus A320 Neo Edelweiss", "A320", "EDW");
        flag->store(false);
    }
    EXPECT_EQ(book.refusedCount(), 0u);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(book.notCreatedList().empty());
}

TEST(MatchBook, SummaryHasSixStepLinesAndTheRefusedAircraft)
{
    MatchBook book;
    EXPECT_TRUE(book.summaryLines().empty()); // nobody matched yet
    RecordingLiveryWindow window;
    book.noteRefusal(window, "EDW229", "Airbus A320 Neo Edelweiss", "A320", "EDW");
    EXPECT_TRUE(book.summaryLines().empty()); // a refusal alone is no match
    book.countMatch(2);
    book.countMatch(2);
    book.countMatch(6);
    book.countMatch(0); // out of range: ignored
    book.countMatch(7);
    const std::vector<std::string> lines = book.summaryLines();
    // One header, one caption, six steps, one heading, one refused aircraft and one footer make
    // 11. Step n stands at index n + 1, so step 6 is lines[7]; the ignored 0 and 7 add no line.
    // This is an ASSERT because the indexing below needs the full length.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "\n" + std::string(31, '*') + " live traffic livery matching summary " + std::string(31, '*'));
    EXPECT_EQ(lines[1], "Matches at step: ");
    EXPECT_EQ(lines[2], "  1: 0");
    EXPECT_EQ(lines[3], "  2: 2");
    EXPECT_EQ(lines[7], "  6: 1");
    EXPECT_EQ(lines[8], "\nCould not be created by MSFS:");
    EXPECT_EQ(lines[9], "  A320 EDW");
    EXPECT_EQ(lines[10], std::string(100, '*') + "\n");
}
