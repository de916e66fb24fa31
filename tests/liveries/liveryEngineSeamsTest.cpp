#include "liveries/liveryEngineSeams.h"

#include "core/parameters.h"
#include "tests/liveries/support/fakeCatalog.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"
#include "tests/traffic/support/engineFixture.h"

#include <gtest/gtest.h>

namespace {

struct SeamsWorld {
    SeamsWorld()
    {
        testSettings::resetToDefaults();
        RANDOM.set(false);
        MATCHING_DEPTH.set(4);
        catalog.add("EDW", "A320", false, {"Airbus A320 Edelweiss", "Airbus A320 Edelweiss Retro"});
        catalog.add("ZZZ", "A320", false, {"Airbus A320 Generic"});
        catalog.seal();
    }
    FakeCatalog catalog;
    MatchBook book;
    RecordingLiveryWindow window;
    EngineFixture f;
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
    EXPECT_EQ(w.book.matchesAt(2), 1u);
    EXPECT_EQ(log.linesContaining("=2= Airbus A320 Edelweiss").size(), 1u);

    w.f.engine.pendingLiveries[ac.id] = "Airbus A320 Edelweiss";
    EXPECT_EQ(w.seams.takeLiveryFor(w.f.engine, ac.id), "Airbus A320 Edelweiss");
    EXPECT_TRUE(w.f.engine.pendingLiveries.contains(ac.id)); // it stays for the next respawn

    ac.liveryTitle = "Airbus A320 Edelweiss";
    w.seams.onLiveryNotCreated(w.f.engine, ac);
    ASSERT_EQ(w.window.messages.size(), 1u);
    EXPECT_EQ(w.window.messages[0], "EDW229 'Airbus A320 Edelweiss' could not be created by your Sim!");
    // Refused: the waiting title is dropped once, then there is none.
    EXPECT_EQ(w.seams.takeLiveryFor(w.f.engine, ac.id), "");
    EXPECT_FALSE(w.f.engine.pendingLiveries.contains(ac.id));
    EXPECT_EQ(w.seams.findLiveryForLiveAc(w.f.engine, ac), "Airbus A320 Edelweiss Retro");
}

TEST(LiveryEngineSeams, ParkedAircraftKeepTheirTitleUnlessRefusedAndAMissIsLogged)
{
    TempDir dir{"bwx-livery-seams"};
    testFiles::ScopedLog log(dir / "Log.txt");
    LOG.set(true);
    SeamsWorld w;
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
    EXPECT_EQ(w.seams.findLiveryForParkedAc(w.f.engine, parked, stand), "Airbus A320 Edelweiss");
    EXPECT_EQ(w.book.matchesAt(2), 0u); // parked matches are not counted

    parked.liveryTitle.clear();
    parked.airline = "CAI";
    parked.type = "B738";
    EXPECT_EQ(w.seams.findLiveryForParkedAc(w.f.engine, parked, stand), "");
    EXPECT_EQ(log.linesContaining("B45     : ").size(), 1u);
    EXPECT_EQ(log.linesContaining("no livery match ...").size(), 1u);
}
