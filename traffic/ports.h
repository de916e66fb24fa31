#pragma once
// What the traffic engine asks of the world around it. The engine itself
// makes no simulator, socket or window call: the program implements these
// over the SimConnect link, the RealTraffic link and the main window; tests
// and the benchmark fake them.
#include "core/userSnapshot.h"
#include "realtraffic/feedRecord.h"
#include "refdata/sizeCategory.h"
#include "simconnect/handover.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The SimConnect side. Every call is queued for the SimClient thread (which
// alone talks to the simulator) or reads what it published.
class SimPort {
public:
    virtual ~SimPort() = default;

    virtual void queueCreateAc(const AiCreateRequest& request) = 0;
    // The hand-over of one removal (taken from the engine's removal queue).
    virtual void queueRemoval(std::uint32_t objectId) = 0;
    virtual void queueClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data) = 0;
    virtual void queueLights(std::uint32_t objectId, const Lights& lights) = 0;
    // Definition 401: spoilers and throttles on (with reverse) or off.
    virtual void setSpoilersThrottles(std::uint32_t objectId, bool on, bool reverse) = 0;
    // Request 101: every aircraft within the radius (definition 404).
    virtual void requestObjectsInRange(std::uint32_t radiusMetres) = 0;
    // Request 102: the object's static CG height and pitch (definition 405).
    virtual void requestStaticCg(std::uint32_t objectId) = 0;
    // Request 110 (MSFS 2020 only): the object flies the plan of the file.
    // False when the file's path cannot reach the simulator (logged).
    virtual bool queueFlightPlan(std::uint32_t objectId, const std::filesystem::path& plan) = 0;
    // Writes the plan file; false when it could not be written.
    virtual bool writeFlightPlan(const std::filesystem::path& path, const AcIdentity& identity,
                                 SizeCategory category) = 0;
    // "<folder>/<id>.pln".
    virtual std::filesystem::path flightPlanPath(std::uint32_t id) = 0;
    virtual bool msfs2020() = 0;

    // This tick's positions are appended here...
    virtual std::vector<AiPositionUpdate>& positionFillBuffer() = 0;
    // ...and handed over once per tick: a try-lock, waiting only while the
    // simulator runs above 50 frames per second.
    virtual PositionSwap handOverPositions() = 0;

    // Moves every waiting simulator event into out, in arrival order.
    virtual void drainEvents(std::vector<SimObjectEvent>& out) = 0;
    virtual bool requestError() = 0;
    // Asks for a fresh user block; returns the previous one.
    virtual UserSnapshot requestUserAcPosition() = 0;
    virtual bool userOnGround() = 0;
};

// The RealTraffic side.
class FeedPort {
public:
    virtual ~FeedPort() = default;
    // Takes at most max records off the feed queue (under its lock).
    virtual std::size_t takeFeedRecords(std::size_t max, std::vector<FeedRecord>& out) = 0;
    // The "Qs121" line with the user aircraft's state.
    virtual void requestTraffic(const UserSnapshot& user) = 0;
    virtual int qnhHpa() = 0;
    // The reader's ground filter: the park airport and its elevation.
    virtual void setParkAirport(std::optional<LatLon> position, std::optional<double> elevationFt) = 0;
    // Empties the reader's collected callsigns and switches the collection on.
    virtual void restartCallsignCollection() = 0;
    // Switches the callsign collection off and hands over what was collected.
    virtual std::set<std::string> takeCollectedCallsigns() = 0;
    // The tick the reader stamps arriving records with (their due tick is
    // this plus the playback delay).
    virtual void publishTick(std::int32_t tick) = 0;
};

// The main window's share of the engine, through the shell's display model.
class DisplayPort {
public:
    virtual ~DisplayPort() = default;
    virtual void setLiveCounts(std::uint64_t live, std::uint64_t parkedLive, std::uint64_t statics) = 0;
    // The callsign choice list; an empty list disables the control.
    virtual void setCallsignChoices(const std::vector<std::string>& callsigns) = 0;
    virtual void resetCallsignSelection() = 0;
    virtual void setShownAircraftText(const std::string& text) = 0;
    // The message line without a log line.
    virtual void showMessageUnlogged(std::string_view text) = 0;

    // The parking band: each call is one change of the display model and a
    // repaint of its band.
    virtual void setParkAirportLabel(const std::string& label) = 0; // "LSZH (ZRH)"; empty: none
    // The airport name in the header of the park airport's file; empty: none.
    virtual void setAirportName(const std::string& name) = 0;
    // The stand kept for the user; found: it exists among the stands.
    virtual void setReservedStand(const std::string& name, bool found) = 0;
    virtual void setParkedLiveCount(std::uint64_t count) = 0;
    virtual void setStaticCount(std::uint64_t count) = 0;
    // Average parked times in hours; -1: none.
    virtual void setLiveAvgParkHours(float hours) = 0;
    virtual void setStaticAvgParkHours(float hours) = 0;
    // The wanted static count and its share of the stands.
    virtual void setMaxPark(std::int32_t count, std::int32_t percent) = 0;
    virtual void setLearnedUpdates(std::int32_t updates) = 0;
    virtual void setStaticSearchMark(bool shown) = 0;
    virtual void setAirportFileOk(bool ok) = 0;
    virtual void setNextRenewalMinutes(std::int32_t minutes) = 0;

    // Control changes, posted to the window's thread: the worker never waits
    // for the window.
    // Busy: the ten parking controls are disabled, else enabled again; either
    // way the message line is cleared.
    virtual void showStaticParkingBusy(bool busy) = 0;
    virtual void enableDestination(bool enable) = 0;
    virtual void setLearnSoftChecked(bool checked) = 0;
    virtual void enableLearnSoft(bool enable) = 0;
    // The "Flush static" button and the parking_percentage combo box.
    virtual void enableFlushStatic(bool enable) = 0;
};
