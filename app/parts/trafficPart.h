/*
 * Declares both ends of the traffic engine's connection to the program. The shell calls in through
 * TrafficPart, which owns the engine and the ports it is built on, while the engine reports out
 * through WindowDisplayPort. Members are built in the order of their declaration and destroyed in
 * reverse, so the ports stand before the engine, and the parking objects that use the engine stand
 * after it.
 */
#pragma once
// The traffic engine as the shell sees it, and its window port.
#include "app/parts/windowParkingPort.h"
#include "app/seams.h"
#include "parking/apfLocations.h"
#include "traffic/engine.h"
#include "traffic/engineSeams.h"
#include "traffic/links/linkPorts.h"
#include "traffic/ports.h"
#include "traffic/standSeamImpl.h"
#include "traffic/staticController.h"

// Has no data members: calls go on to the window's shared state or to the shell, which keeps bands
// and control ids out of the calls the engine makes.
class WindowDisplayPort final : public DisplayPort {
public:
    void setLiveCounts(std::uint64_t live, std::uint64_t parkedLive, std::uint64_t statics) override;
    void setCallsignChoices(const std::vector<std::string>& callsigns) override;
    void resetCallsignSelection() override;
    void setShownAircraftText(const std::string& text) override;
    void showMessageUnlogged(std::string_view text) override;
    void setParkAirportLabel(const std::string& label) override;
    void setAirportName(const std::string& name) override;
    void setReservedStand(const std::string& name, bool found) override;
    void setParkedLiveCount(std::uint64_t count) override;
    void setStaticCount(std::uint64_t count) override;
    void setLiveAvgParkHours(float hours) override;
    void setStaticAvgParkHours(float hours) override;
    void setMaxPark(std::int32_t count, std::int32_t percent) override;
    void setLearnedUpdates(std::int32_t updates) override;
    void setStaticSearchMark(bool shown) override;
    void setAirportFileOk(bool ok) override;
    void setNextRenewalMinutes(std::int32_t minutes) override;
    void showStaticParkingBusy(bool busy) override;
    void enableDestination(bool enable) override;
    void setLearnSoftChecked(bool checked) override;
    void enableLearnSoft(bool enable) override;
    void enableFlushStatic(bool enable) override;
};

class TrafficPart final : public TrafficSeam {
public:
    // The engine takes the reader's records from feedQueue; data is read
    // before the first tick. The park airport's file is found and kept
    // through locations. The liveries come through seams, which outlive
    // the part.
    TrafficPart(const ReferenceData& data, FeedQueue& feedQueue, AirportLocations& locations, EngineSeams& seams);
    ~TrafficPart() override;
    // Not copyable, because the stand name function set by the constructor refers to this one
    // object.
    TrafficPart(const TrafficPart&) = delete;
    TrafficPart& operator=(const TrafficPart&) = delete;

    void reserveContainers() override;
    void tick() override;
    void drainSimEvents() override;
    // Pass true for the call before the main loop and false for the scheduled ones.
    void staticParkingController(bool firstCall) override;
    bool staticParkingBusy() override;
    void setStaticParkingBusy() override;
    void parkingAdjustments() override;
    void removeAirportTraffic() override;
    std::string checkReservedStands() override;
    void readMyParkAirports() override;
    void addDestinationAirport(const AirportRef& airport) override;
    // An empty result is not an error: the automatic radius then counts the airport as far away.
    std::optional<double> nearestParkAirportNm(const LatLon& position) override;
    bool atParkAirport() override;
    bool hasStands() override;
    bool airportFileLoaded() override;
    void markAirportFileDirty() override;
    bool hasStaticAircraft() override;
    void clearPendingLiveries() override;
    void clearBlockedCallsigns() override;
    void reset() override;
    // Leaves out parked aircraft, which parkedLiveCount() reports, so the window can show the two
    // numbers side by side.
    std::int64_t activeUnparkedLiveCount() override;
    std::uint64_t parkedLiveCount() override;
    std::uint64_t staticCount() override;
    void checkNextDuplicate(WeekdayHalfHour now) override;
    // Empty when no active aircraft of that callsign has a simulator object; a returned id is
    // never 0.
    std::optional<std::uint32_t> objectIdOfCallsign(const std::string& callsign) override;
    void selectObject(std::uint32_t objectId) override;
    void removeAllStaticAc() override;
    void fillCallsignList() override;
    void avoidCollisionsWithUser(const UserSnapshot& user) override;
    void avoidLiveParkedCollisions() override;
    void removeLiveWithCallsign(const std::string& callsign) override;
    void checkLiveStaticDuplicates() override;
    void setNavLightsWhileParked(bool on) override;
    void enforceLiveMaximum() override;
    void saveUserStandIfAsked() override;
    void clearReservedStandIfAny() override;

    // The engine, for tests that give it stands and aircraft.
    TrafficEngine& engine() { return m_engine; }

private:
    LinkSimPort m_sim;
    LinkFeedPort m_feed;
    WindowDisplayPort m_display;
    EngineSeams& m_seams;
    EngineStandSeam m_stands;
    // Built from the five members above, so it must stay below them.
    TrafficEngine m_engine;
    // Keeps a reference to m_engine and is itself handed to m_parkingSite, which fixes the order
    // of these three.
    WindowParkingPort m_parkingPort;
    StaticParkingSite m_parkingSite;
};
