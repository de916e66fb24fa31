/*
 * Runs tasks through a TaskRunner and checks the order of delivery, the handling of exceptions and
 * the joining of threads. A submit call takes three callables: the task, which runs on a worker,
 * the step that receives its result, and a converter that turns an exception into a result of the
 * same type. The delivery steps write to plain vectors without a lock, so the tests depend on
 * delivery never overlapping with itself or with their own reads. The counters g_runningWorkers
 * and gf_liveTaskThreads() are shared by the whole process, so the zero checks assume that no
 * other runner is alive.
 */
#include "core/taskRunner.h"

#include "core/fileUtil.h"
#include "core/stopState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tasks that sleep a random few hundred microseconds finish out of order.
std::function<int()> lf_sleepyTask(int value, std::mt19937& random)
{
    // Drawn here on the submitting thread and captured by value, so the workers never share the
    // random engine.
    const auto pause = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400)(random));
    return [value, pause] {
        std::this_thread::sleep_for(pause);
        return value;
    };
}

// No task in these tests returns -1, so an unexpected failure would break the comparison with the
// submission index.
const auto FAILED = [](std::exception_ptr) { return -1; };

} // namespace

TEST(TaskRunner, ResultsLeaveInSubmissionOrderForAnyPoolSize)
{
    for (const int workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        std::mt19937 random(static_cast<unsigned>(workers));
        std::vector<int> delivered;
        std::atomic<int> mostRunning{0};
        {
            // The runner is declared after the variables its callbacks refer to and ends with this
            // block, so no callback can touch them once they are checked.
            TaskRunner runner(workers);
            EXPECT_EQ(runner.workerCount(), workers);
            for (int i = 0; i < 300; ++i) {
                auto sleepy = lf_sleepyTask(i, random);
                ASSERT_TRUE(runner.submit<int>(
                    [sleepy, &mostRunning] {
                        const int seen = g_runningWorkers.load();
                        int most = mostRunning.load();
                        // Raises the shared maximum without a lock. A failed exchange reloads
                        // most: with seen 3 and another worker having just stored 4, the loop ends
                        // and 4 stays.
                        while (seen > most && !mostRunning.compare_exchange_weak(most, seen)) {
                        }
                        return sleepy();
                    },
                    [&delivered](int&& value) { delivered.push_back(value); }, FAILED));
            }
            runner.finish();
        }
        ASSERT_EQ(delivered.size(), 300U);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(delivered[static_cast<std::size_t>(i)], i);
        }
        // Only an upper bound, because scheduling decides how many tasks really overlap.
        EXPECT_LE(mostRunning.load(), workers);
        EXPECT_EQ(g_runningWorkers.load(), 0);
        EXPECT_EQ(gf_liveTaskThreads(), 0);
    }
}

TEST(TaskRunner, AThrowingTaskBecomesItsOwnFailedResult)
{
    std::vector<std::string> delivered;
    {
        TaskRunner runner(4);
        for (int i = 0; i < 20; ++i) {
            runner.submit<std::string>(
                [i]() -> std::string {
                    // Picks 3, 10 and 17 out of 0 to 19, so failures fall between successes and
                    // must keep their places.
                    if (i % 7 == 3) {
                        throw std::runtime_error("bad " + std::to_string(i));
                    }
                    return std::to_string(i);
                },
                [&delivered](std::string&& text) { delivered.push_back(text); },
                [](std::exception_ptr error) -> std::string {
                    try {
                        // An exception_ptr gives no access to its content, so it is rethrown to
                        // reach what().
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        return std::string("failed: ") + e.what();
                    }
                });
        }
        runner.finish();
    }
    ASSERT_EQ(delivered.size(), 20U);
    EXPECT_EQ(delivered[2], "2");
    EXPECT_EQ(delivered[3], "failed: bad 3");
    EXPECT_EQ(delivered[10], "failed: bad 10");
    EXPECT_EQ(delivered[19], "19");
    EXPECT_EQ(g_runningWorkers.load(), 0);
    EXPECT_EQ(gf_liveTaskThreads(), 0);
}

// A stop mid-run: the submitter stops handing in work and cancels; the
// running tasks end, nothing more is delivered and every thread is joined.
TEST(TaskRunner, CancelOnAStopRequestJoinsEveryThread)
{
    // The stop flag outlives a test; if it were still set, the loop below would cancel before
    // submitting anything.
    gf_resetStopState();
    std::atomic<int> started{0};
    std::vector<int> delivered;
    {
        TaskRunner runner(3);
        for (int i = 0; i < 1000; ++i) {
            if (g_stopRequested.load()) {
                runner.cancel();
                break;
            }
            runner.submit<int>(
                [i, &started] {
                    // fetch_add returns the count before the addition, so exactly one task, the
                    // 41st to start, requests the stop.
                    if (started.fetch_add(1) == 40) {
                        gf_requestStop(ExitReason::NewSettings, 0);
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    return i;
                },
                [&delivered](int&& value) { delivered.push_back(value); }, FAILED);
        }
        EXPECT_FALSE(runner.submit<int>([] { return 0; }, [](int&&) {}, FAILED));
        // The runner still exists here, so the zero shows that cancel() joined the workers and did
        // not leave that to the destructor.
        EXPECT_EQ(gf_liveTaskThreads(), 0);
    }
    EXPECT_TRUE(g_stopRequested.load());
    EXPECT_LT(started.load(), 1000);
    // How many results arrive depends on timing. What must hold is that they form an unbroken run
    // from 0.
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        ASSERT_EQ(delivered[i], static_cast<int>(i));
    }
    EXPECT_EQ(g_runningWorkers.load(), 0);
    gf_resetStopState();
}

// A delivery step that throws leaves the runner's owner; the destructor
// still joins every thread.
TEST(TaskRunner, AThrowingDeliveryStillJoinsEveryThread)
{
    // The runner lives inside the checked block, so unwinding has destroyed it before the counters
    // are read.
    EXPECT_THROW(
        {
            TaskRunner runner(2);
            for (int i = 0; i < 50; ++i) {
                runner.submit<int>([i] { return i; },
                                   [](int&& value) {
                                       if (value == 5) {
                                           throw std::runtime_error("deliver");
                                       }
                                   },
                                   FAILED);
            }
            runner.finish();
        },
        std::runtime_error);
    EXPECT_EQ(gf_liveTaskThreads(), 0);
    EXPECT_EQ(g_runningWorkers.load(), 0);
}

// The scan waits for one listing while later tasks are still running: what
// comes before it is delivered in order, nothing after it has to wait, and a
// wish nothing outstanding can fulfil ends at once.
TEST(TaskRunner, DeliverUntilStopsInOrderAtTheAwaitedResult)
{
    std::mt19937 random(7);
    std::vector<int> delivered;
    TaskRunner runner(4);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(runner.submit<int>(
            lf_sleepyTask(i, random), [&delivered](int&& value) { delivered.push_back(value); }, FAILED));
    }
    // Copies value, because the returned predicate outlives this call, but refers to delivered, so
    // that it sees results as they arrive.
    const auto has = [&delivered](int value) {
        return [&delivered, value] { return std::find(delivered.begin(), delivered.end(), value) != delivered.end(); };
    };
    EXPECT_TRUE(runner.deliverUntil(has(5)));
    // Results 0 to 5 must be there; later ones may have been delivered already, hence no exact
    // count.
    ASSERT_GE(delivered.size(), 6U);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i], static_cast<int>(i));
    }
    // 99 was never submitted, so the call delivers what is left and returns false instead of
    // waiting forever.
    EXPECT_FALSE(runner.deliverUntil(has(99)));
    EXPECT_EQ(delivered.size(), 12U);
    runner.finish();
    EXPECT_EQ(gf_liveTaskThreads(), 0);
}
