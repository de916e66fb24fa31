// The traffic run: waiting for the simulator and RealTraffic, then the 10 ms
// main loop with its once-per-second work and schedule.
#include "app/radius.h"
#include "app/schedule.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "app/workerSteps.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textUtil.h"
#include "core/timeUtc.h"
#include "core/timerResolution.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;
// Length of one step of the main loop's time grid; lf_mainLoop() adds it to the planned time of
// the next step.
constexpr auto TICK = std::chrono::milliseconds(10);
constexpr int NOT_RUNNING_STEPS = 100; // one second of 10 ms steps

// The run's own state; the worker thread alone touches it.
struct RunState {
    // Counts deliveries of user data, not clock time, so it stands still while the flight is not
    // running. g_secondsCounter is its copy for readers outside this file.
    std::uint32_t seconds = 0;
    // Set on the first step without a running flight and cleared only when user data arrives
    // again, so that each change is logged and acted on once.
    bool flightNotRunning = false;
    int notRunningCountdown = NOT_RUNNING_STEPS;
    // True between the two passes that make up a parking renewal in lf_periodicJobs().
    bool renewalPhase = false;
    UserSnapshot user;
    LatLon lastStaticCheckPosition;
};
RunState g_run;

Subsystems& lf_parts()
{
    return gf_subsystems();
}

void lf_storeSlot()
{
    g_weekdayHalfHourNow.store(gf_weekdayAndHalfHour());
}

bool lf_userPositionKnown()
{
    // A position close to 0/0 counts as not yet received. One coordinate beyond 0.0001 degrees is
    // enough: latitude 0 with longitude 6.5 is a known position.
    return std::abs(g_run.user.position.lat) > 0.0001 || std::abs(g_run.user.position.lon) > 0.0001;
}

// Returns false when a stop was asked for, and then the run must not go on. The per-second data is
// requested only after the link runs without an error, and the wait for a usable position follows,
// since positions come from that request.
bool lf_waitForSimulator()
{
    SimLinkSeam& sim = *lf_parts().simLink;
    while (!(sim.simRunning() && !sim.requestError())) {
        if (!gf_sleepUnlessStopped(std::chrono::milliseconds(100))) {
            return false;
        }
    }
    if (!sim.requestUserDataPerSecond()) {
        gf_logAlert("SimConnect request ac gnd/air fails");
        // Does not return here: the stop request is seen by the next sleep or by the test at the
        // end.
        gf_requestStop(ExitReason::SimConnectError, 9);
    }
    while (!(sim.userPositionValid() && lf_userPositionKnown())) {
        g_run.user = sim.userSnapshot();
        if (!gf_sleepUnlessStopped(std::chrono::milliseconds(500))) {
            return false;
        }
    }
    sim.requestUserTitleModel();
    while (!lf_userPositionKnown()) {
        g_run.user = sim.userSnapshot();
        if (!gf_sleepUnlessStopped(std::chrono::milliseconds(200))) {
            return false;
        }
    }
    return !gf_stopPending();
}

void lf_checkNoTraffic()
{
    // Waits up to 150 times 100 ms, that is 15 seconds, for a first record. A timestamp below 1.0
    // means that none has come.
    for (int i = 0; i < 150 && lf_parts().realTraffic->lastRecordTimestamp() < 1.0; ++i) {
        if (!gf_sleepUnlessStopped(std::chrono::milliseconds(100))) {
            return;
        }
    }
    // Only a note in the log; the run goes on and traffic may still arrive later.
    if (lf_parts().realTraffic->lastRecordTimestamp() < 1.0) {
        gf_logLine("No traffic in this region?");
    }
}

void lf_updateLiveCounters()
{
    TrafficSeam& traffic = *lf_parts().traffic;
    const std::int64_t live = traffic.activeUnparkedLiveCount();
    const std::uint64_t parkedLive = traffic.parkedLiveCount();
    const std::uint64_t statics = traffic.staticCount();
    // The new counts are compared with the shown ones, so a band is updated only when one of its
    // numbers has changed.
    const WindowFields shown = g_mainWindowState.snapshot();
    if (shown.liveCount != live) {
        g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.liveCount = live; });
    }
    if (shown.parkedLiveCount != parkedLive || shown.parkedStaticCount != statics) {
        g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) {
            f.parkedLiveCount = parkedLive;
            f.parkedStaticCount = statics;
        });
    }
}

void lf_handleRereadRequest()
{
    TrafficSeam& traffic = *lf_parts().traffic;
    // While static parking is busy the request stays set, and a later call takes it up.
    if (!g_windowRequests.reread.load() || traffic.staticParkingBusy()) {
        return;
    }
    const std::string report = traffic.checkReservedStands();
    if (!report.empty()) {
        gf_showMessage(report, true);
    }
    gf_shellPort().enableControl(REREAD_BUTTON.controlId(), true);
    gf_shellPort().enableControl(DESTINATION.controlId(), true);
    g_windowRequests.reread.store(false);
}

void lf_periodicJobs()
{
    Subsystems& parts = lf_parts();
    const std::uint32_t c = g_run.seconds;
    if (g_windowRequests.parkingRenewal.load()) {
        // A renewal takes two passes. The first marks static parking busy and restarts the
        // collection of callsigns; the second, one fifteen-second pass later, makes the
        // adjustments with what was collected and ends the request. The time between them is what
        // the collection needs.
        if (!g_run.renewalPhase) {
            g_run.renewalPhase = true;
            parts.traffic->setStaticParkingBusy();
            parts.realTraffic->restartCallsignCollection();
        } else {
            g_run.renewalPhase = false;
            g_mainWindowState.clearError();
            gf_clearMessage();
            // Without a park airport or stands there is nothing to adjust, but the request still
            // ends.
            if (parts.traffic->atParkAirport() && parts.traffic->hasStands()) {
                parts.traffic->parkingAdjustments();
            }
            g_windowRequests.parkingRenewal.store(false);
        }
    }
    const WindowFields shown = g_mainWindowState.snapshot();
    // lf_runSchedule() returns after this pass and does not reach its own watchdog call, so the
    // check is made here.
    if (shown.trafficLinkStatus == 2 || shown.qnhLinkStatus == 2) {
        parts.realTraffic->checkWatchdog();
    }
    const PeriodicJobs jobs = gf_periodicJobsAt(c);
    if (jobs.autoRange && AUTO_RANGE.value()) {
        gf_autoRange(g_run.user, parts.traffic->nearestParkAirportNm(g_run.user.position));
    }
    if (jobs.renewalMinutes) {
        const int minutes = gf_minutesToNextRenewal(c);
        g_mainWindowState.update(Band::OptionPanel, [&](WindowFields& f) { f.nextRenewalMinutes = minutes; });
    }
    // Stands after the renewal block, so a renewal asked for here begins in the next pass and is
    // finished in the one after it. INITIAL_LOAD_ONLY turns these automatic renewals off.
    if (jobs.twentyMinutes) {
        parts.liveries->logUnmatched();
        if (parts.traffic->airportFileLoaded() && !INITIAL_LOAD_ONLY.value() &&
            !g_windowRequests.parkingRenewal.load()) {
            g_windowRequests.parkingRenewal.store(true);
        }
    }
    if (jobs.daily) {
        // Both counters go back together, and last, because the jobs above work with the old value
        // in c. The next per-second step counts 1.
        g_run.seconds = 0;
        g_secondsCounter.store(0);
        parts.liveries->logLiveryMatchSummary();
        parts.traffic->clearPendingLiveries();
    }
}

void lf_showObjectId()
{
    const auto objectId = lf_parts().traffic->objectIdOfCallsign(CALLSIGN_2_OBJECTID.value());
    // objectIdOfCallsign() never returns 0, so 0 is free to mean that nothing is selected.
    lf_parts().traffic->selectObject(objectId.value_or(0));
    const std::string text = objectId ? fmt::format("= {}", gf_formatIdForSim(*objectId)) : "has left";
    g_mainWindowState.update(Band::OptionPanel, [&](WindowFields& f) { f.callsignAircraftText = text; });
}

// Requests of the window that change the worker's data.
void lf_takeWindowRequests()
{
    TrafficSeam& traffic = *lf_parts().traffic;
    // exchange() reads and clears the request in one atomic step, so one set by the window at the
    // same moment is either taken now or kept for the next second. Several requests of one kind
    // before this step lead to one action.
    if (g_windowRequests.navLights.exchange(false)) {
        traffic.setNavLightsWhileParked(NAV_LIGHTS_WHILE_PARKED.value());
    }
    if (g_windowRequests.liveMaximum.exchange(false)) {
        traffic.enforceLiveMaximum();
    }
    // The exchange comes first in the condition, so the request is used up even when AUTO_RANGE is
    // off.
    if (g_windowRequests.autoRange.exchange(false) && AUTO_RANGE.value()) {
        gf_autoRange(g_run.user, traffic.nearestParkAirportNm(g_run.user.position));
    }
    gf_takeDestinationRequest(traffic);
}

void lf_avoidCollisions()
{
    TrafficSeam& traffic = *lf_parts().traffic;
    // The user's situation picks the option: on the ground only the ground setting counts, in the
    // air only the air setting.
    if (g_run.user.onGround ? COLLISION_USER_GND.value() : COLLISION_USER_AIR.value()) {
        traffic.avoidCollisionsWithUser(g_run.user);
    }
    if (COLLISION_LIVE_PARKED_GND.value() && traffic.hasStaticAircraft()) {
        traffic.avoidLiveParkedCollisions();
    }
}

// Runs once for each delivery of user data that lf_tick() takes. The snapshot is refreshed near
// the top because the radius, the collision checks and the schedule that follows all read
// g_run.user.
void lf_perSecondWork()
{
    Subsystems& parts = lf_parts();
    if (g_run.flightNotRunning) {
        g_run.flightNotRunning = false;
        gf_logLine(fmt::format("{} Flight resumed", gf_nowTimeOfDay()));
        parts.realTraffic->setAcceptFeed(true);
    }
    g_run.user = parts.simLink->userSnapshot();
    g_mainWindowState.tickMessageClock();
    lf_updateLiveCounters();
    // Must come before checkNextDuplicate(), which is given the slot stored here.
    lf_storeSlot();
    ++g_run.seconds;
    g_secondsCounter.store(g_run.seconds);
    parts.traffic->checkNextDuplicate(g_weekdayHalfHourNow.load());
    if (g_windowRequests.callsignLookup.exchange(false)) {
        lf_showObjectId();
    }
    if (g_windowRequests.flushStatic.exchange(false)) {
        parts.traffic->removeAllStaticAc();
        // Without this option the twenty-minute job would ask for a renewal after the flush. The
        // checkbox is set as well, so the window shows the changed option.
        if (!INITIAL_LOAD_ONLY.value()) {
            INITIAL_LOAD_ONLY.set(true);
            gf_setCheckbox(INITIAL_LOAD_ONLY);
        }
    }
    if (g_windowRequests.callsignList.exchange(false)) {
        g_mainWindowState.update(Band::OptionPanel, [](WindowFields& f) { f.callsignAircraftText.clear(); });
        parts.traffic->fillCallsignList();
        // The lookup block above has already run in this second, so the answer comes one second
        // later: a list filled at second 40 gets its object id shown at second 41.
        g_windowRequests.callsignLookup.store(true);
    }
    lf_avoidCollisions();
    if (g_windowRequests.block.exchange(false)) {
        // An empty callsign removes nothing, but the request is used up.
        if (const std::string callsign = BLOCK_CALLSIGN.value(); !callsign.empty()) {
            parts.traffic->removeLiveWithCallsign(callsign);
        }
    }
    lf_takeWindowRequests();
    parts.traffic->saveUserStandIfAsked();
}

void lf_runSchedule()
{
    Subsystems& parts = lf_parts();
    const std::uint32_t c = g_run.seconds;
    const SecondJobs jobs = gf_jobsAt(c, g_run.renewalPhase, !parts.traffic->hasStaticAircraft());
    // This pass returns early, so the controller, watchdog and duplicate jobs below are left out
    // in the same second, even if they are due.
    if (jobs.fifteenSeconds) {
        parts.realTraffic->setReferencePosition(g_run.user.position);
        if (g_rtProfessional.load()) {
            parts.realTraffic->sendQs123(parts.simLink->simUnixTime());
        }
        parts.traffic->clearReservedStandIfAny();
        lf_handleRereadRequest();
        lf_periodicJobs();
        return;
    }
    if (jobs.staticController) {
        parts.traffic->staticParkingController(false);
    }
    if (jobs.watchdog) {
        parts.realTraffic->checkWatchdog();
    }
    if (jobs.duplicateCheck) {
        parts.traffic->checkLiveStaticDuplicates();
    }
}

void lf_flightNotRunning()
{
    Subsystems& parts = lf_parts();
    // The change is handled once: the feed is shut, the position buffers are emptied and the
    // countdown starts afresh. lf_perSecondWork() opens the feed again when user data returns.
    if (!g_run.flightNotRunning) {
        parts.realTraffic->setAcceptFeed(false);
        g_run.flightNotRunning = true;
        g_run.notRunningCountdown = NOT_RUNNING_STEPS;
        parts.simLink->emptyPositionBuffers();
        gf_logLine(fmt::format("{} Flight not running", gf_nowTimeOfDay()));
    }
    // TrafficPart::tick() is not called in this state, so the simulator's events are drained here
    // at every step.
    parts.traffic->drainSimEvents();
    --g_run.notRunningCountdown;
    // The countdown runs from 100 down to 0. Its first value here is 99, so the remainder is 0
    // only at 0, after 100 steps or about one second. The block below then runs in the same step
    // and sets it back to 100.
    if (g_run.notRunningCountdown % NOT_RUNNING_STEPS == 0) {
        lf_handleRereadRequest();
        parts.realTraffic->requestTraffic(g_run.user);
    }
    if (g_run.notRunningCountdown < 1) {
        g_run.notRunningCountdown = NOT_RUNNING_STEPS;
        lf_updateLiveCounters();
        lf_storeSlot();
    }
}

// One 10 ms step; false when the loop must end. The stop flags are tested on
// every step: a simulator that went silent must not keep the program open.
bool lf_tick()
{
    SimLinkSeam& sim = *lf_parts().simLink;
    if (sim.simRunning() && !sim.requestError()) {
        lf_parts().traffic->tick();
        // tick() runs at every step, but the per-second work and the schedule wait for new user
        // data. The simulator's deliveries set their pace, not the number of steps.
        if (sim.takeUserData()) {
            lf_perSecondWork();
            // A stop asked for during the per-second work is noticed here, before the schedule
            // starts anything more.
            if (gf_stopPending()) {
                return false;
            }
            lf_runSchedule();
        }
    } else {
        lf_flightNotRunning();
    }
    return !gf_stopPending();
}

void lf_mainLoop()
{
    Subsystems& parts = lf_parts();
    parts.traffic->staticParkingController(true);
    parts.realTraffic->checkWatchdog();
    g_run.seconds = 0;
    g_secondsCounter.store(0);
    auto next = Clock::now() + TICK;
    lf_storeSlot();
    // gf_runTraffic() shut the feed before it started the readers; records are accepted from here
    // on, after the first call of the static controller.
    parts.realTraffic->setAcceptFeed(true);
    gf_fillCallsignObjectIdCombo();
    gf_shellPort().enableControl(CS_OID_BUTTON.controlId(), true);
    // A local object, so it lasts until the loop has ended.
    TimerResolution resolution;
    while (lf_tick()) {
        // The clock is read again after each sleep, so a sleep that ends early is followed by
        // another until gf_gridSleep() finds nothing left to wait for.
        for (auto sleep = gf_gridSleep(next - Clock::now()); sleep.count() > 0;
             sleep = gf_gridSleep(next - Clock::now())) {
            gf_sleep(sleep);
        }
        // The per-second data starts a new 10 ms grid at the present.
        if (parts.simLink->userDataPending()) {
            next = Clock::now();
        }
        // Counts from the planned time, not from the present, so small delays do not add up. A
        // step planned for 20 ms that starts at 23 ms is still followed by one planned for 30 ms.
        next += TICK;
    }
}

} // namespace

// Writes g_run, which belongs to the worker, so it must not run beside a traffic run. Requests of
// an earlier run that are cleared here cannot start a renewal, a block or a lookup in the next
// one.
void gf_resetRunState()
{
    g_run = RunState{};
    g_secondsCounter.store(0);
    g_rtProfessional.store(false);
    g_windowRequests.parkingRenewal.store(false);
    g_windowRequests.block.store(false);
    g_windowRequests.callsignLookup.store(false);
}

// Brings the run up in a fixed order and returns as soon as a wait or test finds a stop request.
// Buffers are reserved before the client thread starts, the simulator must give a position before
// traffic is requested for it, and the feed stays shut until lf_mainLoop() opens it.
void gf_runTraffic()
{
    Subsystems& parts = lf_parts();
    g_mainWindowState.update(Band::Status, [](WindowFields& f) {
        f.realTrafficConnected = false;
        f.simConnected = false;
    });
    parts.traffic->reserveContainers();
    parts.liveries->reserveLiveryTables();
    parts.simLink->reserve();
    gf_shellPort().invalidate(Band::Status);
    parts.simLink->join(); // a SimClient thread of a previous run
    parts.simLink->start();
    if (!lf_waitForSimulator()) {
        return;
    }
    if (AUTO_RANGE.value()) {
        gf_autoRange(g_run.user, parts.traffic->nearestParkAirportNm(g_run.user.position));
        // With the automatic radius on, the user cannot choose one by hand.
        gf_shellPort().enableControl(RANGE.controlId(), false);
    }
    // The TCP server is opened only for a local RealTraffic without AEROWINX. In the other cases
    // there is no connection to wait for, and the link is shown as connected at once.
    const bool useTcp = g_realTrafficLocal.load() && !AEROWINX.value();
    if (useTcp) {
        parts.realTraffic->openTcpServer(PORT_NUMBER.value());
    } else {
        g_mainWindowState.update(Band::Status, [](WindowFields& f) { f.realTrafficConnected = true; });
    }
    if (gf_stopPending()) {
        return;
    }
    g_mainWindowState.update(Band::Status, [](WindowFields& f) { f.realTrafficPending = false; });
    if (!AEROWINX.value()) {
        parts.realTraffic->connect(g_realTrafficLocal.load());
        if (g_rtProfessional.load()) {
            parts.realTraffic->sendQs123(parts.simLink->simUnixTime());
        }
    } else {
        g_rtProfessional.store(false);
    }
    if (gf_stopPending()) {
        return;
    }
    // Shut before the readers start, so records that come in during the start are not accepted.
    parts.realTraffic->setAcceptFeed(false);
    parts.realTraffic->startQnhReader();
    if (!gf_sleepUnlessStopped(std::chrono::seconds(2))) {
        return;
    }
    parts.realTraffic->startTrafficReader();
    // The request and the reference position go out before lf_checkNoTraffic(), which otherwise
    // would wait its 15 seconds for traffic nobody had asked for.
    parts.realTraffic->requestTraffic(g_run.user);
    parts.realTraffic->setReferencePosition(g_run.user.position);
    lf_checkNoTraffic();
    lf_storeSlot();
    if (gf_stopPending()) {
        return;
    }
    lf_mainLoop();
}
