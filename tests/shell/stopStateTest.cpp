// Who decides how a run ends: the first reason wins, a close always wins.
#include "core/stopState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// The stop state is global, so it is cleared on both sides of a test: before it, against
// leftovers, and after it, even when a failed assertion leaves the test early.
struct ResetStopState {
    ResetStopState() { gf_resetStopState(); }
    ~ResetStopState() { gf_resetStopState(); }
};
} // namespace

TEST(StopState, FirstReasonWinsAndKeepsItsCountdown)
{
    ResetStopState reset;
    EXPECT_TRUE(gf_requestStop(ExitReason::ReaderError, 15));
    // The loser is told so by the return value, and neither its reason nor its countdown of 3 may
    // be stored.
    EXPECT_FALSE(gf_requestStop(ExitReason::NewSettings, 3));
    EXPECT_TRUE(g_stopRequested.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::ReaderError);
    EXPECT_EQ(g_restartCountdown.load(), 15);
}

TEST(StopState, CloseSetsItsReasonOnlyWhenNoneIsSet)
{
    struct Case {
        const char* name;
        bool earlierStop;
        ExitReason expected;
    };
    const Case cases[] = {
        {"nothing pending", false, ExitReason::UserClosedSim},
        {"restart pending", true, ExitReason::NewSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStopState reset;
        if (c.earlierStop) {
            gf_requestStop(ExitReason::NewSettings, 3);
        }
        // Both flags must be set in either case; only the reason depends on what came before.
        gf_requestClose();
        EXPECT_TRUE(g_closingDown.load());
        EXPECT_TRUE(g_stopRequested.load());
        EXPECT_EQ(g_exitReason.load(), c.expected);
    }
}

TEST(StopState, SystemErrorReplacesAnyReasonAndCanTurnIntoARestart)
{
    ResetStopState reset;
    gf_requestStop(ExitReason::NewSettings, 2);
    gf_setSystemError();
    EXPECT_EQ(g_exitReason.load(), ExitReason::SystemError);
    EXPECT_TRUE(g_stopRequested.load());
    // The error left by gf_setSystemError is what permits this call. It also replaces the reason,
    // which is why the same call fails the second time.
    EXPECT_TRUE(gf_requestRestartAfterError(3));
    EXPECT_EQ(g_exitReason.load(), ExitReason::NewSettings);
    EXPECT_EQ(g_restartCountdown.load(), 3);
    EXPECT_FALSE(gf_requestRestartAfterError(3)) << "only a pending error turns into a restart";
}

TEST(StopState, NoRestartAfterErrorOnceTheUserClosed)
{
    ResetStopState reset;
    gf_setSystemError();
    // The close leaves the error as the reason, so the reason alone would still allow a restart;
    // the close has to forbid it.
    gf_requestClose();
    EXPECT_FALSE(gf_requestRestartAfterError(3));
    EXPECT_EQ(g_exitReason.load(), ExitReason::SystemError);
}

TEST(StopState, ExactlyOneOfManyRacingThreadsWins)
{
    ResetStopState reset;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 1; i <= 6; ++i) {
        // i is copied because the loop goes on changing it while the threads run. The countdown is
        // tied to the reason, so a pair mixed from two threads shows up: reason 2 must come with
        // 20.
        threads.emplace_back([i, &winners] {
            if (gf_requestStop(static_cast<ExitReason>(i), i * 10)) {
                ++winners;
            }
        });
    }
    for (auto& t : threads) {
        // The results are read only after every thread has ended; until then a late request could
        // still be running.
        t.join();
    }
    EXPECT_EQ(winners.load(), 1);
    const auto reason = static_cast<int>(g_exitReason.load());
    EXPECT_EQ(g_restartCountdown.load(), reason * 10) << "the winner's countdown goes with its reason";
}

TEST(StopState, ReasonTexts)
{
    EXPECT_EQ(gf_exitReasonText(ExitReason::NotYetSet), "NOT YET SET");
    EXPECT_EQ(gf_exitReasonText(ExitReason::UserClosedSim), "USER CLOSED SIM");
    EXPECT_EQ(gf_exitReasonText(ExitReason::SystemError), "SYSTEM ERROR");
    EXPECT_THROW(gf_exitReasonText(static_cast<ExitReason>(8)), std::out_of_range);
}

TEST(StopState, ReaderAndSimulatorFailuresStopOnce)
{
    ResetStopState reset;
    gf_simulatorLost();
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimWasClosed);
    gf_readerStopped("QNH reader", "timeout");
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimWasClosed);
    // Without this reset the lost simulator would remain the first reason and the reader's failure
    // would be ignored again.
    gf_resetStopState();
    gf_readerStopped("QNH reader", "timeout");
    EXPECT_EQ(g_exitReason.load(), ExitReason::ReaderError);
    EXPECT_EQ(g_restartCountdown.load(), 15);
}

// The worker stops on either flag of a close and then logs the reason it
// exits for: a thread that sees a flag must see the reason too.
TEST(StopState, ThreadThatSeesACloseSeesItsReason)
{
    ResetStopState reset;
    constexpr int ROUNDS = 20000;
    std::atomic<int> started{0};  // the round the watcher may begin
    std::atomic<int> spinning{0}; // the round it watches the flags in
    std::atomic<int> finished{0}; // the round whose reason it has read
    int wrong = 0;                // read by this thread after the join
    std::thread watcher([&] {
        for (int round = 1; round <= ROUNDS; ++round) {
            while (started.load() != round) {
                std::this_thread::yield();
            }
            spinning.store(round);
            // Either flag alone ends the wait, so a close must have stored its reason before it
            // raises the first of them.
            while (!g_stopRequested.load() && !g_closingDown.load()) {
                std::this_thread::yield();
            }
            if (g_exitReason.load() != ExitReason::UserClosedSim) {
                ++wrong;
            }
            finished.store(round);
        }
    });
    for (int round = 1; round <= ROUNDS; ++round) {
        // The flags must be down before the round is released, or the watcher would leave its loop
        // on the flags of the previous round.
        gf_resetStopState();
        started.store(round);
        // Holds the close back until the watcher is about to poll, so that the two really overlap.
        // A wrong order shows only when a read falls between two stores, hence the many rounds.
        while (spinning.load() != round) {
            std::this_thread::yield();
        }
        gf_requestClose();
        // Resetting earlier could wipe the reason before the watcher has read it, and the round
        // would count as wrong.
        while (finished.load() != round) {
            std::this_thread::yield();
        }
    }
    watcher.join();
    EXPECT_EQ(wrong, 0) << "rounds that saw the close without its reason";
}
