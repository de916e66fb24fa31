/*
 * Checks how the airport list is read from its encrypted package and how look-ups answer on it.
 * Reading tests encrypt XML into the input folder of a temporary working folder, let
 * gf_readAirports fill m_data, then inspect the list, the log and the files left behind. Other
 * tests put Airport records straight into m_data.airports, already in code order. The stand
 * distance provider lives outside the fixture, which therefore clears it after each test.
 */
#include "refdata/airports.h"
#include "core/errors.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "refdata/streamCrypt.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testFiles::LogCapture;
using testFiles::writeFile;

// A working folder with input/airports.enc made from the given plain XML,
// and reference data of the test's own.
class AirportsTest : public ::testing::Test {
protected:
    // ClosestAirport installs a lambda that refers to its own locals. If it stayed in place, a
    // later look-up could call into variables that no longer exist.
    ~AirportsTest() override { gf_setStandDistanceProvider({}); }

    void installPackage(const std::string& xml)
    {
        fs::create_directories(m_dir / g_inputFolder);
        // The test's plain text lies in the root of the working folder under another name, so it
        // can't be mistaken for the input/airports.xml that plainFileLeft() looks for.
        writeFile(m_dir / "plain.xml", xml);
        encryptStream(g_dataKey, m_dir / "plain.xml", m_dir / g_inputFolder / "airports.enc");
    }
    bool plainFileLeft() const { return fs::exists(m_dir / g_inputFolder / "airports.xml"); }

    // The order of these members matters: m_working is built from m_dir's path, and reverse
    // destruction ends it before m_dir.
    TempDir m_dir{"bwx-airports"};
    ScopedWorkingFolder m_working{m_dir.path()};
    ReferenceData m_data;
};

std::vector<std::string> lf_codes(const ReferenceData& data)
{
    std::vector<std::string> codes;
    for (const Airport& a : data.airports) {
        codes.push_back(a.code);
    }
    return codes;
}

// Eleven airports and one runway. Five airports are kept, among them the one without a code and
// both DUPE rows. Six are dropped, each for a different reason: no latitude, no number, overflow,
// NaN, latitude out of range and longitude out of range.
const char* const EDGE_CASES_XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<airports>
  <airport code="LSZH" iata="ZRH" lat="47.458056" lon="8.548056" alt="1417"/>
  <airport code="DUPE" iata="D1" lat="1" lon="1" alt="1"/>
  <airport iata="NOC" lat="1" lon="2" alt="3"/>
  <airport code="NOLT" iata="XX" lon="2" alt="3"/>
  <airport code="TRAI" lat="12.5 x" lon=" -7.25" alt="+10 ft"/>
  <airport code="BADL" lat="x12" lon="7" alt="1"/>
  <airport code="HUGE" lat="1" lon="7" alt="1e999"/>
  <airport code="NANL" lat="nan" lon="7" alt="1"/>
  <airport code="NRTH" lat="90.5" lon="7" alt="1"/>
  <airport code="WEST" lat="0" lon="-180.5" alt="1"/>
  <airport code="DUPE" iata="D2" lat="2" lon="2" alt="2"/>
  <runway code="RNWY" lat="1" lon="1" alt="1"/>
</airports>
)";

TEST_F(AirportsTest, ReadSkipsOnlyBadAirports)
{
    LogCapture log("bwx-airports-log");
    installPackage(EDGE_CASES_XML);

    ASSERT_TRUE(gf_readAirports(m_data));

    // The list is sorted by code, not kept in file order. An empty code sorts before all others,
    // which puts the NOC row at the front and the two DUPE rows at indexes 1 and 2.
    EXPECT_EQ(lf_codes(m_data), (std::vector<std::string>{"", "DUPE", "DUPE", "LSZH", "TRAI"}));
    EXPECT_FALSE(plainFileLeft());
    EXPECT_EQ(log.linesContaining("5 airports read").size(), 1U);

    // Numbers are read from the start of the text: leading blanks and a plus sign are accepted and
    // what follows the number is ignored, so "+10 ft" gives 10. "x12" has no number at its start
    // and is rejected.
    const Airport* trailing = gf_findAirport(m_data, "TRAI");
    ASSERT_NE(trailing, nullptr);
    EXPECT_DOUBLE_EQ(trailing->lat, 12.5);
    EXPECT_DOUBLE_EQ(trailing->lon, -7.25);
    EXPECT_DOUBLE_EQ(trailing->alt, 10.0);
    EXPECT_EQ(trailing->iata, "");
    EXPECT_EQ(gf_findAirport(m_data, "LSZH")->alt, 1417.0);

    // Equal codes keep file order, so the look-up is repeatable.
    ASSERT_NE(gf_findAirport(m_data, "DUPE"), nullptr);
    EXPECT_EQ(gf_findAirport(m_data, "DUPE")->iata, "D1");
    EXPECT_EQ(m_data.airports[2].iata, "D2");
    EXPECT_EQ(gf_airportLabel(m_data.airports.front()), "? (NOC)");
    EXPECT_EQ(gf_findAirport(m_data, "RNWY"), nullptr);
    EXPECT_EQ(gf_findAirport(m_data, "LSZ"), nullptr);

    const struct {
        const char* line;
    } expectedLines[] = {
        {"Missing lat/lon/alt for airport 'NOLT'"},
        {"Error parsing coordinates for airport 'BADL': invalid stod argument"},
        {"Error parsing coordinates for airport 'HUGE': stod argument out of range"},
        {"Error parsing coordinates for airport 'NANL': not a finite number"},
        {"Error parsing coordinates for airport 'NRTH': latitude 90.5 out of range"},
        {"Error parsing coordinates for airport 'WEST': longitude -180.5 out of range"},
    };
    for (const auto& c : expectedLines) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(log.linesContaining(c.line).size(), 1U);
    }
}

TEST_F(AirportsTest, ReadsOnce)
{
    installPackage(R"(<airports><airport code="EGLL" lat="51.47" lon="-0.46" alt="83"/></airports>)");
    ASSERT_TRUE(gf_readAirports(m_data));

    // A second call reads nothing, even when the package is gone.
    fs::remove(m_dir / g_inputFolder / "airports.enc");
    // Had this call opened the package again, the missing file would have raised user error 88.
    EXPECT_TRUE(gf_readAirports(m_data));
    EXPECT_EQ(lf_codes(m_data), (std::vector<std::string>{"EGLL"}));
}

// Rejected rows are no error, even when none is left: the call returns false. It throws when the
// package can't be loaded or lacks its root.
TEST_F(AirportsTest, EmptyListReadsAsFalse)
{
    installPackage("<airports><airport code=\"BAD\" lat=\"x\" lon=\"1\" alt=\"1\"/></airports>");
    EXPECT_FALSE(gf_readAirports(m_data));
    EXPECT_FALSE(plainFileLeft());
}

TEST_F(AirportsTest, UnreadablePackageIsUserError88)
{
    const std::string plainPath = gf_pathToUtf8(g_inputFolder / "airports.xml");
    const struct {
        const char* name;
        const char* xml; // nullptr: no package at all
        std::string message;
    } cases[] = {
        {"MissingPackage", nullptr, "88: " + plainPath + " not loaded: File was not found"},
        {"MissingRoot", "<airfields><airport code=\"EGLL\" lat=\"1\" lon=\"1\" alt=\"1\"/></airfields>",
         "88: Missing <airports> root in: " + plainPath},
        {"NotXml", "<airports><airport", "88: " + plainPath + " not loaded: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_data = ReferenceData{};
        // The package of the previous case must not be found again. In the first round there is
        // none, which fs::remove doesn't treat as an error.
        fs::remove(m_dir / g_inputFolder / "airports.enc");
        if (c.xml != nullptr) {
            installPackage(c.xml);
        }
        try {
            gf_readAirports(m_data);
            ADD_FAILURE() << "no exception";
        } catch (const qrv::UserErrorException& e) {
            EXPECT_EQ(e.code(), 88);
            // Only the start is compared, because in the NotXml case further text about the
            // parsing error may follow.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        }
        EXPECT_FALSE(plainFileLeft());
        EXPECT_TRUE(m_data.airports.empty());
    }

    // A failure leaves the flag unset: the next call reads a mended package.
    installPackage(R"(<airports><airport code="EGLL" lat="51.47" lon="-0.46" alt="83"/></airports>)");
    EXPECT_TRUE(gf_readAirports(m_data));
}

// A latitude north of (0, 0) at the given distance; walks a few ulps so that
// the distance is as close to the target as possible without exceeding it.
double lf_latAtNm(double distNm)
{
    // A degree of latitude is about 60 nm, so 3 nm starts at 0.05 degrees. Rounding may put the
    // computed distance just above the target, and in ExactlyFiveCounts that would push the
    // airport past the 5 nm limit.
    double lat = distNm / 60.0;
    while (gf_distanceNm({0.0, 0.0}, {lat, 0.0}) > distNm) {
        lat = std::nextafter(lat, 0.0);
    }
    return lat;
}

struct PlacedAirport {
    const char* code;
    double distNm;
    double standNm; // what the fake parking data reports
};

struct ClosestCase {
    const char* name;
    std::vector<PlacedAirport> airports; // in list (code) order
    const char* expected;                // "" for none
    // True when a later, nearer airport displaces an earlier one within reach; then both stands
    // are asked for.
    bool standsCompared;
};

// The reach is 5 nm, limit included. In FarOnesIgnored, AAAA at 6 nm is never a candidate, so BBBB
// displaces nothing and its stand distance of 9 doesn't count. In TieKeepsEarlier both latitudes
// are identical, and only a strictly nearer airport displaces.
const std::vector<ClosestCase> CLOSEST_CASES = {
    {"EmptyList", {}, "", false},
    {"ExactlyFiveCounts", {{"AAAA", 5.0, 0.0}}, "AAAA", false},
    {"JustOverFiveDoesNot", {{"AAAA", 5.01, 0.0}}, "", false},
    {"NoneNear", {{"AAAA", 20.0, 0.0}, {"BBBB", 7.0, 0.0}}, "", false},
    {"FarOnesIgnored", {{"AAAA", 6.0, 0.0}, {"BBBB", 2.0, 9.0}, {"CCCC", 80.0, 0.0}}, "BBBB", false},
    // The later, nearer airport displaces the earlier one, which becomes its
    // neighbour: the nearer stand decides.
    {"NeighbourStandNearer", {{"AAAA", 3.0, 0.01}, {"BBBB", 1.0, 0.5}}, "AAAA", true},
    {"BestStandNearer", {{"AAAA", 3.0, 0.5}, {"BBBB", 1.0, 0.01}}, "BBBB", true},
    {"StandsEqual", {{"AAAA", 3.0, 0.2}, {"BBBB", 1.0, 0.2}}, "BBBB", true},
    // The nearest airport comes first: nothing is displaced, nothing compared.
    {"NearestFirst", {{"AAAA", 1.0, 0.5}, {"BBBB", 3.0, 0.01}}, "AAAA", false},
    {"TieKeepsEarlier", {{"AAAA", 2.0, 0.5}, {"BBBB", 2.0, 0.01}}, "AAAA", false},
};

TEST_F(AirportsTest, ClosestAirport)
{
    for (const auto& c : CLOSEST_CASES) {
        SCOPED_TRACE(c.name);
        std::map<std::string, double> standNm;
        m_data.airports.clear();
        for (const auto& placed : c.airports) {
            // The airports share the longitude of the query point, so latitude alone sets their
            // distance.
            m_data.airports.push_back(Airport{placed.code, "", lf_latAtNm(placed.distNm), 0.0, 0.0});
            standNm[placed.code] = placed.standNm;
        }
        int calls = 0;
        // This has to be set anew in each round, because the previous lambda refers to a map and a
        // counter that are gone.
        gf_setStandDistanceProvider([&](const Airport& airport, const LatLon&, std::string& standName) {
            ++calls;
            standName = airport.code + "-12";
            return standNm.at(airport.code);
        });

        const Airport* found = gf_closestAirport(m_data, {0.0, 0.0});

        EXPECT_EQ(found == nullptr ? std::string() : found->code, c.expected);
        // Two calls are one for the nearest airport and one for its neighbour. Zero shows that
        // parking data isn't asked when nothing was displaced.
        EXPECT_EQ(calls, c.standsCompared ? 2 : 0);
    }
}

TEST_F(AirportsTest, ClosestAirportLogsTheNeighbour)
{
    LogCapture log("bwx-airports-log");
    m_data.airports = {Airport{"AAAA", "", lf_latAtNm(3.0), 0.0, 0.0}, Airport{"BBBB", "", lf_latAtNm(1.0), 0.0, 0.0}};

    // Without parking data both stands are equally far: the nearest airport stays.
    const Airport* found = gf_closestAirport(m_data, {0.0, 0.0});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, "BBBB");

    gf_setStandDistanceProvider([](const Airport& airport, const LatLon&, std::string& standName) {
        standName = airport.code == "AAAA" ? "G 7" : "A 1";
        return airport.code == "AAAA" ? 0.01 : 0.5;
    });
    found = gf_closestAirport(m_data, {0.0, 0.0});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, "AAAA");

    // In both look-ups BBBB displaces AAAA, so both log the neighbour. The stand line comes only
    // from the second, where the stand changes the answer.
    EXPECT_EQ(log.linesContaining("Airport BBBB is closest, neighbour is AAAA").size(), 2U);
    // 0.01 nm times 1852 is 18.52 m, which is logged as 19: rounded, not cut off.
    const std::string standLine =
        "Airport BBBB is closest, but stand G 7 at neighbouring airport AAAA is closer at 19 meters ...";
    EXPECT_EQ(log.linesContaining(standLine).size(), 1U);
}

// The real rows of airports.csv (OurAirports) around Zurich and Oxford.
const char* const REAL_AIRPORTS_XML = R"(<airports>
  <airport code="EGLL" iata="LHR" lat="51.470748" lon="-0.459909" alt="83"/>
  <airport code="EGTB" iata="HYC" lat="51.61177" lon="-0.808316" alt="515"/>
  <airport code="EGTK" iata="OXF" lat="51.836899" lon="-1.32" alt="270"/>
  <airport code="LSMD" lat="47.398602" lon="8.64823" alt="1470"/>
  <airport code="LSZH" iata="ZRH" lat="47.458056" lon="8.548056" alt="1417"/>
  <airport code="LSZR" iata="ACH" lat="47.485001" lon="9.56077" alt="1306"/>
</airports>)";

// LSZH and LSMD lie about 5.4 nm apart, so at the Dubendorf position LSZH is already out of reach
// and no stands need comparing. The airport nearest to the Channel point, EGLL, is more than 55 nm
// away, hence the empty answer.
TEST_F(AirportsTest, ClosestAirportOnRealCoordinates)
{
    installPackage(REAL_AIRPORTS_XML);
    ASSERT_TRUE(gf_readAirports(m_data));

    const struct {
        const char* name;
        LatLon position;
        const char* expected;
    } cases[] = {
        {"ZurichApron", {47.4582, 8.5555}, "LSZH (ZRH)"},
        {"OxfordField", {51.8369, -1.3200}, "EGTK (OXF)"},
        {"Dubendorf", {47.3986, 8.6482}, "LSMD"},
        {"ChannelFarFromAll", {50.5, -1.0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Airport* found = gf_closestAirport(m_data, c.position);
        EXPECT_EQ(found == nullptr ? std::string() : gf_airportLabel(*found), c.expected);
    }
}

TEST_F(AirportsTest, Label)
{
    EXPECT_EQ(gf_airportLabel(Airport{"EGTK", "OXF", 0.0, 0.0, 0.0}), "EGTK (OXF)");
    EXPECT_EQ(gf_airportLabel(Airport{"LSMD", "", 0.0, 0.0, 0.0}), "LSMD");
    EXPECT_EQ(gf_airportLabel(Airport{"", "", 0.0, 0.0, 0.0}), "?");
}

TEST_F(AirportsTest, CodeFromStem)
{
    // The longest code that starts the stem wins, whatever the stem's case. With EGL and EGLL
    // listed, EGLL_apron gives EGLL though EGL comes first, and EGLX falls back to EGL, so no
    // separator need follow the code. An empty code would start every stem and has to be passed
    // over.
    const struct {
        const char* name;
        std::vector<const char*> codes; // sorted
        const char* stem;
        const char* expected;
    } cases[] = {
        {"ExactFourLetters", {"EGLL", "EGTK"}, "egtk-scenery", "EGTK"},
        {"LongerCodeNotShadowed", {"EGL", "EGLL"}, "EGLL_apron", "EGLL"},
        {"ShorterCodeWhenOnlyItFits", {"EGL", "EGLL"}, "EGLX", "EGL"},
        {"EmptyCodeNeverMatches", {"", "EGLL"}, "egll", "EGLL"},
        {"EmptyCodeAlone", {"", "EGLL"}, "XYZW", ""},
        {"ThreeCharactersFindShortCodesOnly", {"ABC", "ABCD"}, "abc", "ABC"},
        {"ShortStemNoMatch", {"ABCD"}, "ab", ""},
        {"EmptyStem", {"ABCD"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_data.airports.clear();
        for (const char* code : c.codes) {
            m_data.airports.push_back(Airport{code, "", 0.0, 0.0, 0.0});
        }
        EXPECT_EQ(gf_airportCodeFromStem(m_data, c.stem), c.expected);
    }
}

// The suite has its own name because GoogleTest doesn't let one suite mix TEST with TEST_F. The
// code must stand between two dashes, wholly in upper or wholly in lower case.
TEST(Airports, DashedCode)
{
    const Airport eddf{"EDDF", "FRA", 0.0, 0.0, 0.0};
    const struct {
        const char* name;
        const Airport* airport;
        const char* text;
        bool expected;
    } cases[] = {
        {"UpperCase", &eddf, "xyz-EDDF-scenery", true},     {"LowerCase", &eddf, "xyz-eddf-scenery", true},
        {"MixedCaseNot", &eddf, "xyz-Eddf-scenery", false}, {"NoTrailingDash", &eddf, "xyz-EDDF", false},
        {"NoLeadingDash", &eddf, "EDDF-scenery", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_textHasDashedCode(*c.airport, c.text), c.expected);
    }
    // "--" is no airport code.
    EXPECT_FALSE(gf_textHasDashedCode(Airport{"", "", 0.0, 0.0, 0.0}, "a--b"));
}

} // namespace
