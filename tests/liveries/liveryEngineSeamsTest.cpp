/*
 * Exercises the link between the traffic engine and livery matching: choosing titles for live and
 * parked aircraft, and recording titles the simulator refuses. The first tests call the seams
 * directly, while the later ones push simulator events and drain them through an engine that has
 * the seams plugged in. Both ways share one match book, which remembers refused titles so that
 * later searches pass them over. A creation that times out leaves the book unchanged, and the
 * twentieth distinct refusal ends the run with an error.
 */
#include "liveries/liveryEngineSeams.h"

#include "core/errors.h"
#include "core/parameters.h"
#include "tests/liveries/support/fakeCatalog.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/aircraftOps.h"
#include "traffic/engine.h"
#include "traffic/liveIndex.h"
#include "traffic/simEvents.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SeamsWorld {
    SeamsWorld()
    {
        testSettings::resetToDefaults();
        // Without random choice the first title that is not refused is taken, so the tests can
        // name the exact result.
        RANDOM.set(false);
        MATCHING_DEPTH.set(4);
        catalog.add("EDW", "A320", false, {"Airbus A320 Edelweiss", "Airbus A320 Edelweiss Retro"});
        catalog.add("ZZZ", "A320", false, {"Airbus A320 Generic"});
        // The catalog is sealed after the last add and before the first search.
        catalog.seal();
    }
    FakeCatalog catalog;
    MatchBook book;
    RecordingLiveryWindow window;
    EngineFixture f;
    // Declared last because its initialiser uses the members above, which are constructed in the
    // order of declaration.
    LiveryEngineSeams seams{f.referenceData, catalog, book, window};
};

} // namespace

TEST(LiveryEngineSeams, LiveMatchesAreCountedAndARefusedTitleLeavesTheWaitingList)
{
    TempDir dir{"bwx-livery-seams"};
    testFiles::ScopedLog log(dir / "Log.txt");
    LOG.set(true);
    SeamsWorld w;
    LiveAc& ac = w.f.addLive(20001, "EDW229", AcState::Buffer);
    ac.airline = "EDW";
    ac.type = "A320";
    EXPECT_EQ(w.seams.findLiveryForLiveAc(w.f.engine, ac), "Airbus A320 Edelweiss");
    // The exact airline and type were found, which the book counts at level 2 and the log marks as
    // "=2=".
    EXPECT_EQ(w.book.matchesAt(2), 1u);
    EXPECT_EQ(log.linesContaining("=2= Airbus A320 Edelweiss").size(), 1u);

    w.f.engine.pendingLiveries[ac.id] = "Airbus A320 Edelweiss";
    EXPECT_EQ(w.seams.takeLiveryFor(w.f.engine, ac.id), "Airbus A320 Edelweiss");
    EXPECT_TRUE(w.f.engine.pendingLiveries.contains(ac.id)); // it stays for the next respawn

    // The refusal is recorded for the title the aircraft carries, so that has to be set before the
    // report.
    ac.liveryTitle = "Airbus A320 Edelweiss";
    w.seams.onLiveryNotCreated(w.f.engine, ac);
    ASSERT_EQ(w.window.messages.size(), 1u);
    EXPECT_EQ(w.window.messages[0], "EDW229 'Airbus A320 Edelweiss' could not be created by your Sim!");
    // Refused: the waiting title is dropped once, then there is none.
    EXPECT_EQ(w.seams.takeLiveryFor(w.f.engine, ac.id), "");
    EXPECT_FALSE(w.f.engine.pendingLiveries.contains(ac.id));
    // The first Edelweiss title is now refused, so the same search moves on to the next one of
    // this airline and type.
    EXPECT_EQ(w.seams.findLiveryForLiveAc(w.f.engine, ac), "Airbus A320 Edelweiss Retro");
}

TEST(LiveryEngineSeams, ParkedAircraftKeepTheirTitleUnlessRefusedAndAMissIsLogged)
{
    TempDir dir{"bwx-livery-seams"};
    testFiles::ScopedLog log(dir / "Log.txt");
    LOG.set(true);
    SeamsWorld w;
    // A copy, so the changes below do not reach the aircraft held by the engine.
    StaticAc parked = w.f.addStatic(7, "EDW12", AcState::Buffer);
    parked.airline = "EDW";
    parked.type = "A320";
    ParkPos stand;
    stand.id = "B45";
    parked.liveryTitle = "Airbus A320 Edelweiss Retro";
    EXPECT_EQ(w.seams.findLiveryForParkedAc(w.f.engine, parked, stand), "Airbus A320 Edelweiss Retro");
    EXPECT_EQ(log.linesContaining("=s= Airbus A320 Edelweiss Retro").size(), 1u);

    parked.liveryTitle = "Airbus A320 Edelweiss Retro";
    w.seams.onLiveryNotCreated(w.f.engine, parked);
    // The aircraft still carries the refused title, but a kept title is checked against the book
    // first and a new search replaces it.
    EXPECT_EQ(w.seams.findLiveryForParkedAc(w.f.engine, parked, stand), "Airbus A320 Edelweiss");
    EXPECT_EQ(w.book.matchesAt(2), 0u); // parked matches are not counted

    parked.liveryTitle.clear();
    parked.airline = "CAI";
    parked.type = "B738";
    // The catalog has A320 liveries only, so a B738 finds nothing and the result is an empty
    // title.
    EXPECT_EQ(w.seams.findLiveryForParkedAc(w.f.engine, parked, stand), "");
    // The stand name is padded to eight characters in the log.
    EXPECT_EQ(log.linesContaining("B45     : ").size(), 1u);
    EXPECT_EQ(log.linesContaining("no livery match ...").size(), 1u);
}

namespace {

// The engine itself, with the liveries' seams plugged in, over the fixture's
// ports: the simulator's reports reach the books the way the program gets them.
struct PluggedEngine {
    // Comes before the engine, which is built from its parts. The fixture inside has an engine
    // too; the tests with this struct drive the one below.
    SeamsWorld w;
    TrafficEngine engine{w.f.referenceData, w.f.sim, w.f.feed, w.f.display, w.seams, w.f.standSeam};

    // An aircraft whose creation with that title is on its way.
    void creating(std::uint32_t id, const std::string& callsign, const std::string& title)
    {
        AcIdentity identity;
        identity.callsign = callsign;
        identity.type = "A320";
        AcInfo info = makeAcInfo(w.f.referenceData, identity);
        // Simulator events name an aircraft by this id, so it must equal the value of the event
        // pushed later.
        info.id = id;
        info.airline = "EDW";
        TrackPoint point;
        point.altitudeFt = 3000.0;
        point.airborne = 1;
        LiveAc ac(point, std::move(info), 1000.0);
        // Puts the aircraft into the state of a creation already sent, which is what a failure or
        // timeout report refers to.
        ac.state = AcState::Adding2Sim;
        ac.liveryTitle = title;
        ac.creationSent = 1;
        gf_appendLive(engine, std::move(ac));
    }
};

} // namespace

TEST(LiveryEngineSeams, OnlyARefusalMarksATitleATimedOutCreationDoesNot)
{
    TempDir dir{"bwx-livery-seams"};
    testFiles::ScopedLog log(dir / "Log.txt");
    PluggedEngine p;
    p.creating(20001, "EDW229", "Airbus A320 Edelweiss");
    p.w.f.sim.pushEvent({.value = 20001, .kind = SimEventKind::CreationTimedOut});
    gf_drainSimEvents(p.engine);
    EXPECT_TRUE(p.engine.liveAircraft.empty()); // given up on, all the same
    EXPECT_EQ(p.w.book.refusedCount(), 0u);
    EXPECT_TRUE(p.w.window.messages.empty());
    EXPECT_TRUE(p.w.book.notCreatedList().empty());

    // Two creations with one title under way, both refused: one refusal.
    p.creating(20002, "EDW230", "Airbus A320 Edelweiss");
    // Both reports give a message for their own callsign, but the book counts titles, so the
    // second adds nothing to it. The list of missing liveries likewise gets one line for the type
    // and airline.
    p.creating(20003, "EDW231", "Airbus A320 Edelweiss");
    p.w.f.sim.pushEvent({.value = 20002, .kind = SimEventKind::CreationFailed});
    p.w.f.sim.pushEvent({.value = 20003, .kind = SimEventKind::CreationFailed});
    gf_drainSimEvents(p.engine);
    EXPECT_TRUE(p.engine.liveAircraft.empty());
    EXPECT_EQ(p.w.book.refusedCount(), 1u);
    EXPECT_EQ(p.w.window.messages,
              (std::vector<std::string>{"EDW230 'Airbus A320 Edelweiss' could not be created by your Sim!",
                                        "EDW231 'Airbus A320 Edelweiss' could not be created by your Sim!"}));
    EXPECT_EQ(p.w.book.notCreatedList(), (std::vector<std::string>{"  A320 EDW"}));
}

TEST(LiveryEngineSeams, TheTwentiethDistinctRefusalEndsTheRunThroughTheEngine)
{
    TempDir dir{"bwx-livery-seams"};
    testFiles::ScopedLog log(dir / "Log.txt");
    PluggedEngine p;
    for (std::uint32_t k = 1; k <= 19; ++k) {
        // Every title is different, as a repeated one would not raise the count.
        p.creating(20000 + k, fmt::format("EDW{}", k), fmt::format("Airbus A320 Refused {}", k));
        p.w.f.sim.pushEvent({.value = 20000 + k, .kind = SimEventKind::CreationFailed});
    }
    // One drain handles all nineteen reports and must not throw yet.
    gf_drainSimEvents(p.engine);
    EXPECT_EQ(p.w.book.refusedCount(), 19u);
    EXPECT_EQ(p.w.window.messages.size(), 19u);
    p.creating(20020, "EDW20", "Airbus A320 Refused 20");
    p.w.f.sim.pushEvent({.value = 20020, .kind = SimEventKind::CreationFailed});
    try {
        gf_drainSimEvents(p.engine);
        // Leaves the test at once if no exception came, so the count below is checked only after
        // the expected error.
        FAIL() << "the twentieth refused title must end the run";
    } catch (const qrv::UserErrorException& e) {
        EXPECT_EQ(e.code(), 81);
    }
    // The twentieth message is in the window too, so the user is told about the last title before
    // the error is thrown.
    EXPECT_EQ(p.w.window.messages.size(), 20u);
}
