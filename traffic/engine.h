#pragma once
// The traffic engine's state: every container, queue and counter of the
// engine in one object owned by the worker thread. The program makes one;
// tests and the benchmark make their own, each with its own fakes of the
// ports and seams. The engine's operations are free functions taking it.
#include "parking/parkingState.h"
#include "refdata/referenceData.h"
#include "traffic/ports.h"
#include "traffic/records.h"
#include "traffic/standIndex.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class EngineSeams;
class StandSeam;

// Where each live aircraft sits in liveAircraft, kept right at every
// append, erase, state change, object id and callsign change, so that no
// per-tick path scans the vector.
struct LiveIndex {
    std::unordered_map<std::uint32_t, std::size_t> byId;       // feed id -> position
    std::unordered_map<std::uint32_t, std::size_t> byObjectId; // object id (not 0) -> position
    std::unordered_map<std::string, std::vector<std::uint32_t>> idsByCallsign;
    std::size_t activeCount = 0;
    std::size_t adding2SimCount = 0;
    std::size_t parkedActiveCount = 0; // active and in phase Parked
    // Stand number (not 0) -> positions of the aircraft on it, ascending, so
    // that "the first aircraft on stand n" is the front of its list.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> positionsByStand;
};

// The statics by stand and by place, and how many are shown. Rebuilt from
// the list on the first query after gf_staticsChanged: statics change a few
// times a second at most, the queries run per stand and per aircraft.
struct StaticIndex {
    bool built = false;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> positionsByStand; // ascending
    std::size_t shownCount = 0;                                                   // active or removingfromsim
    // Active statics by the cell of their stand position (0.001 deg).
    std::unordered_map<std::int64_t, std::vector<std::size_t>> activeCells;
    std::vector<std::size_t> activeUncelled; // no usable position: every query lists them
    double maxActiveHalfSpanNm = 0.0;
};

struct TrafficEngine {
    TrafficEngine(const ReferenceData& reference, SimPort& simPort, FeedPort& feedPort, DisplayPort& displayPort,
                  EngineSeams& engineSeams, StandSeam& standSeamRef)
        : referenceData(reference), sim(simPort), feed(feedPort), display(displayPort), seams(engineSeams),
          standSeam(standSeamRef)
    {}
    TrafficEngine(const TrafficEngine&) = delete;
    TrafficEngine& operator=(const TrafficEngine&) = delete;

    // Read once before the engine runs; read-only here.
    const ReferenceData& referenceData;
    SimPort& sim;
    FeedPort& feed;
    DisplayPort& display;
    EngineSeams& seams;
    StandSeam& standSeam;

    // The tick counter (one tick = 10 ms); never reset. Every difference of
    // ticks is taken in signed 64-bit.
    std::int32_t tick = 0;

    std::vector<LiveAc> liveAircraft;
    LiveIndex liveIndex;
    // Exception lines of the aircraft updates, limited per window of ticks.
    struct ExceptionLogLimit {
        std::int64_t windowStart = 0;
        int lines = 0;
        int suppressed = 0;
        bool started = false;
    } exceptionLog;
    std::vector<StaticAc> staticAircraft;
    StaticIndex staticIndex; // call gf_staticsChanged at every change of staticAircraft
    std::vector<ParkPos> stands;
    StandIndex standIndex; // emptied by gf_standsChanged whenever the stands change
    // Learned changes of the stands since the learned file was saved.
    std::int32_t learnedUpdates = 0;
    ParkingState parking; // what the load of the stands' file left
    std::vector<StaticCandidate> staticCandidates;
    std::vector<std::uint32_t> idsAwaitingCreation; // LIFO
    std::deque<std::uint32_t> removeQueue;          // object ids
    std::deque<AiCreateRequest> liveCreateQueue;
    std::deque<AiCreateRequest> staticCreateQueue;
    std::vector<SimObjectEvent> simEvents; // drained copy of the link's queue
    std::vector<SimObjectEvent> deferredSimEvents;
    std::list<std::uint32_t> duplicateCheckIds;
    std::unordered_set<std::string> blockedCallsigns; // ghosts' callsigns, looked up at each spawn
    std::unordered_set<std::string> usedCallsigns;
    std::unordered_map<std::string, std::string> trafficCache;
    // Aircraft id -> half-hour of the day it last learned a stand; grows for
    // the whole run, so looked up by id.
    std::unordered_map<std::uint32_t, std::uint32_t> standRateLimits;
    std::vector<ParkedLiveEntry> parkedLive;
    std::vector<KeptStatic> keptStatics;
    std::vector<StaticRemoval> staticRemovals;
    std::list<ParkAirport> nearbyAirports;
    // A park airport whose file failed to load; not chosen again until the
    // user leaves its range or the list is read again. Code empty: none.
    ParkAirport failedParkAirport;
    std::unordered_map<std::uint32_t, std::string> pendingLiveries; // aircraft id -> title
    std::unordered_set<std::string> unmatchedLiveries;

    UserSnapshot userSnapshot;
    Airport userAirport; // the park airport; code empty: none
    std::string reservedStand;
    LatLon userStaticCheckPosition; // where the user's static collision check last ran
    WeekdayHalfHour weekdayHalfHourNow = 0;
    std::uint32_t selectedObjectId = 0;
    std::uint32_t userMaxLive = 0;

    // Static parking. The busy flag is read by the window's thread too.
    std::atomic<bool> staticParkingBusy{false};
    bool recalcStaticRequest = false; // the park airport was reached: load and plan
    bool softLearningAllowed = false;
    std::int32_t maxParkCount = 0;   // the wanted static count of the last plan
    std::int32_t realFitOffset = 0;  // half-hours the last real pass reached
    std::int32_t softFitOffset = -1; // of the last soft pass; -1: none
    // The average parked hours the window shows; -1: none.
    float liveAvgParkHoursShown = -1.0F;
    float staticAvgParkHoursShown = -1.0F;
    // Ids of static aircraft, 1..10000; kept for the whole process.
    std::uint32_t staticIdCounter = 0;

    bool containersReserved = false;
};
