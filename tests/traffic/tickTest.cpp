/*
 * Runs the traffic engine against the fixture's fake ports and checks both the calls it sent and
 * the state it was left in. Tests place aircraft, queue entries, events or feed records, advance
 * with runTicks and read the results; others call a single function such as the reset without a
 * tick. Starting at tick t, runTicks(n) handles ticks t to t+n-1 and leaves the counter at t+n,
 * and the expected numbers depend on that. setTick decides whether the next tick falls on a
 * queue's period.
 */
#include "traffic/tick.h"
#include "core/parameters.h"
#include "simconnect/simQueues.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/removal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <thread>

namespace {

// Fills in only what tells requests apart: id 20001 gets the callsign R20001, and the other fields
// keep their defaults.
AiCreateRequest requestFor(std::uint32_t id)
{
    AiCreateRequest request;
    request.feedId = id;
    request.callsign = "R" + std::to_string(id);
    return request;
}

std::vector<std::int32_t> ticksOf(const std::vector<SimCall>& calls)
{
    std::vector<std::int32_t> ticks;
    for (const auto& call : calls) {
        ticks.push_back(call.tick);
    }
    return ticks;
}

// Both ends count when the period hits them: every(50, 0, 200) gives 0, 50, 100, 150 and 200.
std::vector<std::int32_t> every(std::int32_t period, std::int32_t from, std::int32_t to)
{
    std::vector<std::int32_t> ticks;
    for (std::int32_t t = from; t <= to; t += period) {
        ticks.push_back(t);
    }
    return ticks;
}

TEST(Tick, CadenceOverTwoHundredTicks)
{
    EngineFixture f;
    // Thirty removals outlast the 21 sending ticks from 0 to 200, so a gap in the calls cannot
    // come from an empty queue.
    for (std::uint32_t id = 1; id <= 30; ++id) {
        f.engine.removeQueue.push_back(1000 + id);
    }
    // Two live and three static requests make five, one for each creation tick. The live ones use
    // up ticks 0 and 50, which leaves 100, 150 and 200 to the static ones.
    f.engine.liveCreateQueue = {requestFor(20001), requestFor(20002)};
    f.engine.staticCreateQueue = {requestFor(1), requestFor(2), requestFor(3)};
    f.engine.staticCandidates.resize(1);
    f.runTicks(201);

    EXPECT_EQ(f.engine.tick, 201);
    EXPECT_EQ(ticksOf(f.sim.callsOf("removal")), every(10, 0, 200));
    EXPECT_EQ(ticksOf(f.sim.callsOf("create")), every(50, 0, 200));
    std::vector<std::uint32_t> created;
    for (const auto& request : f.sim.creations) {
        created.push_back(request.feedId);
    }
    // Live first; no static placement on a tick that sent a live creation.
    EXPECT_EQ(created, (std::vector<std::uint32_t>{20001, 20002, 1, 2, 3}));
    EXPECT_EQ(f.standSeam.placementTicks, (std::vector<std::int32_t>{100, 150, 200}));
    EXPECT_EQ(ticksOf(f.sim.callsOf("inRange")), every(20, 0, 200));
    EXPECT_EQ(ticksOf(f.sim.callsOf("userPosition")), every(100, 0, 200));
    ASSERT_EQ(f.feed.trafficRequests.size(), 3u);
    EXPECT_EQ(f.feed.trafficRequests[1].first, 100);
    EXPECT_EQ(f.sim.callsOf("drain").size(), 201u);
    EXPECT_EQ(f.sim.callsOf("handOver").size(), 201u);

    // Within tick 0: events, positions, queues, requests.
    std::vector<std::string> order;
    // Tick 0 is a multiple of every period, so all the periodic steps fall together and their
    // order shows in one tick.
    for (const auto& call : f.sim.calls) {
        if (call.tick == 0) {
            order.push_back(call.what);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"drain", "handOver", "removal", "create", "inRange", "userPosition"}));
}

TEST(Tick, QsLineCarriesThePreviousSnapshot)
{
    EngineFixture f;
    f.sim.userReply.position.lat = 47.0;
    f.runTicks(1);
    ASSERT_EQ(f.feed.trafficRequests.size(), 1u);
    // The request at tick 0 goes out with the snapshot held at that moment, still 0.0. The reply
    // with 47.0 is stored later in the same tick.
    EXPECT_EQ(f.feed.trafficRequests[0].second.position.lat, 0.0);
    EXPECT_EQ(f.engine.userSnapshot.position.lat, 47.0);
}

TEST(Tick, NoRangeRequestAfterARequestError)
{
    EngineFixture f;
    f.sim.requestErrorFlag = true;
    // Ticks 0 to 40 contain three range request times (0, 20 and 40), and all of them must stay
    // silent. The user position is still requested at tick 0, so the error stops only the range
    // requests.
    f.runTicks(41);
    EXPECT_TRUE(f.sim.callsOf("inRange").empty());
    EXPECT_EQ(f.sim.callsOf("userPosition").size(), 1u);
}

TEST(Tick, TheIdClearedLastIsCreatedFirst)
{
    EngineFixture f;
    f.setTick(1); // away from the pump ticks
    f.addLive(20001, "AAA1", AcState::Adding2Sim, 0, {47.1, 8.1});
    LiveAc& ground = f.addLive(20002, "BBB2", AcState::Adding2Sim, 0, {47.2, 8.2}, "A320", true);
    ground.heading = 0.5;
    ground.liveryTitle = "Own Livery";
    f.addLive(20003, "CCC3", AcState::Adding2Sim, 0, {47.3, 8.3});
    f.engine.idsAwaitingCreation = {20001, 20002, 20003};
    // Ticks 1 to 3 end before the next creation tick at 50, so all three requests are still in the
    // queue to be examined.
    f.runTicks(3);
    ASSERT_EQ(f.engine.liveCreateQueue.size(), 3u);
    EXPECT_EQ(f.engine.liveCreateQueue[0].feedId, 20003u);
    EXPECT_EQ(f.engine.liveCreateQueue[1].feedId, 20002u);
    EXPECT_EQ(f.engine.liveCreateQueue[2].feedId, 20001u);

    const AiCreateRequest& onGround = f.engine.liveCreateQueue[1];
    EXPECT_DOUBLE_EQ(onGround.init.latDeg, 47.2);
    // The aircraft record holds radians and the request degrees: 0.5 becomes about 28.65.
    EXPECT_DOUBLE_EQ(onGround.init.headingDeg, 0.5 * RAD_TO_DEG);
    EXPECT_EQ(onGround.init.onGround, 1u);
    EXPECT_EQ(onGround.init.airspeedKt, 0u);
    EXPECT_EQ(onGround.callsign, "BBB2");
    EXPECT_EQ(onGround.liveryTitle, "Own Livery");
    const AiCreateRequest& airborne = f.engine.liveCreateQueue[0];
    EXPECT_EQ(airborne.init.onGround, 0u);
    // This aircraft has no livery title of its own, so the default title is used; the one on the
    // ground kept its own.
    EXPECT_EQ(airborne.liveryTitle, TEST_LIVERY_TITLE);
}

TEST(Tick, CreationNeedsCallsignAndTitle)
{
    struct Case {
        const char* name;
        const char* callsign;
        const char* defaultTitle;
        bool queued;
    };
    const Case cases[] = {
        {"both", "AAA1", "Some Title", true},
        {"no callsign", "", "Some Title", false},
        {"no title", "AAA1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(1);
        f.seams.defaultLiveryTitle = c.defaultTitle;
        f.addLive(20001, c.callsign, AcState::Adding2Sim);
        // The id without a record stands last and so is taken first; it must be cleared without
        // keeping 20001 from its turn.
        f.engine.idsAwaitingCreation = {20001, 29999}; // 29999 was erased meanwhile
        f.runTicks(3);
        EXPECT_EQ(f.engine.liveCreateQueue.size(), c.queued ? 1u : 0u);
        // A dropped id takes its record with it.
        EXPECT_EQ(f.engine.liveAircraft.size(), c.queued ? 1u : 0u);
        EXPECT_TRUE(f.engine.idsAwaitingCreation.empty());
        EXPECT_TRUE(f.indexMatches());
    }
}

TEST(Tick, ACreationUnconfirmedForThirtySecondsIsDropped)
{
    EngineFixture f;
    f.addLive(20001, "AAA1", AcState::Adding2Sim);
    f.engine.liveCreateQueue = {requestFor(20001)};
    f.runTicks(1); // sent at tick 0
    ASSERT_EQ(f.sim.creations.size(), 1u);
    f.runTicks(3000); // ticks 1..3000: waited 3000 at most
    ASSERT_EQ(f.engine.liveAircraft.size(), 1u);
    // This runs tick 3001, the first at which the wait since tick 0 exceeds 3000 ticks. A wait of
    // exactly 3000 is still allowed.
    f.runTicks(1);
    EXPECT_TRUE(f.engine.liveAircraft.empty());
    EXPECT_TRUE(f.indexMatches());

    // Confirmed in time: no deadline.
    f.addLive(20002, "BBB2", AcState::Adding2Sim);
    f.engine.liveCreateQueue = {requestFor(20002)};
    // 5000 is a multiple of 50, so the next tick sends the creation and its waiting time counts
    // from there.
    f.setTick(5000);
    f.runTicks(1);
    // The value names the aircraft by feed id, while objectId is the number the simulator gave it.
    f.sim.pushEvent({.objectId = 77, .value = 20002, .kind = SimEventKind::LiveCreated});
    // Runs to tick 8500, well past 8001, where an unconfirmed creation would have been dropped.
    f.runTicks(3500);
    ASSERT_EQ(f.engine.liveAircraft.size(), 1u);
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Active);
}

TEST(Tick, AThirdFeedRecordWaitsForTheNextTick)
{
    EngineFixture f;
    for (std::uint32_t id = 20001; id <= 20003; ++id) {
        f.feed.push(makeFeedRecord(id, "C" + std::to_string(id), "A320", 100.0));
    }
    // One tick takes two of the three waiting records, so the third is left for the second tick.
    f.runTicks(1);
    EXPECT_EQ(f.feed.waiting(), 1u);
    EXPECT_EQ(f.engine.liveAircraft.size(), 2u); // admitted after this tick's motion
    f.runTicks(1);
    EXPECT_EQ(f.feed.waiting(), 0u);
}

TEST(Tick, EveryTickIsHandedToTheReaderForItsDueTimes)
{
    // Records are due the reader's tick plus the delay: a reader left at
    // tick 0 would make every record due at once, and the program would show
    // the feed as it comes instead of 30 s behind it.
    EngineFixture f;
    // Starting far from 0 tells the engine's tick apart from a published value that stayed at 0 or
    // was counted separately from 0.
    f.setTick(41000);
    for (int i = 1; i <= 3; ++i) {
        f.runTicks(1);
        ASSERT_TRUE(f.feed.publishedTick);
        EXPECT_EQ(*f.feed.publishedTick, f.engine.tick);
        EXPECT_EQ(*f.feed.publishedTick, 41000 + i);
    }
}

// Calls the port's hand-over directly, without a tick, while another thread holds the queue mutex.
// At 50.0 frames the busy lock means a drop; at 50.1 the call waits for the lock and swaps.
TEST(Tick, HandOverWaitsForTheFlushOnlyAboveFiftyFrames)
{
    struct Case {
        float fps;
        PositionSwap expected;
    };
    for (const auto& c : {Case{50.0f, PositionSwap::Dropped}, Case{50.1f, PositionSwap::Swapped}}) {
        SCOPED_TRACE(c.fps);
        EngineFixture f;
        f.sim.frameRate = c.fps;
        f.sim.positionFillBuffer().push_back(AiPositionUpdate{.objectId = 9});
        // The first promise makes sure the lock is taken before the hand-over starts, the second
        // keeps it held until the test lets go. Without the first, the hand-over could find the
        // mutex free and swap in both cases.
        std::promise<void> held;
        std::promise<void> release;
        std::thread flush([&] {
            std::lock_guard lock(f.sim.queueMutex());
            held.set_value();
            // Until told: a flush that let go on its own could let a slow
            // hand-over in and turn a drop into a swap.
            release.get_future().wait();
        });
        held.get_future().wait();
        // Needs its own thread: above 50 frames the call blocks until the lock is released, and
        // the release comes only further down in this one.
        auto result = std::async(std::launch::async, [&] { return f.sim.handOverPositions(); });
        if (c.expected == PositionSwap::Dropped) {
            // Returns while the lock is still held.
            ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        release.set_value();
        flush.join();
        EXPECT_EQ(result.get(), c.expected);
        // Empty in both cases: a dropped set of positions is discarded, not kept for the next
        // hand-over.
        EXPECT_TRUE(f.sim.positionFillBuffer().empty());
        EXPECT_EQ(f.sim.sentPositions.size(), c.expected == PositionSwap::Swapped ? 1u : 0u);
    }
}

TEST(Tick, FarthestActiveAircraftMustLeadByMoreThanATenth)
{
    EngineFixture f;
    // True means that nothing was removed, here because there is no active aircraft; false means
    // that one was sent for removal.
    EXPECT_TRUE(removeFarthestActiveLive(f.engine, 1.0));

    LiveAc& ac = f.addLive(20001, "AAA1", AcState::Active, 55, {0.1, 0.0});
    const double d = gf_distanceNm({0.0, 0.0}, ac.position);
    double atTenth = d - 0.1;
    // Rounding can leave d - 0.1 slightly too low, so that adding 0.1 again falls short of d and
    // the lead counts as more than a tenth. Stepping up by the smallest possible amount puts the
    // value right at the limit, where nothing may be removed.
    while (atTenth + 0.1 < d) {
        atTenth = std::nextafter(atTenth, 1e9);
    }
    EXPECT_TRUE(removeFarthestActiveLive(f.engine, atTenth));
    EXPECT_EQ(ac.state, AcState::Active);
    f.addLive(20002, "BBB2", AcState::Adding2Sim, 0, {1.0, 0.0}); // not active: never chosen
    EXPECT_FALSE(removeFarthestActiveLive(f.engine, d - 0.11));
    // Read through the container, because the second addLive may have moved the records and left
    // ac dangling.
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.engine.liveAircraft[1].state, AcState::Adding2Sim);

    // Nearly equal distances: the first in the vector stays chosen.
    EngineFixture g;
    g.addLive(20001, "A", AcState::Active, 1, {0.50, 0.0});
    g.addLive(20002, "B", AcState::Active, 2, {0.5015, 0.0}); // 0.09 nm farther
    g.addLive(20003, "C", AcState::Active, 3, {0.40, 0.0});
    // A distance of -1 lets every active aircraft lead by more than a tenth, so only the choice
    // among the three is tested. The queue then holds the object id 1, not the feed id 20001.
    EXPECT_FALSE(removeFarthestActiveLive(g.engine, -1.0));
    EXPECT_EQ(g.engine.removeQueue, (std::deque<std::uint32_t>{1}));
}

TEST(Tick, LiveMaximumRemovesTheFarthestFirstAndCountsCreationsInFlight)
{
    EngineFixture f;
    // With a maximum of 0 all three active aircraft must go, in the order 0.3, 0.2 and 0.1
    // degrees. NEW is the farthest of all but is not active, so it gets no removal.
    MAX_LIVE_SEL.set(0);
    f.addLive(20001, "NEAR", AcState::Active, 1, {0.1, 0.0});
    f.addLive(20002, "FAR", AcState::Active, 2, {0.3, 0.0});
    f.addLive(20003, "MID", AcState::Active, 3, {0.2, 0.0});
    f.addLive(20004, "NEW", AcState::Adding2Sim, 0, {0.5, 0.0});
    gf_enforceLiveMaximum(f.engine);
    EXPECT_EQ(f.engine.removeQueue, (std::deque<std::uint32_t>{2, 3, 1}));
    EXPECT_EQ(f.engine.liveIndex.activeCount, 0u);

    EngineFixture g;
    // Two active aircraft alone would fit a maximum of 2. The creation under way makes three, so
    // one active aircraft has to go, the farthest.
    MAX_LIVE_SEL.set(2);
    g.addLive(20001, "NEAR", AcState::Active, 1, {0.1, 0.0});
    g.addLive(20002, "FAR", AcState::Active, 2, {0.3, 0.0});
    g.addLive(20003, "NEW", AcState::Adding2Sim, 0, {0.5, 0.0});
    gf_enforceLiveMaximum(g.engine);
    EXPECT_EQ(g.engine.removeQueue, (std::deque<std::uint32_t>{2}));

    // A learned file without MAX_LIVE leaves -1: the user's own maximum holds.
    EngineFixture h;
    MAX_LIVE_SEL.set(-1);
    // Three active against a maximum of 1 means two removals, again from the farthest inwards.
    h.engine.userMaxLive = 1;
    h.addLive(20001, "NEAR", AcState::Active, 1, {0.1, 0.0});
    h.addLive(20002, "FAR", AcState::Active, 2, {0.3, 0.0});
    h.addLive(20003, "MID", AcState::Active, 3, {0.2, 0.0});
    gf_enforceLiveMaximum(h.engine);
    EXPECT_EQ(h.engine.removeQueue, (std::deque<std::uint32_t>{2, 3}));
}

// Gives the engine's members values that differ from their reset state, resets, then checks each
// one. A member added to the engine needs a line in both halves, since a check without a changed
// value beforehand would pass even if the reset forgot it.
TEST(Tick, ResetEmptiesEveryContainerButKeepsTheTick)
{
    EngineFixture f;
    // Reserved before anything is filled, so that the last check can show that the reset empties
    // the containers but keeps their memory.
    gf_reserveTrafficContainers(f.engine);
    f.setTick(777);
    TrafficEngine& e = f.engine;
    f.addLive(20001, "AAA1", AcState::Active, 5);
    f.addStatic(1, "S1", AcState::Active, 6);
    e.stands.resize(2);
    e.standIndex.nameCached = true;
    e.learnedUpdates = 3;
    e.staticCandidates.resize(1);
    e.idsAwaitingCreation = {1};
    e.removeQueue = {1};
    e.liveCreateQueue = {requestFor(1)};
    e.staticCreateQueue = {requestFor(2)};
    e.simEvents.resize(1);
    e.deferredSimEvents.resize(1);
    e.duplicateCheckIds = {1};
    e.blockedCallsigns = {"X"};
    e.usedCallsigns = {"X"};
    e.trafficCache = {{"a", "b"}};
    e.standRateLimits = {{1, 2}};
    e.parkedLive.resize(1);
    e.keptStatics.resize(1);
    e.staticRemovals.resize(1);
    e.nearbyAirports.resize(1);
    e.pendingLiveries = {{1, "t"}};
    e.unmatchedLiveries = {"t"};
    e.userSnapshot.position.lat = 1.0;
    e.userAirport.code = "LSZH";
    e.reservedStand = "A12";
    e.weekdayHalfHourNow = 5;
    e.selectedObjectId = 5;
    e.staticParkingBusy.store(true);
    e.recalcStaticRequest = true;
    e.softLearningAllowed = true;
    e.maxParkCount = 40;
    e.realFitOffset = 4;
    e.softFitOffset = 6;
    e.staticIdCounter = 17;
    f.feed.push(makeFeedRecord(20009, "Q", "A320", 1.0));

    gf_resetTraffic(e);
    EXPECT_TRUE(e.liveAircraft.empty());
    // The index must be emptied together with liveAircraft, as it describes the records held
    // there.
    EXPECT_TRUE(gf_liveIndexEqual(e.liveIndex, LiveIndex{}));
    EXPECT_TRUE(e.staticAircraft.empty());
    EXPECT_TRUE(e.stands.empty());
    EXPECT_FALSE(e.standIndex.nameCached);
    EXPECT_EQ(e.learnedUpdates, 0);
    EXPECT_TRUE(e.staticCandidates.empty());
    EXPECT_TRUE(e.idsAwaitingCreation.empty());
    EXPECT_TRUE(e.removeQueue.empty());
    EXPECT_TRUE(e.liveCreateQueue.empty());
    EXPECT_TRUE(e.staticCreateQueue.empty());
    EXPECT_TRUE(e.simEvents.empty());
    EXPECT_TRUE(e.deferredSimEvents.empty());
    EXPECT_TRUE(e.duplicateCheckIds.empty());
    EXPECT_TRUE(e.blockedCallsigns.empty());
    EXPECT_TRUE(e.usedCallsigns.empty());
    EXPECT_TRUE(e.trafficCache.empty());
    EXPECT_TRUE(e.standRateLimits.empty());
    EXPECT_TRUE(e.parkedLive.empty());
    EXPECT_TRUE(e.keptStatics.empty());
    EXPECT_TRUE(e.staticRemovals.empty());
    EXPECT_TRUE(e.nearbyAirports.empty());
    EXPECT_TRUE(e.pendingLiveries.empty());
    EXPECT_TRUE(e.unmatchedLiveries.empty());
    EXPECT_EQ(e.userSnapshot.position.lat, 0.0);
    EXPECT_TRUE(e.userAirport.code.empty());
    EXPECT_TRUE(e.reservedStand.empty());
    EXPECT_EQ(e.weekdayHalfHourNow, 0u);
    EXPECT_EQ(e.selectedObjectId, 0u);
    EXPECT_FALSE(e.staticParkingBusy.load());
    EXPECT_FALSE(e.recalcStaticRequest);
    EXPECT_FALSE(e.softLearningAllowed);
    EXPECT_EQ(e.maxParkCount, 0);
    EXPECT_EQ(e.realFitOffset, 0);
    // Unlike realFitOffset, this one goes back to -1 and not to 0.
    EXPECT_EQ(e.softFitOffset, -1);
    EXPECT_EQ(f.feed.waiting(), 0u);
    EXPECT_EQ(e.tick, 777);
    // Static ids run on for the whole process, so that no id comes back while
    // the simulator may still hold its object.
    EXPECT_EQ(e.staticIdCounter, 17u);
    // The reset also reports outwards: the display receives three zero counts, and the feed
    // receives a park airport with both parts empty.
    ASSERT_FALSE(f.display.liveCounts.empty());
    EXPECT_EQ(f.display.liveCounts.back(), (std::array<std::uint64_t, 3>{0, 0, 0}));
    ASSERT_FALSE(f.feed.parkAirports.empty());
    EXPECT_FALSE(f.feed.parkAirports.back().first.has_value());
    EXPECT_FALSE(f.feed.parkAirports.back().second.has_value());
    // The reservation stays: it is made once per process.
    EXPECT_GE(e.liveAircraft.capacity(), 512u);
}

TEST(Tick, ReservationHappensOnce)
{
    EngineFixture f;
    gf_reserveTrafficContainers(f.engine);
    EXPECT_EQ(f.engine.simEvents.capacity(), 256u);
    EXPECT_EQ(f.engine.idsAwaitingCreation.capacity(), 64u);
    // Gives the memory back so that a second reservation would be visible: if it ran, the capacity
    // would be 64 again instead of 0.
    f.engine.idsAwaitingCreation.shrink_to_fit();
    gf_reserveTrafficContainers(f.engine);
    EXPECT_EQ(f.engine.idsAwaitingCreation.capacity(), 0u);
}

TEST(Tick, CallsignListShowsActiveAircraftNotParked)
{
    EngineFixture f;
    gf_setLivePhase(f.engine, f.addLive(20001, "ZED1", AcState::Active, 1), LiveAcPhase::Parked);
    // False stands for an empty list, but the empty list is still sent to the display, so old
    // choices do not remain there.
    EXPECT_FALSE(gf_fillCallsignList(f.engine));
    EXPECT_EQ(f.display.callsignChoices.back(), std::vector<std::string>{});
    gf_setLivePhase(f.engine, f.addLive(20002, "SWR2", AcState::Active, 2), LiveAcPhase::Taxi);
    gf_setLivePhase(f.engine, f.addLive(20003, "BAW3", AcState::Active, 3), LiveAcPhase::Flying);
    f.addLive(20004, "AAL4", AcState::Adding2Sim);
    // The choices come out sorted, BAW3 before SWR2 although SWR2 was added first. ZED1 is parked
    // and AAL4 is not active yet, so both are missing.
    EXPECT_TRUE(gf_fillCallsignList(f.engine));
    EXPECT_EQ(f.display.callsignChoices.back(), (std::vector<std::string>{"BAW3", "SWR2"}));
}

TEST(Tick, RandomEventsAndRemovalsKeepTheIndexRightEveryTick)
{
    EngineFixture f;
    // The fixed seed lets the same build repeat a failing run exactly.
    std::mt19937 random(11);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    constexpr AcState STATES[] = {AcState::Buffer, AcState::Adding2Sim, AcState::Active, AcState::LiveryRespawn};
    std::uint32_t nextId = 20001;
    for (int tick = 0; tick < 1500; ++tick) {
        if (below(3) == 0) {
            const std::uint32_t id = nextId++;
            const AcState state = STATES[below(4)];
            // Only six callsigns are in use, so duplicates are frequent. Feed id 20001 gets object
            // id 10001, the same number the LiveCreated event below uses; an aircraft in Buffer
            // has no object yet and gets 0.
            f.addLive(id, "CS" + std::to_string(below(6)), state, state == AcState::Buffer ? 0 : id - 10000,
                      {47.45 + below(100) * 1e-4, 8.56}, "A320", below(2) == 0);
            if (state == AcState::Adding2Sim && below(2) == 0) {
                f.engine.idsAwaitingCreation.push_back(id);
            }
        }
        auto& live = f.engine.liveAircraft;
        if (!live.empty()) {
            // Picks an aircraft whatever its state, so events also arrive at odd moments, such as
            // a failed creation for one that is already active. The index has to match after those
            // too.
            LiveAc& ac = live[below(static_cast<std::uint32_t>(live.size()))];
            switch (below(5)) {
            case 0: f.sim.pushEvent(removed(ac.objectId)); break;
            case 1: f.sim.pushEvent({.value = ac.id, .kind = SimEventKind::CreationFailed}); break;
            case 2:
                f.sim.pushEvent({.objectId = ac.id - 10000, .value = ac.id, .kind = SimEventKind::LiveCreated});
                break;
            case 3: removeAircraftFromSim(f.engine, ac); break;
            default: break;
            }
        }
        f.runTicks(1);
        // Checked after each tick and stops at the first mismatch, so the reported tick is the one
        // that caused it.
        ASSERT_TRUE(f.indexMatches()) << "tick " << tick;
    }
    // Guards against a run in which hardly anything was removed, which would say little about the
    // index: fewer than half of the added aircraft may remain.
    EXPECT_LT(f.engine.liveAircraft.size(), (nextId - 20001) / 2); // many came and went
}

TEST(Tick, ClearCachesStartsFromTheCollectedCallsigns)
{
    EngineFixture f;
    f.engine.usedCallsigns = {"OLD1"};
    f.engine.trafficCache = {{"k", "v"}};
    // The empty callsign must be left out of the new set. The feed's collection is emptied as
    // well, so the same names are not taken over twice.
    f.feed.collectedCallsigns = {"", "SWR1", "DLH2"};
    clearCaches(f.engine);
    EXPECT_EQ(f.engine.usedCallsigns, (std::unordered_set<std::string>{"SWR1", "DLH2"}));
    EXPECT_TRUE(f.engine.trafficCache.empty());
    EXPECT_TRUE(f.feed.collectedCallsigns.empty());
}

} // namespace

TEST(Tick, DuplicateCheckTakesOneIdASecondEvenWhenItsAircraftIsGone)
{
    EngineFixture f;
    f.addLive(20001, "AAA1", AcState::Active, 100);
    f.addLive(20003, "AAA3", AcState::Active, 101);
    f.engine.duplicateCheckIds = {20001, 20002, 20003};
    // Four calls for three ids: 20002 uses up its turn without a check because it has no aircraft,
    // and the last call finds the list empty and must do nothing.
    for (int second = 0; second < 4; ++second) {
        gf_checkNextDuplicate(f.engine);
    }
    EXPECT_TRUE(f.engine.duplicateCheckIds.empty());
    EXPECT_EQ(f.standSeam.duplicateChecks, (std::vector<RecordingStandSeam::DuplicateCheck>{{20001, ""}, {20003, ""}}));
}
