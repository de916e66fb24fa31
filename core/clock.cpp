/*
 * Supplies the current time in whole UTC seconds from a replaceable source, and a traffic clock
 * that prefers the feed's timestamp over it.
 */
#include "core/clock.h"

#include <chrono>
#include <cmath>

std::atomic<bool> g_rtProfessional{false};
std::atomic<double> g_feedTimestamp{0.0};

namespace {

std::int64_t lf_systemUtc()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<UtcSource> g_utcSource{&lf_systemUtc};

// Accepted feed timestamps: 2001-09-09 .. 2096-10-02.
constexpr double MIN_FEED_SECONDS = 1e9;
constexpr double MAX_FEED_SECONDS = 4e9;

} // namespace

void gf_setUtcSource(UtcSource source)
{
    // The stored pointer is never null, so gf_utcNowSeconds can call it unchecked.
    g_utcSource.store(source != nullptr ? source : &lf_systemUtc);
}

std::int64_t gf_utcNowSeconds()
{
    return g_utcSource.load()();
}

std::int64_t gf_trafficClockSeconds()
{
    if (g_rtProfessional.load()) {
        const double stamp = g_feedTimestamp.load();
        // Checked before the cast, which is undefined for values outside the integer's range; the
        // fraction is dropped.
        if (std::isfinite(stamp) && stamp >= MIN_FEED_SECONDS && stamp <= MAX_FEED_SECONDS) {
            return static_cast<std::int64_t>(stamp);
        }
    }
    return gf_utcNowSeconds();
}
