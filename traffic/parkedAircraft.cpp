/*
 * Counts the parked live and static aircraft, averages how long they have stood, and removes those
 * that must leave. The functions choose aircraft by the state fields of the engine's records.
 * Removals go through removeAircraftFromSim, which marks an active record and queues its object
 * but leaves the record in its container. The bulk removal of statics also edits the creation
 * queue and erases records itself, and then has to report this with gf_staticsChanged.
 */
#include "traffic/parkedAircraft.h"
#include "traffic/liveIndex.h"

#include "core/parameters.h"
#include "traffic/engine.h"
#include "traffic/motion.h"
#include "traffic/removal.h"
#include "traffic/standSearch.h"
#include "traffic/staticIndex.h"
#include "traffic/staticPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {

// 600,000,000 ticks of 100 ns are 60 seconds.
constexpr std::int64_t TICKS_100NS_PER_MINUTE = 600'000'000;
constexpr std::int64_t HEAVY_MAX_PARKED_MINUTES = 180;
constexpr std::int64_t OTHER_MAX_PARKED_MINUTES = 90;

// The phase alone is not enough: a parked aircraft that is being removed or respawned must be
// neither counted nor removed again.
bool lf_parkedActive(const LiveAc& aircraft)
{
    return aircraft.state == AcState::Active && aircraft.phase == LiveAcPhase::Parked;
}

// Half-hours from the slot to now within this week; 0 for a slot of now, one
// before the week's wrap, or an invalid one.
std::int64_t lf_halfHoursSince(WeekdayHalfHour now, WeekdayHalfHour slot)
{
    if (!gf_isValidWeekdayHalfHour(now) || !gf_isValidWeekdayHalfHour(slot)) {
        return 0;
    }
    return gf_slotAgeHalfHours(now, slot);
}

// The sum is in half-hours, so it is divided by twice the count, and half an hour is added. Three
// aircraft with 12 half-hours together give 12 / 6 + 0.5 = 2.5 hours. No aircraft gives 0, without
// the added half hour.
float lf_averageHours(std::int64_t halfHours, std::uint64_t count)
{
    if (count == 0) {
        return 0.0F;
    }
    return static_cast<float>(static_cast<double>(halfHours) / (2.0 * static_cast<double>(count)) + 0.5);
}

// A NaN on either side counts as a change, so it cannot hold back an update.
bool lf_changed(float shown, float value)
{
    return value != shown || std::isnan(value) || std::isnan(shown);
}

} // namespace

void gf_removeAllStaticAc(TrafficEngine& engine)
{
    std::unordered_set<std::uint32_t> queued;
    for (StaticAc& aircraft : engine.staticAircraft) {
        if (aircraft.state == AcState::Active) {
            removeAircraftFromSim(engine, aircraft);
        } else if (aircraft.state == AcState::Adding2Sim && aircraft.removeWhenCreated == 0) {
            queued.insert(aircraft.id);
        }
    }
    // No record is erased on this path, so the statics need no change report.
    if (queued.empty()) {
        return;
    }
    std::unordered_set<std::uint32_t> withdrawn;
    // The predicate also notes which ids really had a request in the queue; the next loop uses
    // this to tell withdrawn creations from sent ones.
    std::erase_if(engine.staticCreateQueue, [&](const AiCreateRequest& request) {
        if (!queued.contains(request.feedId)) {
            return false;
        }
        withdrawn.insert(request.feedId);
        return true;
    });
    for (StaticAc& aircraft : engine.staticAircraft) {
        if (aircraft.state != AcState::Adding2Sim || !queued.contains(aircraft.id)) {
            continue;
        }
        if (withdrawn.contains(aircraft.id)) {
            aircraft.eraseDequeued = 1;
        } else {
            aircraft.removeWhenCreated = 1; // its creation is on its way
        }
    }
    // Erasing shifts the positions of the records behind, so gf_staticsChanged has to follow
    // before positions are used again.
    std::erase_if(engine.staticAircraft, [](const StaticAc& s) { return s.eraseDequeued != 0; });
    gf_staticsChanged(engine);
}

void gf_clearReservedStand(TrafficEngine& engine)
{
    const auto number = findStandByName(engine, engine.reservedStand);
    if (!number) {
        return; // the name is not among the loaded stands: nothing stands on it
    }
    if (*number == 0) {
        return; // stand numbers start at 1
    }
    // One removal is enough, and returning at once means no position is used after a state change.
    // Statics in another state are passed over, and the search goes on to the live aircraft.
    for (const std::size_t position : gf_staticsOnStand(engine, *number)) {
        StaticAc& aircraft = engine.staticAircraft[position];
        if (aircraft.state == AcState::Active) {
            removeAircraftFromSim(engine, aircraft);
            return;
        }
    }
    for (const std::size_t position : gf_liveOnStand(engine, *number)) {
        LiveAc& aircraft = engine.liveAircraft[position];
        if (lf_parkedActive(aircraft)) {
            removeAircraftFromSim(engine, aircraft);
            return;
        }
    }
}

std::uint64_t gf_countParkedLiveAc(TrafficEngine& engine, bool withAverage)
{
    std::uint64_t count = 0;
    std::int64_t halfHours = 0;
    for (const LiveAc& aircraft : engine.liveAircraft) {
        if (lf_parkedActive(aircraft)) {
            ++count;
            halfHours += lf_halfHoursSince(engine.weekdayHalfHourNow, aircraft.parkedSince);
        }
    }
    if (withAverage) {
        const float average = lf_averageHours(halfHours, count);
        // Each display call repaints the band, so an unchanged average is not sent.
        if (lf_changed(engine.liveAvgParkHoursShown, average)) {
            engine.liveAvgParkHoursShown = average;
            engine.display.setLiveAvgParkHours(average);
        }
    }
    return count;
}

std::uint64_t gf_countStaticAc(TrafficEngine& engine, bool withAverage)
{
    std::uint64_t count = 0;
    std::int64_t halfHours = 0;
    for (const StaticAc& aircraft : engine.staticAircraft) {
        // A static being removed still counts, unlike a live aircraft, which must be active.
        if (aircraft.state == AcState::Active || aircraft.state == AcState::RemovingFromSim) {
            ++count;
            halfHours += lf_halfHoursSince(engine.weekdayHalfHourNow, aircraft.parkedSince);
        }
    }
    if (withAverage && !WEEK.value()) {
        const float average = lf_averageHours(halfHours, count);
        if (lf_changed(engine.staticAvgParkHoursShown, average)) {
            engine.staticAvgParkHoursShown = average;
            engine.display.setStaticAvgParkHours(average);
        }
    }
    return count;
}

void collectParkedLive(TrafficEngine& engine)
{
    const std::int64_t now = gf_steadyTicks100ns();
    for (LiveAc& aircraft : engine.liveAircraft) {
        if (!lf_parkedActive(aircraft)) {
            continue;
        }
        // The feed still confirms this aircraft, so the time limit does not apply to it.
        if (aircraft.seenAtStand != 0) {
            engine.parkedLive.push_back({aircraft.callsign, 0, aircraft.standId, 0});
            continue;
        }
        const std::int64_t minutes = (now - aircraft.parkedSinceTicks) / TICKS_100NS_PER_MINUTE;
        const std::int64_t limit =
            aircraft.sizeCategory == SizeCategory::Heavy ? HEAVY_MAX_PARKED_MINUTES : OTHER_MAX_PARKED_MINUTES;
        // Minutes are whole and the test is strict: a Heavy at 180 minutes and 59 seconds stays,
        // at 181 it goes.
        if (!INITIAL_LOAD_ONLY.value() && minutes > limit) {
            removeAircraftFromSim(engine, aircraft);
            continue;
        }
        engine.parkedLive.push_back({aircraft.callsign, 0, aircraft.standId,
                                     static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                         minutes, 0, std::numeric_limits<std::int32_t>::max()))});
    }
    // Entries already in the list are sorted along with the new ones; equal minutes keep their
    // order.
    std::stable_sort(
        engine.parkedLive.begin(), engine.parkedLive.end(),
        [](const ParkedLiveEntry& a, const ParkedLiveEntry& b) { return a.minutesParked < b.minutesParked; });
}
