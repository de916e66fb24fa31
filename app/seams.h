#pragma once
// What the application shell asks of the program's other parts: reference
// data, scenery scan, liveries, the SimConnect link, the RealTraffic link and
// the traffic engine. Each part plugs in its own implementation; until it
// does, the base class stands in and says in the log and on the message line
// that the part is missing, instead of pretending to work.
#include "core/geodesy.h"
#include "core/timeUtc.h"
#include "core/userSnapshot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Logs and shows once per run that a part of the program is missing.
void gf_reportUnplugged(std::string_view part);
// Logs once per run that a periodic job has no part to do it; the message
// line stays for what the user asked for.
void gf_noteUnplugged(std::string_view part);
// Forget what was reported, so that the next run reports again.
void gf_resetUnpluggedReports();

struct AirportRef {
    std::string code;
    LatLon position;
};

class RefDataSeam {
public:
    virtual ~RefDataSeam() = default;
    // Checks versions.json and updates the data packages.
    virtual void checkDataVersions() { gf_reportUnplugged("Reference data"); }
    virtual void readDbase() { gf_reportUnplugged("Reference data"); }
    virtual void readAirports() { gf_reportUnplugged("Reference data"); }
    // The airport of this exact code in the airport list.
    virtual std::optional<AirportRef> findAirport(std::string_view /*code*/) { return std::nullopt; }
};

class ScenerySeam {
public:
    virtual ~ScenerySeam() = default;
    // The simulator's package folder (the one holding Community), or empty.
    virtual std::filesystem::path findPackagesDir() { return {}; }
    virtual void scanAddonAirports() { gf_reportUnplugged("Add-on airport scan"); }
    // Forget generated-airport state after a simulator switch.
    virtual void resetScanState() {}
    // Airports of other publishers still to be learned off line (any thread).
    virtual std::uint64_t tbloAirportCount() { return 0; }
};

class LiverySeam {
public:
    virtual ~LiverySeam() = default;
    // Scans the AI packages or loads the livery cache, as SCAN_LIVERIES says.
    virtual void scanLiveries() { gf_reportUnplugged("Livery scan"); }
    virtual void reserveLiveryTables() {}
    virtual void clearLiveryDatabase() {}
    virtual void logUnmatched() {}
    virtual void logLiveryMatchSummary() {}
};

class SimLinkSeam {
public:
    virtual ~SimLinkSeam() = default;
    // Reserves the queues and clears a failed request.
    virtual void reserve() {}
    // Starts the SimClient thread; asks it to stop; waits until it ended.
    virtual void start() { gf_reportUnplugged("SimConnect link"); }
    virtual void requestStop() {}
    virtual void join() {}
    virtual bool simRunning() { return false; }
    virtual bool requestError() { return false; }
    // Takes the flag that the per-second user data arrived (true once per arrival).
    virtual bool takeUserData() { return false; }
    // The same flag, looked at without taking it.
    virtual bool userDataPending() { return false; }
    virtual bool userPositionValid() { return false; }
    // A fresh copy of the user aircraft's state.
    virtual UserSnapshot userSnapshot() { return {}; }
    // Asks for the user data every second; false when the request failed.
    virtual bool requestUserDataPerSecond() { return true; }
    virtual void requestUserTitleModel() {}
    // Simulator UTC as Unix seconds (kept while RealTraffic professional runs).
    virtual std::int64_t simUnixTime() { return 0; }
    virtual void emptyPositionBuffers() {}
    virtual void createFlightPlanFolder() {}
    virtual void removeFlightPlanFolder() {}
    virtual void reset() {}
};

class RealTrafficSeam {
public:
    virtual ~RealTrafficSeam() = default;
    virtual void openTcpServer(const std::string& /*port*/) { gf_reportUnplugged("RealTraffic link"); }
    // Waits for RealTraffic to connect when waitForClient, and asks its version.
    virtual void connect(bool /*waitForClient*/) {}
    virtual void sendQs123(std::int64_t /*unixSeconds*/) {}
    virtual void requestTraffic(const UserSnapshot& /*user*/) {}
    virtual void startQnhReader() { gf_reportUnplugged("RealTraffic link"); }
    virtual void startTrafficReader() {}
    // Readers end on their stop flags; join waits for them.
    virtual void stopReaders() {}
    virtual void joinReaders() {}
    virtual void sendExit() {}
    virtual void closeSockets() {}
    virtual void setAcceptFeed(bool /*accept*/) {}
    virtual void setReferencePosition(const LatLon& /*position*/) {}
    // Unix seconds of the last traffic record; 0 while there is none.
    virtual double lastRecordTimestamp() { return 0.0; }
    // Empties the reader's set of callsigns seen and starts collecting again.
    virtual void restartCallsignCollection() {}
    virtual void checkWatchdog() {}
    // RealTraffic has not connected over TCP yet (any thread).
    virtual bool awaitingRealTraffic() { return true; }
    virtual void reset() {}
};

class TrafficSeam {
public:
    virtual ~TrafficSeam() = default;
    virtual void reserveContainers() {}
    // One 10 ms traffic tick.
    virtual void tick() {}
    virtual void drainSimEvents() {}
    virtual void staticParkingController(bool /*firstCall*/) {}
    virtual bool staticParkingBusy() { return false; }
    virtual void setStaticParkingBusy() {}
    virtual void readMyParkAirports() { gf_noteUnplugged("Reading the learned park airports"); }
    // A new destination moves to the front of the park airports.
    virtual void addDestinationAirport(const AirportRef& /*airport*/)
    {
        gf_reportUnplugged("Adding a destination airport");
    }
    // Distance in nm to the nearest park airport; empty when there is none.
    virtual std::optional<double> nearestParkAirportNm(const LatLon& /*position*/) { return std::nullopt; }
    virtual bool atParkAirport() { return false; }
    virtual bool hasStands() { return false; }
    // A parking file is loaded (any thread).
    virtual bool airportFileLoaded() { return false; }
    // The park airport's parking file is to be saved (any thread).
    virtual void markAirportFileDirty() {}
    virtual bool hasStaticAircraft() { return false; }
    virtual void removeAirportTraffic() {}
    virtual void clearPendingLiveries() {}
    virtual void clearBlockedCallsigns() {}
    virtual void reset() {}

    // Counters of the status and parking bands.
    virtual std::int64_t activeUnparkedLiveCount() { return 0; }
    virtual std::uint64_t parkedLiveCount() { return 0; }
    virtual std::uint64_t staticCount() { return 0; }

    // Per-second work on the aircraft.
    // Takes the front id of the duplicate-check queue and checks that aircraft.
    virtual void checkNextDuplicate(WeekdayHalfHour /*now*/) {}
    // The simulator object id of the active live aircraft with this callsign.
    virtual std::optional<std::uint32_t> objectIdOfCallsign(const std::string& /*callsign*/) { return std::nullopt; }
    // The object the window shows (0: none); its removal clears the choice.
    virtual void selectObject(std::uint32_t /*objectId*/) {}
    virtual void removeAllStaticAc() { gf_reportUnplugged("Removing static aircraft"); }
    virtual void fillCallsignList() {}
    // Removes at most one aircraft in the user's way.
    virtual void avoidCollisionsWithUser(const UserSnapshot& /*user*/)
    {
        gf_noteUnplugged("Collision avoidance with the user aircraft");
    }
    virtual void avoidLiveParkedCollisions()
    {
        gf_noteUnplugged("Collision avoidance between live and parked aircraft");
    }
    virtual void removeLiveWithCallsign(const std::string& /*callsign*/)
    {
        gf_reportUnplugged("Removing a blocked aircraft already shown");
    }
    virtual void checkLiveStaticDuplicates() { gf_noteUnplugged("The live and static duplicate check"); }
    virtual void setNavLightsWhileParked(bool /*on*/) { gf_reportUnplugged("Switching the lights of parked aircraft"); }
    virtual void enforceLiveMaximum() {}
    // Saves the user's stand when the simulator link asked for it (a flight
    // was loaded, or the link ended).
    virtual void saveUserStandIfAsked() {}

    // 15-second jobs.
    virtual void clearReservedStandIfAny() {}
    // Checks the park airports' reserved stands; what to report, if anything.
    virtual std::string checkReservedStands() { return {}; }
    virtual void parkingAdjustments() { gf_noteUnplugged("Parking adjustments"); }
};

// The plugged parts. Each pointer is never null: the base classes above
// stand in for parts that are missing.
struct Subsystems {
    RefDataSeam* refData;
    ScenerySeam* scenery;
    LiverySeam* liveries;
    SimLinkSeam* simLink;
    RealTrafficSeam* realTraffic;
    TrafficSeam* traffic;
};
Subsystems& gf_subsystems();
// Plugs parts in; a null member keeps the stand-in.
void gf_plugSubsystems(const Subsystems& parts);
