/*
 * Runs the park airport as a cycle driven by repeated controller calls. Each call first ends a
 * finished placement, then either serves a pending recalculation (stands read from the airport
 * file, then planned) or refreshes the airport distances and lets the airport search decide. That
 * search acts back on the engine through EngineParkingHooks, whose recalculation request is only a
 * flag picked up by the next controller call. Leaving an airport runs the other way: traffic is
 * withdrawn first, then clearParkAirport saves the learned data and empties the state that the
 * load had filled.
 */
#include "traffic/staticController.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "parking/apfQuality.h"
#include "refdata/airports.h"
#include "traffic/learnedSave.h"
#include "traffic/liveIndex.h"
#include "traffic/parkAirport.h"
#include "traffic/parkedAircraft.h"
#include "traffic/removal.h"
#include "traffic/standIndex.h"
#include "traffic/standSearch.h"
#include "traffic/staticPlan.h"
#include "traffic/staticSelection.h"
#include "traffic/tick.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Closer to 0/0 than this the simulator has not reported a position yet.
constexpr double NO_POSITION_DEG = 0.0001;
// The user has not moved: only the first entry's distance is refreshed.
constexpr double SAME_POSITION_DEG = 1e-8;

// Only both coordinates near zero count as unknown: 0.00005/8.5 is a valid place close to the
// equator, 0.00005/0.00005 is not.
bool lf_positionKnown(const LatLon& position)
{
    return !(std::abs(position.lat) <= NO_POSITION_DEG && std::abs(position.lon) <= NO_POSITION_DEG);
}

void lf_showReservedStand(TrafficEngine& engine)
{
    // The flag tells the display whether the name belongs to a loaded stand; an empty name finds
    // none and gives false.
    engine.display.setReservedStand(engine.reservedStand, findStandByName(engine, engine.reservedStand).has_value());
}

// The park airports nearest first; while the user stands still only the
// first entry's distance changes.
void lf_refreshDistances(StaticParkingSite& site, const LatLon& position)
{
    std::list<ParkAirport>& airports = site.engine.nearbyAirports;
    if (airports.empty()) {
        return;
    }
    // Compared with the position of the last full refresh, not of the previous call, so a slow
    // drift adds up until it passes the limit on one axis and the whole list is refreshed.
    if (std::abs(position.lat - site.lastRefreshPosition.lat) < SAME_POSITION_DEG &&
        std::abs(position.lon - site.lastRefreshPosition.lon) < SAME_POSITION_DEG) {
        airports.front().distanceNm = gf_distanceNm(position, airports.front().position);
        return;
    }
    // Stored before the destination test, so the standing-still branch above also works while a
    // destination is set.
    site.lastRefreshPosition = position;
    if (!DESTINATION.value().empty()) {
        return; // the destination keeps the first place
    }
    for (ParkAirport& entry : airports) {
        entry.distanceNm = gf_distanceNm(position, entry.position);
    }
    // std::list relinks its nodes when sorting: references to entries stay valid, and entries at
    // equal distance keep their order.
    airports.sort([](const ParkAirport& a, const ParkAirport& b) { return a.distanceNm < b.distanceNm; });
}

// The stand under the user becomes the park airport's reserved stand, and
// the airport heads the list and the file.
void lf_takeUserStand(StaticParkingSite& site)
{
    TrafficEngine& engine = site.engine;
    // Needs the loaded stands, so this runs only after a successful read. The name is empty when
    // the user is airborne.
    const std::string standName = gf_standNameAt(engine, engine.userSnapshot.position);
    std::list<ParkAirport>& airports = engine.nearbyAirports;
    if (!airports.empty() && airports.front().icao == engine.userAirport.code) {
        // An empty name never wipes a reserved stand chosen earlier, and an unchanged name costs
        // no update of the park airport list.
        if (!standName.empty() && standName != airports.front().reservedStand) {
            airports.front().reservedStand = standName;
            gf_addParkAirport(engine);
        }
        return;
    }
    // The new entry is made even without a stand name. Its distance of 0.0 holds until the next
    // refresh computes the real one.
    airports.push_front(ParkAirport{engine.userAirport.code, standName, gf_airportPosition(engine.userAirport), 0.0});
    gf_addParkAirport(engine);
}

// Takes over the reserved stand of the first list entry, but only if that entry is the current
// airport and the name exists among the loaded stands. Otherwise engine.reservedStand stays empty
// while the entry keeps its name. It therefore has to run after the stands are loaded.
void lf_takeReservedStand(TrafficEngine& engine)
{
    const std::list<ParkAirport>& airports = engine.nearbyAirports;
    engine.reservedStand.clear();
    if (!airports.empty() && airports.front().icao == engine.userAirport.code &&
        !airports.front().reservedStand.empty() && findStandByName(engine, airports.front().reservedStand)) {
        engine.reservedStand = airports.front().reservedStand;
    }
    lf_showReservedStand(engine);
}

// The park airport's stands from its file; "" or the error text.
std::string lf_readParkedFile(StaticParkingSite& site, EngineParkingHooks& hooks)
{
    TrafficEngine& engine = site.engine;
    // The list is emptied before the file is looked up, so no failure path leaves the stands of
    // the previous airport behind. Each change of the list is followed by gf_standsChanged.
    engine.stands.clear();
    gf_standsChanged(engine);
    const std::string& code = engine.userAirport.code;
    std::string error;
    const std::string path = gf_findArchivedAirportFile(site.locations, code);
    if (path.empty()) {
        error = fmt::format("{} {} not found", "lf_readParkedFile", code);
    } else if (path.find("unknown") != std::string::npos) {
        error = fmt::format("{} {} has publisher:{}, {}", "lf_readParkedFile", code, "unknown", path);
    } else {
        engine.parking.reset();
        error = gf_readApf(path, ApfLoadTarget{engine.stands, engine.userAirport, engine.parking}, site.parkingPort,
                           site.loadSeams, engine.referenceData);
        // Called whether or not gf_readApf returned an error, because the load was given the stand
        // list to fill.
        gf_standsChanged(engine);
    }
    if (error.empty()) {
        // The order matters from here: the user's stand is written into the list entry first, and
        // lf_takeReservedStand then reads that same entry, so a stand taken now is already the
        // reserved one for the planning that follows.
        decideSoftLearning(engine);
        if (hooks.userPositionValid()) {
            lf_takeUserStand(site);
        }
        // May reallocate: pointers or references into the stands taken before this line do not
        // survive it.
        engine.stands.shrink_to_fit();
        lf_takeReservedStand(engine);
        engine.display.setParkAirportLabel(gf_airportLabel(engine.userAirport));
    }
    engine.display.setAirportFileOk(error.empty());
    engine.display.setAirportName(engine.parking.header.airport_name);
    // Starts the count afresh for this load; clearParkAirport saves a loaded airport once it
    // reaches 1.
    engine.learnedUpdates = 0;
    engine.display.setLearnedUpdates(0);
    return error;
}

void lf_releaseFinishedPlacement(TrafficEngine& engine, ParkingPort& port)
{
    // A placement is over when the busy flag is still set but no candidate is left. Clearing the
    // flag makes this happen once per placement, so the counts are not shown again at each call.
    if (!engine.staticParkingBusy.load() || !engine.staticCandidates.empty()) {
        return;
    }
    clearStaticParkingBusy(engine);
    port.clearMessage();
    engine.display.setStaticCount(gf_countStaticAc(engine, true));
    engine.display.setParkedLiveCount(gf_countParkedLiveAc(engine, true));
}

// Decides by phase alone, without looking at the position. Flying and Birth stay; a take-off still
// counts as ground traffic. The switch has no default, so a new phase has to be given its own
// case; the last return only covers values outside the enum.
bool lf_leavesWithTheAirport(LiveAcPhase phase)
{
    switch (phase) {
    case LiveAcPhase::PushingBack:
    case LiveAcPhase::PushedBack:
    case LiveAcPhase::Taxi:
    case LiveAcPhase::TakeOff:
    case LiveAcPhase::Parking:
    case LiveAcPhase::Parked: return true;
    case LiveAcPhase::Flying:
    case LiveAcPhase::Birth: return false;
    }
    return false;
}

// A live aircraft on the ground at the park airport goes with it; one still
// waiting for its creation is withdrawn there and never reaches the
// simulator.
void lf_removeLiveOfAirport(TrafficEngine& engine, LiveAc& aircraft, WithdrawalPlan& plan)
{
    // Aircraft in other states, such as one already being removed, are left to finish as they are.
    if (aircraft.state == AcState::Active || aircraft.state == AcState::Adding2Sim) {
        removeAircraftFromSim(engine, aircraft, plan);
    }
}

} // namespace

// The lambdas keep references to locations and data, so both must outlive the returned seams.
ApfLoadSeams gf_programLoadSeams(AirportLocations& locations, const ReferenceData& data)
{
    ApfLoadSeams seams;
    seams.fetch = [&locations](const std::string& archivePath) {
        ApfFetchResult result;
        const ArchivedFile kept = locations.fetch(archivePath);
        if (!kept.error.empty()) {
            result.error = kept.error;
            return result;
        }
        std::ifstream in(kept.file, std::ios::binary);
        // An unopened stream simply yields no bytes, and a read error shows only after reading, so
        // both are tested afterwards. With an error set, the bytes may be incomplete; look at the
        // error first.
        result.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.is_open() || in.bad()) {
            result.error = fmt::format("{}: could not read the download", archivePath);
        }
        return result;
    };
    seams.calcQualityFactors = [](const std::vector<ParkPos>& stands) { return gf_calcQualityFactors(stands); };
    seams.makeFakes = [&data](const std::string& airportCode, std::vector<ParkPos>& stands) {
        // The context is built at each call, not once when the seams are made.
        makeFakeRegistrations(airportCode, stands, gf_fakeRegistrationContextNow(data));
    };
    return seams;
}

void EngineParkingHooks::requestStaticRecalc()
{
    // Nothing is loaded here. The hooks can be called from inside the controller, and the flag
    // defers the load to its next call.
    m_site.engine.recalcStaticRequest = true;
}

void EngineParkingHooks::setStaticParkingBusy()
{
    gf_setStaticParkingBusy(m_site.engine);
}

bool EngineParkingHooks::staticParkingBusy()
{
    return m_site.engine.staticParkingBusy.load();
}

void EngineParkingHooks::restartCallsignCollection()
{
    m_site.engine.feed.restartCallsignCollection();
}

void EngineParkingHooks::removeAirportTraffic()
{
    gf_removeAirportTraffic(m_site);
}

void EngineParkingHooks::clearReservedStand()
{
    gf_clearReservedStand(m_site.engine);
}

void EngineParkingHooks::showMessageUnlogged(std::string_view text)
{
    // Calling an empty std::function would throw, hence the test and the fallback to the log.
    if (m_site.showMessageUnlogged) {
        m_site.showMessageUnlogged(text);
    } else {
        gf_logLine(text);
    }
}

void EngineParkingHooks::enableDestinationControl()
{
    m_site.engine.display.enableDestination(true);
}

void EngineParkingHooks::repaintCounters()
{
    // Repaints the reserved stand only; the static and parked counts are set by
    // lf_releaseFinishedPlacement.
    lf_showReservedStand(m_site.engine);
}

bool EngineParkingHooks::userPositionValid()
{
    return lf_positionKnown(m_site.engine.userSnapshot.position);
}

std::string EngineParkingHooks::userStandName()
{
    return gf_standNameAt(m_site.engine, m_site.engine.userSnapshot.position);
}

// One step of the cycle. A pending request takes the whole call; distances and the airport search
// wait for the next one.
void gf_staticParkingController(StaticParkingSite& site, bool first)
{
    TrafficEngine& engine = site.engine;
    EngineParkingHooks hooks(site);
    lf_releaseFinishedPlacement(engine, site.parkingPort);
    if (engine.recalcStaticRequest) {
        site.parkingPort.clearMessage();
        // Cleared before the load, so a request raised while loading survives to the next call.
        engine.recalcStaticRequest = false;
        const std::string error = lf_readParkedFile(site, hooks);
        if (!error.empty()) {
            gf_reportMessage(error);
            // Not chosen again at the next call: the user must leave its range.
            gf_noteParkAirportFailed(engine);
            // Comes after the failure was noted: the note gets nothing but the engine, which must
            // still hold the airport at that point.
            clearParkAirport(site);
        } else {
            calcStaticParking(engine);
        }
        // Enabled again after a failed load too, so the user can choose another destination.
        engine.display.enableDestination(true);
        return;
    }
    // A copy, so the refresh and the search below work with the same position.
    const LatLon position = engine.userSnapshot.position;
    if (!lf_positionKnown(position)) {
        return;
    }
    // Before the search, which then finds the list with its refreshed distances.
    lf_refreshDistances(site, position);
    ParkAirportContext context{engine, site.locations, hooks};
    if (!engine.userAirport.code.empty()) {
        checkParkAirportInSight(context, position);
    } else {
        findParkAirportOnGround(context, position, first);
    }
}

void gf_removeAirportTraffic(StaticParkingSite& site)
{
    TrafficEngine& engine = site.engine;
    // Emptied first, so no planned static is left to be placed at an airport being left.
    engine.staticCandidates.clear();
    gf_removeAllStaticAc(engine);
    // These point into liveAircraft, so the list must not grow, shrink or be reordered until the
    // plan is made. The plan covers the whole group before the first aircraft is withdrawn.
    std::vector<const StaticAc*> leaving;
    for (const LiveAc& aircraft : engine.liveAircraft) {
        if (lf_leavesWithTheAirport(aircraft.phase)) {
            leaving.push_back(&aircraft);
        }
    }
    WithdrawalPlan plan = gf_planWithdrawals(engine, leaving);
    // Visits flying aircraft as well: they stay, but lose their stand like the others.
    for (LiveAc& aircraft : engine.liveAircraft) {
        if (lf_leavesWithTheAirport(aircraft.phase)) {
            lf_removeLiveOfAirport(engine, aircraft, plan);
        }
        // A stand number kept would index the next airport's stands.
        aircraft.standPos = StandPos{};
        gf_setLiveStandId(engine, aircraft, 0);
        aircraft.standCargo = 0;
    }
    // Only after the loop, which holds references into the list.
    gf_compactLive(engine);
    clearParkAirport(site);
    // 0: the shell has not handed over the user's choice.
    const std::int32_t userMaxLive = static_cast<std::int32_t>(engine.userMaxLive);
    // With a user's choice of 25 and a current maximum of 10, the maximum goes back to 25 and is
    // enforced; with equal values nothing is done.
    if (userMaxLive != 0 && MAX_LIVE_SEL.value() != userMaxLive) {
        MAX_LIVE_SEL.set(userMaxLive);
        gf_enforceLiveMaximum(engine);
    }
}

void clearParkAirport(StaticParkingSite& site)
{
    TrafficEngine& engine = site.engine;
    ParkingState& parking = engine.parking;
    // Saving needs a completed load plus a change: loaded with a count of 1 saves, loaded with a
    // count of 0 and not dirty does not. It has to come before parking.reset() and the emptying of
    // the stands, which discard what would be saved.
    if (parking.loaded.load() && (parking.dirty.load() || engine.learnedUpdates >= 1)) {
        // Only a successful save resets the counters; a failed one leaves
        // the data in a fallback file and the count shown.
        saveAirportFile(engine, site.spareFolder);
    }
    parking.reset();
    site.parkingPort.enableControl(parking_percentage.controlId(), false);
    engine.display.enableFlushStatic(false);
    gf_clearParkAirport(engine);
    engine.display.setLearnedUpdates(engine.learnedUpdates);
    engine.staticRemovals.clear();
    engine.staticCandidates.clear();
    engine.stands.clear();
    // Must follow the clearing directly, so that no later lookup relies on the stands just
    // dropped.
    gf_standsChanged(engine);
    engine.reservedStand.clear();
    engine.display.setReservedStand(std::string(), false);
    engine.display.setAirportFileOk(false);
    engine.display.setParkAirportLabel(std::string());
    engine.display.setAirportName(std::string());
    // Empties the publisher, the quality factors and the stand count.
    site.parkingPort.showParkingFields(ParkingFields{});
}

std::string gf_checkReservedStandsReport(StaticParkingSite& site)
{
    // Hooks and context live only for this call. They are built as in the controller, so the check
    // acts on the same engine and site.
    EngineParkingHooks hooks(site);
    ParkAirportContext context{site.engine, site.locations, hooks};
    std::string report;
    gf_checkReservedStands(context, true, report);
    return report;
}
