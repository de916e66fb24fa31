#include "app/schedule.h"

namespace {

constexpr std::uint32_t FIFTEEN_S = 15;
constexpr std::uint32_t STATIC_CONTROLLER_S = 16;
constexpr std::uint32_t WATCHDOG_S = 59;
constexpr std::uint32_t DUPLICATE_CHECK_S = 61;
constexpr std::uint32_t AUTO_RANGE_S = 30;
constexpr std::uint32_t MINUTE_S = 60;
constexpr std::uint32_t TWENTY_MINUTES_S = 1200;
constexpr std::uint32_t DAY_S = 86400;
constexpr std::uint32_t RENEWAL_PERIOD_MIN = 20;

} // namespace

SecondJobs gf_jobsAt(std::uint32_t c, bool renewalPhase, bool staticListEmpty)
{
    SecondJobs jobs;
    jobs.fifteenSeconds = c % FIFTEEN_S == 0;
    if (jobs.fifteenSeconds) {
        // The 15-second step carries enough work for one second.
        return jobs;
    }
    // The controller between the two renewal phases would clear the busy
    // flag the first phase set.
    jobs.staticController = c % STATIC_CONTROLLER_S == 0 && !renewalPhase;
    jobs.watchdog = c % WATCHDOG_S == 0;
    jobs.duplicateCheck = c % DUPLICATE_CHECK_S == 0 && !staticListEmpty;
    return jobs;
}

PeriodicJobs gf_periodicJobsAt(std::uint32_t c)
{
    // Each period is a multiple of the one before, so each job is reached
    // only through the one before it.
    PeriodicJobs jobs;
    jobs.autoRange = c % FIFTEEN_S == 0 && c % AUTO_RANGE_S == 0;
    jobs.renewalMinutes = jobs.autoRange && c % MINUTE_S == 0;
    jobs.twentyMinutes = jobs.renewalMinutes && c % TWENTY_MINUTES_S == 0;
    jobs.daily = jobs.twentyMinutes && c % DAY_S == 0;
    return jobs;
}

int gf_minutesToNextRenewal(std::uint32_t c)
{
    const std::uint32_t minutes = c / MINUTE_S;
    return static_cast<int>((minutes / RENEWAL_PERIOD_MIN + 1) * RENEWAL_PERIOD_MIN - minutes);
}

int gf_secondsToNextFifteen(std::uint32_t c)
{
    return static_cast<int>((c / FIFTEEN_S + 1) * FIFTEEN_S - c);
}

std::chrono::milliseconds gf_gridSleep(std::chrono::nanoseconds remaining)
{
    // Less than one tick of the 1 ms timer is not worth a sleep.
    if (remaining < std::chrono::milliseconds(1)) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::ceil<std::chrono::milliseconds>(remaining);
}
