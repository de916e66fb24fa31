/*
 * Checks which way out an aircraft takes when its removal is asked: erased at once, erased after
 * its request is withdrawn, kept until a creation already sent completes, or its object id queued
 * for the tick to send. A livery respawn uses the same queue, but then returns the aircraft to the
 * buffer, from where it is created again. The tests set the state by hand, call the function and
 * read flags, queues and recorded display calls.
 */
#include "traffic/removal.h"
#include "simconnect/simQueues.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/simEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

std::vector<std::uint32_t> feedIds(const std::deque<AiCreateRequest>& queue)
{
    std::vector<std::uint32_t> ids;
    for (const auto& request : queue) {
        ids.push_back(request.feedId);
    }
    return ids;
}

AiCreateRequest requestFor(std::uint32_t id, const std::string& callsign)
{
    AiCreateRequest request;
    request.feedId = id;
    request.callsign = callsign;
    return request;
}

// Where the creation request is when the removal is asked. Sent needs no setup: an aircraft being
// added that is in neither list counts as sent.
enum class Where { None, Awaiting, LiveQueue, Sent };

TEST(Removal, StateAndWhereTheRequestIsDecideTheOutcome)
{
    struct Case {
        const char* name;
        AcState state;
        Where where;
        std::uint32_t objectId;
        std::uint8_t eraseNow, eraseDequeued, removeWhenCreated;
        AcState stateAfter;
        std::vector<std::uint32_t> removeQueue;
        std::vector<std::uint32_t> stillQueued; // feed ids left in the live creation queue
        std::vector<std::uint32_t> clearedStands;
    };
    // Before creation the state is kept and one of the three flags tells what happens next. An
    // active aircraft without an object id has nothing to queue and is erased like a buffered one.
    // A respawning one had its id queued when the respawn began, so it is not queued again. The
    // stand is cleared except while a sent creation is under way and when the aircraft is already
    // being removed.
    const Case cases[] = {
        {"buffer", AcState::Buffer, Where::None, 0, 1, 0, 0, AcState::Buffer, {}, {20009}, {4}},
        {"awaiting an id", AcState::Adding2Sim, Where::Awaiting, 0, 1, 0, 0, AcState::Adding2Sim, {}, {20009}, {4}},
        {"request queued", AcState::Adding2Sim, Where::LiveQueue, 0, 0, 1, 0, AcState::Adding2Sim, {}, {20009}, {4}},
        {"request sent", AcState::Adding2Sim, Where::Sent, 0, 0, 0, 1, AcState::Adding2Sim, {}, {20009}, {}},
        {"active", AcState::Active, Where::None, 55, 0, 0, 0, AcState::RemovingFromSim, {55}, {20009}, {4}},
        {"active without object", AcState::Active, Where::None, 0, 1, 0, 0, AcState::RemovingFromSim, {}, {20009}, {4}},
        {"respawning", AcState::LiveryRespawn, Where::None, 55, 0, 0, 0, AcState::RemovingFromSim, {}, {20009}, {4}},
        {"already removing",
         AcState::RemovingFromSim,
         Where::None,
         55,
         0,
         0,
         0,
         AcState::RemovingFromSim,
         {},
         {20009},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = f.addLive(20001, "SWR1", c.state, c.objectId);
        gf_setLiveStandId(f.engine, ac, 4);
        // Another aircraft with the same callsign waits in the queue, in front and behind.
        f.engine.liveCreateQueue.push_back(requestFor(20009, "SWR1"));
        if (c.where == Where::Awaiting) {
            f.engine.idsAwaitingCreation = {20005, 20001, 20006};
        }
        if (c.where == Where::LiveQueue) {
            f.engine.liveCreateQueue.push_back(requestFor(20001, "SWR1"));
        }
        removeAircraftFromSim(f.engine, ac);
        EXPECT_EQ(ac.eraseNow, c.eraseNow);
        EXPECT_EQ(ac.eraseDequeued, c.eraseDequeued);
        EXPECT_EQ(ac.removeWhenCreated, c.removeWhenCreated);
        EXPECT_EQ(ac.state, c.stateAfter);
        EXPECT_EQ(std::vector<std::uint32_t>(f.engine.removeQueue.begin(), f.engine.removeQueue.end()), c.removeQueue);
        EXPECT_EQ(feedIds(f.engine.liveCreateQueue), c.stillQueued);
        EXPECT_EQ(f.standSeam.clearedStands, c.clearedStands);
        if (c.where == Where::Awaiting) {
            EXPECT_EQ(f.engine.idsAwaitingCreation, (std::vector<std::uint32_t>{20005, 20006}));
        }
        EXPECT_TRUE(f.indexMatches());
        EXPECT_TRUE(f.sim.callsOf("removal").empty()); // the tick hands removals over
    }
}

TEST(Removal, ARemovalIsSentOnceHoweverOftenItIsAsked)
{
    EngineFixture f;
    LiveAc& ac = f.addLive(20001, "SWR1", AcState::Active, 55);
    removeAircraftFromSim(f.engine, ac);
    // The first call set the state to RemovingFromSim, and in that state a further call does
    // nothing.
    removeAircraftFromSim(f.engine, f.engine.liveAircraft[0]);
    f.runTicks(41);
    EXPECT_EQ(f.sim.removals, (std::vector<std::uint32_t>{55}));
}

TEST(Removal, ARemovalAskedWhileTheCreationIsOnItsWayWaitsForIt)
{
    EngineFixture f;
    LiveAc& ac = f.addLive(20001, "SWR1", AcState::Adding2Sim);
    removeAircraftFromSim(f.engine, ac);
    removeAircraftFromSim(f.engine, ac);
    // There is no object id to queue yet, so the wish is kept as a flag on the aircraft. Erasing
    // the aircraft now would lose that flag before the creation completes.
    EXPECT_EQ(ac.removeWhenCreated, 1);
    EXPECT_EQ(ac.eraseNow, 0);
    EXPECT_TRUE(f.engine.removeQueue.empty());
}

TEST(Removal, WithdrawalTakesOnlyThatAircraftsRequestsInOrder)
{
    // Id 2 is queued twice and both requests go; id 4 has the same callsign and stays. The result
    // tells whether something was taken out, so the repeat and id 0 give false.
    std::deque<AiCreateRequest> queue = {requestFor(1, "A"), requestFor(2, "SWR1"), requestFor(3, "B"),
                                         requestFor(2, "SWR1"), requestFor(4, "SWR1")};
    EXPECT_TRUE(gf_removeFromAddingQueue(queue, 2));
    EXPECT_EQ(feedIds(queue), (std::vector<std::uint32_t>{1, 3, 4}));
    EXPECT_FALSE(gf_removeFromAddingQueue(queue, 2));
    EXPECT_FALSE(gf_removeFromAddingQueue(queue, 0));
    EXPECT_EQ(queue.size(), 3u);
}

TEST(Removal, RemovingTheShownAircraftResetsTheChoice)
{
    EngineFixture f;
    f.addLive(20001, "SWR1", AcState::Active, 55);
    f.addLive(20002, "SWR2", AcState::Active, 56);
    f.engine.selectedObjectId = 56;
    removeAircraftFromSim(f.engine, f.engine.liveAircraft[0]);
    // The choice is held as an object id, so removing 55 must not touch 56. Removing 56 sets it to
    // 0 and empties the shown text, once.
    EXPECT_EQ(f.display.selectionResets, 0u);
    removeAircraftFromSim(f.engine, f.engine.liveAircraft[1]);
    EXPECT_EQ(f.engine.selectedObjectId, 0u);
    EXPECT_EQ(f.display.selectionResets, 1u);
    EXPECT_EQ(f.display.shownTexts, (std::vector<std::string>{""}));
}

TEST(Removal, AStaticKeepsItsStandMark)
{
    EngineFixture f;
    StaticAc& parked = f.addStatic(12, "STAT1", AcState::Active, 66, 3);
    removeAircraftFromSim(f.engine, parked);
    EXPECT_EQ(parked.state, AcState::RemovingFromSim);
    // A live aircraft gives up its stand at this point, as the table above shows; a static one
    // does not.
    EXPECT_TRUE(f.standSeam.clearedStands.empty());
    EXPECT_EQ(std::vector<std::uint32_t>(f.engine.removeQueue.begin(), f.engine.removeQueue.end()),
              (std::vector<std::uint32_t>{66}));
}

TEST(Removal, AParkedRespawnComesBackOnItsStandFacingTheSameWay)
{
    EngineFixture f;
    f.setTick(500);
    LiveAc& ac = f.addLive(20001, "SWR1", AcState::Active, 55, {47.45, 8.56}, "A320", true);
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Parked);
    ac.heading = 1.2;
    ac.liveryTitle = "Old Livery";
    // These later points lie farther north and must be dropped, or the parked aircraft would move
    // away after it comes back.
    TrackPoint later = ac.track.front();
    later.lat += 0.01;
    ac.track.push_back(later);
    ac.track.push_back(later);
    f.engine.selectedObjectId = 55;

    liveryRespawn(f.engine, ac);
    EXPECT_EQ(ac.state, AcState::LiveryRespawn);
    ASSERT_EQ(ac.track.size(), 2u);
    for (const TrackPoint& point : ac.track) {
        EXPECT_EQ(point.stationary, 1);
        // The heading is in radians and the track angle in degrees: 1.2 becomes about 68.75.
        EXPECT_DOUBLE_EQ(point.trackDeg, 1.2 * RAD_TO_DEG);
        EXPECT_DOUBLE_EQ(point.lat, 47.45);
    }
    // Due on the tick after the current one, 500.
    EXPECT_EQ(ac.track.front().dueTick, 501u);
    EXPECT_EQ(ac.presetHeadingSet, 1);
    EXPECT_DOUBLE_EQ(ac.presetHeading, 1.2);
    EXPECT_EQ(ac.liveryTitle, "Old Livery");
    EXPECT_EQ(f.display.selectionResets, 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(f.engine.removeQueue.begin(), f.engine.removeQueue.end()),
              (std::vector<std::uint32_t>{55}));

    // A removal asked meanwhile does not send the id a second time.
    removeAircraftFromSim(f.engine, ac);
    EXPECT_EQ(f.engine.removeQueue.size(), 1u);
    // The removal turned the state into RemovingFromSim. It is put back so that the event below
    // ends a respawn and not a removal.
    gf_setLiveState(f.engine, ac, AcState::LiveryRespawn);

    // The simulator reports the object gone: back to buffer, ready for a new creation.
    f.sim.pushEvent({.objectId = 55, .kind = SimEventKind::Removed});
    gf_drainSimEvents(f.engine);
    ASSERT_EQ(f.engine.liveAircraft.size(), 1u);
    const LiveAc& again = f.engine.liveAircraft[0];
    EXPECT_EQ(again.state, AcState::Buffer);
    EXPECT_EQ(again.objectId, 0u);
    // Back at the start values, so what was sent to the old object is not taken as already set on
    // the new one.
    EXPECT_EQ(again.throttleIndex, 5u);
    EXPECT_EQ(again.flapsIndex, 4u);
    EXPECT_TRUE(f.indexMatches());

    // It is created again where it stood, facing the same way.
    for (int tick = 0; tick < 300 && f.sim.creations.empty(); ++tick) {
        // Runs tick by tick and stops at the first creation. The bound of 300 ticks lets a
        // creation that never comes fail at the size check below.
        f.runTicks(1);
    }
    ASSERT_EQ(f.sim.creations.size(), 1u);
    const AiCreateRequest& request = f.sim.creations[0];
    EXPECT_EQ(request.feedId, 20001u);
    EXPECT_NEAR(request.init.latDeg, 47.45, 1e-9);
    EXPECT_NEAR(request.init.lonDeg, 8.56, 1e-9);
    EXPECT_NEAR(request.init.headingDeg, 1.2 * RAD_TO_DEG, 1e-6);
    EXPECT_EQ(request.init.onGround, 1u);
}

TEST(Removal, AMovingRespawnStartsWhereTheAircraftIs)
{
    EngineFixture f;
    LiveAc& ac = f.addLive(20001, "SWR1", AcState::Active, 55, {47.0, 8.0});
    // Moved away from the track point at 47.0, 8.0, so the checks can tell which of the two
    // positions the restart uses.
    ac.position = {47.1, 8.1};
    ac.altitudeFt = 4200.0;
    ac.bank = -0.1;
    liveryRespawn(f.engine, ac);
    ASSERT_EQ(ac.track.size(), 2u);
    const TrackPoint& restart = ac.track[0];
    EXPECT_DOUBLE_EQ(restart.lat, 47.1);
    EXPECT_DOUBLE_EQ(restart.lon, 8.1);
    EXPECT_DOUBLE_EQ(restart.altitudeFt, 4200.0);
    EXPECT_TRUE(restart.bankValid);
    EXPECT_DOUBLE_EQ(restart.bankRad, -0.1);
    EXPECT_EQ(ac.track[1].stationary, 0); // not where the aircraft stands

    LiveAc& noObject = f.addLive(20002, "SWR2", AcState::Active, 0);
    liveryRespawn(f.engine, noObject);
    EXPECT_EQ(noObject.eraseNow, 1);
    // The one entry is object 55 from the respawn above; an aircraft without an object is erased
    // and adds none.
    EXPECT_EQ(f.engine.removeQueue.size(), 1u);
}

} // namespace
