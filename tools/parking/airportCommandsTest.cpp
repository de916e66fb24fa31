// The tool's airport commands against the build's download tree on a
// loopback server (the ctest fixture serves it and writes its port): the load
// of the LSZH stock file, the nearest stand, the offline-learning check and a
// learned file saved and read back.
#include "tools/parking/commands.h"

#include "core/geodesy.h"
#include "core/textConvert.h"
#include "parking/apfFormat.h"
#include "parking/apfLoad.h"
#include "parking/apfMerge.h"
#include "parking/apfOverlaps.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"
#include "tests/support/testEnvironment.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"
#include "tools/parking/seedWeek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace parkingtool;
namespace fs = std::filesystem;

namespace {

// Absolute before any test changes the working folder.
const fs::path STOCK_LSZH = fs::absolute(fs::path(BWX_STOCK_ARCHIVE_DIR) / "LSZH.xml");
// Relative on purpose: it resolves against whatever the working folder is at that moment, so the
// same constant names a fresh file in each test's own temporary folder.
const fs::path LEARNED_LSZH = fs::path("airports") / "learned" / "stock" / "LSZH.xml";
// Absolute, because the commands run in another working folder. The tests pass it on as a
// string_view, so the text has to live as long as the calls do; at namespace scope it does.
const std::string LSZH_GROUNDNET = gf_pathToUtf8(fs::absolute(BWX_LSZH_GROUNDNET));

struct CommandRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Splits at each newline. A newline at the very end adds no empty last line, and empty text gives
// an empty list.
std::vector<std::string> lf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Hands the path back after making the folder, so that a member initialiser can make it and use it
// in one expression.
fs::path lf_madeFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder;
}

// Runs each command in the test process inside a temporary folder of its own. The order of the
// members matters: m_folder is made inside m_dir, and m_working needs m_folder to exist already.
// Destruction goes the other way, so m_working ends before m_dir does.
class AirportCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* stubDir = std::getenv("BWX_TEST_STUB_DIR");
        // The skip returns from SetUp and googletest then leaves out the test body, so a run
        // outside ctest shows skipped tests instead of failed downloads.
        if (stubDir == nullptr) {
            GTEST_SKIP() << "BWX_TEST_STUB_DIR is not set: the loopback server runs only under ctest";
        }
        const std::string port = testFiles::readFile(fs::path(stubDir) / "http.port");
        // The trip through a number drops whatever follows the digits: a file holding "8080" and a
        // line break gives plain 8080 in the address. A file without a number makes stoi throw,
        // which fails the test.
        testEnv::set("BRINDLEWAX_DOWNLOAD_BASE", "http://127.0.0.1:" + std::to_string(std::stoi(port)) + "/downloads/");
        testSettings::resetToDefaults();
    }

    // The arguments are views, so their text must outlive the call. Each call has its own streams,
    // so the output of one command never mixes with that of the one before.
    CommandRun run(std::vector<std::string_view> args)
    {
        std::ostringstream out;
        std::ostringstream err;
        const int code = gf_runParking(args, out, err);
        return CommandRun{code, out.str(), err.str()};
    }

    std::vector<std::string> logLines() const { return testFiles::readLines("Log.txt"); }

    TempDir m_dir{"parkingtool"};
    // Users' folders are named beyond ASCII.
    fs::path m_folder = lf_madeFolder(m_dir.path() / gf_pathFromUtf8("Zo\u00eb"));
    ScopedWorkingFolder m_working{m_folder};
};

// The overlaps of the stock file's stands by the formula over every pair,
// numbered in file order.
std::map<std::uint32_t, std::vector<std::uint32_t>> lf_quadraticOverlaps(std::vector<std::string>& ids)
{
    ArchivedApf archived;
    const ReferenceData noData;
    const std::string problem =
        gf_parseArchivedApf(archived, testFiles::readFile(STOCK_LSZH), "archive/stock/LSZH.xml", noData);
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and so fit only
    // void functions. After a parse error the function goes on with whatever stands there are.
    EXPECT_EQ(problem, "");
    const std::vector<ParkPos>& stands = archived.stands;
    std::map<std::uint32_t, std::vector<std::uint32_t>> overlaps;
    for (std::size_t i = 0; i < stands.size(); ++i) {
        ids.push_back(stands[i].id);
        // The bare lookup makes an empty list for a stand that overlaps nothing. The printed side
        // makes such an entry too, and without it the two maps would differ by that key.
        overlaps[static_cast<std::uint32_t>(i + 1)];
        // Each pair is tested once and entered at both stands: an overlap of the first and third
        // stand (i = 0, j = 2) puts 3 in the list of stand 1 and 1 in the list of stand 3.
        for (std::size_t j = i + 1; j < stands.size(); ++j) {
            if (gf_standsOverlap(stands[i], stands[j])) {
                overlaps[static_cast<std::uint32_t>(i + 1)].push_back(static_cast<std::uint32_t>(j + 1));
                overlaps[static_cast<std::uint32_t>(j + 1)].push_back(static_cast<std::uint32_t>(i + 1));
            }
        }
    }
    // The lists are compared element by element with the printed ones, so the command has to print
    // its numbers in ascending order as well.
    for (auto& [number, list] : overlaps) {
        std::sort(list.begin(), list.end());
    }
    return overlaps;
}

// Whether the lines hold the expected ones in this order, others between.
::testing::AssertionResult lf_inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    // The search position only moves forward. After a match it steps past that line, so an
    // expected line given twice needs two lines in the log. A line counts only when it is equal as
    // a whole, leading blanks included.
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\"";
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Reads the printed stands back into a map and compares it with the overlaps worked out pair by
// pair from the same stock file, so a pair that the load misses or invents shows up as a
// difference.
TEST_F(AirportCommandsTest, LoadNumbersAndLinksTheStockStandsAndLogsTheSummary)
{
    const CommandRun load = run({"load", "LSZH"});
    ASSERT_EQ(load.exitCode, EXIT_DONE) << load.err;

    std::vector<std::string> ids;
    const auto expected = lf_quadraticOverlaps(ids);
    std::map<std::uint32_t, std::vector<std::uint32_t>> printed;
    std::map<std::string, std::uint32_t> numberOf;
    std::vector<std::uint32_t> numbers;
    for (const std::string& line : lf_lines(load.out)) {
        std::istringstream in(line);
        std::uint32_t number = 0;
        std::string id;
        std::string label;
        in >> number >> id >> label;
        ASSERT_EQ(label, "overlaps:") << line;
        numbers.push_back(number);
        numberOf[id] = number;
        // Taken before any number is read, so a stand with nothing after the label still gets its
        // empty list. The loop below ends when the line runs out of numbers.
        auto& list = printed[number];
        for (std::uint32_t other = 0; in >> other;) {
            list.push_back(other);
        }
    }
    ASSERT_EQ(numbers.size(), 164u);
    // Numbers run from 1 in file order, so ids[i] belongs to number i + 1. If two stands shared an
    // id, numberOf would keep the later number and the check would fail at the earlier stand.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], i + 1);
        EXPECT_EQ(numberOf[ids[i]], i + 1) << ids[i];
    }
    EXPECT_EQ(printed, expected);
    std::size_t pairs = 0;
    for (const auto& [number, list] : printed) {
        pairs += list.size();
    }
    // An overlap stands in the lists of both its stands, so the sum of the list lengths is twice
    // the number of pairs: 52 entries for 26 pairs.
    EXPECT_EQ(pairs / 2, 26u);
    // Looks in one direction only, from a to b, which is why A02 and A04 are asked both ways. An
    // id that was not printed makes at() throw instead of passing for "not linked".
    const auto linked = [&](const std::string& a, const std::string& b) {
        const auto& list = printed[numberOf.at(a)];
        return std::find(list.begin(), list.end(), numberOf.at(b)) != list.end();
    };
    EXPECT_TRUE(linked("A02", "A04"));
    EXPECT_TRUE(linked("A04", "A02"));
    EXPECT_FALSE(linked("C51", "C53"));

    // With the stock file alone the quality factor line ends in blanks. The tests with a learned
    // file look for a digit in that same place.
    const std::vector<std::string> log = logLines();
    EXPECT_TRUE(lf_inOrder(log, {
                                    "          parking_percentage      : 30%",
                                    "Airport file read from 'archive/stock/LSZH.xml' for Z\xc3\xbcrich Airport",
                                    "          publisher               : stock",
                                    "          altitude                : 1417 ft",
                                    "          num_parkpos             : 164",
                                    "          quality factor          :   ",
                                    "          RT traffic week         : 0",
                                }));
    // Counted, not just found: one load must publish the airport exactly once. The check after it
    // wants the line to end with the altitude the summary shows.
    const auto published = std::count_if(
        log.begin(), log.end(), [](const std::string& line) { return line.starts_with("park airport published:"); });
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("park airport published:") && line.ends_with(" 1417 ft");
    }));
}

TEST_F(AirportCommandsTest, NearestStandOrNone)
{
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        int exitCode;
        std::string out;
    };
    // "No stand" is an answer and not an error: an airport without a file and a position far from
    // every stand both print 100.0 and exit as done. Only the latitude outside -90 to 90 is a
    // usage error, and it prints nothing to out. The 0.0012 nm beside A02 is about 2.2 m.
    const Case cases[] = {
        {"beside A02", {"nearest", "LSZH", "47.4534", "8.5586"}, EXIT_DONE, "A02 0.0012\n"},
        {"airport without a file", {"nearest", "ZZZZ", "47.4534", "8.5586"}, EXIT_DONE, "100.0\n"},
        {"far from every stand", {"nearest", "LSZH", "0", "0"}, EXIT_DONE, "100.0\n"},
        {"latitude beyond the pole", {"nearest", "LSZH", "90.5", "8.5586"}, EXIT_USAGE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun nearest = run(c.args);
        EXPECT_EQ(nearest.exitCode, c.exitCode) << nearest.err;
        EXPECT_EQ(nearest.out, c.out);
    }
}

// A negative answer still exits as done, so a caller has to read the printed words and not the
// exit code.
TEST_F(AirportCommandsTest, StockFileWithoutTrafficIsNotForOfflineLearning)
{
    const CommandRun check = run({"check-stock", "LSZH"});
    EXPECT_EQ(check.exitCode, EXIT_DONE) << check.err;
    EXPECT_EQ(check.out, "not suitable\n");
    const std::vector<std::string> log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "===> LSZH not suitable for offline learning"), log.end());
}

// The command does the comparing itself and fails on any difference between what it saved and what
// it reloaded, so the exit code is the main check here.
TEST_F(AirportCommandsTest, LearnedFileSavedAndReadBack)
{
    // The second round starts from the first one's learned file.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const CommandRun roundtrip = run({"roundtrip", "LSZH"});
        ASSERT_EQ(roundtrip.exitCode, EXIT_DONE) << roundtrip.out << roundtrip.err;
    }
    EXPECT_TRUE(fs::is_regular_file(LEARNED_LSZH));
    // A save must leave no .tmp file beside the learned file.
    for (const fs::directory_entry& entry : fs::directory_iterator(LEARNED_LSZH.parent_path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << gf_pathToUtf8(entry.path());
    }

    const CommandRun load = run({"load", "LSZH"});
    ASSERT_EQ(load.exitCode, EXIT_DONE) << load.err;
    const std::vector<std::string> log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("Read from learned airport file:");
    }));
    const std::string qualityLabel = "          quality factor          : ";
    const auto quality =
        std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(qualityLabel); });
    // Stops the test here when the line is missing, since the next line dereferences the iterator.
    ASSERT_NE(quality, log.end());
    const std::string value = quality->substr(qualityLabel.size());
    // Any digit will do. The label is cut off first, so the digit must come from the value.
    EXPECT_TRUE(std::any_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) << *quality;
}

// The user's own copy of the file in my_thirdparty, by a publisher whose
// name holds a blank and a letter beyond ASCII: it comes before the stock
// file, and its learning goes to a folder of that name.
TEST_F(AirportCommandsTest, ThirdpartyFileLearnsIntoItsPublishersFolder)
{
    const std::string publisher = "H\u00f6fe Scenery";
    std::string text = testFiles::readFile(STOCK_LSZH);
    const std::string stock = R"(name="publisher" value="stock")";
    const auto at = text.find(stock);
    // Must stop the test when the stock text has no such entry: replace() throws for a position
    // past the end. The stands stay as they are, so only the publisher tells this file from the
    // stock one.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, stock.size(), R"(name="publisher" value=")" + publisher + R"(")");
    const fs::path own = fs::path("airports") / "my_thirdparty" / "LSZH.xml";
    fs::create_directories(own.parent_path());
    testFiles::writeFile(own, text);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const CommandRun roundtrip = run({"roundtrip", "LSZH"});
        ASSERT_EQ(roundtrip.exitCode, EXIT_DONE) << roundtrip.out << roundtrip.err;
    }
    const fs::path learned = fs::path("airports") / "learned" / "thirdparty" / gf_pathFromUtf8(publisher) / "LSZH.xml";
    EXPECT_TRUE(fs::is_regular_file(learned));
    for (const fs::directory_entry& entry : fs::directory_iterator(learned.parent_path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << gf_pathToUtf8(entry.path());
    }
    // The path of the stock file's learning must stay empty, which shows that the learned folder
    // follows the file the load picked and not just the airport.
    EXPECT_FALSE(fs::exists(LEARNED_LSZH)) << "learned as the stock file";
}

// Whether the quality factor line of the last load shows a number.
bool lf_loadedWithQualityFactor(const std::vector<std::string>& log)
{
    const std::string qualityLabel = "          quality factor          : ";
    const auto quality =
        std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(qualityLabel); });
    // The test for end() comes first and keeps the search from starting at an iterator that points
    // to no line. The search begins behind the label.
    return quality != log.end() && std::any_of(quality->begin() + static_cast<std::ptrdiff_t>(qualityLabel.size()),
                                               quality->end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Converts to nautical miles, the unit gf_standSizeMatches is given here: a half span of 18 m
// comes to about 0.0097. An unknown type is recorded as a failure and gives 0.0, so the remaining
// stays are still checked.
double lf_seedHalfSpanNm(const std::string& type)
{
    for (const SeedType& seed : gf_seedTypes()) {
        if (seed.type == type) {
            return seed.halfSpanM / METRES_PER_NM;
        }
    }
    ADD_FAILURE() << "type " << type << " is none of the seed types";
    return 0.0;
}

// The seeded week against the stock stands: stays only where they fit, within
// their bounds, and on every stand but the helipads that has a pair to offer.
void lf_checkSeededWeek(const std::string& bytes, const std::set<std::pair<std::string, std::string>>* onlyPairs)
{
    ArchivedApf archived;
    const ReferenceData noData;
    // An ASSERT in this helper leaves only the helper. The calling test goes on, but it is marked
    // as failed.
    ASSERT_EQ(gf_parseArchivedApf(archived, testFiles::readFile(STOCK_LSZH), "archive/stock/LSZH.xml", noData), "");
    std::map<std::string, const ParkPos*> stockStands;
    for (const ParkPos& stand : archived.stands) {
        // These pointers lead into archived.stands, which must not change while the map is in use.
        stockStands[stand.id] = &stand;
    }
    LearnedApf learned;
    ASSERT_EQ(gf_parseLearnedApf(learned, bytes, "seeded", noData), "");
    ASSERT_FALSE(learned.handmade);
    std::size_t standsWithStays = 0;
    for (const LearnedStand& seeded : learned.learned) {
        SCOPED_TRACE(seeded.id);
        // Has to stop here for an unknown id: the lookup below would insert a null pointer and
        // then dereference it.
        ASSERT_TRUE(stockStands.contains(seeded.id));
        const ParkPos& stand = *stockStands[seeded.id];
        EXPECT_EQ(seeded.manual, ManualStand::No);
        if (seeded.opts.empty()) {
            continue;
        }
        ++standsWithStays;
        EXPECT_EQ(stand.heli, 0) << "a stay on a helipad";
        std::map<std::uint32_t, int> staysOfDay;
        for (const ParkOption& o : seeded.opts) {
            EXPECT_TRUE(gf_standSizeMatches(stand, lf_seedHalfSpanNm(o.type))) << o.type;
            EXPECT_EQ(o.real, 1u);
            EXPECT_TRUE(o.day >= 1 && o.day <= 7) << o.day;
            // The count starts at 0 and is raised before the comparison, so a third stay on one
            // day passes and a fourth fails.
            EXPECT_LE(++staysOfDay[o.day], 3);
            // Shifts the lowest set bit down to position 0; the value is then one unbroken run of
            // ones exactly when it shares no bit with itself plus one. 28 (11100) becomes 7, and 7
            // & 8 is 0. 20 (10100) becomes 5, and 5 & 6 is 4, so it fails. Zero is swapped for 1
            // because its shift would be the full width, which is undefined; the bit count below
            // rejects it.
            const std::uint64_t run = o.hh == 0 ? 1 : o.hh >> std::countr_zero(o.hh);
            EXPECT_EQ(run & (run + 1), 0u) << "not one stay: " << o.hh;
            EXPECT_TRUE(std::popcount(o.hh) >= 2 && std::popcount(o.hh) <= 12) << o.hh;
            // Holds both ways: a ramp stand takes PVT stays only, and PVT appears on no other
            // stand.
            EXPECT_EQ(stand.ramp != 0, o.airl == "PVT") << o.airl;
            EXPECT_TRUE(o.cs.starts_with(o.airl)) << o.cs;
            if (onlyPairs != nullptr) {
                // The stay passes when its own pair is listed or its type is listed under ZZZ.
                // With SWR A320 and ZZZ PC12, any airline may have a PC12, but an A320 must be
                // SWR.
                EXPECT_TRUE(onlyPairs->contains({o.airl, o.type}) || onlyPairs->contains({"ZZZ", o.type}))
                    << o.airl << " " << o.type;
            }
        }
    }
    if (onlyPairs == nullptr) {
        // 164 stands, 16 of them helipads; a stand whose seven days all draw
        // no stay is rare but may be
        EXPECT_GE(standsWithStays, 140u);
    } else {
        EXPECT_GT(standsWithStays, 0u);
    }
}

// seed-week writes the same bytes on every run, whatever learned file lies
// there before, and the load reads them back as the airport's learned file.
TEST_F(AirportCommandsTest, SeedWeekWritesTheSameLearnedFileEveryRunAndLoadsBack)
{
    // Seeds, lets a roundtrip change the learned file, then seeds again and expects the first
    // bytes back, so nothing of the file in between may find its way into the new one.
    const CommandRun first = run({"seed-week", "LSZH", LSZH_GROUNDNET});
    ASSERT_EQ(first.exitCode, EXIT_DONE) << first.err;
    EXPECT_NE(first.out.find(" (16 heli, 0 without a fitting pair) written to "), std::string::npos) << first.out;
    const std::string bytes = testFiles::readFile(LEARNED_LSZH);
    EXPECT_NE(bytes.find(R"(<info name="copyright" value="Synthetic: )"), std::string::npos);
    EXPECT_NE(bytes.find(R"(<info name="date" value="Nov 24, 2019")"), std::string::npos);
    lf_checkSeededWeek(bytes, nullptr);

    ASSERT_EQ(run({"roundtrip", "LSZH"}).exitCode, EXIT_DONE);
    // Without a real change here, the comparison after the second run could pass even if that run
    // had written nothing.
    ASSERT_NE(testFiles::readFile(LEARNED_LSZH), bytes);
    const CommandRun second = run({"seed-week", "LSZH", LSZH_GROUNDNET});
    ASSERT_EQ(second.exitCode, EXIT_DONE) << second.err;
    // The printed counts and path must match as well, not only the file.
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(testFiles::readFile(LEARNED_LSZH), bytes);

    const CommandRun load = run({"load", "LSZH"});
    ASSERT_EQ(load.exitCode, EXIT_DONE) << load.err;
    const std::vector<std::string> log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("Read from learned airport file:");
    }));
    EXPECT_TRUE(lf_loadedWithQualityFactor(log));
    // the share of stands for statics; the program's default of 0 would place none
    EXPECT_NE(std::find(log.begin(), log.end(), "          parking_percentage      : 30"), log.end());
}

// With a livery folder only the pairs its aircraft.cfg files name are
// seeded: a generic (ZZZ) livery of a type lets any airline have it.
TEST_F(AirportCommandsTest, SeedWeekWithLiveriesSeedsOnlyTheirPairs)
{
    const fs::path liveries = lf_madeFolder("Community") / "fleet" / "SimObjects" / "Airplanes";
    fs::create_directories(liveries / "a320");
    fs::create_directories(liveries / "pc12");
    // The two files differ in the order of their sections, the quoting of their values and the
    // case of the file name, and a pair is expected from each.
    testFiles::writeFile(
        liveries / "a320" / "aircraft.cfg",
        "[FLTSIM.0]\ntitle=\"A320 Swiss\"\nicao_airline=\"SWR\"\n[GENERAL]\nicao_type_designator=A320\n");
    testFiles::writeFile(liveries / "pc12" / "Aircraft.cfg",
                         "[GENERAL]\nicao_type_designator=PC12\n[FLTSIM.0]\nicao_airline=\"\"\n");
    const CommandRun seeded = run({"seed-week", "LSZH", LSZH_GROUNDNET, "--with-liveries", "Community"});
    ASSERT_EQ(seeded.exitCode, EXIT_DONE) << seeded.err;
    const std::set<std::pair<std::string, std::string>> pairs = {{"SWR", "A320"}, {"ZZZ", "PC12"}};
    // With a list of pairs the helper asks for just one stand with stays, since two types need not
    // fit many stands.
    lf_checkSeededWeek(testFiles::readFile(LEARNED_LSZH), &pairs);
}

TEST_F(AirportCommandsTest, SeedWeekRefusals)
{
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        int exitCode;
        std::string err;
    };
    // The exit code tells a badly formed command line (usage) from a well-formed one whose file,
    // folder or airport is missing (failed). The count in "not 5" leaves out the command's own
    // name: LSZH, the groundnet, the option, x and y.
    const Case cases[] = {
        {"option without folder",
         {"seed-week", "LSZH", LSZH_GROUNDNET, "--with-liveries"},
         EXIT_USAGE,
         "\"--with-liveries\" is not --with-liveries <folder>"},
        {"unknown option", {"seed-week", "LSZH", LSZH_GROUNDNET, "--liveries", "x"}, EXIT_USAGE, "--liveries"},
        {"too many",
         {"seed-week", "LSZH", LSZH_GROUNDNET, "--with-liveries", "x", "y"},
         EXIT_USAGE,
         "seed-week takes 2 to 4 arguments, not 5"},
        {"no groundnet file", {"seed-week", "LSZH", "missing.groundnet.xml"}, EXIT_FAILED, "missing.groundnet.xml"},
        {"no liveries folder",
         {"seed-week", "LSZH", LSZH_GROUNDNET, "--with-liveries", "none"},
         EXIT_FAILED,
         "none: not a folder"},
        {"airport without a file", {"seed-week", "ZZZZ", LSZH_GROUNDNET}, EXIT_FAILED, "no airport file for ZZZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun refused = run(c.args);
        EXPECT_EQ(refused.exitCode, c.exitCode);
        EXPECT_NE(refused.err.find(c.err), std::string::npos) << refused.err;
        // All cases share one working folder, so this also shows that no earlier refusal left a
        // learned file behind.
        EXPECT_FALSE(fs::exists(LEARNED_LSZH));
    }
}

} // namespace
