// Helpers and per-category values shared by the motion sources.
#include "traffic/motion.h"

#include "simconnect/handover.h"
#include "traffic/aircraftOps.h"

#include <algorithm>
#include <gsl/narrow>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Per size category: the motion values the air and ground code look up.
struct CategoryLimits {
    double maxAltitudeStepFt; // per tick
    double standSpeedKt;
    double rotationSpeedKt;
    double maxBankDeg;
    double maxRollRateDeg;  // per tick
    double maxPitchRateDeg; // per tick
};

// Rows are picked by gf_sizeCategoryIndex, so their order must match that index. A row missing at
// the end would compile and read as zeros.
constexpr std::array<CategoryLimits, SIZE_CATEGORY_COUNT> CATEGORY_LIMITS{{
    {0.5, 5.0, 90.0, 40.0, 0.035, 0.01},      // Light
    {0.75, 4.5, 110.0, 35.0, 0.0275, 0.0085}, // Buzjets
    {0.6, 4.0, 140.0, 30.0, 0.02, 0.0075},    // Large
    {0.5, 3.0, 150.0, 20.0, 0.015, 0.005},    // Heavy
    {1.0, 4.5, 220.0, 90.0, 0.1, 0.03},       // HighPerf
    {0.75, 5.0, 0.0, 75.0, 0.06, 0.03},       // Rotorcraft
}};

const CategoryLimits& lf_limits(SizeCategory category)
{
    const auto index = gf_sizeCategoryIndex(category);
    if (index >= CATEGORY_LIMITS.size()) {
        throw NameTableError();
    }
    return CATEGORY_LIMITS[index];
}

// In ticks of 10 ms (360000 per hour): windows shrink by 1 s at a time and open to 30 s, or 50 s
// late during a take-off roll.
constexpr std::int32_t WINDOW_SHRINK_TICKS = 100;
constexpr std::int32_t WINDOW_OPEN_TICKS = 3000;
constexpr std::int32_t WINDOW_OPEN_TAKE_OFF_TICKS = 5000;

// One second is 10,000,000 units. The steady clock has an arbitrary starting point, so only
// differences between two readings have meaning.
std::int64_t lf_systemSteadyTicks100ns()
{
    using Ticks100ns = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks100ns>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Set by tests while the worker is not running; atomic all the same, like the
// UTC source.
std::atomic<SteadyTicksSource> g_steadyTicksSource{&lf_systemSteadyTicks100ns};

} // namespace

double gf_maxAltitudeStepFt(SizeCategory category)
{
    return lf_limits(category).maxAltitudeStepFt;
}
double gf_standSpeedKt(SizeCategory category)
{
    return lf_limits(category).standSpeedKt;
}
double gf_rotationSpeedKt(SizeCategory category)
{
    return lf_limits(category).rotationSpeedKt;
}
double gf_maxBankRad(SizeCategory category)
{
    return lf_limits(category).maxBankDeg * DEG_TO_RAD;
}
double gf_maxRollRateRad(SizeCategory category)
{
    return lf_limits(category).maxRollRateDeg * DEG_TO_RAD;
}
double gf_maxPitchRateRad(SizeCategory category)
{
    return lf_limits(category).maxPitchRateDeg * DEG_TO_RAD;
}

double gf_targetPitchRad(double verticalSpeedFpm)
{
    // Climbs count up to 2400 ft/min; descents up to 3000 ft/min, at half weight.
    double v = verticalSpeedFpm;
    if (v >= 0.0) {
        v = std::min(v, 2400.0);
    } else {
        v = std::max(v, -3000.0) / 2.0;
    }
    // Negative is nose up. Level flight gives -3 degrees, a climb at 1200 ft/min -7.4, and 2400 or
    // more -11.8. A descent at 1200 is halved to -600 and gives -0.8; 3000 or more gives +2.5.
    return (-3.0 - v / 600.0 * 2.2) * DEG_TO_RAD;
}

std::int64_t gf_ticksUntil(const TrafficEngine& engine, std::uint32_t dueTick)
{
    // Both sides are widened before subtracting, so an overdue tick comes out negative instead of
    // wrapping: due 90 at tick 100 gives -10.
    return static_cast<std::int64_t>(dueTick) - static_cast<std::int64_t>(engine.tick);
}

std::uint32_t gf_dueTickOf(std::int64_t tick)
{
    // Clamps rather than casts: -5 cast to unsigned would become a due tick of 4294967291, far in
    // the future.
    if (tick < 0) {
        return 0;
    }
    if (tick > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(tick);
}

std::int64_t gf_segmentTicks(const TrafficEngine& engine, std::uint32_t dueTick)
{
    // The lower bound also keeps the result above zero for callers that divide by it.
    return std::max<std::int64_t>(gf_ticksUntil(engine, dueTick), SEGMENT_MIN_TICKS);
}

double gf_normalizePi(double rad)
{
    double r = std::remainder(rad, 2.0 * std::numbers::pi);
    // The remainder can be either -pi or +pi for a half turn; -pi is mapped to +pi so that a half
    // turn has one value.
    if (r <= -std::numbers::pi) {
        r += 2.0 * std::numbers::pi;
    }
    return r;
}

double gf_normalize2Pi(double rad)
{
    double r = std::fmod(rad, 2.0 * std::numbers::pi);
    // fmod keeps the sign of its input, so -pi/2 is lifted to 3/2 pi here.
    if (r < 0.0) {
        r += 2.0 * std::numbers::pi;
    }
    // A tiny negative angle such as -1e-20 rounds to exactly 2 pi in the addition above; it
    // becomes 0 to keep the upper end excluded.
    if (r >= 2.0 * std::numbers::pi) {
        r = 0.0;
    }
    return r;
}

LatLon gf_pointPosition(const TrackPoint& point)
{
    return LatLon{point.lat, point.lon};
}

bool gf_samePosition(const LatLon& a, const LatLon& b)
{
    // Each axis is compared on its own; the tolerance is about a millimetre of latitude.
    return std::abs(a.lat - b.lat) <= SAME_POINT_DEG && std::abs(a.lon - b.lon) <= SAME_POINT_DEG;
}

bool gf_isRotorcraft(const AcInfo& aircraft)
{
    return aircraft.sizeCategory == SizeCategory::Rotorcraft;
}

void gf_shrinkDueWindows(LiveAc& aircraft)
{
    // From 3000, it takes 20 calls to reach the floor of 1000; further calls leave the window
    // there.
    aircraft.dueWindowEarly = std::max(aircraft.dueWindowEarly - WINDOW_SHRINK_TICKS, DUE_WINDOW_START);
    aircraft.dueWindowLate = std::max(aircraft.dueWindowLate - WINDOW_SHRINK_TICKS, DUE_WINDOW_START);
}

void gf_openDueWindows(LiveAc& aircraft)
{
    aircraft.dueWindowLate = aircraft.takeOffRoll != 0 ? WINDOW_OPEN_TAKE_OFF_TICKS : WINDOW_OPEN_TICKS;
    aircraft.dueWindowEarly = WINDOW_OPEN_TICKS;
}

void gf_sendLights(TrafficEngine& engine, const LiveAc& aircraft, const Lights& lights)
{
    engine.sim.queueLights(aircraft.objectId, lights);
}

void gf_sendGear(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t down)
{
    if (!gf_isRotorcraft(aircraft)) {
        engine.sim.queueClientEvent(aircraft.objectId, simId::GEAR_SET, down);
    }
}

void gf_sendSpoilers(TrafficEngine& engine, const LiveAc& aircraft, std::uint32_t value)
{
    if (!gf_isRotorcraft(aircraft)) {
        engine.sim.queueClientEvent(aircraft.objectId, simId::SPOILERS_SET, value);
    }
}

void gf_setThrottleOrRotor(TrafficEngine& engine, LiveAc& aircraft, std::uint32_t index)
{
    // For a rotorcraft the requested index is ignored.
    setThrottle(engine, aircraft, gf_isRotorcraft(aircraft) ? 4U : index);
}

void gf_noteStandRateLimit(TrafficEngine& engine, std::uint32_t id)
{
    rateLimitById(engine, engine.weekdayHalfHourNow, id, true);
}

void gf_setSteadyTicksSource(SteadyTicksSource source)
{
    // Storing the default for nullptr means the pointer called in gf_steadyTicks100ns is never
    // null.
    g_steadyTicksSource.store(source != nullptr ? source : &lf_systemSteadyTicks100ns);
}

std::int64_t gf_steadyTicks100ns()
{
    return g_steadyTicksSource.load()();
}

std::int32_t gf_roundTicks(double ticks)
{
    // A non-finite or oversized tick count is a narrowing failure like any other.
    if (!std::isfinite(ticks) || std::abs(ticks) >= 2147483648.0) {
        throw gsl::narrowing_error();
    }
    // Halves round away from zero. 2147483647.6 passes the test above but rounds to 2147483648,
    // and narrow then throws.
    return gsl::narrow<std::int32_t>(std::llround(ticks));
}
