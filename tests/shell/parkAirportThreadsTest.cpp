// The park airport's cycle on the worker (arrive, plan, place, renew, leave,
// return) while the window's thread and the SimClient thread touch what they
// share with it. Its worth is under ThreadSanitizer: a data race or a lock
// taken in the wrong order fails the run.
#include "app/parts/trafficPart.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "core/parameters.h"
#include "core/timeUtc.h"
#include "parking/apfLocations.h"
#include "realtraffic/feedQueue.h"
#include "refdata/referenceData.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"
#include "tests/parking/fakeAirportDownloader.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const Airport ZURICH_OF_THE_FILE{"LSZH", "ZRH", 47.458056, 8.548056, 1417.0};
// On stand A02 of the converted file.
const LatLon AT_A02{47.453383, 8.558583};
// Far above every in-sight height, straight over the stand: leaving without a
// jump that the link would take for a new flight.
constexpr double AIRBORNE_FT = 30000.0;
constexpr int CYCLES = 4;
constexpr auto CYCLE_LIMIT = std::chrono::seconds(40);

// What the worker's side of the test asks the other two to do.
struct Script {
    std::atomic<bool> airborne{false};
    std::atomic<bool> stop{false};
};

// The SimClient thread: the user block under its lock with the flags beside
// it, a stand save now and then, and every creation the worker queued
// answered, as the simulator's replies would be.
void lf_playSimClient(Script& script)
{
    std::uint32_t nextObjectId = 1000;
    for (std::uint32_t round = 0; !script.stop.load(); ++round) {
        const bool airborne = script.airborne.load();
        UserAircraftState block;
        block.latDeg = AT_A02.lat;
        block.lonDeg = AT_A02.lon;
        block.aboveGroundFt = airborne ? AIRBORNE_FT : 0.0;
        block.altitudeFt = airborne ? AIRBORNE_FT + ZURICH_OF_THE_FILE.alt : ZURICH_OF_THE_FILE.alt;
        g_userOnGround.store(!airborne);
        g_userPositionValid.store(true);
        onUserBlock(block, 1);
        if (round % 40 == 0) {
            gf_wantUserStandSaved();
        }
        std::vector<AiCreateRequest> creations;
        {
            auto commands = g_simCommands.lock();
            creations.swap(commands->creations);
            commands->dataRequests.clear();
            commands->removals.clear();
            commands->clientEvents.clear();
        }
        for (const AiCreateRequest& creation : creations) {
            const SimEventKind kind =
                creation.feedId <= STATIC_FEED_ID_MAX ? SimEventKind::StaticCreated : SimEventKind::LiveCreated;
            g_simEvents.push(SimObjectEvent{nextObjectId++, creation.feedId, 0, kind, 0.0, 0.0});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The window's thread: what its handlers and its painting read and set.
void lf_playWindow(Script& script, TrafficPart& part)
{
    for (std::uint32_t round = 0; !script.stop.load(); ++round) {
        const bool busy = part.staticParkingBusy();
        const bool loaded = part.airportFileLoaded();
        if (loaded && !busy) {
            part.markAirportFileDirty();
        }
        g_windowRequests.parkingRenewal.store(true);
        g_windowRequests.reread.store(true);
        g_windowRequests.navLights.store(true);
        g_windowRequests.liveMaximum.store(true);
        g_windowRequests.destination.put(AirportRef{ZURICH_OF_THE_FILE.code, gf_airportPosition(ZURICH_OF_THE_FILE)});
        if (round % 100 == 99) {
            g_windowRequests.flushStatic.store(true);
        }
        (void)g_mainWindowState.snapshot(); // as the painter reads it
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// What the worker's run loop does with the same calls, once a second.
class WorkerJobs {
public:
    explicit WorkerJobs(TrafficPart& part) : m_part(part) {}

    int renewals = 0;

    void perSecond()
    {
        m_part.checkNextDuplicate(gf_weekdayAndHalfHour());
        gf_updateUserStandName();
        if (g_windowRequests.flushStatic.exchange(false)) {
            m_part.removeAllStaticAc();
        }
        if (g_windowRequests.navLights.exchange(false)) {
            m_part.setNavLightsWhileParked(true);
        }
        if (g_windowRequests.liveMaximum.exchange(false)) {
            m_part.enforceLiveMaximum();
        }
        gf_takeDestinationRequest(m_part);
        m_part.saveUserStandIfAsked();
    }

    void everyFifteenSeconds()
    {
        m_part.clearReservedStandIfAny();
        if (g_windowRequests.reread.load() && !m_part.staticParkingBusy()) {
            (void)m_part.checkReservedStands();
            g_windowRequests.reread.store(false);
        }
        if (!g_windowRequests.parkingRenewal.load()) {
            return;
        }
        if (!m_renewalPhase) {
            m_renewalPhase = true;
            m_part.setStaticParkingBusy();
            return;
        }
        m_renewalPhase = false;
        if (m_part.atParkAirport() && m_part.hasStands()) {
            m_part.parkingAdjustments();
            ++renewals;
        }
        g_windowRequests.parkingRenewal.store(false);
    }

private:
    TrafficPart& m_part;
    bool m_renewalPhase = false;
};

TEST(ParkAirportThreads, TheCycleRunsBesideTheWindowAndTheSimClient)
{
    const fs::path converted = BWX_CONVERTED_LSZH;
    ASSERT_TRUE(fs::exists(converted)) << converted;
    TempDir root("bwx-parkthreads");
    fs::create_directories(root / g_airportsFolder);
    ScopedWorkingFolder working(root.path());
    testFiles::ScopedLog log(root / "Log.txt");
    testSettings::resetToDefaults();
    // The converted file has stands but no aircraft: made-up ones on its
    // helicopter stands.
    PARK_FAKE.set(true);
    HELICOPTERS.set(true);
    CUSTOM_PARKING_PERCENTAGE.set(10);
    ReferenceData data = fakeReferenceData::make();
    fakeReferenceData::addZurichTypes(data);
    data.airports = {ZURICH_OF_THE_FILE};
    const std::string stock = testFiles::readFile(converted);
    FakeAirportDownloader server;
    server.serve(gf_airportArchiveAddress("archive/stock/LSZH.xml"), stock);
    // Visited before: the learned copy is what makes the made-up aircraft.
    const fs::path learned = root / "airports/learned/stock/LSZH.xml";
    fs::create_directories(learned.parent_path());
    testFiles::writeFile(learned, stock);
    AirportLocations locations(server, root / "temp");
    FeedQueue feedQueue;
    gf_resetUserAircraft();
    gf_resetSimQueues();

    int arrivals = 0;
    int placements = 0;
    int leaves = 0;
    {
        EngineSeams seams; // no liveries here: every arrival gets one title
        seams.defaultLiveryTitle = "Airbus A320 Neo Asobo";
        TrafficPart part(data, feedQueue, locations, seams);
        part.reserveContainers();
        part.readMyParkAirports();
        WorkerJobs jobs(part);
        Script script;
        std::thread simClient(lf_playSimClient, std::ref(script));
        std::thread window(lf_playWindow, std::ref(script), std::ref(part));

        // One step is a 10 ms tick of the engine, run without the wait; the
        // schedule's seconds count in steps.
        bool atAirport = false;
        bool placed = false;
        int renewalsAtArrival = 0;
        const auto deadline = std::chrono::steady_clock::now() + CYCLE_LIMIT;
        for (std::uint32_t step = 0; leaves < CYCLES && std::chrono::steady_clock::now() < deadline; ++step) {
            part.tick();
            if (step % 100 != 0) {
                continue;
            }
            const std::uint32_t second = step / 100;
            // A second of the schedule in a millisecond: the other two
            // threads get their turns in every phase of the cycle.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            jobs.perSecond();
            if (second % 15 == 0) {
                jobs.everyFifteenSeconds();
            } else if (second % 4 == 0) {
                part.staticParkingController(step == 0);
            }
            const bool nowAtAirport = part.atParkAirport() && part.airportFileLoaded();
            if (nowAtAirport && !atAirport) {
                ++arrivals;
                placed = false;
                renewalsAtArrival = jobs.renewals;
            }
            if (!nowAtAirport && atAirport) {
                ++leaves;
                placed = false;
                script.airborne.store(false); // and back again
            }
            atAirport = nowAtAirport;
            if (atAirport && !placed && part.hasStaticAircraft()) {
                placed = true;
                ++placements;
            }
            if (placed && jobs.renewals > renewalsAtArrival) {
                script.airborne.store(true);
            }
        }
        script.stop.store(true);
        simClient.join();
        window.join();
    }
    EXPECT_EQ(leaves, CYCLES);
    EXPECT_GE(arrivals, CYCLES);
    EXPECT_GE(log.linesContaining(" positions (").size(), static_cast<std::size_t>(CYCLES)) << "a plan each time";
    EXPECT_GE(placements, CYCLES);
    EXPECT_GE(log.linesContaining("is out of sight").size(), static_cast<std::size_t>(CYCLES));
    // The settings marked changed were saved when the user left.
    EXPECT_TRUE(testFiles::readFile(learned) != stock);

    gf_resetSimQueues();
    gf_resetUserAircraft();
    g_windowRequests.destination.take();
    for (std::atomic<bool>* flag :
         {&g_windowRequests.parkingRenewal, &g_windowRequests.reread, &g_windowRequests.navLights,
          &g_windowRequests.liveMaximum, &g_windowRequests.flushStatic}) {
        flag->store(false);
    }
    g_mainWindowState.reset();
    testSettings::resetToDefaults();
}

} // namespace
