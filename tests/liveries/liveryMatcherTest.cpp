/*
 * Checks the steps of the livery matcher against a small invented catalogue, so that an expected
 * title can be read off the setup. A test builds the world, sets the matching depth, asks for a
 * live or a parked match and compares the title, often with the number of the step that served it;
 * no match is an empty title with step 0. Refused titles go into the book, which the matcher
 * consults at each request, so a refusal changes the next answer. Depth, randomness and similar
 * types are global state, which is why the world comes first and a test's own settings after it.
 */
#include "liveries/liveryMatcher.h"

#include "core/parameters.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"
#include "tests/liveries/support/fakeCatalog.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/testSettings.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A fresh set of liveries, reference data and settings for one test or one table row. ZZZ entries
// act as the generic liveries: an EZS A20N, whose airline has nothing here, ends up with the ZZZ
// title at step 4.
struct MatcherWorld {
    MatcherWorld()
    {
        testSettings::resetToDefaults();
        // With random off a pick is repeatable: the first candidate in byte order wins, so the
        // tables can name exact titles.
        RANDOM.set(false);
        // The similar types live in globals that outlast a test. They are cleared before this
        // world adds its EDW entry and again in the destructor, so no other test inherits it.
        gf_clearSimilarModels();
        catalog.add("SWR", "A20N", false, {"Airbus A320 Neo SWISS", "Airbus A320 Neo SwissAir"});
        catalog.add("EDW", "A20N", false, {"Airbus A320 Neo Edelweiss"});
        catalog.add("ZZZ", "A20N", false, {"Airbus A320 Neo Asobo"});
        catalog.add("RCH", "B77W", true, {"Boeing 777 USAF Cargo"});
        catalog.add("DLH", "B77W", false, {"Boeing 777 Lufthansa"});
        catalog.add("SWR", "B77W", false, {"Boeing 777 Swiss"});
        catalog.add("ZZZ", "C172", false, {"Cessna 172 Generic"});
        catalog.add("ABC", "C172", false, {"Cessna 172 Club"});
        catalog.add("XYZ", "CL60", false, {"Challenger XYZ Special", "Challenger XYZ"});
        catalog.add("QQQ", "R44", false, {"Robinson R44 Special One", "Robinson R44 Special Two"});
        catalog.seal();
        catalog.specialRegistrations["HB-JDA"] = "Airbus A320 Neo SwissAir";
        catalog.specialTitles = {"Challenger XYZ Special", "Robinson R44 Special One", "Robinson R44 Special Two"};
        catalog.randomTypes[SizeCategory::Light] = "C172";
        catalog.randomTypes[SizeCategory::Rotorcraft] = "R44";
        data.rotorcraftTypes.insert("EC35"); // a helicopter without liveries
        // EDW has no A320 livery, but an A20N one.
        g_airlineSimilarTypes["EDW"]["A320"] = {"A20N"};
    }
    ~MatcherWorld() { gf_clearSimilarModels(); }

    ReferenceData data = fakeReferenceData::make();
    FakeCatalog catalog;
    MatchBook book;
    // Must stay the last member: members are built in the order of declaration, and the matcher is
    // given the three above. The constructor body fills the catalogue only after the matcher
    // exists.
    LiveryMatcher matcher{data, catalog, book};
};

// The registration comes last here so that most rows can leave it out, while MatchSubject wants it
// third, before the category.
MatchSubject subject(const std::string& airline, const std::string& type, SizeCategory category, bool cargo = false,
                     const std::string& registration = "")
{
    return {airline, type, registration, category, cargo};
}

} // namespace

TEST(LiveryMatcher, LiveAircraftClimbTheStepsAsFarAsTheDepthAllows)
{
    struct Row {
        const char* reason;
        MatchSubject aircraft;
        std::int32_t depth;
        std::string title;
        std::uint32_t step;
    };
    // The step names the rule that served, not the depth, so it can be the larger number: PVT with
    // an A20N gets its generic livery at depth 2 and reports step 4. HB-JNA shows the registration
    // standing in for the airline: XXX has no B77W, but the registration leads to SWR and so to
    // the Boeing 777 Swiss at step 2.
    const Row rows[] = {
        {"the livery made for its registration", subject("EDW", "A320", SizeCategory::Large, false, "HB-JDA"), 1,
         "Airbus A320 Neo SwissAir", 1},
        {"depth 1 without a registration: none", subject("SWR", "A20N", SizeCategory::Large), 1, "", 0},
        {"its airline and type; byte order puts SWISS first", subject("SWR", "A20N", SizeCategory::Large), 4,
         "Airbus A320 Neo SWISS", 2},
        {"the airline of its registration", subject("XXX", "B77W", SizeCategory::Heavy, false, "HB-JNA"), 2,
         "Boeing 777 Swiss", 2},
        {"a cargo aircraft may fly a passenger livery", subject("DLH", "B77W", SizeCategory::Heavy, true), 4,
         "Boeing 777 Lufthansa", 2},
        {"a passenger aircraft never flies a cargo livery", subject("RCH", "B77W", SizeCategory::Heavy), 4, "", 0},
        {"a similar type of its airline", subject("EDW", "A320", SizeCategory::Large), 3, "Airbus A320 Neo Edelweiss",
         3},
        {"depth 2 stops before similar types", subject("EDW", "A320", SizeCategory::Large), 2, "", 0},
        {"generic livery of its type at depth 4", subject("EZS", "A20N", SizeCategory::Large), 4,
         "Airbus A320 Neo Asobo", 4},
        {"no generic livery for a large aircraft at depth 3", subject("EZS", "A20N", SizeCategory::Large), 3, "", 0},
        {"a light aircraft takes a generic one at depth 3", subject("ABD", "C172", SizeCategory::Light), 3,
         "Cessna 172 Generic", 4},
        {"a private aircraft takes a generic one at depth 2", subject("PVT", "A20N", SizeCategory::Large), 2,
         "Airbus A320 Neo Asobo", 4},
        {"a private light aircraft: any of its type", subject("PVT", "CL60", SizeCategory::Buzjets), 4,
         "Challenger XYZ", 5},
        {"a light type without liveries: one of the category's types", subject("ABD", "C150", SizeCategory::Light), 4,
         "Cessna 172 Generic", 6},
        {"a rotorcraft type without liveries: the drawn rotorcraft type's, all special so the first",
         subject("ABD", "EC35", SizeCategory::Rotorcraft), 4, "Robinson R44 Special One", 6},
        {"the drawn rotorcraft type has no cargo liveries: none",
         subject("ABD", "EC35", SizeCategory::Rotorcraft, true), 4, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // A new world for each row, built before the depth is set: its constructor resets all
        // settings and would undo a depth set earlier.
        MatcherWorld world;
        MATCHING_DEPTH.set(row.depth);
        const MatchResult got = world.matcher.matchLive(row.aircraft);
        EXPECT_EQ(got.title, row.title);
        EXPECT_EQ(got.step, row.step);
    }
}

TEST(LiveryMatcher, ARefusedTitleIsNeverOfferedAndTheNextCandidateOrStepServes)
{
    MatcherWorld world;
    MATCHING_DEPTH.set(4);
    RecordingLiveryWindow window;
    // HB-JDA has its own livery, so this aircraft starts at step 1 and falls one candidate or step
    // further with each refusal below.
    const MatchSubject swiss = subject("SWR", "A20N", SizeCategory::Large, false, "HB-JDA");
    // The special livery refused: the airline's own step serves.
    world.book.noteRefusal(window, "SWR1", "Airbus A320 Neo SwissAir", "A20N", "SWR");
    EXPECT_EQ(world.matcher.matchLive(swiss).title, "Airbus A320 Neo SWISS");
    // The first candidate refused too: nothing of SWR is left, the generic one serves.
    world.book.noteRefusal(window, "SWR2", "Airbus A320 Neo SWISS", "A20N", "SWR");
    const MatchResult generic = world.matcher.matchLive(swiss);
    EXPECT_EQ(generic.title, "Airbus A320 Neo Asobo");
    EXPECT_EQ(generic.step, 4u);
    EXPECT_EQ(world.matcher.matchParked(swiss, false).title, "Airbus A320 Neo Asobo");
    // Nothing left at all.
    world.book.noteRefusal(window, "SWR3", "Airbus A320 Neo Asobo", "A20N", "ZZZ");
    // The Edelweiss A20N is still in the catalogue, but a large aircraft takes no other airline's
    // livery, so step 4 was its last chance.
    EXPECT_EQ(world.matcher.matchLive(swiss).title, "");
}

TEST(LiveryMatcher, APickPassesOverSpecialLiveriesUnlessNothingElseIsLeft)
{
    MatcherWorld world;
    MATCHING_DEPTH.set(4);
    EXPECT_EQ(world.matcher.matchLive(subject("XYZ", "CL60", SizeCategory::Buzjets)).title, "Challenger XYZ");
    EXPECT_EQ(world.matcher.matchLive(subject("QQQ", "R44", SizeCategory::Rotorcraft)).title,
              "Robinson R44 Special One");
    // The plain title also comes first in byte order, so random draws are needed to show that the
    // special one is left out. With both in the draw, seeds 1 and 2 would pick different ones.
    RANDOM.set(true);
    for (unsigned seed = 0; seed < 20; ++seed) {
        g_randomEngine.seed(seed);
        EXPECT_EQ(world.matcher.matchLive(subject("XYZ", "CL60", SizeCategory::Buzjets)).title, "Challenger XYZ");
    }
}

TEST(LiveryMatcher, AParkedAircraftTakesTheStandsCargoFlag)
{
    MatcherWorld world;
    MATCHING_DEPTH.set(4);
    // On a cargo stand the RCH aircraft gets its cargo livery; on a passenger stand none of RCH's.
    const MatchResult cargo = world.matcher.matchParked(subject("RCH", "B77W", SizeCategory::Heavy), true);
    EXPECT_EQ(cargo.title, "Boeing 777 USAF Cargo");
    EXPECT_EQ(cargo.step, 2u);
    // The aircraft says cargo and the stand says passenger: the stand's flag replaces the
    // aircraft's, it is not combined with it. The DLH and SWR passenger liveries of the B77W are
    // no way out for a heavy aircraft.
    EXPECT_EQ(world.matcher.matchParked(subject("RCH", "B77W", SizeCategory::Heavy, true), false).title, "");
    // Similar types of its airline whatever their category.
    const MatchResult similar = world.matcher.matchParked(subject("EDW", "A320", SizeCategory::Heavy), false);
    EXPECT_EQ(similar.title, "Airbus A320 Neo Edelweiss");
    EXPECT_EQ(similar.step, 3u);
}
