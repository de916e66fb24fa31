/*
 * Feeds simulator reports to the traffic engine through a fake port and checks what one drain, or
 * a run of ticks, makes of them. A test sets up live or static records in a chosen state, pushes
 * SimObjectEvents and calls gf_drainSimEvents or runTicks. An accepted creation report stores the
 * object id at once and leaves a deferred entry, which later drains count up to step 200 before
 * the record turns Active. Removal, refusal and ground reports take effect in the drain that reads
 * them. Records are found by object id once there is an object, and by the feed or static id in
 * the event's value before that.
 */
#include "traffic/simEvents.h"
#include "core/log.h"
#include "core/parameters.h"
#include "simconnect/simQueues.h"
#include "tests/support/tempDir.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/removal.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The value carries the id of the static record that waits for the object; the drain needs it
// because the record does not know its object id yet.
SimObjectEvent staticCreated(std::uint32_t objectId, std::uint32_t id)
{
    return {.objectId = objectId, .value = id, .kind = SimEventKind::StaticCreated};
}

// The payload fields a and b have no names of their own, so their order matters: a is the ground
// height, which can end up in the altitude, and b goes into the height above ground.
SimObjectEvent groundData(std::uint32_t objectId, std::uint32_t onGround, double groundFt, double aglFt)
{
    return {.objectId = objectId, .value = onGround, .kind = SimEventKind::GroundData, .a = groundFt, .b = aglFt};
}

// Returns the ticks at which light toggles with data 0 went to one object, in the order they were
// recorded, so that a test can check their number and their timing together. Other client events
// to the same object are left out.
std::vector<std::int32_t> lightToggleTicks(const FakeSimPort& sim, std::uint32_t objectId)
{
    std::vector<std::int32_t> ticks;
    for (const auto& call : sim.clientEventsOf(objectId)) {
        if (call.eventId == simId::ALL_LIGHTS_TOGGLE && call.data == 0) {
            ticks.push_back(call.tick);
        }
    }
    return ticks;
}

// A single drain may store the object id but must not finish the creation: the state is still
// Adding2Sim in accepted and refused rows alike, since the settling has only been put off.
TEST(SimEvents, CreationReportsByKindAndState)
{
    struct Case {
        const char* name;
        SimObjectEvent event;
        bool deferred;
        std::uint32_t liveObjectId;
        std::uint32_t staticObjectId;
    };
    // Object ids 1 and 2 are refused although feed id 20001 is waiting for a creation, while 29999
    // and static 8 name no record. An object id of 0 afterwards means that the record still has no
    // object.
    const Case cases[] = {
        {"live created", created(77, 20001), true, 77, 0},
        {"object id 2 refused", created(2, 20001), false, 0, 0},
        {"object id 1 refused", created(1, 20001), false, 0, 0},
        {"unknown aircraft", created(77, 29999), false, 0, 0},
        {"static created: id stored at once", staticCreated(88, 7), true, 0, 88},
        {"unknown static", staticCreated(88, 8), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        // A live and a static record are both present in each row, so a report that reaches the
        // wrong kind shows up as a changed object id.
        f.addLive(20001, "AAA1", AcState::Adding2Sim);
        f.addStatic(7, "STAT7", AcState::Adding2Sim);
        f.sim.pushEvent(c.event);
        gf_drainSimEvents(f.engine);
        EXPECT_EQ(f.engine.deferredSimEvents.size(), c.deferred ? 1u : 0u);
        EXPECT_EQ(f.engine.liveAircraft[0].objectId, c.liveObjectId);
        EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Adding2Sim);
        EXPECT_EQ(f.engine.staticAircraft[0].objectId, c.staticObjectId);
        EXPECT_EQ(f.engine.staticAircraft[0].state, AcState::Adding2Sim);
        // A refused report is used up as well; left in the queue it would be looked at again in
        // the next drain.
        EXPECT_TRUE(f.engine.simEvents.empty());
        EXPECT_TRUE(f.indexMatches());
    }
}

// The link gives up on a creation a little after the engine has dropped the
// record, so its late reports may name a feed id that is gone or admitted
// again. They must not take the newcomer, and an object nobody waits for is
// removed, not left in the simulator.
TEST(SimEvents, LateCreationReportsNeverTakeTheFeedIdAdmittedAgain)
{
    struct Case {
        const char* name;
        AcState state;
        std::uint32_t objectId;
        // Tells whether a creation request is under way. Two refusal rows in Adding2Sim differ in
        // this flag alone: with 1 the record is erased, with 0 it is kept.
        std::uint8_t creationSent;
        SimEventKind kind;
        bool recordKept;
        std::uint32_t objectAfter;
        // Expected removal queue: object 77 is put there when no record takes it, for instance
        // when the record already holds object 55.
        std::deque<std::uint32_t> removals;
        // Number of titles blamed for a failed creation. A matching refusal and a matching timeout
        // both erase the record, but the refusal alone counts here.
        std::size_t liveriesNotCreated;
    };
    const Case cases[] = {
        {"created, waited for", AcState::Adding2Sim, 0, 1, SimEventKind::LiveCreated, true, 77, {}, 0},
        {"created, admitted again", AcState::Buffer, 0, 0, SimEventKind::LiveCreated, true, 0, {77}, 0},
        {"created, has its object", AcState::Active, 55, 0, SimEventKind::LiveCreated, true, 55, {77}, 0},
        {"created, record gone", AcState::Adding2Sim, 0, 1, SimEventKind::LiveCreated, true, 0, {77}, 0},
        {"refused, on its way", AcState::Adding2Sim, 0, 1, SimEventKind::CreationFailed, false, 0, {}, 1},
        {"refused, admitted again", AcState::Buffer, 0, 0, SimEventKind::CreationFailed, true, 0, {}, 0},
        {"refused, not sent yet", AcState::Adding2Sim, 0, 0, SimEventKind::CreationFailed, true, 0, {}, 0},
        {"refused, has its object", AcState::Active, 55, 0, SimEventKind::CreationFailed, true, 55, {}, 0},
        // A creation that timed out goes, but its title is not to blame.
        {"timed out, on its way", AcState::Adding2Sim, 0, 1, SimEventKind::CreationTimedOut, false, 0, {}, 0},
        {"timed out, admitted again", AcState::Buffer, 0, 0, SimEventKind::CreationTimedOut, true, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = f.addLive(20001, "AAA1", c.state, c.objectId);
        ac.creationSent = c.creationSent;
        // "record gone": the report names a feed id nobody has any more.
        const std::uint32_t eventFor = std::string_view(c.name).ends_with("record gone") ? 20002 : 20001;
        // A failed creation has no object, so its object id is 0 and the value is the one way to
        // find the record.
        f.sim.pushEvent(
            {.objectId = c.kind == SimEventKind::LiveCreated ? 77u : 0u, .value = eventFor, .kind = c.kind});
        gf_drainSimEvents(f.engine);
        // Asserted rather than expected, because the checks below read index 0, which does not
        // exist if the record was erased by mistake.
        ASSERT_EQ(f.engine.liveAircraft.size(), c.recordKept ? 1u : 0u);
        if (c.recordKept) {
            EXPECT_EQ(f.engine.liveAircraft[0].state, c.state);
            EXPECT_EQ(f.engine.liveAircraft[0].objectId, c.objectAfter);
        }
        EXPECT_EQ(f.engine.removeQueue, c.removals);
        EXPECT_EQ(f.seams.liveriesNotCreated.size(), c.liveriesNotCreated);
        EXPECT_TRUE(f.indexMatches());
    }
}

// A ground report carries three effects with different conditions. The height above ground is
// taken in each row, the altitude follows the ground in some, and the on-ground flag is set in the
// touch-down row alone.
TEST(SimEvents, GroundDataFollowsTheGroundOnlyWhereItMay)
{
    struct Case {
        const char* name;
        std::uint32_t onGroundValue;
        LiveAcPhase phase;
        AcState state;
        // Decides together with the phase. On the take-off run 1 leaves the altitude alone and 2
        // lets it follow the ground; when taxiing, 5 lets it follow too but holds the flag at 0.
        // The drain itself must not count it down.
        std::int32_t countdown;
        std::uint8_t onGroundAfter;
        double altitudeAfter;
        std::int32_t countdownAfter;
    };
    // An altitude that follows is the ground height plus the aircraft's own centre height, 412 + 6
    // = 418 ft. The reported 7.5 ft above ground plays no part in that sum. Where it may not
    // follow, the altitude stays at 3000.
    const Case cases[] = {
        {"touches down", 1, LiveAcPhase::Flying, AcState::Active, 1, 1, 412.0 + 6.0, 1},
        {"airborne report", 0, LiveAcPhase::Flying, AcState::Active, 1, 0, 3000.0, 1},
        {"take-off run: AGL only", 1, LiveAcPhase::TakeOff, AcState::Active, 1, 0, 3000.0, 1},
        {"take-off run, following", 1, LiveAcPhase::TakeOff, AcState::Active, 2, 0, 412.0 + 6.0, 2},
        {"being removed", 1, LiveAcPhase::Taxi, AcState::RemovingFromSim, 1, 0, 3000.0, 1},
        {"countdown running", 1, LiveAcPhase::Taxi, AcState::Active, 5, 0, 412.0 + 6.0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        LiveAc& ac = f.addLive(20001, "AAA1", c.state, 55);
        gf_setLivePhase(f.engine, ac, c.phase);
        ac.takeOffCountdown = c.countdown;
        ac.staticCgHeightFt = 6.0;
        // A step other than zero shows whether the drain clears it. It must be 0 once the aircraft
        // is on the ground and still 0.3 otherwise, even in the rows where the altitude was set to
        // follow the ground.
        ac.altitudeStep = 0.3;
        f.sim.pushEvent(groundData(55, c.onGroundValue, 412.0, 7.5));
        gf_drainSimEvents(f.engine);
        EXPECT_EQ(ac.onGround, c.onGroundAfter);
        EXPECT_DOUBLE_EQ(ac.altitudeAglFt, 7.5);
        EXPECT_DOUBLE_EQ(ac.altitudeFt, c.altitudeAfter);
        EXPECT_EQ(ac.takeOffCountdown, c.countdownAfter);
        EXPECT_DOUBLE_EQ(ac.altitudeStep, c.onGroundAfter != 0 ? 0.0 : 0.3);
    }
}

// Height and pitch are judged separately, so one bad value does not throw away the other: the
// first row refuses the height 0.5 and takes the pitch 0.01, the second takes 12.0 and refuses
// -0.0175.
TEST(SimEvents, StaticCgIsCheckedForPlausibility)
{
    struct Case {
        double a, b;
        double cgAfter, pitchAfter;
    };
    // The rows close in on the limits. Heights 1.0 and 35.0 pass, 0.5 and 35.1 do not; pitches
    // -0.017 and 0.04 pass, -0.0175 and 0.0437 do not.
    const Case cases[] = {
        {0.5, 0.01, 9.0, 0.01},     {12.0, -0.0175, 12.0, 0.012217304763960306},
        {35.0, 0.04, 35.0, 0.04},   {35.1, 0.0437, 9.0, 0.012217304763960306},
        {1.0, -0.017, 1.0, -0.017},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        EngineFixture f;
        LiveAc& ac = f.addLive(20001, "AAA1", AcState::Active, 55);
        // An earlier height that a refused report must leave in place.
        ac.staticCgHeightFt = 9.0;
        f.sim.pushEvent({.objectId = 55, .kind = SimEventKind::StaticCg, .a = c.a, .b = c.b});
        gf_drainSimEvents(f.engine);
        EXPECT_DOUBLE_EQ(ac.staticCgHeightFt, c.cgAfter);
        EXPECT_DOUBLE_EQ(ac.staticPitchRad, c.pitchAfter);
    }
}

// All reports are taken in one drain, while erasing moves records about, so later reports must
// still find theirs at the new places.
TEST(SimEvents, RemovalAndRefusalReportsEraseTheRecord)
{
    EngineFixture f;
    gf_setLiveStandId(f.engine, f.addLive(20001, "AAA1", AcState::Active, 51), 3);
    f.addLive(20002, "BBB2", AcState::LiveryRespawn, 52);
    gf_setLiveStandId(f.engine, f.addLive(20003, "CCC3", AcState::RemovingFromSim, 53), 4);
    LiveAc& refused = f.addLive(20004, "DDD4", AcState::Adding2Sim);
    gf_setLiveStandId(f.engine, refused, 5);
    // Without this mark the refusal would count as a late one and the record would be kept.
    refused.creationSent = 1;
    f.addLive(20005, "EEE5", AcState::Active, 55);
    f.addStatic(7, "STAT7", AcState::Active, 61);
    f.addStatic(8, "STAT8", AcState::Adding2Sim);
    f.addStatic(9, "STAT9", AcState::Active, 63);
    // The removal report for 53 has to take its entry out and leave 99 where it is.
    f.engine.removeQueue = {53, 99};

    f.sim.pushEvent(removed(51)); // last record moves into its place
    f.sim.pushEvent(removed(52)); // respawning: kept for a new creation
    f.sim.pushEvent(removed(53)); // its stand was freed when the removal was asked
    f.sim.pushEvent({.value = 20004, .kind = SimEventKind::CreationFailed});
    f.sim.pushEvent({.value = 7, .kind = SimEventKind::CreationFailed});
    f.sim.pushEvent(removed(63));
    f.sim.pushEvent(removed(999)); // nobody's
    gf_drainSimEvents(f.engine);

    std::vector<std::uint32_t> live;
    for (const auto& ac : f.engine.liveAircraft) {
        live.push_back(ac.id);
    }
    // The order comes from filling each gap with the last record: 20005 takes the place of 20001,
    // then 20004 that of 20003, and the refusal drops 20004 from the end. 20002 stays at index 1
    // throughout.
    EXPECT_EQ(live, (std::vector<std::uint32_t>{20005, 20002}));
    const LiveAc& respawn = f.engine.liveAircraft[1];
    EXPECT_EQ(respawn.state, AcState::Buffer);
    EXPECT_EQ(respawn.objectId, 0u);
    EXPECT_TRUE(f.indexMatches());
    ASSERT_EQ(f.engine.staticAircraft.size(), 1u);
    EXPECT_EQ(f.engine.staticAircraft[0].id, 8u);
    // Stands are freed in the order of the reports, 3 with the removal of 20001 and 5 with the
    // refusal of 20004.
    EXPECT_EQ(f.standSeam.clearedStands, (std::vector<std::uint32_t>{3, 5}));
    EXPECT_EQ(f.seams.liveriesNotCreated, (std::vector<std::uint32_t>{20004, 7}));
    // The object is gone: its queued removal must not hit the next owner of the id.
    EXPECT_EQ(f.engine.removeQueue, (std::deque<std::uint32_t>{99}));
}

// The tick that drains the report is already step 1, so step n falls on tick 999 + n. Steps 50 and
// 100 are ticks 1049 and 1099, and step 200 is tick 1199.
TEST(SimEvents, LightsToggleAtFiftyAndHundredAndTheAircraftSettlesAtTwoHundred)
{
    EngineFixture f;
    f.setTick(1000);
    f.addLive(20001, "AAA1", AcState::Adding2Sim);
    f.sim.pushEvent(created(77, 20001));
    f.runTicks(199); // ticks 1000..1198: steps 1..199
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Adding2Sim);
    EXPECT_EQ(lightToggleTicks(f.sim, 77), (std::vector<std::int32_t>{1049, 1099}));
    // The one missing tick. Checking the state on both sides of it pins the settling to exactly
    // step 200.
    f.runTicks(1);
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Active);
    EXPECT_TRUE(f.engine.deferredSimEvents.empty());
    // The state change has to reach the live index too, or its count of active aircraft would
    // still be 0.
    EXPECT_EQ(f.engine.liveIndex.activeCount, 1u);
}

// An aircraft that is still settling cannot be removed at once, so the request is only noted in
// removeWhenCreated and carried out by a later tick.
TEST(SimEvents, ARemovalAskedDuringSettlingRemovesTheObject)
{
    EngineFixture f;
    f.addLive(20001, "AAA1", AcState::Adding2Sim);
    f.sim.pushEvent(created(77, 20001));
    f.runTicks(20);
    removeAircraftFromSim(f.engine, f.engine.liveAircraft[0]);
    EXPECT_EQ(f.engine.liveAircraft[0].removeWhenCreated, 1);
    // Together with the first 20 ticks this goes past step 200. The removal must have been sent by
    // then, and sent once.
    f.runTicks(200);
    EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.sim.removals, (std::vector<std::uint32_t>{77}));
}

// A deferred creation must not be matched by feed id alone: the id can belong to a new record by
// the time the steps run out.
TEST(SimEvents, AStaleCreationNeverSettlesAReadmittedAircraft)
{
    // The record can go in two ways. In the first a removal report passes through the drain; in
    // the second it is erased directly, so the drain gets no event and has to notice by itself
    // that the entry is out of date.
    for (const bool reportedRemoved : {true, false}) {
        SCOPED_TRACE(reportedRemoved ? "removed by the simulator" : "erased between two drains");
        EngineFixture f;
        f.addLive(20001, "AAA1", AcState::Adding2Sim);
        f.sim.pushEvent(created(77, 20001));
        f.runTicks(5);
        if (reportedRemoved) {
            f.sim.pushEvent(removed(77));
            f.runTicks(1);
        } else {
            gf_eraseLiveSwapLast(f.engine, 0);
        }
        ASSERT_TRUE(f.engine.liveAircraft.empty());
        // The same feed id comes back and waits in buffer.
        f.addLive(20001, "AAA1", AcState::Buffer);
        // Drains alone are run, so that nothing but the event handling can change the buffered
        // record. 300 of them are more than the 200 steps a settling takes.
        for (int tick = 0; tick < 300; ++tick) {
            gf_drainSimEvents(f.engine);
        }
        EXPECT_EQ(f.engine.liveAircraft[0].state, AcState::Buffer);
        EXPECT_TRUE(f.engine.deferredSimEvents.empty());
        // The readmitted record has object id 0, so a toggle sent there would mean that the old
        // entry had been applied to the newcomer.
        EXPECT_TRUE(lightToggleTicks(f.sim, 0).empty());
        EXPECT_TRUE(lightToggleTicks(f.sim, 77).empty());
    }
}

// The removal comes about halfway through the 200 steps. It must erase the static and also end its
// deferred entry, or the old steps would activate the next static with id 7.
TEST(SimEvents, AStaticRemovedWhileSettlingIsErasedNotActivated)
{
    EngineFixture f;
    f.addStatic(7, "STAT7", AcState::Adding2Sim);
    f.sim.pushEvent(staticCreated(88, 7));
    f.runTicks(100);
    f.sim.pushEvent(removed(88));
    f.runTicks(1);
    EXPECT_TRUE(f.engine.staticAircraft.empty());
    f.addStatic(7, "STAT7", AcState::Adding2Sim); // the id comes round again
    // More than enough for the old entry to finish. The new static has had no creation report, so
    // it must still be waiting.
    f.runTicks(200);
    EXPECT_EQ(f.engine.staticAircraft[0].state, AcState::Adding2Sim);
    EXPECT_TRUE(f.engine.deferredSimEvents.empty());
}

// A static needs the same 200 steps as a live aircraft. Its state and lights must not depend on
// the LOG switch, which decides about the log line alone.
TEST(SimEvents, AStaticSettlesShutDownAndLogsItsStand)
{
    for (const bool log : {true, false}) {
        SCOPED_TRACE(log);
        TempDir dir("bwx-events");
        gf_initLog(dir / "Log.txt");
        EngineFixture f;
        LOG.set(log);
        f.addStatic(7, "STAT7", AcState::Adding2Sim, 0, 0);
        f.sim.pushEvent(staticCreated(88, 7));
        f.runTicks(200);
        // Closed before it is read back, so that the text is written out to the file.
        gf_closeLog();
        EXPECT_EQ(f.engine.staticAircraft[0].state, AcState::Active);
        EXPECT_EQ(f.sim.lastLights(88).size(), 7u);
        std::ifstream in(dir / "Log.txt");
        std::stringstream text;
        text << in.rdbuf();
        // Compared with the switch itself, so the line must be there when logging is on and
        // missing when it is off.
        EXPECT_EQ(text.str().find("sid==0? : STAT7    parked") != std::string::npos, log);
    }
}

// A removed aircraft with flightPlanSet takes its plan file, named after the feed id, with it. A
// delete that fails must not throw out of the tick, keep the record or hold up the reports behind
// it.
TEST(SimEvents, AnUndeletableFlightPlanDoesNotStopTheRun)
{
    TempDir dir("bwx-plan");
    EngineFixture f;
    f.sim.planFolder = dir.path();
    // A folder with content cannot be removed like a file: the delete fails.
    std::filesystem::create_directories(dir / "20001.pln" / "held");
    // An ordinary plan whose removal is reported after the failing one: that it is gone shows that
    // the drain went on.
    std::ofstream(dir / "20002.pln") << "plan";
    f.addLive(20001, "AAA1", AcState::Active, 51).flightPlanSet = 1;
    f.addLive(20002, "BBB2", AcState::Active, 52).flightPlanSet = 1;
    f.sim.pushEvent(removed(51));
    f.sim.pushEvent(removed(52));
#ifdef _WIN32
    // On Windows a plan held open without sharing by another program is enough.
    const std::filesystem::path heldPlan = dir / "20003.pln";
    std::ofstream(heldPlan) << "plan";
    // A share mode of 0 refuses other opens, for deleting too, as long as the handle is open.
    HANDLE held =
        CreateFileW(heldPlan.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    f.addLive(20003, "CCC3", AcState::Active, 53).flightPlanSet = 1;
    f.sim.pushEvent(removed(53));
#endif
    EXPECT_NO_THROW(f.runTicks(1));
    EXPECT_TRUE(f.engine.liveAircraft.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "20001.pln"));
    EXPECT_FALSE(std::filesystem::exists(dir / "20002.pln"));
#ifdef _WIN32
    EXPECT_TRUE(std::filesystem::exists(heldPlan));
    // Kept open until the plan has been checked, and closed before the temporary folder goes out
    // of scope.
    CloseHandle(held);
#endif
}

// A SimClient-like thread takes the queue lock for its frames and pushes
// events (releasing the queue lock first), while the worker drains and the
// settling toggles lights: no order of the two locks may deadlock.
TEST(SimEvents, DrainAndSimClientNeverDeadlock)
{
    EngineFixture f;
    constexpr std::uint32_t AIRCRAFT = 200;
    for (std::uint32_t i = 0; i < AIRCRAFT; ++i) {
        f.addLive(20001 + i, "C" + std::to_string(i), AcState::Adding2Sim);
    }
    std::atomic<bool> stop{false};
    std::thread simClient([&] {
        std::uint32_t next = 0;
        // Every creation goes out even when the worker's ticks ran out before
        // this thread was first scheduled (a slow thread start under Wine).
        while (!stop.load() || next < AIRCRAFT) {
            {
                std::lock_guard frame(f.sim.queueMutex());
                // Yielding with the lock held gives the worker a good chance to run into it.
                std::this_thread::yield();
            }
            if (next < AIRCRAFT) {
                f.sim.pushEvent(created(100 + next, 20001 + next));
                ++next;
            }
            // After a creation this names the object of the next one, whose creation has not been
            // reported yet. Once all are out, 200 % 200 = 0 keeps it at object 100.
            f.sim.pushEvent(groundData(100 + next % AIRCRAFT, 1, 400.0, 0.0));
        }
    });
    // The tick limit lets the checks below fail if some aircraft do not turn Active, instead of
    // looping without end.
    for (int tick = 0; tick < 3000 && f.engine.liveIndex.activeCount < AIRCRAFT; ++tick) {
        f.runTicks(1);
        std::this_thread::yield();
    }
    stop = true;
    simClient.join();
    // With the other thread joined no new events arrive, and 250 ticks are enough for a creation
    // pushed last to go through its 200 steps.
    f.runTicks(250);
    EXPECT_EQ(f.engine.liveIndex.activeCount, AIRCRAFT);
    std::size_t toggles = 0;
    for (const auto& call : f.sim.callsOf("event")) {
        toggles += call.eventId == simId::ALL_LIGHTS_TOGGLE ? 1 : 0;
        // Client events must be sent from the thread that runs the ticks, not from the one that
        // pushes the reports.
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    }
    // One toggle at step 50 and one at step 100 for each aircraft, 400 in all; a lost or repeated
    // step would change the sum.
    EXPECT_EQ(toggles, 2 * AIRCRAFT);
}

} // namespace
