/*
 * Checks which jobs are due at a given second, how long it is until the next step and how long to
 * sleep before it. The counter and the remaining time are passed in as arguments, so no test waits
 * or reads a clock. The lf_describe overloads turn job flags into text, which lets a table row
 * name its expected jobs in one string.
 */
#include "app/schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string lf_describe(const SecondJobs& j)
{
    // The first operand is a std::string so that every + joins strings. Each period brings its own
    // trailing blank, which the expected texts must repeat.
    return std::string(j.fifteenSeconds ? "15 " : "") + (j.staticController ? "16 " : "") + (j.watchdog ? "59 " : "") +
           (j.duplicateCheck ? "61 " : "");
}

std::string lf_describe(const PeriodicJobs& j)
{
    return std::string(j.autoRange ? "30 " : "") + (j.renewalMinutes ? "60 " : "") + (j.twentyMinutes ? "1200 " : "") +
           (j.daily ? "86400 " : "");
}

TEST(Schedule, JobsOfOneSecond)
{
    struct Case {
        std::uint32_t c;
        bool renewalPhase;
        bool staticEmpty;
        const char* jobs; // the periods that run, ascending
    };
    // The 15 job keeps the others out: 240 is 15 x 16, yet only 15 runs. The others do not block
    // one another: 944 is 16 x 59 and runs both. At 976, which is 16 x 61, the renewal phase drops
    // the first and the lack of static aircraft the second.
    const Case cases[] = {
        {15, false, false, "15 "},     {16, false, false, "16 "},
        {16, true, false, ""}, // between the two renewal phases
        {17, false, false, ""},        {30, false, false, "15 "},
        {59, false, false, "59 "},     {60, false, false, "15 "},
        {61, false, false, "61 "},     {61, false, true, ""},      // no static aircraft to compare
        {240, false, false, "15 "},                                // 15 x 16
        {256, false, false, "16 "},    {885, false, false, "15 "}, // 15 x 59
        {915, false, false, "15 "},                                // 15 x 61
        {944, false, false, "16 59 "}, {976, false, false, "16 61 "},
        {976, true, true, ""},         {3599, false, false, "59 61 "},
        {1200, true, true, "15 "},     {86400, false, false, "15 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.c) + (c.renewalPhase ? " renewal phase" : "") +
                     (c.staticEmpty ? " no static aircraft" : ""));
        EXPECT_EQ(lf_describe(gf_jobsAt(c.c, c.renewalPhase, c.staticEmpty)), c.jobs);
    }
}

TEST(Schedule, NestedPeriodicJobs)
{
    struct Case {
        std::uint32_t c;
        const char* jobs;
    };
    // These jobs add up instead of excluding one another: 1200 is also a multiple of 30 and 60, so
    // three run.
    const Case cases[] = {
        {15, ""},
        {30, "30 "},
        {45, ""},
        {60, "30 60 "},
        {90, "30 "},
        {600, "30 60 "},
        {1200, "30 60 1200 "},
        {2400, "30 60 1200 "},
        {43200, "30 60 1200 "},
        {86400, "30 60 1200 86400 "},
        {172800, "30 60 1200 86400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(lf_describe(gf_periodicJobsAt(c.c)), c.jobs);
    }
}

TEST(Schedule, CountdownsToTheNextStep)
{
    struct Case {
        std::uint32_t c;
        int minutesToRenewal;
        int secondsToFifteen;
    };
    // Neither countdown shows 0; on a step it is back at its full value. At 1199, 19 minutes have
    // passed and 1199 % 15 is 14, so both show 1.
    const Case cases[] = {
        {0, 20, 15},  {1, 20, 14},   {14, 20, 1},  {30, 20, 15},   {44, 20, 1},    {60, 19, 15},
        {119, 19, 1}, {1140, 1, 15}, {1199, 1, 1}, {1200, 20, 15}, {1260, 19, 15}, {86400, 20, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(gf_minutesToNextRenewal(c.c), c.minutesToRenewal);
        EXPECT_EQ(gf_secondsToNextFifteen(c.c), c.secondsToFifteen);
    }
}

TEST(Schedule, GridSleepInWholeMillisecondsRoundedUp)
{
    struct Case {
        const char* name;
        std::chrono::nanoseconds remaining;
        std::chrono::milliseconds sleep;
    };
    // Less than one whole millisecond gives no sleep at all. From there on a started millisecond
    // counts in full, so 10400 us gives 11 ms.
    const Case cases[] = {
        {"Negative", -5ms, 0ms},
        {"Zero", 0ns, 0ms},
        {"BelowOneMillisecond", 900us, 0ms},
        {"JustBelowOne", 999999ns, 0ms},
        {"ExactlyOne", 1ms, 1ms},
        {"JustAboveOne", 1000001ns, 2ms},
        {"WholeStep", 10ms, 10ms},
        {"FractionRoundsUp", 10400us, 11ms},
        {"LongStall", 35ms, 35ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_gridSleep(c.remaining), c.sleep);
    }
}

} // namespace
