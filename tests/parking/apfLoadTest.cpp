/*
 * Runs complete park-airport loads and compares what a load may touch: the stand list, the parking
 * state, the airport's altitude, the settings, the log and the recorded port calls. Files come
 * from the working folder or from the fake download, depending on the path passed in. Successful
 * loads must fill these in a fixed order, while a refused one may only empty the stand list and
 * clear the loaded flag. One fixture serves all rows of a table, so each test renews or counts
 * from whatever the previous row could have left behind.
 */
#include "parking/apfLoad.h"

#include "core/parameters.h"
#include "core/textConvert.h"
#include "parking/apfLimits.h"
#include "tests/parking/apfLoadFakes.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace apfLoadTest;

namespace {

using ParkAirportLoadTest = LoadFixture;

// The lines of the log that contain any of the parts, in log order.
std::vector<std::string> linesWithAny(const std::string& text, const std::vector<std::string>& parts)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text. For "a\nb" the second round
        // gets end = 3 and then start = 4, which ends the loop.
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        for (const std::string& part : parts) {
            if (line.find(part) != std::string::npos) {
                found.push_back(line);
                // A line that contains several of the parts is taken once.
                break;
            }
        }
        start = end + 1;
    }
    return found;
}

} // namespace

TEST_F(ParkAirportLoadTest, ArchivedFileWithoutLearnedFileLocalOrDownloaded)
{
    struct Case {
        const char* name;
        bool local;
    };
    for (const Case& c : {Case{"local", true}, Case{"download", false}}) {
        SCOPED_TRACE(c.name);
        // The recorders, the state and the setting are renewed for each row. 55 stands for a
        // user's own share and differs from the 30 that the load has to set.
        port = RecordingParkingPort{};
        controls.calls.clear();
        seams = CountingSeams{};
        state.reset();
        parking_percentage.set(55);
        std::string path = ARCHIVE_TEXT;
        if (c.local) {
            place("archived.xml", LOCAL_PATH);
            path = LOCAL_TEXT;
        } else {
            // The local file of the first row is still on disk here; the fetch count of 1 shows
            // that the archive path does not fall back to it.
            seams.served[ARCHIVE_TEXT] = ApfFetchResult{fixtureBytes("archived.xml"), {}};
        }

        EXPECT_EQ(load(path), "");

        EXPECT_EQ(seams.fetches, c.local ? 0 : 1);
        ASSERT_EQ(stands.size(), 3u);
        for (std::size_t i = 0; i < stands.size(); ++i) {
            // Numbers start at 1, so they are one above the index.
            EXPECT_EQ(stands[i].number, i + 1);
            // Only the first stand has learned options: empty() must be false for index 0 and true
            // for 1 and 2.
            EXPECT_EQ(stands[i].opts.empty(), i != 0);
        }
        // Overlaps name stand numbers and not indexes, and they go both ways: stands[0] lists 2,
        // which is stands[1], and that one lists 1.
        EXPECT_EQ(stands[0].overlaps, std::vector<std::uint32_t>{2});
        EXPECT_EQ(stands[1].overlaps, std::vector<std::uint32_t>{1});
        EXPECT_TRUE(stands[2].overlaps.empty());
        EXPECT_EQ(stands[0].opts[0].origin, 1u);

        EXPECT_TRUE(state.loaded.load());
        EXPECT_FALSE(state.dirty.load());
        EXPECT_FALSE(state.handmade);
        EXPECT_EQ(state.header.airport_name, "Test Field");
        EXPECT_EQ(state.header.publisher, "stock");
        EXPECT_EQ(state.header.altitude, 1417);
        EXPECT_EQ(state.week, 7);
        EXPECT_EQ(state.qualityFactors, QualityFactorPair(63, 32)); // the file's own: no learned file
        EXPECT_EQ(state.learnedPath, c.local ? LOCAL_LEARNED : ARCHIVE_LEARNED);
        // The file's altitude replaces the 1400 that the fixture gave the airport.
        EXPECT_EQ(airport.alt, 1417.0);
        EXPECT_EQ(seams.qualityCalls, 0);
        EXPECT_EQ(seams.fakeCalls, 0);

        // Without a learned file the parking share is 30 and not the user's.
        EXPECT_EQ(parking_percentage.value(), 30);
        EXPECT_TRUE(controls.has(textCall(parking_percentage, 30)));
        // The whole list is compared, so an additional call such as setRadius or autoRange would
        // fail the test as surely as a wrong order.
        const std::vector<std::string> expectedCalls{enableCall(parking_percentage, false), "fields",
                                                     enableCall(FLUSH_STATIC_BUTTON, true),
                                                     "setParkAirport 47.4500 8.5500 1417"};
        EXPECT_EQ(port.calls, expectedCalls);
        ASSERT_EQ(port.fields.size(), 1u);
        EXPECT_EQ(port.fields[0].standCount, 3u);
        EXPECT_EQ(port.fields[0].publisher, "stock");
        // The text shows the first number of the pair 63 and 32.
        EXPECT_EQ(port.fields[0].qualityFactorText, "63");
        EXPECT_FALSE(port.fields[0].handmade);
        EXPECT_EQ(port.fields[0].week, 7);
    }
    // The summary of the last load, in order.
    const std::string text = logText();
    // Both rows write to the same log. rfind starts at the last parking_percentage line, which
    // cuts off the summary of the first load; without such a line substr would throw.
    const std::vector<std::string> summary =
        linesWithAny(text.substr(text.rfind("          parking_percentage")),
                     {"parking_percentage", "Airport file read from", "publisher ", "altitude ", "num_parkpos",
                      "quality factor", "RT traffic week"});
    const std::vector<std::string> expected{
        "          parking_percentage      : 30%",   "Airport file read from 'archive/stock/TSTA.xml' for Test Field",
        "          publisher               : stock", "          altitude                : 1417 ft",
        "          num_parkpos             : 3",     "          quality factor          : 63",
        "          RT traffic week         : 7"};
    EXPECT_EQ(summary, expected);
}

TEST_F(ParkAirportLoadTest, EmptyStandListLoadsWithItsText)
{
    place("no-stands.xml", LOCAL_PATH);
    // A returned text does not always mean a refusal: here the load is complete, with loaded set
    // and the altitude of -11 applied.
    EXPECT_EQ(load(LOCAL_TEXT), "no stands found");
    EXPECT_TRUE(stands.empty());
    EXPECT_TRUE(state.loaded.load());
    EXPECT_EQ(state.header.altitude, -11);
    EXPECT_EQ(state.qualityFactors, QualityFactorPair(-1, -1));
    ASSERT_EQ(port.fields.size(), 1u);
    // A factor of -1 is shown as two blanks and not as a number.
    EXPECT_EQ(port.fields[0].qualityFactorText, "  ");
    EXPECT_EQ(port.count("setParkAirport 47.4500 8.5500 -11"), 1u);
}

// A refused archived file: its error text, no exception, no stand, nothing
// applied, and an existing learned file neither read nor set aside.
TEST_F(ParkAirportLoadTest, RefusedArchivedFileChangesNothing)
{
    // One byte over the limit, so the size alone must refuse it.
    const std::string tooLarge = std::string(MAX_APF_FILE_BYTES + 1, ' ');
    struct Case {
        const char* name;
        const char* fixture;      // placed at the local path; nullptr: none
        std::string path;         // as passed
        std::string archiveBytes; // served for the archive path; empty: not served
        const char* code;
        std::string expected; // the error text, or a part of it
    };
    const std::string parkingData = fs::path(BWX_PARKING_TEST_DATA_DIR).string();
    // An altitude outside the valid range gives the same text as a missing one. In the row with
    // two stands without id the empty id leaves two blanks in a row in the message. Fixtures
    // starting with "../" lie one level above the load folder.
    const Case cases[] = {
        {"empty path", nullptr, "", "", "TSTA", "gf_readApf: xml is empty"},
        {"no park airport", "archived.xml", LOCAL_TEXT, "", "", "gf_readApf: no park airport set"},
        {"download fails", nullptr, ARCHIVE_TEXT, "", "TSTA", "download of archive/stock/TSTA.xml failed"},
        {"missing local file", nullptr, LOCAL_TEXT, "", "TSTA", LOCAL_TEXT + ": could not load file: "},
        {"no author", "archived-no-author.xml", LOCAL_TEXT, "", "TSTA", LOCAL_TEXT + ": refused to load (copyright)"},
        {"two stands without id", "stands-duplicate.xml", LOCAL_TEXT, "", "TSTA",
         LOCAL_TEXT + ": Parking position  appears more than once?"},
        {"altitude missing", "../altitude-missing.xml", LOCAL_TEXT, "", "TSTA",
         LOCAL_TEXT + ": Parameter altitude not found"},
        {"altitude wrapped", "../altitude-wrapped.xml", LOCAL_TEXT, "", "TSTA",
         LOCAL_TEXT + ": Parameter altitude not found"},
        {"truncated", "../truncated.xml", LOCAL_TEXT, "", "TSTA", LOCAL_TEXT + ": could not load file: "},
        {"download too large", nullptr, ARCHIVE_TEXT, tooLarge, "TSTA", "MAX_APF_FILE_BYTES"},
        {"download not XML", nullptr, ARCHIVE_TEXT, "<meta><info", "TSTA", ARCHIVE_TEXT + ": could not load file: "},
    };
    const std::string learnedBytes = fixtureBytes("learned.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiping the tree first keeps a fixture or a set-aside file of one row from influencing
        // the next.
        fs::remove_all("airports");
        // Both learned files are laid out for each row, since the path passed in decides which of
        // them a load would turn to.
        for (const fs::path& learned : {LOCAL_LEARNED, ARCHIVE_LEARNED}) {
            fs::create_directories(learned.parent_path());
            testFiles::writeFile(learned, learnedBytes);
        }
        if (c.fixture != nullptr) {
            place(c.fixture, LOCAL_PATH);
        }
        seams = CountingSeams{};
        if (!c.archiveBytes.empty()) {
            seams.served[ARCHIVE_TEXT] = ApfFetchResult{c.archiveBytes, {}};
        }
        port = RecordingParkingPort{};
        controls.calls.clear();
        stands.assign(2, ParkPos{}); // left over from an earlier load
        // Starts as true, so the later check for false proves that the refused load cleared the
        // flag.
        state.loaded.store(true);
        airport.code = c.code;
        airport.alt = 1400.0;
        parking_percentage.set(55);

        std::string error;
        // If load threw, error would stay empty and the text check below would fail as well.
        EXPECT_NO_THROW(error = load(c.path));

        // Only a part is compared, because some messages go on with further detail after the
        // expected text.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_TRUE(stands.empty());
        EXPECT_FALSE(state.loaded.load());
        EXPECT_TRUE(port.calls.empty());
        EXPECT_TRUE(controls.calls.empty());
        EXPECT_EQ(parking_percentage.value(), 55);
        EXPECT_EQ(airport.alt, 1400.0);
        EXPECT_EQ(seams.qualityCalls, 0);
        for (const fs::path& learned : {LOCAL_LEARNED, ARCHIVE_LEARNED}) {
            EXPECT_EQ(testFiles::readFile(learned), learnedBytes);
            EXPECT_FALSE(fs::exists(gf_setAsidePathOf(learned)));
        }
    }
}

// A hostile stand is skipped with one alert naming file and stand; the rest
// of the file loads.
TEST_F(ParkAirportLoadTest, HostileStandSkippedWithOneAlert)
{
    for (const char* fixture : {"nan-latitude.xml", "inf-radius.xml", "huge-longitude.xml", "latitude-1000.xml"}) {
        SCOPED_TRACE(fixture);
        place(std::string("../") + fixture, LOCAL_PATH);
        // The log grows through all four fixtures and each one names BAD1, so the alerts are
        // counted from here on and not in total.
        const std::size_t alertsBefore = logLines("'BAD1'").size();
        EXPECT_EQ(load(LOCAL_TEXT), "");
        // The list is not emptied between the rows; a size of 1 also shows that a load replaces
        // the stands of the previous one.
        ASSERT_EQ(stands.size(), 1u);
        EXPECT_EQ(stands[0].id, "OK1");
        const std::vector<std::string> alerts = logLines("'BAD1'");
        ASSERT_EQ(alerts.size(), alertsBefore + 1);
        EXPECT_NE(alerts.back().find(LOCAL_TEXT), std::string::npos);
    }
}

// A user's own file names its publisher, which becomes a folder of the
// learned tree: however hostile the name, the file loads and its learned file
// stays below airports/learned/thirdparty.
TEST_F(ParkAirportLoadTest, HostilePublisherKeepsTheLearnedFileInItsFolder)
{
    struct Case {
        const char* publisher;
        const char* folder;
    };
    // Each separator or colon becomes one underscore, so "..\..\x" turns into ".._.._x", a single
    // folder name. CON is a reserved device name on Windows and becomes "unknown"; "x. " loses its
    // final dot and blank.
    const Case cases[] = {
        {"..\\..\\x", ".._.._x"}, {"../../x", ".._.._x"}, {"a:b", "a_b"}, {"CON", "unknown"}, {"x. ", "x"},
    };
    const std::string stock = R"(name="publisher" value="stock")";
    std::string text = fixtureBytes("archived.xml");
    const auto at = text.find(stock);
    // Without the stock entry the replace below would get npos as its position and throw.
    ASSERT_NE(at, std::string::npos);
    const fs::path own = g_thirdpartyFolder / "TSTA.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publisher);
        std::string hostile = text;
        hostile.replace(at, stock.size(), fmt::format(R"(name="publisher" value="{}")", c.publisher));
        fs::create_directories(own.parent_path());
        testFiles::writeFile(own, hostile);
        state.reset();

        EXPECT_EQ(load(gf_pathToUtf8(own)), "");

        EXPECT_EQ(stands.size(), 3u);
        // The header keeps the publisher exactly as the file has it; only the folder name is
        // altered.
        EXPECT_EQ(state.header.publisher, c.publisher);
        EXPECT_EQ(state.learnedPath, fs::path("airports") / "learned" / "thirdparty" / c.folder / "TSTA.xml");
        EXPECT_FALSE(fs::exists(fs::path("airports") / "learned")) << "a load saves nothing";
    }
}
