/*
 * Builds an aircraft's description from the reference data and a per-category table, formats its
 * identity for logs and keys, and queues throttle, flaps and light events to the simulator. The
 * static aircraft remembers its last throttle and flaps index, and the event functions compare
 * against it so that an unchanged setting sends nothing. Liveries and stand reservations keep
 * their state in the engine instead, in maps keyed by an aircraft id.
 */
#include "traffic/aircraftOps.h"

#include "core/log.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"
#include "simconnect/handover.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Per size category: ticks of the air-motion phases, take-off pitches (deg,
// negative nose up) and the base ground turn rate.
struct CategoryMotion {
    std::uint32_t flareTicks;
    std::uint32_t settleTicks;
    std::uint32_t rotationTicks;
    std::uint32_t climbOutTicks;
    double rotationPitchDeg;
    double climbPitchDeg;
    double turnRateRadPerTick;
};

// Indexed by gf_sizeCategoryIndex(), so the rows must stay in that order. The turn rates are whole
// hundredths of a degree in radians: 0.15 degrees per tick for Light, 0.05 for Heavy.
constexpr std::array<CategoryMotion, SIZE_CATEGORY_COUNT> CATEGORY_MOTION{{
    {250, 250, 100, 200, -9.0, -15.0, 0.002617993877991494},   // Light
    {300, 300, 200, 250, -8.0, -18.0, 0.0017453292519943294},  // Buzjets
    {400, 350, 200, 300, -6.0, -16.5, 0.0012217304763960306},  // Large
    {450, 450, 250, 400, -5.0, -12.5, 0.0008726646259971647},  // Heavy
    {150, 150, 100, 200, -6.0, -20.0, 0.0017453292519943294},  // HighPerf
    {100, 100, 100, 100, -20.0, -30.0, 0.0034906585039886587}, // Rotorcraft
}};

constexpr double ROTATION_PITCH_VARIATION_PERCENT = 2.5;
constexpr double CLIMB_PITCH_VARIATION_PERCENT = 5.0;

// THROTTLE_SET and FLAPS_SET values by index (16383 = full).
constexpr std::array<std::uint32_t, 5> THROTTLE_VALUES{0, 4914, 8191, 11468, 16383};
constexpr std::array<std::uint32_t, 5> FLAPS_VALUES{0, 3072, 10240, 16383, 0};

constexpr std::int64_t RATE_LIMIT_DAY_HALF_HOURS = 48;
// An hour and a half between two reservations for one id.
constexpr std::int64_t RATE_LIMIT_HALF_HOURS = 3;

bool lf_isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool lf_isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lf_asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

AcInfo makeAcInfo(const ReferenceData& data, const AcIdentity& source)
{
    AcInfo info;
    // Assigns only the identity part; the fields not set below keep their defaults, and the caller
    // fills in what it needs, such as the id.
    static_cast<AcIdentity&>(info) = source;
    info.halfSpanNm = gf_halfWingspanNm(data, info.type);
    info.sizeCategory = gf_typeCategory(data, info.type);
    const std::size_t index = gf_sizeCategoryIndex(info.sizeCategory);
    // Checked before the table is read: a category without a row throws instead of reading past
    // the end.
    if (index >= CATEGORY_MOTION.size()) {
        throw NameTableError();
    }
    const CategoryMotion& m = CATEGORY_MOTION[index];
    info.flareTicks = m.flareTicks;
    info.settleTicks = m.settleTicks;
    info.rotationTicks = m.rotationTicks;
    info.climbOutTicks = m.climbOutTicks;
    // The variation is drawn in degrees on each call, so two aircraft of one type rotate at
    // slightly different pitches; the result is stored in radians.
    info.rotationPitchRad =
        gf_randomVariation(m.rotationPitchDeg, ROTATION_PITCH_VARIATION_PERCENT) * std::numbers::pi / 180.0;
    info.climbPitchRad = gf_randomVariation(m.climbPitchDeg, CLIMB_PITCH_VARIATION_PERCENT) * std::numbers::pi / 180.0;
    info.turnRatePerTick = m.turnRateRadPerTick;
    return info;
}

std::string gf_airlineTypeKey(const AcIdentity& ac)
{
    // The widths are minimums: short codes are padded on the right and longer ones are not cut. An
    // empty airline with type B38M gives four spaces and then B38M.
    return fmt::format("{:3} {:4}", ac.airline, ac.type);
}

bool gf_sameAirlineType(const AcIdentity& a, const AcIdentity& b)
{
    return a.airline == b.airline && a.type == b.type;
}

std::string routeText(const AcIdentity& ac)
{
    if (ac.origin.empty() && ac.destination.empty()) {
        // Eight spaces match two three-letter codes and the arrow between them.
        return std::string(8, ' '); // keeps the log columns aligned
    }
    return fmt::format("{:3}->{:3}", ac.origin, ac.destination);
}

std::string paddedCallsign(const AcIdentity& ac)
{
    return fmt::format("{:8}", ac.callsign);
}

std::string acRouteText(const AcIdentity& ac)
{
    return fmt::format("{} {:8} {}", routeText(ac), paddedCallsign(ac), ac.registration);
}

std::string gf_acDescription(const AcIdentity& ac)
{
    return fmt::format("{} {}", acRouteText(ac), gf_airlineTypeKey(ac));
}

std::string gf_callsignRegKey(const AcIdentity& ac)
{
    return fmt::format("{} {} {}", paddedCallsign(ac), ac.registration, gf_airlineTypeKey(ac));
}

std::string identityKey(const AcIdentity& ac)
{
    return gf_airlineTypeKey(ac) + " " + ac.registration;
}

bool callsignUsable(const std::string& callsign)
{
    return !callsign.empty() && callsign != "@@@@@@@@" && callsign.size() <= 8;
}

// Takes three letters followed directly by a digit: "dlh4AB" gives "DLH", while "N123AB" and
// "DLHX1" give nothing.
std::optional<std::string> callsignAirlinePrefix(const std::string& callsign)
{
    // ASCII only: feed bytes may be anything, and a negative char must never
    // reach the <cctype> functions.
    if (callsign.size() < 4 || !lf_isAsciiLetter(callsign[0]) || !lf_isAsciiLetter(callsign[1]) ||
        !lf_isAsciiLetter(callsign[2]) || !lf_isAsciiDigit(callsign[3])) {
        return std::nullopt;
    }
    std::string prefix = callsign.substr(0, 3);
    for (char& c : prefix) {
        c = lf_asciiUpper(c);
    }
    return prefix;
}

bool airlineFromCallsign(AcIdentity& ac)
{
    // Without a prefix the airline already in ac stays as it was.
    auto prefix = callsignAirlinePrefix(ac.callsign);
    if (!prefix) {
        return false;
    }
    ac.airline = std::move(*prefix);
    return true;
}

void gf_adoptLivery(TrafficEngine& engine, LiveAc& ac, std::string title)
{
    ac.fsltlLivery = title.find("FSLTL_") != std::string::npos ? 1 : 0;
    // Copied here because the title is still needed below, where it is moved; a title already
    // waiting under this id is replaced.
    engine.pendingLiveries[ac.id] = title;
    ac.liveryTitle = std::move(title);
}

void setThrottle(TrafficEngine& engine, StaticAc& ac, std::uint32_t index)
{
    if (index != ac.throttleIndex && index < THROTTLE_VALUES.size()) {
        engine.sim.queueClientEvent(ac.objectId, simId::THROTTLE_SET, THROTTLE_VALUES[index]);
    }
    ac.throttleIndex = index;
}

void gf_setFlaps(TrafficEngine& engine, StaticAc& ac, std::uint32_t index)
{
    // Rotorcraft leave before the index is stored, so their flapsIndex never changes here.
    if (index == ac.flapsIndex || ac.sizeCategory == SizeCategory::Rotorcraft) {
        return;
    }
    if (index < FLAPS_VALUES.size()) {
        engine.sim.queueClientEvent(ac.objectId, simId::FLAPS_SET, FLAPS_VALUES[index]);
    } else {
        gf_logAlert("gf_setFlaps: invalid flaps index");
    }
    ac.flapsIndex = index;
}

void shutDownAircraft(TrafficEngine& engine, StaticAc& ac)
{
    // Throttle and flaps are sent only if not already at 0, but the engine shutdown and the lights
    // are queued on every call.
    if (ac.throttleIndex != 0) {
        engine.sim.queueClientEvent(ac.objectId, simId::THROTTLE_SET, THROTTLE_VALUES[0]);
        ac.throttleIndex = 0;
    }
    gf_setFlaps(engine, ac, 0);
    engine.sim.queueClientEvent(ac.objectId, simId::ENGINE_AUTO_SHUTDOWN, 0);
    // Cabin lights: off at a cargo stand, else mostly on (9 in 10).
    std::uint32_t cabin = 0;
    if (ac.standCargo == 0) {
        // With RANDOM off no number is drawn and the cabin lights are on at every stand that is
        // not a cargo stand.
        cabin = RANDOM.value() ? (gf_randomBelow(10) <= 8 ? 1u : 0u) : 1u;
    }
    engine.sim.queueLights(ac.objectId,
                           Lights{.nav = NAV_LIGHTS_WHILE_PARKED.value() ? 1u : 0u, .logo = 1, .cabin = cabin});
}

bool rateLimitById(TrafficEngine& engine, WeekdayHalfHour now, std::uint32_t id, bool force)
{
    // Half-hours of the day only: the weekday plays no part.
    const std::uint32_t halfHour = gf_halfHourOf(now);
    // The first request for an id is recorded and passes at once, with or without force.
    const auto [entry, added] = engine.standRateLimits.try_emplace(id, halfHour);
    if (added) {
        return true;
    }
    const std::int64_t back = static_cast<std::int64_t>(halfHour) - static_cast<std::int64_t>(entry->second);
    // Adding a day before the remainder keeps the difference from going negative across midnight:
    // recorded at 47 and asked at 1, back is -46 and since is 2, still too soon; at 2 it is 3 and
    // passes.
    const std::int64_t since = (back + RATE_LIMIT_DAY_HALF_HOURS) % RATE_LIMIT_DAY_HALF_HOURS;
    if (!force && since < RATE_LIMIT_HALF_HOURS) {
        // A refusal leaves the recorded time alone, so repeated requests do not push the next
        // permitted one back.
        return false;
    }
    // A forced request is recorded too and restarts the wait.
    entry->second = halfHour;
    return true;
}

bool gf_categoryEnabled(SizeCategory category)
{
    switch (category) {
    case SizeCategory::Light: return LIGHT_AIRCRAFT.value();
    case SizeCategory::HighPerf: return HIGH_PERF_AIRCRAFT.value();
    case SizeCategory::Rotorcraft: return HELICOPTERS.value();
    case SizeCategory::Buzjets:
    case SizeCategory::Large:
    case SizeCategory::Heavy: return true;
    }
    // Reached only by a value outside the listed categories, which counts as not enabled.
    return false;
}
