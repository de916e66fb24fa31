// The tool's airport commands against the build's download tree on a
// loopback server (the ctest fixture serves it and writes its port): the load
// of the LSZH stock file, the nearest stand, the offline-learning check and a
// learned file saved and read back.
#include "tools/parking/commands.h"

#include "core/textConvert.h"
#include "parking/apfLoad.h"
#include "parking/apfOverlaps.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"
#include "tests/support/testEnvironment.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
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
const fs::path LEARNED_LSZH = fs::path("airports") / "learned" / "stock" / "LSZH.xml";

struct CommandRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::vector<std::string> lf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

fs::path lf_madeFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder;
}

class AirportCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* stubDir = std::getenv("BWX_TEST_STUB_DIR");
        if (stubDir == nullptr) {
            GTEST_SKIP() << "BWX_TEST_STUB_DIR is not set: the loopback server runs only under ctest";
        }
        const std::string port = testFiles::readFile(fs::path(stubDir) / "http.port");
        testEnv::set("BRINDLEWAX_DOWNLOAD_BASE", "http://127.0.0.1:" + std::to_string(std::stoi(port)) + "/downloads/");
        testSettings::resetToDefaults();
    }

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
    EXPECT_EQ(problem, "");
    const std::vector<ParkPos>& stands = archived.stands;
    std::map<std::uint32_t, std::vector<std::uint32_t>> overlaps;
    for (std::size_t i = 0; i < stands.size(); ++i) {
        ids.push_back(stands[i].id);
        overlaps[static_cast<std::uint32_t>(i + 1)];
        for (std::size_t j = i + 1; j < stands.size(); ++j) {
            if (gf_standsOverlap(stands[i], stands[j])) {
                overlaps[static_cast<std::uint32_t>(i + 1)].push_back(static_cast<std::uint32_t>(j + 1));
                overlaps[static_cast<std::uint32_t>(j + 1)].push_back(static_cast<std::uint32_t>(i + 1));
            }
        }
    }
    for (auto& [number, list] : overlaps) {
        std::sort(list.begin(), list.end());
    }
    return overlaps;
}

// Whether the lines hold the expected ones in this order, others between.
::testing::AssertionResult lf_inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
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
        auto& list = printed[number];
        for (std::uint32_t other = 0; in >> other;) {
            list.push_back(other);
        }
    }
    ASSERT_EQ(numbers.size(), 164u);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], i + 1);
        EXPECT_EQ(numberOf[ids[i]], i + 1) << ids[i];
    }
    EXPECT_EQ(printed, expected);
    std::size_t pairs = 0;
    for (const auto& [number, list] : printed) {
        pairs += list.size();
    }
    EXPECT_EQ(pairs / 2, 26u);
    const auto linked = [&](const std::string& a, const std::string& b) {
        const auto& list = printed[numberOf.at(a)];
        return std::find(list.begin(), list.end(), numberOf.at(b)) != list.end();
    };
    EXPECT_TRUE(linked("A02", "A04"));
    EXPECT_TRUE(linked("A04", "A02"));
    EXPECT_FALSE(linked("C51", "C53"));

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

TEST_F(AirportCommandsTest, StockFileWithoutTrafficIsNotForOfflineLearning)
{
    const CommandRun check = run({"check-stock", "LSZH"});
    EXPECT_EQ(check.exitCode, EXIT_DONE) << check.err;
    EXPECT_EQ(check.out, "not suitable\n");
    const std::vector<std::string> log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "===> LSZH not suitable for offline learning"), log.end());
}

TEST_F(AirportCommandsTest, LearnedFileSavedAndReadBack)
{
    // The second round starts from the first one's learned file.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const CommandRun roundtrip = run({"roundtrip", "LSZH"});
        ASSERT_EQ(roundtrip.exitCode, EXIT_DONE) << roundtrip.out << roundtrip.err;
    }
    EXPECT_TRUE(fs::is_regular_file(LEARNED_LSZH));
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
    ASSERT_NE(quality, log.end());
    const std::string value = quality->substr(qualityLabel.size());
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
    EXPECT_FALSE(fs::exists(LEARNED_LSZH)) << "learned as the stock file";
}

} // namespace
