/*
 * Joins the shell and the traffic engine in both directions. WindowDisplayPort carries the
 * engine's reports outwards: values to paint go into g_mainWindowState together with the band that
 * shows them, and controls are switched through gf_shellPort(). TrafficPart carries the shell's
 * calls inwards, mostly to free functions that work on the engine or the parking site it owns. One
 * path runs the other way round: the simulator link asks for a stand name through a function that
 * the constructor installs and the destructor takes away.
 */
#include "app/parts/trafficPart.h"

#include "app/shellPort.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "core/geodesy.h"
#include "core/parameters.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"
#include "traffic/collisions.h"
#include "traffic/liveIndex.h"
#include "traffic/parkAirports.h"
#include "traffic/parkedAircraft.h"
#include "traffic/simEvents.h"
#include "traffic/standSearch.h"
#include "traffic/staticPlan.h"
#include "traffic/staticSelection.h"
#include "traffic/tick.h"
#include "traffic/userRequests.h"

#include <algorithm>
#include <array>

namespace {

// What the user may not change while a static parking plan is computed.
std::array<std::uint16_t, 10> lf_busyStateControls()
{
    // The array size must follow this list. With fewer than ten entries the rest would be filled
    // with zeros, and showStaticParkingBusy() would switch a control with id 0.
    return {
        parking_percentage.controlId(),  INITIAL_LOAD_ONLY.controlId(), PARK_FAKE.controlId(),  PARK_SOFT.controlId(),
        MAX_PARK_SEL.controlId(),        MAX_LIVE_SEL.controlId(),      MAX_FIT_FL.controlId(), WEEK.controlId(),
        FLUSH_STATIC_BUTTON.controlId(), REREAD_BUTTON.controlId()};
}

} // namespace

// The three counts are shown in two bands, so they need two updates. The live count is converted
// to the signed type that activeUnparkedLiveCount() also returns.
void WindowDisplayPort::setLiveCounts(std::uint64_t live, std::uint64_t parkedLive, std::uint64_t statics)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.liveCount = static_cast<std::int64_t>(live); });
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) {
        f.parkedLiveCount = parkedLive;
        f.parkedStaticCount = statics;
    });
}

// The choices are replaced and the first one is made the current value before the combo box is
// filled, so that the box is filled from the new state. An empty list gives an empty selection and
// disables the box.
void WindowDisplayPort::setCallsignChoices(const std::vector<std::string>& callsigns)
{
    g_callsignChoices->replace(callsigns);
    CALLSIGN_2_OBJECTID.set(callsigns.empty() ? std::string() : callsigns.front());
    gf_fillCallsignObjectIdCombo();
    ShellPort& shell = gf_shellPort();
    shell.enableControl(CALLSIGN_2_OBJECTID.controlId(), !callsigns.empty());
    // Block and unblock exclude each other: while the unblock button is enabled, new callsigns do
    // not enable the block button.
    shell.enableControl(BLOCK_BUTTON.controlId(),
                        !callsigns.empty() && !shell.isControlEnabled(UNBLOCK_BUTTON.controlId()));
}

// Leaves a list with one empty entry, not an empty list, and disables both the box and the block
// button until setCallsignChoices() brings callsigns again.
void WindowDisplayPort::resetCallsignSelection()
{
    setShownAircraftText(std::string());
    g_callsignChoices->replace({std::string()});
    CALLSIGN_2_OBJECTID.set(std::string());
    gf_fillCallsignObjectIdCombo();
    gf_shellPort().enableControl(CALLSIGN_2_OBJECTID.controlId(), false);
    gf_shellPort().enableControl(BLOCK_BUTTON.controlId(), false);
}

void WindowDisplayPort::setShownAircraftText(const std::string& text)
{
    g_mainWindowState.update(Band::OptionPanel, [&](WindowFields& f) { f.callsignAircraftText = text; });
}

void WindowDisplayPort::showMessageUnlogged(std::string_view text)
{
    gf_showMessage(text, false);
}

void WindowDisplayPort::setParkAirportLabel(const std::string& label)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.parkAirportLabel = label; });
}

void WindowDisplayPort::setAirportName(const std::string& name)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.airportNameText = name; });
}

void WindowDisplayPort::setReservedStand(const std::string& name, bool found)
{
    // Name and flag go into one update, so that a new name is not stored beside the flag of the
    // old one.
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) {
        f.reservedStandName = name;
        f.reservedStandFound = found;
    });
}

void WindowDisplayPort::setParkedLiveCount(std::uint64_t count)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.parkedLiveCount = count; });
}

void WindowDisplayPort::setStaticCount(std::uint64_t count)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.parkedStaticCount = count; });
}

void WindowDisplayPort::setLiveAvgParkHours(float hours)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.liveAvgParkHours = hours; });
}

void WindowDisplayPort::setStaticAvgParkHours(float hours)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.staticAvgParkHours = hours; });
}

void WindowDisplayPort::setMaxPark(std::int32_t count, std::int32_t percent)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) {
        f.maxParkCount = count;
        f.maxParkPercent = percent;
    });
}

void WindowDisplayPort::setLearnedUpdates(std::int32_t updates)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.learnedUpdates = updates; });
}

void WindowDisplayPort::setStaticSearchMark(bool shown)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.staticSearchMark = shown; });
}

void WindowDisplayPort::setAirportFileOk(bool ok)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) { f.airportFileOk = ok; });
}

void WindowDisplayPort::setNextRenewalMinutes(std::int32_t minutes)
{
    g_mainWindowState.update(Band::OptionPanel, [&](WindowFields& f) { f.nextRenewalMinutes = minutes; });
}

// Called with true before and false after the computation, it switches the same controls both
// ways. The message is cleared in both cases, and false enables all ten controls whatever their
// state was before.
void WindowDisplayPort::showStaticParkingBusy(bool busy)
{
    ShellPort& shell = gf_shellPort();
    for (const std::uint16_t controlId : lf_busyStateControls()) {
        shell.enableControl(controlId, !busy);
    }
    gf_clearMessage();
    shell.invalidate(Band::OptionPanel);
}

void WindowDisplayPort::enableDestination(bool enable)
{
    gf_shellPort().enableControl(DESTINATION.controlId(), enable);
}

void WindowDisplayPort::setLearnSoftChecked(bool checked)
{
    gf_shellPort().setChecked(LEARN_SOFT.controlId(), checked);
}

void WindowDisplayPort::enableLearnSoft(bool enable)
{
    gf_shellPort().enableControl(LEARN_SOFT.controlId(), enable);
}

// Both controls are also in the busy list, so the later of this call and showStaticParkingBusy()
// decides their state.
void WindowDisplayPort::enableFlushStatic(bool enable)
{
    ShellPort& shell = gf_shellPort();
    shell.enableControl(FLUSH_STATIC_BUTTON.controlId(), enable);
    shell.enableControl(parking_percentage.controlId(), enable);
}

// Members are initialized in the order of their declaration, not of this list. The engine is built
// from the ports and seams, then the parking port from the engine, and last the parking site from
// both. The stand name function captures this, so the object must stay at its address while the
// function is installed.
TrafficPart::TrafficPart(const ReferenceData& data, FeedQueue& feedQueue, AirportLocations& locations,
                         EngineSeams& seams)
    : m_feed(feedQueue), m_seams(seams), m_engine(data, m_sim, m_feed, m_display, m_seams, m_stands),
      m_parkingPort(m_engine), m_parkingSite{
                                   m_engine,        locations,
                                   m_parkingPort,   gf_programLoadSeams(locations, data),
                                   g_appDataFolder, [](std::string_view text) { gf_showMessage(text, false); }}
{
    // Called on the worker (through the simulator part), which owns the stands.
    gf_setStandNameFunction([this](const LatLon& position) { return gf_standNameAt(m_engine, position); });
}

// The installed function holds this object's address and uses m_engine. It is removed here in the
// destructor's body, before the members are destroyed.
TrafficPart::~TrafficPart()
{
    gf_setStandNameFunction(nullptr);
}

void TrafficPart::reserveContainers()
{
    gf_reserveTrafficContainers(m_engine);
}

// Takes over the window's live maximum at each step before the engine works. Negative values
// become 0 first: -5 converted directly to std::uint32_t would be 4294967295 - 4, in effect no
// limit.
void TrafficPart::tick()
{
    // The window's handlers change it; the engine keeps its own copy.
    m_engine.userMaxLive = static_cast<std::uint32_t>(std::max(0, g_userMaxLive.load()));
    gf_handleAddingStack(m_engine);
}

void TrafficPart::drainSimEvents()
{
    gf_drainSimEvents(m_engine);
}

// The main loop passes true once before its first step; the schedule passes false from then on.
void TrafficPart::staticParkingController(bool firstCall)
{
    gf_staticParkingController(m_parkingSite, firstCall);
}

void TrafficPart::parkingAdjustments()
{
    gf_parkingAdjustments(m_engine);
}

void TrafficPart::removeAirportTraffic()
{
    gf_removeAirportTraffic(m_parkingSite);
}

// The run loop shows the report only when it is not empty.
std::string TrafficPart::checkReservedStands()
{
    return gf_checkReservedStandsReport(m_parkingSite);
}

bool TrafficPart::staticParkingBusy()
{
    return m_engine.staticParkingBusy.load();
}

void TrafficPart::setStaticParkingBusy()
{
    gf_setStaticParkingBusy(m_engine);
}

void TrafficPart::readMyParkAirports()
{
    gf_readMyParkAirports(m_engine);
}

// Splits the reference into the code and position that the engine's function takes.
void TrafficPart::addDestinationAirport(const AirportRef& airport)
{
    gf_addDestinationAirport(m_engine, airport.code, airport.position);
}

std::optional<double> TrafficPart::nearestParkAirportNm(const LatLon& position)
{
    return gf_nearestParkAirportNm(m_engine, position);
}

// An empty airport code stands for not being at a park airport.
bool TrafficPart::atParkAirport()
{
    return !m_engine.userAirport.code.empty();
}

bool TrafficPart::hasStands()
{
    return !m_engine.stands.empty();
}

bool TrafficPart::airportFileLoaded()
{
    return m_engine.parking.loaded.load();
}

// Only sets the mark; nothing is written to the file in this call.
void TrafficPart::markAirportFileDirty()
{
    m_engine.parking.dirty.store(true);
}

bool TrafficPart::hasStaticAircraft()
{
    return !m_engine.staticAircraft.empty();
}

void TrafficPart::clearPendingLiveries()
{
    m_engine.pendingLiveries.clear();
}

void TrafficPart::clearBlockedCallsigns()
{
    m_engine.blockedCallsigns.clear();
}

// The notes of what was missing are kept outside the engine, so they need their own reset.
void TrafficPart::reset()
{
    gf_resetTraffic(m_engine);
    gf_resetMissingNotes();
}

// Walks the whole list at each call, so the number cannot drift from the aircraft's states. With
// five active aircraft, two of them parked, and one in another state, the result is 3.
std::int64_t TrafficPart::activeUnparkedLiveCount()
{
    std::int64_t count = 0;
    for (const LiveAc& aircraft : m_engine.liveAircraft) {
        if (aircraft.state == AcState::Active && aircraft.phase != LiveAcPhase::Parked) {
            ++count;
        }
    }
    return count;
}

std::uint64_t TrafficPart::parkedLiveCount()
{
    return gf_countParkedLiveAc(m_engine, true);
}

std::uint64_t TrafficPart::staticCount()
{
    return gf_countStaticAc(m_engine, true);
}

// The half-hour slot is stored first because the check gets nothing but the engine to read it
// from.
void TrafficPart::checkNextDuplicate(WeekdayHalfHour now)
{
    m_engine.weekdayHalfHourNow = now;
    gf_checkNextDuplicate(m_engine);
}

// A callsign can belong to several ids in the index. They are tried in order, and the first
// aircraft that still exists, is active and has a simulator object wins. With ids 4, 7 and 9,
// where 4 is no longer found and 7 has object id 0, the answer comes from 9. Object id 0 means no
// object yet, so it is not returned.
std::optional<std::uint32_t> TrafficPart::objectIdOfCallsign(const std::string& callsign)
{
    const auto found = m_engine.liveIndex.idsByCallsign.find(callsign);
    if (found == m_engine.liveIndex.idsByCallsign.end()) {
        return std::nullopt;
    }
    for (const std::uint32_t id : found->second) {
        const LiveAc* aircraft = gf_findLiveById(m_engine, id);
        if (aircraft != nullptr && aircraft->state == AcState::Active && aircraft->objectId != 0) {
            return aircraft->objectId;
        }
    }
    return std::nullopt;
}

// The run loop passes 0 when the callsign has no object, which drops the earlier selection.
void TrafficPart::selectObject(std::uint32_t objectId)
{
    m_engine.selectedObjectId = objectId;
}

void TrafficPart::removeAllStaticAc()
{
    gf_removeAllStaticAc(m_engine);
}

void TrafficPart::fillCallsignList()
{
    gf_fillCallsignList(m_engine);
}

void TrafficPart::enforceLiveMaximum()
{
    gf_enforceLiveMaximum(m_engine);
}

void TrafficPart::avoidCollisionsWithUser(const UserSnapshot& user)
{
    gf_avoidCollisionsWithUser(m_engine, user);
}

void TrafficPart::avoidLiveParkedCollisions()
{
    gf_avoidLiveParkedCollisions(m_engine);
}

void TrafficPart::removeLiveWithCallsign(const std::string& callsign)
{
    gf_removeLiveWithCallsign(m_engine, callsign);
}

void TrafficPart::checkLiveStaticDuplicates()
{
    gf_checkLiveStaticDuplicates(m_engine);
}

void TrafficPart::setNavLightsWhileParked(bool on)
{
    gf_setNavLightsWhileParked(m_engine, on);
}

// Does nothing unless a save was asked for. The position's valid flag is handed on with the
// snapshot, and the airport is added to the park airports only if gf_saveUserStand() returns true.
void TrafficPart::saveUserStandIfAsked()
{
    if (!gf_takeUserStandSaveWanted()) {
        return;
    }
    if (gf_saveUserStand(m_engine, gf_snapshotOf(gf_userState()), g_userPositionValid.load())) {
        gf_addParkAirport(m_engine);
    }
}

// Called with each fifteen-second pass of the schedule, so the test avoids clearing a reservation
// that does not exist.
void TrafficPart::clearReservedStandIfAny()
{
    if (!m_engine.reservedStand.empty()) {
        gf_clearReservedStand(m_engine);
    }
}
