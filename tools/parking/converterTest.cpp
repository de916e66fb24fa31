// The converter's stock file of LSZH as the build serves it, read back by the
// program's own readers; the same arguments give the same bytes; and what the
// converter refuses.
#include "tools/parking/commands.h"

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/metaInfo.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "parking/apfFormat.h"
#include "parking/apfLimits.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace parkingtool;

namespace {

// Absolute before any test changes the working folder: under Wine a Unix
// path of the build, which starts with a slash, names the current drive.
const std::filesystem::path STOCK_ARCHIVE = std::filesystem::absolute(BWX_STOCK_ARCHIVE_DIR);
const std::filesystem::path STANDS = std::filesystem::absolute(BWX_STANDS_DIR);

// The build step's arguments after the two paths (tools/parking/CMakeLists.txt).
const std::vector<std::string> LSZH_ARGS = {
    "Z\xc3\xbcrich Airport",
    "1417",
    "47.458056",
    "8.548056",
    "2015-09-03",
    "Stands of Airports/L/S/Z/LSZH.groundnet.xml in the repository mherweg/LSZH, commit "
    "cb4f0ac5ef4cf683867a304eacb9c9f1000f7a59, GPL-2.0: see LSZH.LICENSE.txt",
};

// Binary mode keeps line ends as stored, so texts compare byte for byte. A file that cannot be
// opened gives an empty text.
std::string lf_readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the command line inside the test process. The views point into args, which outlives the
// call, and the two streams are kept apart so that a test can tell results from messages.
ToolRun lf_run(const std::vector<std::string>& args)
{
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = gf_runParking(views, out, err);
    return {exitCode, out.str(), err.str()};
}

// The third parameter replaces what follows the two paths, so a test can change or drop arguments
// without touching LSZH_ARGS.
std::vector<std::string> lf_groundnetArgs(const std::filesystem::path& in, const std::filesystem::path& out,
                                          std::vector<std::string> rest = LSZH_ARGS)
{
    std::vector<std::string> args{"groundnet", gf_pathToUtf8(in), gf_pathToUtf8(out)};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// Filled through a reference: a function that uses ASSERT macros must return void, and a pugi
// document cannot be copied.
struct ReadBack {
    pugi::xml_document document;
    std::vector<ParkPos> stands;
    std::size_t refused = 0;
};

// The file as the program reads an archived one.
void lf_readBack(const std::filesystem::path& path, ReadBack& read)
{
    ASSERT_EQ(gf_loadAirportDocument(read.document, path), "");
    const ReferenceData noData;
    ApfReadContext context{noData, gf_pathToUtf8(path)};
    for (const pugi::xml_node parkpos : read.document.child("parkpositions").children("parkpos")) {
        if (readParkpos(read.stands, parkpos, parkpos.attribute("id").value(), 1, context) != StandRead::Added) {
            ++read.refused;
        }
    }
}

// The pointer leads into the vector and is good until that changes; nullptr means that no stand
// has the id.
const ParkPos* lf_find(const std::vector<ParkPos>& stands, std::string_view id)
{
    const auto found = std::find_if(stands.begin(), stands.end(), [&](const ParkPos& s) { return s.id == id; });
    return found == stands.end() ? nullptr : &*found;
}

// Reads the file the build put into the archive folder rather than making one, so it depends on
// that build step having run.
TEST(Converter, BuiltStockFileReadsBackAsZurich)
{
    ReadBack read;
    lf_readBack(STOCK_ARCHIVE / "LSZH.xml", read);
    // The ASSERT in lf_readBack leaves just that function; this line ends the test too when the
    // document did not load.
    ASSERT_FALSE(HasFatalFailure());
    const pugi::xml_document& document = read.document;

    EXPECT_EQ(gf_readApfString(document, "airport_name").value, "Z\xc3\xbcrich Airport");
    EXPECT_EQ(gf_readApfString(document, "publisher").value, "stock");
    EXPECT_EQ(gf_readApfInt(document, "altitude").value, 1417);
    EXPECT_EQ(gf_readApfInt(document, "num_parkpos").value, 164);
    // No learned options, so no quality factors and no traffic week.
    for (const char* absent : {"Qf_real", "Qf_soft", "RT_traffic_week", "handmade"}) {
        EXPECT_FALSE(gf_readApfString(document, absent).found) << absent;
    }
    EXPECT_EQ(gf_readMetaValue(document, "date"), "Sep 03, 2015");
    EXPECT_EQ(gf_readMetaValue(document, "author"), "Brindlewax");
    EXPECT_EQ(gf_readMetaValue(document, "copyright"), LSZH_ARGS.back());

    // The same number as num_parkpos above: together with no refusals it shows that the stored
    // count matches the elements read.
    EXPECT_EQ(read.stands.size(), 164u);
    EXPECT_EQ(read.refused, 0u);
    // The flag is a pointer to a member, so one lambda counts helipads, ramps and cargo stands.
    const auto count = [&](auto flag) {
        return std::count_if(read.stands.begin(), read.stands.end(), [&](const ParkPos& s) { return s.*flag != 0; });
    };
    EXPECT_EQ(count(&ParkPos::heli), 16);
    EXPECT_EQ(count(&ParkPos::ramp), 51);
    EXPECT_EQ(count(&ParkPos::cargo), 0);

    struct Known {
        const char* id;
        double latDeg;
        double lonDeg;
        double headingDeg;
        double radiusM;
        bool heli;
        bool ramp;
    };
    // Covers the kinds apart: A02 and T42 are plain, GAEAST1_1 is a ramp, and Heli_13 is a helipad
    // because of its name. The latitude 47.453383 is N47 27.203, that is 47 + 27.203/60, rounded
    // to six decimals.
    const Known known[] = {
        {"A02", 47.453383, 8.558583, 6.0, 24.0, false, false},
        {"Heli_13", 47.451583, 8.548467, 287.5, 3.0, true, false},
        {"GAEAST1_1", 47.454083, 8.572367, 186.0, 9.0, false, true},
        {"T42", 47.443633, 8.566550, 140.0, 24.0, false, false},
    };
    for (const Known& k : known) {
        SCOPED_TRACE(k.id);
        const ParkPos* stand = lf_find(read.stands, k.id);
        ASSERT_NE(stand, nullptr);
        // As written: six decimals of a degree, one of a degree and a metre.
        EXPECT_NEAR(stand->lat, k.latDeg, 1e-9);
        EXPECT_NEAR(stand->lon, k.lonDeg, 1e-9);
        // The record holds radians and nautical miles, so heading and radius are turned back
        // before they are compared; the tolerance leaves room for rounding in that arithmetic.
        EXPECT_NEAR(stand->heading * RAD_TO_DEG, k.headingDeg, 1e-9);
        EXPECT_NEAR(stand->radius * METRES_PER_NM, k.radiusM, 1e-9);
        EXPECT_EQ(stand->heli != 0, k.heli);
        EXPECT_EQ(stand->ramp != 0, k.ramp);
        EXPECT_EQ(stand->cargo, 0);
    }

    // GPL-2.0 data: its licence text is served beside it.
    EXPECT_EQ(lf_readFile(STOCK_ARCHIVE / "LSZH.LICENSE.txt"), lf_readFile(STANDS / "lszh" / "LICENSE"));
}

// The build step's arguments make the served bytes, every time; the clock and
// the copyright setting are the same afterwards as before.
TEST(Converter, SameArgumentsGiveTheBuiltBytes)
{
    TempDir dir("converter");
    const std::string built = lf_readFile(STOCK_ARCHIVE / "LSZH.xml");
    // Without this, an unreadable archive file would show up as a confusing difference further
    // down.
    ASSERT_FALSE(built.empty());
    const std::string copyrightBefore = copyright.value();
    // Two runs in one process: the second also shows that the first left nothing behind that
    // changes the output.
    for (const char* name : {"first.xml", "second.xml"}) {
        SCOPED_TRACE(name);
        const ToolRun run = lf_run(lf_groundnetArgs(STANDS / "lszh" / "LSZH.groundnet.xml", dir / name));
        ASSERT_EQ(run.exitCode, EXIT_DONE) << run.err;
        EXPECT_EQ(run.out, "164 read, 164 written (97 plain, 51 ramp, 16 heli)\n");
        EXPECT_EQ(lf_readFile(dir / name), built);
    }
    EXPECT_EQ(copyright.value(), copyrightBefore);
    // The runs fixed the clock to a day in 2015, so a source still installed would give a time
    // before 2020 and fail here.
    EXPECT_GT(gf_utcNowSeconds(), *gf_utcSecondsOfDate("2020-01-01"));
}

// A refused input or argument writes nothing: an earlier output stays.
TEST(Converter, RefusalsLeaveTheOutputAlone)
{
    TempDir dir("converter");
    // Name and number differ, but "A" + "02" and "A0" + "2" both join to the label A02. The
    // latitudes differ too, so the label is what the two stands share.
    const auto duplicate = dir / "duplicate.groundnet.xml";
    std::ofstream(duplicate, std::ios::binary)
        << "<?xml version=\"1.0\"?>\r\n<groundnet><parkingList>"
           "<Parking index=\"0\" type=\"gate\" name=\"A\" number=\"02\" lat=\"N47 27.203\" lon=\"E08 33.515\" "
           "heading=\"6\" radius=\"24\"/>"
           "<Parking index=\"1\" type=\"gate\" name=\"A0\" number=\"2\" lat=\"N47 27.303\" lon=\"E08 33.515\" "
           "heading=\"6\" radius=\"24\"/>"
           "</parkingList></groundnet>";
    const auto lszh = STANDS / "lszh" / "LSZH.groundnet.xml";
    const auto out = dir / "out.xml";
    const auto withArg = [&](std::size_t index, const std::string& value) {
        std::vector<std::string> rest = LSZH_ARGS;
        rest[index] = value;
        return lf_groundnetArgs(lszh, out, rest);
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // The EXIT_FAILED cases pass the argument checks and are refused by the conversion; the
    // EXIT_USAGE cases end before it starts. Latitude 47.0 puts the reference point some 50 km
    // south of the stands. 4294967285 is 2^32 - 11, which would turn into -11 if it were cut to 32
    // bits. "output below a file" uses out.xml as a folder, which it is not.
    const Case cases[] = {
        {"duplicate label", lf_groundnetArgs(duplicate, out), EXIT_FAILED,
         "duplicate.groundnet.xml: stand A02: the label is given twice"},
        {"missing input", lf_groundnetArgs(dir / "none.xml", out), EXIT_FAILED, "none.xml: "},
        {"reference elsewhere", withArg(2, "47.0"), EXIT_FAILED, "(at most 5000 m)"},
        {"output below a file", lf_groundnetArgs(lszh, out / "out.xml"), EXIT_FAILED, "could not be written"},
        {"no command", {}, EXIT_USAGE, "usage:"},
        {"unknown command", {"convert"}, EXIT_USAGE, "unknown command \"convert\""},
        {"one argument short", lf_groundnetArgs(lszh, out, {LSZH_ARGS.begin(), LSZH_ARGS.end() - 1}), EXIT_USAGE,
         "groundnet takes 8 arguments, not 7"},
        {"argument missing",
         {"groundnet", gf_pathToUtf8(lszh), gf_pathToUtf8(out)},
         EXIT_USAGE,
         "groundnet takes 8 arguments, not 2"},
        {"empty name", withArg(0, ""), EXIT_USAGE, "airport name \"\" is empty"},
        {"control in name", withArg(0, "Z\x01rich"), EXIT_USAGE, "holds a control character"},
        {"altitude too high", withArg(1, "15001"), EXIT_USAGE, "altitude \"15001\" is not whole feet"},
        {"altitude wrapped", withArg(1, "4294967285"), EXIT_USAGE, "altitude"},
        {"altitude with unit", withArg(1, "1417ft"), EXIT_USAGE, "altitude"},
        {"latitude 91", withArg(2, "91"), EXIT_USAGE, "latitude \"91\""},
        {"longitude nan", withArg(3, "nan"), EXIT_USAGE, "longitude \"nan\""},
        {"no such day", withArg(4, "2015-02-29"), EXIT_USAGE, "date \"2015-02-29\""},
        {"date in another form", withArg(4, "03.09.2015"), EXIT_USAGE, "date"},
        {"empty copyright", withArg(5, ""), EXIT_USAGE, "copyright"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so a case that spoils the file cannot affect the next one.
        std::ofstream(out, std::ios::binary) << "earlier";
        const ToolRun run = lf_run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // A part of the text is enough, since the messages also carry paths that change with the
        // temporary folder, or the whole usage.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lf_readFile(out), "earlier");
    }
}

TEST(Converter, DatesAreDaysOfTheCalendar)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // The first row expects the value 0, which is not the same as no value. The last day of 9999
    // is day 2932896, times 86400 is 253402214400. "2015-09-3 " is ten characters long with its
    // blank, so it passes the length check and fails on the digits, while "2015-9-03" is one
    // character short.
    const Case cases[] = {
        {"1970-01-01", 0},
        {"2015-09-03", 1441238400},
        {"2016-02-29", 1456704000},
        {"9999-12-31", 253402214400},
        {"2015-02-29", std::nullopt},
        {"2015-13-01", std::nullopt},
        {"2015-00-10", std::nullopt},
        {"2015-09-00", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2015-9-03", std::nullopt},
        {"2015-09-3 ", std::nullopt},
        {"2015-+9-03", std::nullopt},
        {"2015/09/03", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing optionals checks both whether there is a value and which one it is.
        EXPECT_EQ(gf_utcSecondsOfDate(c.text), c.seconds);
    }
}

} // namespace
