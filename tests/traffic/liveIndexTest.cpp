/*
 * Checks that the index kept beside the live aircraft records stays true to them while records are
 * added, changed and removed. One test follows four records through a compaction and a swap erase;
 * the other applies 4000 random operations and compares after each. Changes go through the gf_
 * functions, which keep the index in step; only the erase flags are set directly, and they take
 * effect at the next compaction.
 */
#include "traffic/liveIndex.h"
#include "tests/traffic/support/engineFixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr AcState STATES[] = {AcState::Buffer, AcState::Adding2Sim, AcState::Active, AcState::LiveryRespawn,
                              AcState::RemovingFromSim};

TEST(LiveIndex, CompactionKeepsOrderAndLookups)
{
    EngineFixture f;
    f.addLive(20001, "AAA1", AcState::Active, 11);
    f.addLive(20002, "BBB2", AcState::Adding2Sim);
    f.addLive(20003, "AAA1", AcState::Active, 13);
    f.addLive(20004, "CCC4", AcState::Buffer);
    // Either flag alone is enough for compaction to drop a record, so one of each is used.
    f.engine.liveAircraft[0].eraseNow = 1;
    f.engine.liveAircraft[2].eraseDequeued = 1;
    gf_compactLive(f.engine);
    ASSERT_EQ(f.engine.liveAircraft.size(), 2u);
    EXPECT_EQ(f.engine.liveAircraft[0].id, 20002u);
    EXPECT_EQ(f.engine.liveAircraft[1].id, 20004u);
    EXPECT_EQ(gf_findLiveById(f.engine, 20001), nullptr);
    EXPECT_EQ(gf_findLiveByObjectId(f.engine, 13), nullptr);
    EXPECT_EQ(gf_findLiveById(f.engine, 20004), &f.engine.liveAircraft[1]);
    EXPECT_EQ(f.engine.liveIndex.activeCount, 0u);
    EXPECT_EQ(f.engine.liveIndex.adding2SimCount, 1u);
    // Both holders of this callsign are gone, so its key must go too.
    EXPECT_EQ(f.engine.liveIndex.idsByCallsign.count("AAA1"), 0u);
    EXPECT_TRUE(f.indexMatches());

    // The last record moves into the gap: 20004 goes from position 1 to 0, and its lookup must
    // follow.
    gf_eraseLiveSwapLast(f.engine, 0);
    ASSERT_EQ(f.engine.liveAircraft.size(), 1u);
    EXPECT_EQ(gf_findLiveById(f.engine, 20004), &f.engine.liveAircraft[0]);
    EXPECT_EQ(gf_findLiveByObjectId(f.engine, 0), nullptr);
    EXPECT_TRUE(f.indexMatches());
}

TEST(LiveIndex, RandomChangesKeepTheIndexEqualToARebuild)
{
    EngineFixture f;
    // The fixed seed repeats the same sequence, so a failing step can be run again.
    std::mt19937 random(7);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::uint32_t nextId = 20001;
    for (int step = 0; step < 4000; ++step) {
        auto& live = f.engine.liveAircraft;
        // With no records only an addition is possible; the other operations need the record that
        // ac points to.
        const std::uint32_t op = live.empty() ? 0 : below(7);
        LiveAc* ac = live.empty() ? nullptr : &live[below(static_cast<std::uint32_t>(live.size()))];
        switch (op) {
        case 0: { // callsigns repeat on purpose; object ids are unique, as in the simulator
            const std::uint32_t id = nextId++;
            f.addLive(id, "CS" + std::to_string(below(8)), STATES[below(5)], below(3) == 0 ? 0 : 1000 + id);
            break;
        }
        case 1: gf_setLiveState(f.engine, *ac, STATES[below(5)]); break;
        case 2: gf_setLiveObjectId(f.engine, *ac, below(2) == 0 ? 0 : 1000 + nextId++); break;
        case 3: gf_setLiveCallsign(f.engine, *ac, below(4) == 0 ? "" : "CS" + std::to_string(below(8))); break;
        case 4: gf_eraseLiveSwapLast(f.engine, static_cast<std::size_t>(ac - live.data())); break;
        case 5:
            for (auto& each : live) {
                if (below(4) == 0) {
                    (below(2) == 0 ? each.eraseNow : each.eraseDequeued) = 1;
                }
            }
            gf_compactLive(f.engine);
            break;
        default: // a new object for a record that had one
            gf_setLiveObjectId(f.engine, *ac, 5000 + nextId++);
            break;
        }
        ASSERT_TRUE(f.indexMatches()) << "after step " << step << " (op " << op << ")";
    }
}

} // namespace
