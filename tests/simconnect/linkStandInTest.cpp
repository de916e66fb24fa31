// The SimConnect link (simClient, simQueues, userAircraft) over the real
// client layer against the stepped stand-in, in 10 ms rounds as the SimClient
// thread runs them: the stand-in moves on, what it sent is dispatched, the
// queued requests go out; the worker's part is done by the test in between.
// What the stand-in then holds is read through its inspection commands.
#include "core/clock.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "simconnect/api/SimConnect.h"
#include "simconnect/flightPlans.h"
#include "simconnect/simClient.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"

#include "core/geodesy.h"
#include "tools/simstandin/stepped.h"

#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr double STEP_S = 0.01; // one round of the SimClient thread, one engine tick
constexpr int ROUNDS_PER_SECOND = 100;
constexpr std::uint32_t USER_ID = 7;
constexpr std::uint32_t IN_RANGE_METRES = 100000;
constexpr char ACCEPTED_TITLE[] = "Test Liner 320 Livery";
constexpr char REFUSED_TITLE[] = "Missing Livery 737";

// The user parked at Zurich; no other traffic, so that every event the engine
// gets comes from the aircraft of the test.
constexpr char SCENARIO_JSON[] = R"({
  "zulu": "2025-06-01T08:30:00Z",
  "user": {"objectId": 7, "title": "Test Liner 320 Livery", "atcModel": "A320", "atcId": "HB-TST",
           "latDeg": 47.4647, "lonDeg": 8.5492, "headingDeg": 90, "onGround": true, "groundSpeedKt": 0},
  "airports": [{"icao": "LSZH", "latDeg": 47.4647, "lonDeg": 8.5492, "elevationFt": 1416}]
})";

AiCreateRequest lf_airborne(const char* callsign, const char* title, std::uint32_t feedId, double latDeg, double lonDeg)
{
    AiCreateRequest request;
    request.init.latDeg = latDeg;
    request.init.lonDeg = lonDeg;
    request.init.altitudeFt = 4000.0;
    request.init.headingDeg = 0.0;
    request.init.onGround = 0;
    request.init.airspeedKt = 180;
    request.callsign = callsign;
    request.liveryTitle = title;
    request.feedId = feedId;
    return request;
}

// As the worker asks for the aircraft around the user.
void lf_requestInRange()
{
    DataRequest request;
    request.requestId = simId::REQ_IN_RANGE;
    request.defineId = simId::DEF_IN_RANGE;
    request.byType = true;
    request.objectType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    request.radiusMetres = IN_RANGE_METRES;
    gf_queueDataRequest(request);
}

// The link's global state fresh for each test and put back after it; the
// session is closed before the stand-in goes. The stand-in sends its
// default forms (a STRINGV unpadded), or those of the options given.
class LinkStandIn : public ::testing::Test {
protected:
    explicit LinkStandIn(const simstandin::Options& options = {})
        : sim(options, simstandin::gf_parseScenario(SCENARIO_JSON))
    {
        gf_resetSimLink();
        gf_resetStopState();
        g_msfs2020.store(true);
        g_rtProfessional.store(false);
        gf_reserveSimBuffers();
        simstandin::gf_connectInProcess(sim);
    }
    ~LinkStandIn() override
    {
        if (g_simConnect != nullptr) {
            SimConnect_Close(g_simConnect);
        }
        simstandin::gf_disconnectInProcess();
        gf_resetSimLink();
        gf_resetStopState();
    }

    // Open and declared, the flight running and the user block known (so
    // that the user's object id is the simulator's).
    void SetUp() override
    {
        SIMCONNECT_HANDLE handle = nullptr;
        ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
        g_simConnect = handle;
        setupSimConnect();
        gf_requestUserAcPosition();
        gf_requestUserAcTitleModel();
        ASSERT_TRUE(runUntil([] { return g_userObjectId.load() == USER_ID; }, 1.0));
        ASSERT_TRUE(g_simRunning.load());
        // The title in the stand-in's form, and searches that find nothing
        // (no traffic yet), whose empty replies are skipped with one line.
        lf_requestInRange();
        runFor(STEP_S);
        lf_requestInRange();
        runFor(3 * STEP_S);
        EXPECT_EQ(log.linesContaining("SimConnect: User aircraft title: Test Liner 320 Livery").size(), 1u);
        EXPECT_EQ(log.linesContaining("a by-type reply without data").size(), 1u);
    }

    // One round; false when the connection ended.
    bool round()
    {
        sim.step(STEP_S);
        const bool dispatched = SimConnect_CallDispatch(g_simConnect, dispatchProc, nullptr) == SIMCONNECT_OK;
        sendQueuedRequests();
        return dispatched;
    }

    // Rounds until done() holds (checked after each) or the simulated time is
    // up; worker(round) runs after each round.
    bool runUntil(const std::function<bool()>& done, double limitS, const std::function<void(int)>& worker = nullptr)
    {
        const int rounds = static_cast<int>(limitS * ROUNDS_PER_SECOND + 0.5);
        for (int i = 1; i <= rounds; ++i) {
            if (!round()) {
                ADD_FAILURE() << "the connection ended at " << sim.timeS() << " s";
                return false;
            }
            if (worker) {
                worker(i);
            }
            if (done && done()) {
                return true;
            }
        }
        return false;
    }
    void runFor(double seconds) { runUntil(nullptr, seconds); }

    nlohmann::json command(const nlohmann::json& request)
    {
        const auto answer = nlohmann::json::parse(sim.command(request.dump()));
        EXPECT_TRUE(answer.value("ok", false)) << request.dump() << " -> " << answer.dump();
        return answer;
    }
    // The stand-in's object, or null when it has none of that id.
    nlohmann::json listed(std::uint32_t id)
    {
        const auto list = command({{"cmd", "list"}});
        for (const auto& object : list["objects"]) {
            if (object["id"] == id) {
                return object;
            }
        }
        return nullptr;
    }
    std::vector<nlohmann::json> listedAi()
    {
        std::vector<nlohmann::json> found;
        const auto list = command({{"cmd", "list"}});
        for (const auto& object : list["objects"]) {
            if (object["kind"] == "ai") {
                found.push_back(object);
            }
        }
        return found;
    }

    // What the engine's tick would drain, collected across rounds.
    bool drainedHas(SimEventKind kind)
    {
        g_simEvents.drainInto(events);
        return std::any_of(events.begin(), events.end(), [kind](const SimObjectEvent& e) { return e.kind == kind; });
    }

    testFiles::LogCapture log{"linkStandIn"};
    simstandin::SteppedStandIn sim;
    std::vector<SimObjectEvent> events;
};

// The same against a stand-in that pads a STRINGV to 8 bytes and sends the
// OPEN record without its reserved fields.
simstandin::Options lf_otherForms()
{
    simstandin::Options options;
    options.stringVMultiple = 8;
    options.openBytes = simstandin::records::OPEN_BYTES_SHORT;
    return options;
}

class LinkStandInOtherForms : public LinkStandIn {
protected:
    LinkStandInOtherForms() : LinkStandIn(lf_otherForms()) {}
};

TEST_F(LinkStandIn, AiAircraftIsCreatedMovedLitAndRemovedThroughTheQueues)
{
    constexpr std::uint32_t FEED_ID = 0x4B1805;
    constexpr double START_LAT = 47.40;
    constexpr double START_LON = 8.60;
    constexpr double SPEED_KT = 180.0;

    // Created: matched by the in-range reply, which the worker asks for once a second.
    gf_queueCreateAc(lf_airborne("SWR123", ACCEPTED_TITLE, FEED_ID, START_LAT, START_LON));
    ASSERT_TRUE(runUntil([&] { return drainedHas(SimEventKind::LiveCreated); }, 5.0,
                         [](int i) {
                             if (i % ROUNDS_PER_SECOND == 1) {
                                 lf_requestInRange();
                             }
                         }));
    const auto ai = listedAi();
    ASSERT_EQ(ai.size(), 1u);
    EXPECT_EQ(ai[0]["tailNumber"], "SWR123");
    EXPECT_EQ(ai[0]["title"], ACCEPTED_TITLE);
    const auto id = ai[0]["id"].get<std::uint32_t>();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].objectId, id);
    EXPECT_EQ(events[0].value, FEED_ID);
    EXPECT_EQ(events[0].kind, SimEventKind::LiveCreated);
    EXPECT_NEAR(events[0].b, ai[0]["aglFt"].get<double>(), 1e-6) << "height above ground";
    EXPECT_TRUE(g_pendingCreations.empty());
    events.clear();

    // The next frame hands it to the program: released and frozen.
    runFor(0.1);
    auto object = listed(id);
    EXPECT_EQ(object["released"], true);
    EXPECT_EQ(object["frozen"], (nlohmann::json{{"latLon", true}, {"altitude", true}, {"attitude", true}}));

    // A simulated minute north at 180 kt: each tick fills and swaps, each
    // frame sends what the last tick swapped in.
    // Every 10 s the simulator's position is at most one frame (four ticks)
    // behind the engine's.
    const auto updatesBefore = object["positionUpdates"].get<std::uint64_t>();
    const double tickDeg = SPEED_KT * (STEP_S / 3600.0) / 60.0;
    AiPositionBlock block{START_LAT, START_LON, 0.0, 0.0, 0.0, 4000.0, 0.0, SPEED_KT};
    const auto tick = [&](int i) {
        if (i % (10 * ROUNDS_PER_SECOND) == 0) {
            const double behindDeg = block.latDeg - listed(id)["latDeg"].get<double>();
            EXPECT_GE(behindDeg, 0.0) << "at " << i * STEP_S << " s";
            EXPECT_LE(behindDeg, 4.5 * tickDeg) << "at " << i * STEP_S << " s";
        }
        block.latDeg = START_LAT + i * tickDeg;
        g_positionFillBuffer.push_back({block, id});
        ASSERT_EQ(gf_swapPositionBuffers(), PositionSwap::Swapped);
    };
    tick(0);
    const auto framesBefore = sim.frameCount();
    runUntil(nullptr, 60.0, tick);
    const auto movingFrames = sim.frameCount() - framesBefore;
    runFor(0.1); // the last tick's positions go out on the next frame

    object = listed(id);
    EXPECT_NEAR(static_cast<double>(movingFrames), 60.0 * 30.0, 2.0);
    EXPECT_EQ(object["positionUpdates"].get<std::uint64_t>() - updatesBefore, movingFrames + 1)
        << "every frame sends the tick's positions";
    EXPECT_DOUBLE_EQ(object["latDeg"].get<double>(), block.latDeg);
    EXPECT_DOUBLE_EQ(object["lonDeg"].get<double>(), START_LON);
    EXPECT_DOUBLE_EQ(object["altitudeFt"].get<double>(), 4000.0) << "frozen: exactly what was sent";
    EXPECT_DOUBLE_EQ(object["trueAirspeedKt"].get<double>(), SPEED_KT);
    const LatLon reached{object["latDeg"].get<double>(), object["lonDeg"].get<double>()};
    EXPECT_NEAR(gf_distanceNm({START_LAT, START_LON}, reached), 3.0, 0.01) << "a minute at 180 kt";
    {
        EXPECT_TRUE(g_simCommands.lock()->positionSend.empty());
    }

    // Lights: the seven events of one call, in the order NAV, BEACON,
    // LANDING, TAXI, STROBES, LOGO, CABIN. Each light is on in a set of cases
    // of its own, so that no two can be mixed up.
    const char* const lightNames[7] = {"nav", "beacon", "landing", "taxi", "strobe", "logo", "cabin"};
    const struct {
        const char* name;
        Lights values;
    } lightCases[] = {
        {"nav, landing, strobe, cabin", {1, 0, 1, 0, 1, 0, 1}},
        {"beacon, landing, logo, cabin", {0, 1, 1, 0, 0, 1, 1}},
        {"taxi, strobe, logo, cabin", {0, 0, 0, 1, 1, 1, 1}},
        {"none", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : lightCases) {
        SCOPED_TRACE(c.name);
        gf_queueLightEvents(id, c.values);
        runFor(0.1);
        const auto lights = listed(id)["lights"];
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(lights[lightNames[i]], c.values.inSendOrder()[i] != 0) << lightNames[i];
        }
        for (const char* untouched : {"panel", "recognition", "wing"}) {
            EXPECT_EQ(lights[untouched], false) << untouched;
        }
    }

    // Removed: gone from the simulator, and the engine is told.
    gf_queueRemoval(id);
    ASSERT_TRUE(runUntil([&] { return drainedHas(SimEventKind::Removed); }, 1.0));
    EXPECT_EQ(events, (std::vector<SimObjectEvent>{{id, 0, 0, SimEventKind::Removed, 0.0, 0.0}}));
    EXPECT_EQ(listed(id), nullptr);
    EXPECT_TRUE(listedAi().empty());

    EXPECT_FALSE(g_simRequestError.load());
    EXPECT_FALSE(g_stopRequested.load());
    EXPECT_EQ(log.linesContaining("===>"), std::vector<std::string>{}) << "no alerts";
}

TEST_F(LinkStandInOtherForms, RefusedTitleReachesTheEngineAsCreationFailed)
{
    constexpr std::uint32_t REFUSED_FEED = 0x3C6601;
    constexpr std::uint32_t ACCEPTED_FEED = 0x3C6602;
    command({{"cmd", "refuse-title"}, {"title", REFUSED_TITLE}});

    // Both in one flush, the refused one first: the exception names the
    // creation's packet, so the other stays pending until its object shows up.
    gf_queueCreateAc(lf_airborne("DLH1RF", REFUSED_TITLE, REFUSED_FEED, 47.41, 8.60));
    gf_queueCreateAc(lf_airborne("DLH2OK", ACCEPTED_TITLE, ACCEPTED_FEED, 47.42, 8.60));
    ASSERT_TRUE(
        runUntil([&] { return drainedHas(SimEventKind::CreationFailed) && drainedHas(SimEventKind::LiveCreated); }, 5.0,
                 [](int i) {
                     if (i % ROUNDS_PER_SECOND == 1) {
                         lf_requestInRange();
                     }
                 }));

    const auto ai = listedAi();
    ASSERT_EQ(ai.size(), 1u);
    EXPECT_EQ(ai[0]["tailNumber"], "DLH2OK");
    const auto acceptedId = ai[0]["id"].get<std::uint32_t>();
    ASSERT_EQ(events.size(), 2u);
    const auto failed = std::find_if(events.begin(), events.end(),
                                     [](const SimObjectEvent& e) { return e.kind == SimEventKind::CreationFailed; });
    EXPECT_EQ(*failed, (SimObjectEvent{0, REFUSED_FEED, 0, SimEventKind::CreationFailed, 0.0, 0.0}));
    const auto created = std::find_if(events.begin(), events.end(),
                                      [](const SimObjectEvent& e) { return e.kind == SimEventKind::LiveCreated; });
    EXPECT_EQ(created->objectId, acceptedId);
    EXPECT_EQ(created->value, ACCEPTED_FEED);
    EXPECT_TRUE(g_pendingCreations.empty());
    // A livery the simulator lacks is the engine's to handle: no request error, no restart.
    EXPECT_FALSE(g_simRequestError.load());
    EXPECT_FALSE(g_stopRequested.load());
}

// The feed's callsign and the livery's title go into fields of fixed size: a
// callsign too long is cut and still matched to its creation, a title too
// long fails its own creation only; neither is a failed request.
TEST_F(LinkStandIn, TextsLongerThanTheirFieldsNeitherFailNorRestart)
{
    constexpr std::uint32_t LONG_TAIL_FEED = 0x3C6611;
    constexpr std::uint32_t LONG_TITLE_FEED = 0x3C6612;
    gf_queueCreateAc(lf_airborne("Z\xC3\x9CRICH-FLIGHT-1234", ACCEPTED_TITLE, LONG_TAIL_FEED, 47.41, 8.60));
    gf_queueCreateAc(lf_airborne("SWR14", std::string(256, 'T').c_str(), LONG_TITLE_FEED, 47.42, 8.60));
    ASSERT_TRUE(
        runUntil([&] { return drainedHas(SimEventKind::CreationFailed) && drainedHas(SimEventKind::LiveCreated); }, 5.0,
                 [](int i) {
                     if (i % ROUNDS_PER_SECOND == 1) {
                         lf_requestInRange();
                     }
                 }));

    const auto ai = listedAi();
    ASSERT_EQ(ai.size(), 1u);
    EXPECT_EQ(ai[0]["tailNumber"], "Z\xC3\x9CRICH-FLI");
    const std::vector<SimObjectEvent> expected = {{ai[0]["id"].get<std::uint32_t>(), LONG_TAIL_FEED, 0,
                                                   SimEventKind::LiveCreated, 0.0, ai[0]["aglFt"].get<double>()},
                                                  {0, LONG_TITLE_FEED, 0, SimEventKind::CreationFailed, 0.0, 0.0}};
    EXPECT_TRUE(std::is_permutation(events.begin(), events.end(), expected.begin(), expected.end()));
    EXPECT_TRUE(g_pendingCreations.empty());
    EXPECT_FALSE(g_simRequestError.load());
    EXPECT_FALSE(g_stopRequested.load());
}

// The stand-in opens the plan as the simulator would, from the path's bytes
// in the ANSI code page, below a folder whose name is not ASCII.
TEST_F(LinkStandIn, FlightPlanPathIsOneTheSimulatorCanOpen)
{
    gf_queueCreateAc(lf_airborne("SWR15", ACCEPTED_TITLE, 0x3C6613, 47.41, 8.60));
    ASSERT_TRUE(runUntil([&] { return drainedHas(SimEventKind::LiveCreated); }, 5.0,
                         [](int i) {
                             if (i % ROUNDS_PER_SECOND == 1) {
                                 lf_requestInRange();
                             }
                         }));
    const std::uint32_t objectId = events.back().objectId;

    TempDir dir("linkPlans");
    const auto folder = dir / gf_pathFromUtf8("Zo\xC3\xAB") / "orig_dest";
    std::filesystem::create_directories(folder);
    AcIdentity identity;
    identity.origin = "LSZH";
    identity.destination = "EGLL";
    ASSERT_TRUE(gf_writeFlightPlan(folder / "1.pln", identity, SizeCategory::Large));
    testFiles::writeFile(folder / "2.pln", "no plan");
    struct Case {
        const char* name;
        const char* file;
        nlohmann::json noted; // what the call's log entry adds
    };
    const Case cases[] = {
        {"a plan", "1.pln", {{"opened", true}, {"departureId", "LSZH"}, {"destinationId", "EGLL"}}},
        {"not a plan", "2.pln", {{"opened", true}, {"readable", false}}},
        {"no such file", "3.pln", {{"opened", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto since = command({{"cmd", "calls"}})["next"].get<std::uint64_t>();
        ASSERT_TRUE(gf_queueFlightPlan(objectId, folder / c.file));
        runFor(0.05);
        const auto calls = command({{"cmd", "calls"}, {"since", since}})["calls"];
        const auto plan = std::find_if(calls.begin(), calls.end(), [](const nlohmann::json& call) {
            return call["call"] == "AISetAircraftFlightPlan";
        });
        ASSERT_NE(plan, calls.end());
        EXPECT_FALSE(plan->contains("exception"));
        nlohmann::json noted = (*plan)["args"];
        for (const char* key : {"objectId", "path", "requestId"}) {
            noted.erase(key);
        }
        EXPECT_EQ(noted, c.noted);
    }
    EXPECT_EQ(log.linesContaining("===>"), std::vector<std::string>{});
}

TEST_F(LinkStandIn, UserDataArrivesEachSecondAndTheBlockFollowsTheUser)
{
    command({{"cmd", "user"}, {"groundSpeedKt", 120.0}, {"headingDeg", 90.0}});
    const auto start = listed(USER_ID);
    ASSERT_TRUE(gf_requestUserDataPerSecond());

    // The worker asks for a fresh block on each per-second reply.
    int replies = 0;
    runUntil(nullptr, 9.5, [&](int) {
        if (gf_takeUserDataReceived()) {
            ++replies;
            gf_requestUserAcPosition();
        }
    });
    // A block asked for now: one round to go out, one to come back.
    gf_requestUserAcPosition();
    runFor(2 * STEP_S);

    EXPECT_EQ(replies, 10) << "at 0 s and every second after";
    EXPECT_TRUE(g_userPositionValid.load());
    EXPECT_TRUE(g_userOnGround.load());
    EXPECT_EQ(g_userObjectId.load(), USER_ID);
    const UserAircraftState state = gf_userState();
    const LatLon published{state.latDeg, state.lonDeg};
    const auto user = listed(USER_ID);
    // The block was sent one round before the stand-in's last step (120 kt: 0.0003 nm).
    EXPECT_LT(gf_distanceNm(published, {user["latDeg"].get<double>(), user["lonDeg"].get<double>()}), 0.001);
    EXPECT_NEAR(gf_distanceNm({start["latDeg"].get<double>(), start["lonDeg"].get<double>()}, published),
                120.0 * 9.51 / 3600, 0.001)
        << "moved with the user";
    EXPECT_DOUBLE_EQ(state.altitudeFt, user["altitudeFt"].get<double>());
    EXPECT_NEAR(state.headingRad, 90.0 * DEG_TO_RAD, 1e-9);
    EXPECT_NEAR(state.groundSpeedKt, 120.0, 1e-9);
    const auto zulu = command({{"cmd", "list"}})["zulu"];
    EXPECT_EQ(state.zuluYear, zulu["year"].get<std::int64_t>());
    EXPECT_EQ(state.zuluDayOfYear, zulu["dayOfYear"].get<std::int64_t>());
    EXPECT_NEAR(static_cast<double>(state.zuluTimeS), zulu["secondsOfDay"].get<double>(), 1.0);
    EXPECT_FALSE(g_stopRequested.load()) << "no teleport";
}

TEST_F(LinkStandInOtherForms, FlightLoadedStopsTheRunOnceAsNewFlight)
{
    for (const char* record : {"filename", "event"}) {
        SCOPED_TRACE(record);
        gf_resetStopState();
        gf_takeUserStandSaveWanted();
        for (int i = 0; i < 2; ++i) {
            command({{"cmd", "loaded"}, {"record", record}});
            runFor(0.05);
            g_restartCountdown.store(g_restartCountdown.load() - 1); // the countdown runs meanwhile
        }
        EXPECT_TRUE(g_stopRequested.load());
        EXPECT_EQ(g_exitReason.load(), ExitReason::NewFlight);
        EXPECT_EQ(g_restartCountdown.load(), 45 - 2) << "set once";
        EXPECT_TRUE(gf_takeUserStandSaveWanted()) << "the worker saves the user's stand";
        EXPECT_TRUE(g_simRunning.load()) << "the flight still runs until the worker stops";
    }
}

} // namespace
