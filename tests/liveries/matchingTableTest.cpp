// Matching over a real database: the scan of the real files and of the demo
// tree's rule-set packages (with or without the hand-written liveries of
// user-aitraffic), the built reference data and the AIG registration codes.
// Each row says why it expects its title, so a failure names the rule it
// breaks.
#include "core/parameters.h"
#include "core/textUtil.h"
#include "liveries/liveryDatabase.h"
#include "liveries/liveryMatcher.h"
#include "liveries/matchBook.h"
#include "refdata/dbaseQueries.h"
#include "tests/liveries/support/demoLiveryDatabase.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Named: the unity build puts the test files together.
namespace matchingTable {
namespace {

// Made absolute once at start-up, so a later change of the working directory does not move them.
const fs::path DATA = fs::absolute(BWX_DATA_DIR);
const fs::path BUILT = fs::absolute(BWX_REFDATA_BUILD_DIR);

// Shares one scanned database among its tests, which only read it. Refusals go into a MatchBook
// made for each row, so no test or row can spoil the database for the next.
class MatchingTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TempDir dir{"bwx-matching-table"};
        // This log and its folder last only until the function returns. A test that may write to
        // the log later needs one of its own, as the refusal test has.
        testFiles::ScopedLog log(dir / "Log.txt");
        testSettings::resetToDefaults();
        // The last argument leaves out the hand-written liveries of user-aitraffic; the Zurich
        // test passes true and therefore builds its own database.
        s_database = std::make_unique<DemoLiveryDatabase>(DATA, BUILT, false);
    }
    static void TearDownTestSuite() { s_database.reset(); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing database gives
        // this message instead of a list of wrong titles.
        ASSERT_TRUE(s_database->ready()) << "the built dbase.enc or the demo tree's scan is missing";
        testSettings::resetToDefaults();
        RANDOM.set(false);
        MATCHING_DEPTH.set(4);
    }
    // Settings are global, so the depth and randomness a test chose are put back for whatever test
    // runs next.
    void TearDown() override { testSettings::resetToDefaults(); }

    // The category is looked up from the type in the reference data instead of being named in the
    // row. It decides how far the matcher may go: TBM9 gets a generic livery at depth 3, A20N does
    // not.
    static MatchSubject subject(const std::string& airline, const std::string& type, const std::string& registration,
                                bool cargo)
    {
        return {airline, type, registration, gf_typeCategory(s_database->data, type), cargo};
    }

    // Released in TearDownTestSuite and not left to the end of the program, when the order in
    // which globals are destroyed could matter.
    static std::unique_ptr<DemoLiveryDatabase> s_database;
};

std::unique_ptr<DemoLiveryDatabase> MatchingTable::s_database;

// One aircraft with its expected answer. When firstOfType is set, the title is not compared and
// stays empty; the step is checked either way.
struct Row {
    const char* airline;
    const char* type;
    const char* registration;
    bool cargo;
    std::int32_t depth;
    std::string title; // empty: no match
    std::uint32_t step;
    const char* reason;
    // The title is the first of this type's liveries, in the database's
    // order (its tree's, which is no order a row can name).
    const char* firstOfType = nullptr;
};

// Names the whole input of a row, since a failure inside the loop would otherwise show only the
// two titles that differ.
std::string describe(const Row& row)
{
    return fmt::format("{} {} reg '{}' {} depth {}: {}", row.airline, row.type, row.registration,
                       row.cargo ? "cargo" : "passenger", row.depth, row.reason);
}

} // namespace

TEST_F(MatchingTable, LiveAircraftWithRandomOff)
{
    // Many rows differ from a neighbour in one input, which isolates a rule. EZS with an A20N
    // appears at depths 2, 3 and 4 and finds a livery only at 4; RCH with a C17 appears as cargo
    // and as passenger and finds one only as cargo. A row added here should keep to real database
    // titles, as nothing is faked.
    const Row rows[] = {
        {"DAL", "A339", "N401DZ", false, 4, "Airbus A330-900neo Delta", 1, "the livery made for its registration"},
        {"BAW", "B738", "F-WTTN", false, 4, "Airbus A330-900neo Airbus House", 1,
         "the registration's livery whatever the type; WHITE with the same id is a don't-use title"},
        {"RCH", "C17", "", true, 4, "Altus C17 USAF AF0601", 2, "the first cargo livery of its airline and type"},
        {"RCH", "C17", "", false, 4, "", 0, "a passenger aircraft never gets a cargo livery, at step 2 or 4"},
        {"SWR", "A20N", "", false, 4, "Airbus A320 Neo SWISS", 2, "byte order puts SWISS before SwissAir"},
        {"EZS", "A20N", "", false, 2, "", 0, "the scan refused EZS as an airline: nothing at step 2"},
        {"EZS", "A20N", "", false, 4, "Airbus A320 Neo Asobo", 4, "the generic livery of its type"},
        {"EDW", "A320", "", false, 4, "Airbus A320 Neo Edelweiss", 3, "its airline's livery of a similar type"},
        {"DLH", "A320", "", false, 4, "", 0,
         "the Lufthansa titles list CLH first, and a large aircraft takes no other airline's"},
        {"DAL", "A339", "", false, 1, "", 0, "depth 1 without a registration"},
        {"TAP", "A339", "CS-TUK", false, 1, "Airbus A330-900neo TAP STAR ALLIANCE", 1,
         "depth 1 still gives the registration's own livery, special or not"},
        // Step 3 follows the groups of the similar types.
        {"AUA", "A320", "", false, 4, "Airbus A320 Neo Austrian Airlines", 3, "A20N is in the A320's group"},
        {"SWR", "B789", "", false, 4, "Boeing 787-10 SWISS", 3, "B78X is in the B789's group"},
        {"JZA", "CRJ9", "", false, 4, "CRJ700ER Jazz Lowercase", 3, "CRJ7 is in the CRJ9's group"},
        {"CLH", "B744", "", false, 3, "Boeing 747-8i Asobo LUFTHANSA CARGO", 3,
         "B748 is in the B744's group; the first of CLH's two in byte order"},
        {"EDW", "A320", "", false, 2, "", 0, "depth 2 stops before the similar types"},
        {"SWR", "A388", "", false, 4, "", 0, "the A388 is in no group and has no generic livery"},
        {"EZS", "A321", "", false, 4, "", 0,
         "a large type never goes past step 4: steps 5 and 6 are for light, buzjet and rotorcraft aircraft"},
        // Depth, cargo and the generic liveries.
        {"EZS", "A20N", "", false, 3, "", 0, "at depth 3 a large aircraft gets no generic livery"},
        {"THK", "TBM9", "", false, 3, "TBM 930 Asobo", 4, "at depth 3 a light aircraft does"},
        {"MED", "C700", "", false, 3, "Cessna Citation Longitude Asobo", 4, "and so does a buzjet"},
        {"DAL", "A339", "", true, 4, "Airbus A330-900neo Delta", 2,
         "a cargo aircraft may fly its airline's passenger livery"},
        {"ABC", "C17", "", true, 4, "Boeing C17 Factory", 4, "a cargo aircraft's generic cargo livery"},
        {"ABC", "C17", "", true, 3, "", 0, "no generic livery for a heavy aircraft at depth 3"},
        {"ABC", "C17", "", false, 4, "", 0, "the generic C17 liveries are cargo ones"},
        // Private aircraft take the generic livery first, from depth 2 on.
        {"PVT", "A20N", "", false, 2, "Airbus A320 Neo Asobo", 4, "private: the generic livery at depth 2"},
        {"PVT", "TBM9", "", false, 4, "TBM 930 Asobo", 4, "private: the generic livery before its own ones"},
        {"PVT", "A20N", "", false, 1, "", 0, "depth 1 ends before the private step"},
        // The special title is passed over by picks; its registration still gets it.
        {"TAP", "A339", "", false, 4, "Airbus A330-900neo TAP", 2, "the plain one of TAP's two A339 liveries"},
        {"TAP", "A339", "CS-TUK", false, 4, "Airbus A330-900neo TAP STAR ALLIANCE", 1,
         "the special livery's own registration"},
        // Light, buzjet and rotorcraft types without liveries of their own.
        {"ABC", "C172", "", false, 4, "", 6, "a light type without liveries: the first light type with some", "C208"},
        {"ABC", "C56X", "", false, 4, "", 6, "a buzjet type without liveries: the first buzjet type with some", "C25C"},
        {"ABC", "R44", "", false, 4, "", 0, "no rotorcraft liveries are installed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row));
        // Overrides the depth 4 of SetUp for this row; the next row sets its own, so nothing has
        // to be restored in between.
        MATCHING_DEPTH.set(row.depth);
        MatchBook book;
        const LiveryMatcher matcher(s_database->data, s_database->database, book);
        const MatchResult got = matcher.matchLive(subject(row.airline, row.type, row.registration, row.cargo));
        // The expected title is asked from the same database, so the row does not depend on the
        // scan order. For ABC with a C172 it is the first C208 title, and step 6 shows how it was
        // reached.
        if (row.firstOfType != nullptr) {
            const TitleList* titles = s_database->database.typeTitles(row.firstOfType, row.cargo);
            ASSERT_NE(titles, nullptr);
            EXPECT_EQ(got.title, titles->front());
        } else {
            EXPECT_EQ(got.title, row.title);
        }
        // The title alone would not tell the rules apart: the Delta A330-900neo is expected from
        // step 1 with the registration N401DZ and from step 2 without it.
        EXPECT_EQ(got.step, row.step);
    }
}

TEST_F(MatchingTable, ParkedAircraftTakeTheStandsCargoFlag)
{
    // Row.cargo is the stand's here; the aircraft itself is a passenger one.
    const Row rows[] = {
        {"RCH", "C17", "", true, 4, "Altus C17 USAF AF0601", 2, "a cargo stand: the airline's cargo livery"},
        {"RCH", "C17", "", false, 4, "", 0, "a passenger stand: no cargo livery"},
        {"SWR", "A20N", "", false, 1, "", 0, "depth 1 without a registration"},
        {"EDW", "A320", "", false, 3, "Airbus A320 Neo Edelweiss", 3, "its airline's livery of a similar type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row));
        MATCHING_DEPTH.set(row.depth);
        MatchBook book;
        const LiveryMatcher matcher(s_database->data, s_database->database, book);
        // The aircraft gets the opposite of the stand's flag, so a matcher that looked at the
        // aircraft's own flag would swap the results of the two RCH rows.
        const MatchResult got =
            matcher.matchParked(subject(row.airline, row.type, row.registration, !row.cargo), row.cargo);
        EXPECT_EQ(got.title, row.title);
        EXPECT_EQ(got.step, row.step);
    }
}

TEST_F(MatchingTable, ARefusedTitleIsNeverOfferedAndTheNextCandidateOrStepServes)
{
    struct RefusalRow {
        std::vector<std::string> refused;
        Row row;
    };
    // Collects every passenger title of the C208 as strings of its own, the form the refusal rows
    // hold. Refusing them all closes steps 2 to 5 and also step 6, which would otherwise come back
    // to the C208 as the only light type with liveries.
    const std::vector<std::string> allC208 = [] {
        std::vector<std::string> titles;
        for (const std::string_view title : *s_database->database.typeTitles("C208", false)) {
            titles.emplace_back(title);
        }
        return titles;
    }();
    // Each row refuses its titles first and then states what is served instead. The two TAP rows
    // show both sides of the special livery: refused, it gives way to the plain one at step 2;
    // with the plain one refused, it is picked at step 2 although picks normally pass over it.
    const RefusalRow rows[] = {
        {{"Airbus A330-900neo Airbus House"},
         {"SWR", "A20N", "F-WTTN", false, 4, "Airbus A320 Neo SWISS", 2, "the registration's livery refused"}},
        {{"Airbus A320 Neo SWISS"},
         {"SWR", "A20N", "", false, 4, "Airbus A320 Neo SwissAir", 2, "the next candidate of the same step"}},
        {{"Airbus A320 Neo SWISS", "Airbus A320 Neo SwissAir"},
         {"SWR", "A20N", "", false, 4, "Airbus A320 Neo Asobo", 4, "all of the airline's refused: the generic one"}},
        {{"Airbus A320 Neo Edelweiss"},
         {"EDW", "A320", "", false, 4, "", 0, "the only livery of a similar type refused"}},
        {{"Airbus A320 Neo Asobo"},
         {"EZS", "A20N", "", false, 4, "NEXGEN AIR Airbus A320 Neo", 4, "the next generic livery"}},
        {{"Airbus A320 Neo Asobo"},
         {"PVT", "A20N", "", false, 2, "NEXGEN AIR Airbus A320 Neo", 4, "the private step passes over it too"}},
        {{"Cessna 208B Grand Caravan EX Maverick"},
         {"ABC", "C208", "", false, 4, "", 5, "the generic one refused: any livery of its type", "C208"}},
        {allC208, {"ABC", "C208", "", false, 4, "", 0, "every livery of the only light type refused"}},
        {{"Airbus A330-900neo TAP STAR ALLIANCE"},
         {"TAP", "A339", "CS-TUK", false, 4, "Airbus A330-900neo TAP", 2, "the special livery refused"}},
        {{"Airbus A330-900neo TAP"},
         {"TAP", "A339", "", false, 4, "Airbus A330-900neo TAP STAR ALLIANCE", 2,
          "only the special livery is left, so the pick takes it"}},
    };
    TempDir dir{"bwx-matching-refusals"};
    testFiles::ScopedLog log(dir / "Log.txt");
    for (const RefusalRow& refusal : rows) {
        const Row& row = refusal.row;
        SCOPED_TRACE(describe(row));
        MATCHING_DEPTH.set(row.depth);
        // A new book for each row keeps the rows independent and the count low: the twentieth
        // distinct title in one book throws error 81, so a single row must stay below that number.
        MatchBook book;
        RecordingLiveryWindow window;
        for (const std::string& title : refusal.refused) {
            book.noteRefusal(window, "TEST1", title, row.type, row.airline);
        }
        const LiveryMatcher matcher(s_database->data, s_database->database, book);
        const MatchSubject aircraft = subject(row.airline, row.type, row.registration, row.cargo);
        const MatchResult got = matcher.matchLive(aircraft);
        // The expected title is the first of the type's list that was not refused, in the
        // database's own order. With the generic C208 livery refused, this is what step 5 must
        // return.
        if (row.firstOfType != nullptr) {
            std::string expected;
            for (const std::string_view title : *s_database->database.typeTitles(row.firstOfType, row.cargo)) {
                if (!book.refused(title)) {
                    expected = title;
                    break;
                }
            }
            EXPECT_EQ(got.title, expected);
        } else {
            EXPECT_EQ(got.title, row.title);
        }
        EXPECT_EQ(got.step, row.step);
        // Holds for rows without a match too: their title is empty, and the book does not count
        // that as refused.
        EXPECT_FALSE(book.refused(got.title));
        // Nor to a parked aircraft, on either kind of stand.
        for (const bool standCargo : {false, true}) {
            // Only the absence of refused titles is checked here, since a cargo stand may well
            // lead to another livery than the live match did.
            const MatchResult parked = matcher.matchParked(aircraft, standCargo);
            EXPECT_FALSE(book.refused(parked.title)) << parked.title;
        }
    }
}

TEST_F(MatchingTable, SeededRandomPicks)
{
    // SetUp switched random off for the exact tables; here the draw itself is under test.
    RANDOM.set(true);
    // The first draw of std::mt19937 for the seed, modulo the candidates in
    // byte order: seed 1 gives 1 of 2, seed 2 0 of 2, seeds 3 and 4 1 of 3,
    // seed 5 3 of 4.
    struct RandomRow {
        std::uint32_t seed;
        Row row;
    };
    // Seed 1 draws 1791095845, which is odd, so of SWISS at 0 and SwissAir at 1 it takes SwissAir.
    // The standard fixes the numbers of std::mt19937, and a plain modulo adds nothing that depends
    // on the library, so these titles hold on every platform.
    const RandomRow rows[] = {
        {1, {"SWR", "A20N", "", false, 4, "Airbus A320 Neo SwissAir", 2, "one of SWR's two"}},
        {2, {"SWR", "A20N", "", false, 4, "Airbus A320 Neo SWISS", 2, "one of SWR's two"}},
        {3, {"CLH", "A20N", "", false, 4, "Airbus A320 Neo Lufthansa (New/Dirty)", 2, "one of CLH's three"}},
        {4, {"CLH", "A20N", "", false, 4, "Airbus A320 Neo Lufthansa (New/Dirty)", 2, "one of CLH's three"}},
        {5, {"PVT", "TBM9", "", false, 4, "TBM 930 Asobo Air Traffic 02", 4, "one of the four generic TBM9 liveries"}},
    };
    for (const RandomRow& random : rows) {
        const Row& row = random.row;
        SCOPED_TRACE(fmt::format("seed {}: {}", random.seed, describe(row)));
        // Seeded again for every row, because each draw moves the shared engine on and only the
        // first draw after seeding is known.
        g_randomEngine.seed(random.seed);
        MATCHING_DEPTH.set(row.depth);
        MatchBook book;
        const LiveryMatcher matcher(s_database->data, s_database->database, book);
        const MatchResult got = matcher.matchLive(subject(row.airline, row.type, row.registration, row.cargo));
        EXPECT_EQ(got.title, row.title);
        EXPECT_EQ(got.step, row.step);
    }
    // A random pick never lands on the special livery while a plain one is left.
    MatchBook book;
    const LiveryMatcher matcher(s_database->data, s_database->database, book);
    // In byte order the plain title would be 0 and the special one 1, so if both were in the draw,
    // seed 1 would already give the special livery.
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        g_randomEngine.seed(seed);
        EXPECT_EQ(matcher.matchLive(subject("TAP", "A339", "", false)).title, "Airbus A330-900neo TAP");
    }
}

// The demo tree as the demo installs it: every Zurich flight of the replay
// finds a livery, the hand-written ones of user-aitraffic where the rule set
// has none for its airline and type.
TEST(MatchingTableZurich, EveryZurichFlightFindsALiveryOfTheDemoTree)
{
    // This test does not use the fixture, so it has to set up its settings and its log itself.
    testSettings::resetToDefaults();
    TempDir dir{"bwx-matching-zurich"};
    testFiles::ScopedLog log(dir / "Log.txt");
    const DemoLiveryDatabase demo(DATA, BUILT, true);
    ASSERT_TRUE(demo.ready());
    RANDOM.set(false);
    // The depth is set once for the whole table; the depth in a row only appears in its trace, so
    // a row with another value would need its own call.
    MATCHING_DEPTH.set(4);
    // No row has a registration, so step 1 is never the answer. The hand-written liveries change
    // results: DLH with an A320 finds nothing in the fixture's database and gets its own livery at
    // step 2 here. VJT still has to go to step 6, as no CL60 livery is installed.
    const Row rows[] = {
        {"EDW", "A320", "", false, 4, "Airbus A320 Neo Edelweiss", 3, "EDW229: its airline's A20N"},
        {"AEE", "A320", "", false, 4, "Airbus A320 Neo Aegean Airlines", 3, "AEE5ZH: its airline's A20N"},
        {"SWR", "A320", "", false, 4, "Airbus A320 Neo SWISS", 3, "SWR137H: its airline's A20N"},
        {"SWR", "A321", "", false, 4, "Airbus A320 Neo SWISS", 3, "SWR5220: its airline's A20N"},
        {"AFR", "A319", "", false, 4, "Airbus A320 Neo Air France", 3, "AFR181L: its airline's A20N"},
        {"VJT", "CL60", "", false, 4, "", 6, "VJT796: the first buzjet type with liveries", "C25C"},
        {"CAI", "B738", "", false, 4, "Boeing 737-800 Corendon Airlines", 2, "CAI3208: hand-written"},
        {"ENT", "B738", "", false, 4, "Boeing 737-800 Enter Air", 2, "ENT57BW: hand-written"},
        {"PVT", "B77W", "", false, 4, "Boeing 777-300ER Private", 4, "SWISS: private, the hand-written generic one"},
        {"SWR", "A343", "", false, 4, "Airbus A340-300 Swiss", 2, "SWR75C: hand-written"},
        {"ACA", "A333", "", false, 4, "Airbus A330-300 Air Canada", 2, "ACA879: hand-written"},
        {"AUA", "E195", "", false, 4, "Embraer E195 Austrian", 2, "AUA570: hand-written"},
        {"DLH", "A320", "", false, 4, "Airbus A320 Lufthansa", 2, "DLH4TR: hand-written"},
    };
    // One book can serve all rows because no refusal is noted in it; the matches of one flight do
    // not affect the next.
    MatchBook book;
    const LiveryMatcher matcher(demo.data, demo.database, book);
    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row));
        const MatchResult got =
            matcher.matchLive({row.airline, row.type, row.registration, gf_typeCategory(demo.data, row.type), false});
        // Only the VJT row comes here. The list is asked for with the same passenger flag as the
        // match, since cargo liveries are listed apart.
        if (row.firstOfType != nullptr) {
            const TitleList* titles = demo.database.typeTitles(row.firstOfType, false);
            ASSERT_NE(titles, nullptr);
            EXPECT_EQ(got.title, titles->front());
        } else {
            EXPECT_EQ(got.title, row.title);
        }
        // Tells a flight served by its own type at step 2 from one that had to borrow: SWR flies
        // the A320 Neo for both its A320 and its A321 at step 3.
        EXPECT_EQ(got.step, row.step);
    }
    // The decoy of the converted package is never scanned.
    EXPECT_TRUE(demo.database.storedTitle("Airbus A320 Neo Converted Decoy").empty());
}

} // namespace matchingTable
