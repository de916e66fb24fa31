// Spawning: the gate that lets a waiting aircraft into the simulator, the
// respawn on identity changes, and the set-up from creation to activation.
#include "tests/traffic/support/engineFixture.h"
#include "traffic/motion.h"

#include "core/parameters.h"
#include "core/textConvert.h"
#include "simconnect/simQueues.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "traffic/aircraftOps.h"
#include "traffic/liveIndex.h"
#include "traffic/staticIndex.h"
#include "traffic/tick.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Serves as the aircraft's id, as the feed record's id and as the value that a creation event
// carries back.
constexpr std::uint32_t FEED_ID = 40001;
const LatLon USER{47.45, 8.56};

// A waiting aircraft with two points along 90 degrees from start.
LiveAc& waiting(EngineFixture& f, const std::string& callsign, const LatLon& start, double altitudeFt)
{
    // An altitude of exactly 0.0 makes it a ground aircraft; any other value puts it in the air.
    LiveAc& ac = f.addLive(FEED_ID, callsign, AcState::Buffer, 0, start, "A320", altitudeFt == 0.0);
    ac.track.clear();
    // The due ticks count from the engine's tick, so a test has to set the tick before it calls
    // this.
    const std::uint32_t now = static_cast<std::uint32_t>(f.engine.tick);
    // Due in 50 ticks, which is within the 100 ticks before due at which the gate opens. The
    // second point lies 1 nm further on, which at 200 kt takes 18 s, hence 1800 ticks later.
    ac.track.push_back(trackPointAt(start, altitudeFt, 200.0, now + 50));
    ac.track.push_back(
        trackPointAt(gf_destinationPoint(start, 90.0 * DEG_TO_RAD, FEET_PER_NM), altitudeFt, 200.0, now + 1850));
    return ac;
}

// The user's position and heights are in the engine's snapshot, but the on-ground flag comes from
// the simulator fake. Both are set here so that they agree.
void userAt(EngineFixture& f, const LatLon& at, double altitudeFt, bool onGround)
{
    f.engine.userSnapshot.position.lat = at.lat;
    f.engine.userSnapshot.position.lon = at.lon;
    f.engine.userSnapshot.altitudeFt = altitudeFt;
    f.engine.userSnapshot.heightAboveGroundFt = onGround ? 0.0 : altitudeFt;
    f.sim.userOnGroundFlag = onGround;
}

LatLon metresFrom(const LatLon& from, double bearingDeg, double metres)
{
    // Metres go to nautical miles and then to feet, the unit that gf_destinationPoint takes.
    return gf_destinationPoint(from, bearingDeg * DEG_TO_RAD, metres / 1852.0 * FEET_PER_NM);
}

} // namespace

// spawnDecision has four results: leave the aircraft waiting untouched, drop its front point and
// keep it waiting, mark it for erasure, or hand it on for creation. Each case builds one aircraft
// and breaks at most one condition of the gate, so the outcome can be traced to that condition.
TEST(MotionSpawn, GateDecidesWaitDropEraseOrSpawn)
{
    enum class Outcome { Waits, DropsFront, Erased, Spawned };
    struct Case {
        const char* name;
        std::function<LiveAc&(EngineFixture&)> make;
        Outcome outcome;
        std::string airline; // after a spawn
    };
    // 20 km from the user, far enough that the distance checks do not affect cases about something
    // else.
    const LatLon far = metresFrom(USER, 0.0, 20000.0);
    const auto air = [far](const std::string& cs) {
        return [far, cs](EngineFixture& f) -> LiveAc& { return waiting(f, cs, far, 5000.0); };
    };
    // An airborne aircraft flying east, its course passing crossFt north of the user.
    const auto crossing = [](double crossFt) {
        return [crossFt](EngineFixture& f) -> LiveAc& {
            userAt(f, USER, 5000.0, false);
            const LatLon abeam = gf_destinationPoint(USER, 0.0, crossFt);
            return waiting(f, "SWR12", gf_destinationPoint(abeam, 270.0 * DEG_TO_RAD, 2.0 * FEET_PER_NM), 5000.0);
        };
    };
    // Replaces the user set by the loop with one on the ground. The two distances used, 140 m and
    // 160 m, enclose the limit.
    const auto onGroundNearUser = [](double metres) {
        return [metres](EngineFixture& f) -> LiveAc& {
            userAt(f, USER, 0.0, true);
            return waiting(f, "SWR12", metresFrom(USER, 90.0, metres), 0.0);
        };
    };
    const Case cases[] = {
        {"spawns in the air", air("SWR12"), Outcome::Spawned, "SWR"},
        {"waits until 100 ticks before due",
         [far](EngineFixture& f) -> LiveAc& {
             LiveAc& ac = waiting(f, "SWR12", far, 5000.0);
             // One tick more than the 100 at which the gate opens, so the aircraft waits and keeps
             // both points.
             ac.track.front().dueTick = static_cast<std::uint32_t>(f.engine.tick + 101);
             return ac;
         },
         Outcome::Waits, ""},
        {"one point",
         [far](EngineFixture& f) -> LiveAc& {
             LiveAc& ac = waiting(f, "SWR12", far, 5000.0);
             // A single point gives no leg to fly, so the aircraft is given up instead of being
             // tried again.
             ac.track.pop_back();
             return ac;
         },
         Outcome::Erased, ""},
        {"air and ground points",
         [far](EngineFixture& f) -> LiveAc& {
             LiveAc& ac = waiting(f, "SWR12", far, 5000.0);
             // The front point is in the air and the next on the ground. Dropping the front leaves
             // a track that is all ground, and the aircraft stays in the list.
             ac.track.back().altitudeFt = 0.0;
             ac.track.back().airborne = 0;
             return ac;
         },
         Outcome::DropsFront, ""},
        {"more than 10 creations queued",
         [far](EngineFixture& f) -> LiveAc& {
             // Eleven is the smallest queue that counts as more than 10. The aircraft is not
             // erased; it loses its front point and stays waiting.
             f.engine.liveCreateQueue.resize(11);
             return waiting(f, "SWR12", far, 5000.0);
         },
         Outcome::DropsFront, ""},
        {"MAX_LIVE_SEL 0",
         [far](EngineFixture& f) -> LiveAc& {
             MAX_LIVE_SEL.set(0);
             return waiting(f, "SWR12", far, 5000.0);
         },
         Outcome::Erased, ""},
        {"maximum reached by creations in flight",
         [far](EngineFixture& f) -> LiveAc& {
             MAX_LIVE_SEL.set(2);
             // Aircraft still on their way into the simulator count towards the maximum. They are
             // added before the one under test, so its reference is not affected by a growing
             // list.
             f.addLive(40100, "AAA1", AcState::Adding2Sim);
             f.addLive(40101, "AAA2", AcState::Adding2Sim);
             return waiting(f, "SWR12", far, 5000.0);
         },
         Outcome::Erased, ""},
        {"BLOCK_CALLSIGN equal",
         [far](EngineFixture& f) -> LiveAc& {
             BLOCK_CALLSIGN.set("SWR12");
             return waiting(f, "SWR12", far, 5000.0);
         },
         Outcome::Erased, ""},
        {"BLOCK_CALLSIGN empty",
         [far](EngineFixture& f) -> LiveAc& {
             BLOCK_CALLSIGN.set("");
             return waiting(f, "SWR12", far, 5000.0);
         },
         Outcome::Spawned, "SWR"},
        {"blocked ghost",
         [far](EngineFixture& f) -> LiveAc& {
             // The callsign is in the block list here and in the next ghost case; the one with the
             // trailing underscore is refused, the one without it spawns.
             f.engine.blockedCallsigns.insert("SWR12_");
             return waiting(f, "SWR12_", far, 5000.0);
         },
         Outcome::Erased, ""},
        {"the block list holds ghosts only",
         [far](EngineFixture& f) -> LiveAc& {
             f.engine.blockedCallsigns.insert("SWR12");
             return waiting(f, "SWR12", far, 5000.0);
         },
         Outcome::Spawned, "SWR"},
        {"airline from a lower-case callsign", air("dlh1234"), Outcome::Spawned, "DLH"},
        {"no airline from a registration callsign", air("N123AB"), Outcome::Spawned, "PVT"},
        {"user on the ground 140 m away", onGroundNearUser(140.0), Outcome::DropsFront, ""},
        {"user on the ground 160 m away", onGroundNearUser(160.0), Outcome::Spawned, "SWR"},
        {"course 3900 ft from the user", crossing(3900.0), Outcome::DropsFront, ""},
        {"course 4100 ft from the user", crossing(4100.0), Outcome::Spawned, "SWR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(10000);
        // The default user is not on the ground. A case may replace it in its make function, which
        // runs after this.
        userAt(f, USER, 0.0, false);
        LiveAc& ac = c.make(f);
        // Counted after make, because some cases change the track themselves.
        const std::size_t pointsBefore = ac.track.size();
        const std::uint32_t id = ac.id;
        spawnDecision(f.engine, ac);
        // Looked up by id, so the checks do not depend on the reference still being valid. An
        // erased aircraft is found too: the gate marks it and leaves it in the list.
        LiveAc* after = gf_findLiveById(f.engine, id);
        ASSERT_NE(after, nullptr);
        switch (c.outcome) {
        case Outcome::Waits:
            EXPECT_EQ(after->track.size(), pointsBefore);
            EXPECT_EQ(after->state, AcState::Buffer);
            EXPECT_EQ(after->eraseNow, 0);
            break;
        case Outcome::DropsFront:
            EXPECT_EQ(after->track.size(), pointsBefore - 1);
            EXPECT_EQ(after->state, AcState::Buffer);
            EXPECT_EQ(after->eraseNow, 0);
            break;
        case Outcome::Erased:
            EXPECT_EQ(after->eraseNow, 1);
            EXPECT_EQ(after->state, AcState::Buffer);
            break;
        case Outcome::Spawned:
            EXPECT_EQ(after->state, AcState::Adding2Sim);
            EXPECT_EQ(f.engine.idsAwaitingCreation, std::vector<std::uint32_t>{id});
            EXPECT_EQ(after->airline, c.airline);
            EXPECT_EQ(after->liveryTitle, TEST_LIVERY_TITLE);
            // The change of state has to reach the engine's index as well, or later lookups would
            // disagree with the list.
            EXPECT_TRUE(f.indexMatches());
            break;
        }
    }
}

namespace {

// The engine seams with a special-registration livery.
class SpecialRegistrationSeams : public RecordingEngineSeams {
public:
    std::string special;
    // Just D-AIZZ has a special title, and it is the one the case sets. The other seams behave as
    // in the recording base class.
    std::string specialRegistrationTitle(const std::string& registration) override
    {
        return registration == "D-AIZZ" ? special : std::string{};
    }
};

} // namespace

// checkRespawn takes the feed's identity over and returns whether the aircraft may go on as it is.
// A false result comes with state LiveryRespawn. A new airline or special livery also empties the
// title and returns the phase to Birth, while a new route keeps both title and phase.
TEST(MotionSpawn, CheckRespawnFollowsIdentityChanges)
{
    struct Case {
        const char* name;
        std::string aircraftAirline;
        std::string registration; // the aircraft's
        std::string feedRegistration;
        std::string feedCallsign;
        std::string feedOrigin;
        std::string feedDestination;
        std::string special; // special-registration title of D-AIZZ
        bool guidChanges;
        bool goOn;
        AcState state;
        std::string airline;
        bool titleKept;
    };
    // The aircraft starts as SWR12 from LSZH to LHR. LHR to LSZH is the same pair reversed and
    // ends at the user's airport, so it counts as the return flight and goes on; JFK to ZRH is a
    // new route. With GUID_CHANGES off the identity changes but no respawn follows.
    const Case cases[] = {
        {"same identity", "SWR", "D-AIAA", "D-AIAA", "SWR12", "LSZH", "LHR", "", true, true, AcState::Active, "SWR",
         true},
        {"new registration, callsign airline differs from the record", "SWR", "D-AIAA", "D-AIZZ", "SWR12", "LSZH",
         "LHR", "", true, true, AcState::Active, "SWR", true},
        {"new registration, callsign airline matches the record", "SWR", "D-AIAA", "D-AIZZ", "DLH12", "LSZH", "LHR", "",
         true, false, AcState::LiveryRespawn, "DLH", false},
        {"record operated by the aircraft's airline", "EDW", "D-AIAA", "HB-JNA", "EDW12", "LSZH", "LHR", "", true, true,
         AcState::Active, "EDW", true},
        {"first registration without special livery", "SWR", "", "D-AIZZ", "SWR12", "LSZH", "LHR", "", true, false,
         AcState::LiveryRespawn, "DLH", false},
        {"first registration with its special livery", "SWR", "", "D-AIZZ", "SWR12", "LSZH", "LHR", "DLH Retro", true,
         false, AcState::LiveryRespawn, "DLH", false},
        {"special livery already shown", "SWR", "", "D-AIZZ", "SWR12", "LSZH", "LHR", TEST_LIVERY_TITLE, true, true,
         AcState::Active, "SWR", true},
        {"new route", "SWR", "D-AIAA", "D-AIAA", "SWR12", "JFK", "ZRH", "", true, false, AcState::LiveryRespawn, "SWR",
         true},
        {"return flight to the park airport", "SWR", "D-AIAA", "D-AIAA", "SWR12", "LHR", "LSZH", "", true, true,
         AcState::Active, "SWR", true},
        {"new route, GUID_CHANGES off", "SWR", "D-AIAA", "D-AIAA", "SWR12", "JFK", "ZRH", "", false, true,
         AcState::Active, "SWR", true},
        // The identity is taken over, but the object flies on as it is.
        {"new registration, GUID_CHANGES off", "SWR", "D-AIAA", "D-AIZZ", "DLH12", "LSZH", "LHR", "", false, true,
         AcState::Active, "DLH", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        SpecialRegistrationSeams seams;
        seams.defaultLiveryTitle = TEST_LIVERY_TITLE;
        seams.special = c.special;
        // The fixture's engine is tied to the fixture's own seams, so a second engine is built
        // around the special ones. It refers to the other parts of the fixture and to the seams,
        // so both are declared before it and outlive it.
        TrafficEngine engine{f.referenceData, f.sim, f.feed, f.display, seams, f.standSeam};
        engine.userAirport = Airport{"LSZH", "ZRH", USER.lat, USER.lon, FIELD_ELEVATION_FT};
        GUID_CHANGES.set(c.guidChanges);

        AcIdentity identity;
        identity.callsign = "SWR12";
        identity.type = "A320";
        identity.airline = c.aircraftAirline;
        identity.registration = c.registration;
        identity.origin = "LSZH";
        identity.destination = "LHR";
        AcInfo info = makeAcInfo(f.referenceData, identity);
        info.id = FEED_ID;
        info.liveryTitle = TEST_LIVERY_TITLE;
        LiveAc ac(trackPointAt(USER, 5000.0, 250.0, 100), std::move(info), 0.0);
        ac.state = AcState::Active;
        // A non-zero object id and state Active present the aircraft as one already in the
        // simulator, so going on and respawning are different results.
        ac.objectId = 99;
        ac.phase = LiveAcPhase::Flying;
        LiveAc& live = gf_appendLive(engine, std::move(ac));

        FeedRecord record;
        record.feedId = FEED_ID;
        record.identity.callsign = c.feedCallsign;
        record.identity.registration = c.feedRegistration;
        record.identity.origin = c.feedOrigin;
        record.identity.destination = c.feedDestination;
        EXPECT_EQ(checkRespawn(engine, live, record), c.goOn);
        EXPECT_EQ(live.state, c.state);
        EXPECT_EQ(live.airline, c.airline);
        // Registration and callsign follow the feed in each case, whether or not a respawn was
        // asked for.
        EXPECT_EQ(live.registration, c.feedRegistration);
        EXPECT_EQ(live.liveryTitle.empty(), !c.titleKept);
        // Back to birth only for a respawn under a new identity.
        EXPECT_EQ(live.phase == LiveAcPhase::Birth, !c.titleKept);
        EXPECT_EQ(live.callsign, c.feedCallsign);
    }
}

// Follows one ground aircraft through the whole set-up: the gate lets it in, the tick sends a
// creation request, the simulator's event reports the object, and further ticks send plan and
// controls until it is Active. The cases vary how the flight plan is delivered; the rest of the
// sequence has to be the same.
TEST(MotionSpawn, CreationToActivationSendsTheGroundStartInOrder)
{
    // The flag says whether the aircraft has a plan: set when it was sent (or
    // in MSFS 2024, written), cleared with a log line when it was not.
    struct Case {
        const char* name;
        bool msfs2020;
        bool written;
        bool reachesSim; // the path can be sent
        std::size_t flightPlans;
        std::uint8_t flag;
    };
    // In the third case the count is 1 though the flag is 0: the send was tried and refused. In
    // the fourth the refusal does not matter, because MSFS 2024 gets no send call. In the last the
    // failed writing stops the plan before any send.
    const Case cases[] = {
        {"MSFS 2020: the plan is sent", true, true, true, 1, 1},
        {"MSFS 2024: only written", false, true, true, 0, 1},
        {"MSFS 2020: the path cannot reach the simulator", true, true, false, 1, 0},
        {"MSFS 2024: the path is not asked for", false, true, false, 0, 1},
        {"the plan cannot be written", true, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir plans("bwx-plans");
        testFiles::LogCapture log("bwx-plan-log");
        EngineFixture f;
        f.sim.planFolder = plans.path();
        f.sim.msfs2020Flag = c.msfs2020;
        f.sim.writePlanResult = c.written;
        f.sim.queuePlanResult = c.reachesSim;
        f.engine.userAirport = Airport{"LSZH", "ZRH", USER.lat, USER.lon, FIELD_ELEVATION_FT};
        // 3 km away, because a user on the ground close to the aircraft would hold the spawn back.
        userAt(f, metresFrom(USER, 0.0, 3000.0), 0.0, true);
        f.setTick(10000);
        LiveAc& start = waiting(f, "SWR12", USER, 0.0);
        start.origin = "LSZH";
        start.destination = "LHR";
        start.standSpeed = gf_standSpeedKt(start.sizeCategory);
        // The helper's 200 kt suits flight; a ground start needs taxi speed.
        for (TrackPoint& p : start.track) {
            p.groundSpeedKt = 15.0;
        }

        // Spawned, then turned into a creation request by the tick.
        for (int i = 0; i < 200 && f.sim.creations.empty(); ++i) {
            f.runTicks(1);
            // Fetched by id after each tick, since a tick may change the list.
            const LiveAc* ac = gf_findLiveById(f.engine, FEED_ID);
            ASSERT_NE(ac, nullptr);
            EXPECT_GE(ac->altitudeFt, FIELD_ELEVATION_FT) << "below the field before the ground is known";
        }
        ASSERT_EQ(f.sim.creations.size(), 1u);
        const AiCreateRequest& request = f.sim.creations.front();
        EXPECT_EQ(request.init.onGround, 1u);
        EXPECT_GE(request.init.altitudeFt, FIELD_ELEVATION_FT);
        EXPECT_EQ(request.callsign, "SWR12");
        EXPECT_EQ(request.liveryTitle, TEST_LIVERY_TITLE);
        EXPECT_EQ(gf_findLiveById(f.engine, FEED_ID)->phase, LiveAcPhase::Taxi);

        // Drops the calls recorded so far, so the counts below cover what follows the creation
        // event.
        f.sim.clearCalls();
        SimObjectEvent created;
        created.objectId = 321;
        // The event names the aircraft by its feed id; the object id is what later commands are
        // sent to.
        created.value = FEED_ID;
        created.kind = SimEventKind::LiveCreated;
        created.b = 8.0;
        f.sim.pushEvent(created);
        f.runTicks(1);
        EXPECT_EQ(f.sim.callsOf("writePlan").size(), 1u);
        EXPECT_EQ(f.sim.callsOf("flightPlan").size(), c.flightPlans);
        EXPECT_EQ(f.sim.callsOf("staticCg").size(), 1u);
        EXPECT_EQ(gf_findLiveById(f.engine, FEED_ID)->flightPlanSet, c.flag);
        EXPECT_EQ(log.linesContaining(" creating a flight plan failed").size(), c.flag == 0 ? 1u : 0u);
        // The controls are spread over later ticks; this run is long enough for the aircraft to
        // become Active.
        f.runTicks(250);

        const LiveAc* ac = gf_findLiveById(f.engine, FEED_ID);
        ASSERT_NE(ac, nullptr);
        EXPECT_EQ(ac->state, AcState::Active);
        EXPECT_EQ(ac->objectId, 321u);
        // No ground report yet: it is moved at the field elevation, not at 0 ft.
        ASSERT_FALSE(f.sim.sentPositions.empty());
        for (const AiPositionUpdate& position : f.sim.sentPositions) {
            EXPECT_GE(position.block.altitudeFt, FIELD_ELEVATION_FT);
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
        // Other events are ignored, so lights or similar calls do not disturb the comparison. The
        // engine shutdown is collected although it is not expected, so that sending it would make
        // the test fail.
        for (const SimCall& call : f.sim.clientEventsOf(321)) {
            switch (call.eventId) {
            case simId::GEAR_SET:
            case simId::SPOILERS_SET:
            case simId::ENGINE_AUTO_START:
            case simId::ENGINE_AUTO_SHUTDOWN:
            case simId::THROTTLE_SET:
            case simId::FLAPS_SET: sent.emplace_back(call.eventId, call.data); break;
            default: break;
            }
        }
        // Compared as a list, so a changed order, a repeated event or a wrong value fails, not
        // just a missing one.
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{simId::GEAR_SET, 1},
                                                                            {simId::SPOILERS_SET, 0},
                                                                            {simId::ENGINE_AUTO_START, 0},
                                                                            {simId::THROTTLE_SET, 0},
                                                                            {simId::FLAPS_SET, 3072}};
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(f.sim.lastLights(321), (std::vector<std::uint32_t>{1, 1, 0, 1, 0, 1, 1}));
    }
}

TEST(MotionSpawn, PresetHeadingIsUsedOnceAtSpawn)
{
    EngineFixture f;
    f.setTick(10000);
    const LatLon far = metresFrom(USER, 0.0, 20000.0);
    userAt(f, USER, 0.0, false);
    LiveAc& ac = waiting(f, "SWR12", far, 5000.0);
    // Differs from the course of the track, which is 90 degrees or about 1.571 rad, so the check
    // shows which of the two was used. The flag is cleared by the spawn, so the preset does not
    // affect a later one.
    ac.presetHeading = 1.25;
    ac.presetHeadingSet = 1;
    spawnLiveAc(f.engine, ac);
    EXPECT_DOUBLE_EQ(ac.heading, 1.25);
    EXPECT_EQ(ac.presetHeadingSet, 0);
    EXPECT_EQ(ac.state, AcState::Adding2Sim);
    EXPECT_EQ(ac.phase, LiveAcPhase::Flying);
}

// The chosen title waits under the aircraft's id for a respawn, and a title
// of the FSLTL models gives reverse thrust, wherever the title came from.
TEST(MotionSpawn, TheChosenLiveryWaitsUnderTheAircraftIdAndNamesFsltlModels)
{
    // A title waiting under the aircraft's id wins over the one found by the search. The last case
    // has an FSLTL title found but another one waiting, and the flag has to follow the title that
    // was chosen.
    struct Case {
        const char* name;
        std::string waiting; // what takeLiveryFor gives
        std::string found;   // what findLiveryForLiveAc gives
        std::string title;
        std::uint8_t fsltl;
    };
    const Case cases[] = {
        {"found", "", "Airbus A320 Neo Edelweiss", "Airbus A320 Neo Edelweiss", 0},
        {"found, FSLTL", "", "FSLTL_A320_EDW", "FSLTL_A320_EDW", 1},
        {"waiting, FSLTL", "FSLTL_B738_CAI", "Airbus A320 Neo Edelweiss", "FSLTL_B738_CAI", 1},
        {"waiting", "Boeing 737 Corendon", "FSLTL_A320_EDW", "Boeing 737 Corendon", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.setTick(10000);
        userAt(f, USER, 0.0, false);
        LiveAc& ac = waiting(f, "EDW229", metresFrom(USER, 0.0, 20000.0), 5000.0);
        f.seams.waitingLiveries[ac.id] = c.waiting;
        f.seams.defaultLiveryTitle = c.found;
        // Calls the spawn directly, past the gate that spawnDecision applies.
        spawnLiveAc(f.engine, ac);
        EXPECT_EQ(ac.liveryTitle, c.title);
        EXPECT_EQ(ac.fsltlLivery, c.fsltl);
        // An ASSERT, because at() in the next check would throw if the entry were missing.
        ASSERT_TRUE(f.engine.pendingLiveries.contains(ac.id));
        EXPECT_EQ(f.engine.pendingLiveries.at(ac.id), c.title);
    }
}

namespace {

// A stand seam that offers one stand to every ground start and records the calls.
class OneStandSeam : public RecordingStandSeam {
public:
    // Stand number, position with the heading in radians, and the cargo mark; the test finds them
    // again as standId, heading and standCargo.
    SpawnStand stand{5, StandPos{47.4501, 8.5601, 2.0}, 1};
    std::vector<std::uint32_t> occupied;
    std::vector<std::uint8_t> maxParkExtras;
    std::optional<SpawnStand> findStandForSpawn(TrafficEngine&, LiveAc&) override { return stand; }
    void setOccupied(TrafficEngine&, std::uint32_t number) override { occupied.push_back(number); }
    // Turns on the base class's recording of options, which the test compares after the spawn.
    OneStandSeam() { recordOptions = true; }
    void checkMaxPark(TrafficEngine&, std::uint8_t extra) override { maxParkExtras.push_back(extra); }
};

} // namespace

// Two steps are checked. spawnLiveAc moves the aircraft onto the stand and reserves it;
// onObjectCreated, once the simulator has the object, sends away the static aircraft there and
// drops the candidates for that stand.
TEST(MotionSpawn, GroundStartOnAStandParksAndClearsTheStaticThere)
{
    TempDir dir("bwx-spawn");
    testFiles::ScopedLog log(dir / "Log.txt");
    EngineFixture f;
    OneStandSeam stands;
    TrafficEngine engine{f.referenceData, f.sim, f.feed, f.display, f.seams, stands};
    // The fixture's setTick works on the fixture's own engine, so the tick is set directly on this
    // one.
    engine.tick = 10000;
    engine.weekdayHalfHourNow = gf_makeWeekdayHalfHour(3, 20);
    engine.userAirport = Airport{"LSZH", "ZRH", USER.lat, USER.lon, FIELD_ELEVATION_FT};

    AcIdentity identity;
    identity.callsign = "SWR12";
    identity.type = "A320";
    AcInfo info = makeAcInfo(f.referenceData, identity);
    info.id = FEED_ID;
    LiveAc waitingAc(trackPointAt(USER, 0.0, 0.0, 10050), std::move(info), 0.0);
    // Two points at the same place with no speed, like an aircraft standing still. The spawn
    // replaces them with a single point on the stand.
    waitingAc.track.push_back(trackPointAt(USER, 0.0, 0.0, 10550));
    LiveAc& ac = gf_appendLive(engine, std::move(waitingAc));
    StaticAc other;
    other.callsign = "STATIC1";
    other.standId = 5;
    other.state = AcState::Active;
    other.objectId = 77;
    engine.staticAircraft.push_back(other);
    // The list was changed directly, so the engine has to be told before it relies on what it
    // derives from it.
    gf_staticsChanged(engine);
    // One candidate for the stand being taken and one for its neighbour, to show that the clean-up
    // is limited to stand 5.
    engine.staticCandidates.push_back(StaticCandidate{5, 0, "SWR", "A320", "X", "", "", 0});
    engine.staticCandidates.push_back(StaticCandidate{6, 0, "SWR", "A320", "Y", "", "", 0});

    spawnLiveAc(engine, ac);
    EXPECT_EQ(ac.state, AcState::Adding2Sim);
    EXPECT_EQ(ac.phase, LiveAcPhase::Parked);
    EXPECT_EQ(ac.standId, 5u);
    EXPECT_EQ(ac.standCargo, 1);
    EXPECT_EQ(ac.holdMarker, 1);
    EXPECT_DOUBLE_EQ(ac.heading, 2.0);
    ASSERT_EQ(ac.track.size(), 1u);
    EXPECT_DOUBLE_EQ(ac.track.front().lat, 47.4501);
    EXPECT_DOUBLE_EQ(ac.position.lon, 8.5601);
    EXPECT_GE(ac.altitudeFt, FIELD_ELEVATION_FT);
    EXPECT_EQ(stands.occupied, std::vector<std::uint32_t>{5});
    // The aircraft is not counted among the parked ones until it is created.
    EXPECT_EQ(stands.maxParkExtras, std::vector<std::uint8_t>{1});
    // The start on the stand is recorded for the current half-hour, not as a departure.
    EXPECT_EQ(stands.options, (std::vector<RecordingStandSeam::Option>{{5, FEED_ID, engine.weekdayHalfHourNow, 0}}));
    ASSERT_EQ(engine.standRateLimits.size(), 1u);
    // The entry holds the half-hour of the day, 20, without the weekday that
    // engine.weekdayHalfHourNow also carries.
    EXPECT_EQ(engine.standRateLimits.at(FEED_ID), 20u);

    SimObjectEvent created;
    created.objectId = 321;
    created.value = FEED_ID;
    ASSERT_TRUE(onObjectCreated(engine, ac, created));
    EXPECT_EQ(ac.onGround, 1);
    EXPECT_EQ(ac.parkedSince, engine.weekdayHalfHourNow);
    // The static is read from the engine, since the local variable was copied into the list.
    EXPECT_EQ(engine.staticAircraft.front().state, AcState::RemovingFromSim);
    // The dash is written as UTF-8, as every other line of the log.
    const auto lines = log.linesContaining("parks over static STATIC1");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("SWR12    parks over static STATIC1 \u2014 static will be removed"),
              std::string::npos);
    EXPECT_NO_THROW(gf_utf8ToUtf16(log.text()));
    ASSERT_EQ(engine.staticCandidates.size(), 1u);
    EXPECT_EQ(engine.staticCandidates.front().standNumber, 6u);

    // Object id 2 is refused with false, although the same aircraft accepted its real object just
    // before.
    SimObjectEvent early;
    early.objectId = 2;
    EXPECT_FALSE(onObjectCreated(engine, ac, early));
}
