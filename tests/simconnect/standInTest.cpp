// The simulator stand-in's own parts: scenario, calendar, terrain, data
// blocks, command line, inspection channel and picture, and its survival of
// malformed clients.
#include "simconnect/api/wire.h"
#include "tests/simconnect/standInSupport.h"
#include "tools/simstandin/control.h"
#include "tools/simstandin/options.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/session.h"
#include "tools/simstandin/simvars.h"
#include "tools/simstandin/statics.h"
#include "tools/simstandin/stepped.h"
#include "tools/simstandin/svg.h"
#include "tools/simstandin/terrain.h"
#include "tools/simstandin/world.h"

#include "core/geodesy.h"
#include "core/textConvert.h"
#include "tests/support/littleEndian.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace standInSupport;
using namespace simstandin;

namespace {

// Gives the file's bytes unchanged. A file that cannot be opened gives an empty string, so the
// caller's search for a text then fails instead of throwing.
std::string lf_read(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Parsed anew on each call, so a test may change its copy without touching another's.
Scenario lf_scenario()
{
    return gf_parseScenario(SCENARIO_JSON);
}

} // namespace

// Checks the values of a good scenario first, then that each broken one is refused with a message
// naming what is wrong. Keys are checked too: a misspelt one is an error and is not silently
// ignored.
TEST(SimStandIn, ScenarioIsReadDefensively)
{
    const auto scenario = lf_scenario();
    EXPECT_EQ(scenario.user.objectId, USER_ID);
    EXPECT_EQ(scenario.user.title, "Test Liner 320 Livery");
    EXPECT_EQ(scenario.user.lights, LIGHT_NAV | LIGHT_BEACON);
    // 2024-02-29 starts at 1709164800, and 12:34:56 adds 12 * 3600 + 34 * 60 + 56 = 45296 seconds.
    EXPECT_EQ(scenario.zuluUnixS, 1709210096);
    // ASSERT, because the next lines index into the list.
    ASSERT_EQ(scenario.foreign.size(), 3u);
    EXPECT_EQ(scenario.foreign[1].atcId, "EZY1*");
    EXPECT_DOUBLE_EQ(scenario.models.at(0).staticCgFt, 11.5);

    const struct {
        const char* name;
        const char* json;
        const char* expected; // part of the error text
    } cases[] = {
        {"not JSON", "{", "not JSON"},
        {"no user", R"({"airports": []})", "user"},
        {"a misspelt key", R"({"user": {"latDeg": 1, "lonDeg": 2, "heading": 3}})", "unknown key \"heading\""},
        {"latitude missing", R"({"user": {"lonDeg": 2}})", "latDeg is missing"},
        {"latitude out of range", R"({"user": {"latDeg": 91, "lonDeg": 2}})", "latDeg 91"},
        {"a number as text", R"({"user": {"latDeg": "47", "lonDeg": 2}})", "latDeg is not a number"},
        {"an unknown light", R"({"user": {"latDeg": 1, "lonDeg": 2, "lights": ["disco"]}})", "unknown light"},
        {"a bad zulu time", R"({"zulu": "2023-02-29T00:00:00Z", "user": {"latDeg": 1, "lonDeg": 2}})", "zulu"},
        {"an object id twice",
         R"({"user": {"objectId": 5, "latDeg": 1, "lonDeg": 2},
             "foreign": [{"objectId": 5, "latDeg": 1, "lonDeg": 2}]})",
         "object id 5 is used twice"},
        {"a foreign aircraft without id", R"({"user": {"latDeg": 1, "lonDeg": 2}, "foreign": [{"latDeg": 1}]})",
         "foreign[0]: objectId is missing"},
        {"airports not a list", R"({"user": {"latDeg": 1, "lonDeg": 2}, "airports": {}})", "airports: not a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only invalid_argument is caught; any other exception leaves the loop and fails the test,
        // so the kind of error is checked along with its text.
        try {
            gf_parseScenario(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Looks for a part of the message, so its wording around that part may change freely.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(SimStandIn, ZuluTimeFollowsTheCalendar)
{
    // The days sit around the leap day: 29 February 2024 is day 31 + 29 = 60, and so is 1 March
    // 2023 with 31 + 28 + 1. The last row is one second before the epoch, a count of -1, which
    // must land on second 86399 of day 365 and not on a negative time.
    const struct {
        const char* zulu;
        std::int64_t seconds;
        std::int64_t dayOfYear;
        std::int64_t year;
    } cases[] = {
        {"1970-01-01T00:00:10Z", 10, 1, 1970},      {"2024-02-29T12:34:56Z", 45296, 60, 2024},
        {"2023-03-01T00:00:00Z", 0, 60, 2023},      {"2024-12-31T23:59:59Z", 86399, 366, 2024},
        {"1969-12-31T23:59:59Z", 86399, 365, 1969},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zulu);
        Scenario scenario = lf_scenario();
        scenario.zuluUnixS = gf_parseZulu(c.zulu);
        // The clock is read straight after the world is made, so it still shows the scenario's
        // start second.
        const World world(scenario, Clock::now());
        const auto zulu = world.zulu();
        EXPECT_EQ(zulu.secondsOfDay, c.seconds);
        EXPECT_EQ(zulu.dayOfYear, c.dayOfYear);
        EXPECT_EQ(zulu.year, c.year);
    }
    // A day that 2023 does not have, month 13, hour 24, a blank in place of the T, and a missing
    // Z: the form is strict and nothing is carried over into the next day or month.
    for (const char* bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
                            "2024-01-01 00:00:00Z", "2024-01-01T00:00:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(gf_parseZulu(bad), std::invalid_argument);
    }
}

// Ground height is that of the nearest airport within 10 nautical miles and 0 ft beyond. The rows
// try the limit, the choice between two airports in range, and the places where longitudes alone
// mislead.
TEST(SimStandIn, TerrainIsTheNearestAirportWithinTenMiles)
{
    Scenario scenario = lf_scenario();
    // AAAA and BBBB lie on the equator, where a degree of longitude is as long as one of latitude;
    // 0.3 degrees put them 18 nm apart, so their circles overlap.
    scenario.airports = {{"AAAA", 0.0, 0.0, 1000.0},
                         {"BBBB", 0.0, 0.3, 2000.0},
                         {"EAST", 10.0, 179.95, 300.0},
                         {"NPOL", 89.95, 0.0, 50.0}};
    const World world(scenario, Clock::now());
    const double nm = 1.0 / 60.0; // degrees of latitude
    // At longitude 0.16 AAAA is 9.6 nm away and BBBB 8.4, both in range, so the nearer must win;
    // at 0.14 it is the other way round. EAST is about 6 nm from -179.95 although the numbers
    // differ by 359.9, and NPOL is little more than 3 nm from its point although 120 degrees of
    // longitude lie between.
    const struct {
        const char* name;
        double latDeg;
        double lonDeg;
        double expectedFt;
    } cases[] = {
        {"at AAAA", 0.0, 0.0, 1000.0},
        {"9.9 nm north of AAAA", 9.9 * nm, 0.0, 1000.0},
        {"10.1 nm south of AAAA", -10.1 * nm, 0.0, 0.0},
        {"between, nearer BBBB", 0.0, 0.16, 2000.0},
        {"between, nearer AAAA", 0.0, 0.14, 1000.0},
        {"across a cell border", 0.0, -0.05, 1000.0},
        {"across the date line", 10.0, -179.95, 300.0},
        {"beside the pole", 89.99, 120.0, 50.0},
        {"far from all", 1.0, 1.0, 0.0},
        // A client may send anything: off the globe is the sea, not a crash.
        {"latitude off the globe", 1e300, 0.0, 0.0},
        {"longitude off the globe", 0.0, -1e300, 0.0},
        {"not a number", std::nan(""), 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(world.groundAltitudeFt(c.latDeg, c.lonDeg), c.expectedFt);
    }
}

// Covers the airport list as a text of its own, then as a file named by a scenario, including how
// the two lists of airports are merged.
TEST(SimStandIn, AirportFileIsReadDefensivelyAndFromTheScenario)
{
    // The first line is a heading and is skipped. CRLF and LF may be mixed, an empty line gives no
    // airport, and an elevation below sea level is kept.
    const auto airports = gf_parseAirportsCsv("ident,lat_deg,lon_deg,elevation_ft\r\nLSZH,47.458056,8.548056,1417\r\n"
                                              "\nLSMD,47.398602,8.648230,-12\n",
                                              "airports.csv");
    ASSERT_EQ(airports.size(), 2u);
    EXPECT_EQ(airports[0].icao, "LSZH");
    EXPECT_DOUBLE_EQ(airports[0].elevationFt, 1417.0);
    EXPECT_DOUBLE_EQ(airports[1].lonDeg, 8.64823);
    EXPECT_DOUBLE_EQ(airports[1].elevationFt, -12.0);

    const struct {
        const char* name;
        const char* text;
        const char* expected;
    } bad[] = {
        {"a field missing", "h\nLSZH,47.4,8.5\n", "airports.csv line 2: 3 fields"},
        {"a text for a number", "h\nLSZH,47.4,east,1417\n", "line 2: lon_deg \"east\""},
        {"an empty elevation", "h\nA,1,2,3\nLSZH,47.4,8.5,\n", "line 3: elevation_ft"},
        {"latitude out of range", "h\nLSZH,91,8.5,1417\n", "line 2: position out of range"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        try {
            gf_parseAirportsCsv(c.text, "airports.csv");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }

    // The scenario names the file relative to itself; its airports follow the
    // listed ones, but a listed one wins over the file's of the same ident.
    const TempDir folder("simairports");
    // Opening a file for writing does not create its folder, so the folder has to come first.
    std::filesystem::create_directories(folder / "data");
    // The file's second airport is the scenario's LSZH in small letters, with another elevation,
    // to show that idents are compared without regard to case.
    std::ofstream(folder / "data" / "few.csv") << "ident,lat_deg,lon_deg,elevation_ft\nLSMD,47.398602,8.648230,1470\n"
                                                  "lszh,47.458056,8.548056,1417\n";
    std::ofstream(folder / "scenario.json")
        << R"({"user": {"latDeg": 47.4647, "lonDeg": 8.5492}, "airportsFile": "data/few.csv",
              "airports": [{"icao": "LSZH", "latDeg": 47.4647, "lonDeg": 8.5492, "elevationFt": 1416}]})";
    const auto scenario = gf_loadScenario(folder / "scenario.json");
    // Three airports were named but two remain: the listed LSZH first, then LSMD from the file.
    ASSERT_EQ(scenario.airports.size(), 2u);
    EXPECT_EQ(scenario.airports[1].icao, "LSMD");
    const World world(scenario, Clock::now());
    // LSZH is also in range here, between 5 and 6 nm away, so this shows that the file's airport
    // takes part in the choice of the nearest.
    EXPECT_DOUBLE_EQ(world.groundAltitudeFt(47.3986, 8.6482), 1470.0);
    // Asked at the very position the file gives for LSZH: had its entry been kept, it would be
    // nearest and the answer 1417.
    EXPECT_DOUBLE_EQ(world.groundAltitudeFt(47.458056, 8.548056), 1416.0);
    std::ofstream(folder / "scenario.json") << R"({"user": {"latDeg": 1, "lonDeg": 2}, "airportsFile": "none.csv"})";
    // A file that cannot be read is a runtime_error, while bad content is an invalid_argument; the
    // two are unrelated types, so a caller has to handle both.
    EXPECT_THROW(gf_loadScenario(folder / "scenario.json"), std::runtime_error);
}

// The lookup goes from the particular to the general: the scenario's own models, then a keyword
// found in the title, then the defaults. A title that matches nothing still gets usable values.
TEST(SimStandIn, StaticDataComesFromTheScenarioThenTheTitle)
{
    const std::vector<ModelSetup> models{{"Test Heavy", 11.5, 0.01}};
    const struct {
        const char* title;
        double cgFt;
        double pitchRad;
    } cases[] = {
        {"test heavy", 11.5, 0.01},              // the scenario's, in any case
        {"Airbus A380-800 Emirates", 19.5, 0.0}, // by type keyword
        {"Boeing 747-8F Cargolux", 16.5, 0.0},
        {"Cessna Citation CJ4", 5.0, 0.0}, // the type before the maker
        {"Cessna Skyhawk", 4.0, 0.0},
        {"Piper J-3 Cub", 3.5, 0.19}, // a taildragger sits nose up
        {"Unknown Glider", DEFAULT_STATIC_CG_FT, DEFAULT_STATIC_PITCH_RAD},
        {"", DEFAULT_STATIC_CG_FT, DEFAULT_STATIC_PITCH_RAD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto statics = gf_staticDataFor(c.title, models);
        EXPECT_DOUBLE_EQ(statics.cgFt, c.cgFt);
        EXPECT_DOUBLE_EQ(statics.pitchRad, c.pitchRad);
        // The limits are checked for every row, the defaults included, so a change to the built-in
        // values cannot leave the range a scenario is held to.
        EXPECT_GE(statics.cgFt, MIN_STATIC_CG_FT);
        EXPECT_LE(statics.cgFt, MAX_STATIC_CG_FT);
    }
    // A scenario's height outside 1-35 ft is refused.
    for (const char* cg : {"0.5", "35.5"}) {
        SCOPED_TRACE(cg);
        const std::string text =
            std::string(R"({"user": {"latDeg": 1, "lonDeg": 2}, "models": [{"title": "X", "staticCgFt": )") + cg +
            "}]}";
        EXPECT_THROW(gf_parseScenario(text), std::invalid_argument);
    }
}

// One long command line sets the options to values other than their defaults, so an option that is
// parsed but not stored shows up. The defaults and the refusals follow.
TEST(SimStandIn, CommandLineIsParsed)
{
    const std::vector<std::string_view> full{"--port",
                                             "31555",
                                             "--sim",
                                             "2024",
                                             "--frame-rate",
                                             "60",
                                             "--refuse-opens",
                                             "3",
                                             "--refuse-title",
                                             "A",
                                             "--refuse-title",
                                             "B",
                                             "--inspect-port",
                                             "31556",
                                             "--svg",
                                             "scene.svg",
                                             "--record",
                                             "calls.jsonl",
                                             "--duration",
                                             "2.5",
                                             "--frame-jitter",
                                             "5",
                                             "--seed",
                                             "42",
                                             "--trace",
                                             "trace.csv",
                                             "--stands-dir",
                                             "built",
                                             "--stringv-padding",
                                             "8",
                                             "--open-bytes",
                                             "300",
                                             "--empty-by-type",
                                             "none",
                                             "--mismatch-opens",
                                             "2",
                                             "--open-delay",
                                             "3.5"};
    const auto options = gf_parseOptions(full);
    EXPECT_EQ(options.port, 31555);
    EXPECT_EQ(options.sim, SimVersion::Msfs2024);
    EXPECT_EQ(options.frameRate, 60.0);
    EXPECT_EQ(options.refuseOpens, 3);
    // This option may be repeated; the values add up in the order given instead of the last one
    // winning.
    EXPECT_EQ(options.refusedTitles, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(options.inspectPort, 31556);
    EXPECT_EQ(options.svgPath, "scene.svg");
    EXPECT_EQ(options.recordPath, "calls.jsonl");
    EXPECT_EQ(options.durationS, 2.5);
    EXPECT_EQ(options.frameJitterFps, 5.0);
    EXPECT_EQ(options.seed, 42u);
    EXPECT_EQ(options.tracePath, "trace.csv");
    EXPECT_EQ(options.standsDir, "built");
    EXPECT_EQ(options.stringVMultiple, 8u);
    EXPECT_EQ(options.openBytes, 300u);
    EXPECT_FALSE(options.emptyByTypeReply);
    // Parsed on its own because the long command line already asks for 8.
    EXPECT_EQ(gf_parseOptions(std::vector<std::string_view>{"--stringv-padding", "4"}).stringVMultiple, 4u);
    EXPECT_EQ(options.mismatchOpens, 2);
    EXPECT_EQ(options.openDelayS, 3.5);
    // No option is required: an empty command line is valid and gives the defaults.
    const auto defaults = gf_parseOptions(std::vector<std::string_view>{});
    EXPECT_EQ(defaults.port, simstandin::DEFAULT_PORT);
    EXPECT_EQ(defaults.frameRate, 30.0);
    EXPECT_EQ(defaults.frameJitterFps, FRAME_JITTER_FPS); // a real simulator's rate varies
    // Not the client's old assumption of a STRINGV padded to 4.
    EXPECT_EQ(defaults.stringVMultiple, 1u);
    EXPECT_EQ(defaults.openBytes, 308u);
    EXPECT_TRUE(defaults.emptyByTypeReply);

    // Numbers are tried just outside their range, such as 65536 for a port or 3601 seconds for the
    // delay. Options with a fixed set of values refuse what lies between: an OPEN may have 300 or
    // 308 bytes, and 304 is not rounded to either.
    const struct {
        const char* name;
        std::vector<std::string_view> args;
    } bad[] = {
        {"port 0", {"--port", "0"}},
        {"port too high", {"--port", "65536"}},
        {"sim 2022", {"--sim", "2022"}},
        {"frame rate 0", {"--frame-rate", "0"}},
        {"negative jitter", {"--frame-jitter", "-1"}},
        {"seed not whole", {"--seed", "1.5"}},
        {"refusals not whole", {"--refuse-opens", "1.5"}},
        {"mismatches negative", {"--mismatch-opens", "-1"}},
        {"open delay negative", {"--open-delay", "-1"}},
        {"open delay over an hour", {"--open-delay", "3601"}},
        {"value missing", {"--scenario"}},
        {"stands folder missing", {"--stands-dir"}},
        {"STRINGV padded to 2", {"--stringv-padding", "2"}},
        {"an OPEN of 304 bytes", {"--open-bytes", "304"}},
        {"empty by-type replies maybe", {"--empty-by-type", "maybe"}},
        {"unknown option", {"--fast"}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(gf_parseOptions(c.args), std::invalid_argument);
    }
}

// The list has three states that must stay apart: option not given, file without titles, and file
// with titles. A file that cannot be read is an error and must not pass for an empty list.
TEST(SimStandIn, InstalledTitlesAreReadFromTheirFile)
{
    const TempDir folder("simtitles");
    // A BOM, CRLF and LF lines, blanks around titles, empty lines, non-ASCII.
    const std::string path = gf_pathToUtf8(folder / "titles.txt");
    // The BOM stands in a string of its own because the next letter, A, is a hex digit and would
    // otherwise be read as part of the last escape.
    testFiles::writeFile(folder / "titles.txt", "\xEF\xBB\xBF"
                                                "Airbus A320 Neo Asobo\r\n"
                                                "\r\n"
                                                "  Z\xC3\xBCrich Livery \t\n"
                                                "\n"
                                                "Last Without End");
    // The arguments are views that own no text, so the path has to live in a named string for as
    // long as they are used.
    const std::vector<std::string_view> args{"--installed-titles", path};
    // Blanks and tabs at both ends are cut, empty lines are dropped, UTF-8 bytes pass unchanged,
    // and a last line without a line end still counts.
    EXPECT_EQ(gf_parseOptions(args).installedTitles,
              (std::vector<std::string>{"Airbus A320 Neo Asobo", "Z\xC3\xBCrich Livery", "Last Without End"}));
    // Not given: every title is installed; an empty file: none is.
    EXPECT_FALSE(gf_parseOptions(std::vector<std::string_view>{}).installedTitles.has_value());
    testFiles::writeFile(folder / "empty.txt", "");
    const std::string empty = gf_pathToUtf8(folder / "empty.txt");
    EXPECT_EQ(gf_parseOptions(std::vector<std::string_view>{"--installed-titles", empty}).installedTitles,
              std::vector<std::string>{});
    const std::string missing = gf_pathToUtf8(folder / "missing.txt");
    EXPECT_THROW(gf_parseOptions(std::vector<std::string_view>{"--installed-titles", missing}), std::invalid_argument);
}

// Follows a definition through its three uses: each datum is resolved, the values are laid out as
// bytes, and a block from a client is written back into an object.
TEST(SimStandIn, DataBlocksFollowTheDefinition)
{
    Scenario scenario = lf_scenario();
    // The lengths are chosen for the string types: 10 letters are more than STRING8 can hold, and
    // 4 letters with their NUL make 5 bytes, just over one step of padding.
    scenario.user.title = "ABCDEFGHIJ";
    scenario.user.atcId = "abcd";
    World world(scenario, Clock::now());
    const SimObject& user = world.user();
    // Each datum has to pass gf_resolveDatum before it is used. The function gets the datum
    // itself, and what it left there goes into the definitions below.
    auto datum = [](const char* name, const char* unit, SIMCONNECT_DATATYPE type) {
        Datum d{name, unit, type, nullptr, 1.0};
        EXPECT_EQ(gf_resolveDatum(d), DatumProblem::None) << name;
        return d;
    };
    // The expected texts are built with an explicit length, since a plain C string would end at
    // its first NUL. Padding counts the NUL: 10 letters make 11 bytes, 12 when padded to 4 and 16
    // when padded to 8. The altitude shows that integers are rounded, not cut: 1416 ft * 0.3048 =
    // 431.6 m, expected as 432.
    const struct {
        const char* name;
        Definition definition;
        std::string expected;
        std::size_t stringVMultiple = 1;
    } cases[] = {
        {"STRING8 cut to 7 and its NUL",
         {datum("TITLE", "", SIMCONNECT_DATATYPE_STRING8)},
         std::string("ABCDEFG\0", 8)},
        {"STRINGV unpadded", {datum("ATC ID", "", SIMCONNECT_DATATYPE_STRINGV)}, std::string("abcd\0", 5)},
        {"STRINGV padded to 4", {datum("ATC ID", "", SIMCONNECT_DATATYPE_STRINGV)}, std::string("abcd\0\0\0\0", 8), 4},
        {"longer STRINGV padded to 4",
         {datum("TITLE", "", SIMCONNECT_DATATYPE_STRINGV)},
         std::string("ABCDEFGHIJ\0\0", 12),
         4},
        {"longer STRINGV padded to 8",
         {datum("TITLE", "", SIMCONNECT_DATATYPE_STRINGV)},
         std::string("ABCDEFGHIJ\0\0\0\0\0\0", 16),
         8},
        {"INT32 rounded", {datum("PLANE LATITUDE", "degrees", SIMCONNECT_DATATYPE_INT32)}, testBytes::u32(47)},
        {"latitude in degrees and radians",
         {datum("PLANE LATITUDE", "degrees", SIMCONNECT_DATATYPE_FLOAT32),
          datum("PLANE LATITUDE", "radians", SIMCONNECT_DATATYPE_FLOAT32)},
         [] {
             // The same variable may appear twice in one definition with different units; each
             // datum is converted on its own, and the values follow one another without a gap.
             std::string bytes(8, '\0');
             const float deg = 47.4647f;
             const float rad = static_cast<float>(47.4647 * DEG_TO_RAD);
             std::memcpy(bytes.data(), &deg, 4);
             std::memcpy(bytes.data() + 4, &rad, 4);
             return bytes;
         }()},
        {"altitude in meters", {datum("PLANE ALTITUDE", "meters", SIMCONNECT_DATATYPE_INT32)}, testBytes::u32(432)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_layoutBlock(c.definition, world, user, c.stringVMultiple), c.expected);
    }

    // Names, units and types that do not fit.
    const struct {
        const char* name;
        const char* unit;
        SIMCONNECT_DATATYPE type;
        DatumProblem expected;
    } problems[] = {
        {"NO SUCH THING", "feet", SIMCONNECT_DATATYPE_FLOAT64, DatumProblem::UnknownName},
        {"PLANE LATITUDE", "feet", SIMCONNECT_DATATYPE_FLOAT64, DatumProblem::UnknownUnit},
        {"TITLE", "", SIMCONNECT_DATATYPE_INT64, DatumProblem::WrongType},
        {"PLANE ALTITUDE", "feet", SIMCONNECT_DATATYPE_STRING32, DatumProblem::WrongType},
        {"PLANE ALTITUDE", "feet", SIMCONNECT_DATATYPE_INVALID, DatumProblem::UnknownType},
        {"NO SUCH THING", "feet", static_cast<SIMCONNECT_DATATYPE>(77), DatumProblem::UnknownType},
        {"plane altitude", "FEET", SIMCONNECT_DATATYPE_FLOAT64, DatumProblem::None},
    };
    // The type is judged before the name: an unknown name with type 77 reports the type. Names and
    // units match in any case, as the last row shows.
    for (const auto& p : problems) {
        SCOPED_TRACE(std::string(p.name) + " " + p.unit);
        Datum d{p.name, p.unit, p.type, nullptr, 1.0};
        EXPECT_EQ(gf_resolveDatum(d), p.expected);
    }

    // A block of the wrong size changes nothing.
    SimObject object = world.user();
    const Definition position{datum("PLANE LATITUDE", "degrees", SIMCONNECT_DATATYPE_FLOAT64),
                              datum("PLANE LONGITUDE", "degrees", SIMCONNECT_DATATYPE_FLOAT64)};
    const double values[2] = {10.0, 20.0};
    const std::string block(reinterpret_cast<const char*>(values), sizeof values);
    // 12 bytes hold the whole latitude and half the longitude. The latitude must not be taken from
    // them: a block is applied completely or not at all.
    EXPECT_FALSE(gf_applyBlock(position, block.substr(0, 12), object, 1).sizeMatches);
    EXPECT_FALSE(gf_applyBlock(position, block + "x", object, 1).sizeMatches);
    EXPECT_DOUBLE_EQ(object.latDeg, 47.4647);
    // The same block at its right size of 16 bytes now goes through, which shows that the size
    // alone stopped the two before. The changes go to a copy, so the world's user stays where it
    // was.
    const auto applied = gf_applyBlock(position, block, object, 1);
    EXPECT_TRUE(applied.sizeMatches);
    EXPECT_TRUE(applied.moved);
    EXPECT_DOUBLE_EQ(object.latDeg, 10.0);
    EXPECT_DOUBLE_EQ(object.lonDeg, 20.0);
}

// What a session sends, split at each record's size field.
std::vector<std::string> lf_splitRecords(std::string_view bytes)
{
    std::vector<std::string> found;
    while (bytes.size() >= 4) {
        const std::uint32_t size = testBytes::u32At(bytes, 0);
        // The smallest record is a header of 12 bytes. Without the lower limit a size of 0 would
        // never move the view on, and the loop would not end.
        if (size < 12 || size > bytes.size()) {
            ADD_FAILURE() << "a record of " << size << " bytes in " << bytes.size();
            break;
        }
        // Copied into a string of its own, because the bytes passed in may be a temporary that is
        // gone when the caller reads the list.
        found.emplace_back(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
    // One to three bytes left over, too few for a size field, also fail the test.
    EXPECT_TRUE(bytes.empty());
    return found;
}

// Runs the same six calls under different options and compares the bytes sent, with no network
// between: options become session settings, packets go in through receive(), and the records come
// out of takeOutput().
TEST(SimStandIn, RecordsTakeTheFormsTheOptionsChoose)
{
    Scenario scenario = lf_scenario();
    scenario.user.title = "ABCDEFGHIJ";
    scenario.user.atcId = "";
    const struct {
        const char* name;
        std::vector<std::string_view> args;
        std::size_t openBytes;
        std::string titleBlock;
        std::size_t emptyTextBlockBytes; // never less than dwData's 4
        bool emptyReply;
    } cases[] = {
        {"the defaults", {}, 308, std::string("ABCDEFGHIJ\0", 11), 4, true},
        {"padded to 4, the short OPEN",
         {"--stringv-padding", "4", "--open-bytes", "300"},
         300,
         std::string("ABCDEFGHIJ\0\0", 12),
         4,
         true},
        {"padded to 8, silent on nothing found",
         {"--stringv-padding", "8", "--empty-by-type", "none"},
         308,
         std::string("ABCDEFGHIJ\0\0\0\0\0\0", 16),
         8,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // World and session are made anew for each row, so no definition or request carries over.
        World world(scenario, Clock::now());
        const SessionSettings settings = gf_sessionSettings(gf_parseOptions(c.args));
        SessionCore session(settings);
        std::uint32_t packet = 0;
        // The order matters: the open comes first, and each definition before the request that
        // names it. The calls are taken by value so that each can be moved into its packet.
        for (scwire::CallArgs args : std::vector<scwire::CallArgs>{
                 scwire::OpenCall{.clientName = "Brindlewax"},
                 scwire::AddDefinitionCall{407, "TITLE", "", SIMCONNECT_DATATYPE_STRINGV, 0.0f, SIMCONNECT_UNUSED},
                 scwire::RequestDataCall{106, 407, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE, 0, 0, 0, 0},
                 scwire::AddDefinitionCall{410, "ATC ID", "", SIMCONNECT_DATATYPE_STRINGV, 0.0f, SIMCONNECT_UNUSED},
                 scwire::RequestDataCall{107, 410, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE, 0, 0, 0, 0},
                 // Nothing lies within 0 m of the user.
                 scwire::RequestByTypeCall{101, 407, 0, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT}}) {
            // Counted up before use, so the open is packet 1.
            session.receive(world, scwire::gf_encodeCall({++packet, scwire::PROTOCOL_VERSION, std::move(args)}));
        }
        const auto sent = lf_splitRecords(session.takeOutput());
        // The open and the two data requests are answered by one record each and the definitions
        // by none; the by-type request adds a fourth only if empty replies are on. ASSERT, since
        // the records are indexed below.
        ASSERT_EQ(sent.size(), c.emptyReply ? 4u : 3u);

        const std::string& open = sent[0];
        EXPECT_EQ(testBytes::u32At(open, 8), SIMCONNECT_RECV_ID_OPEN);
        EXPECT_EQ(open.size(), c.openBytes);
        // The name starts right after the header of three 4-byte fields: size, version and record
        // id.
        EXPECT_EQ(open.substr(12, 10), std::string("KittyHawk\0", 10));

        // Request, object, definition, flags, entry, out of, datum count; the block.
        const std::string& title = sent[1];
        // Seven fields of 4 bytes follow the 12-byte header, which puts the request at 12, the
        // datum count at 36 and the block at 12 + 28 = 40.
        EXPECT_EQ(testBytes::u32At(title, 8), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
        EXPECT_EQ(testBytes::u32At(title, 12), 106u);
        EXPECT_EQ(testBytes::u32At(title, 16), USER_ID);
        EXPECT_EQ(testBytes::u32At(title, 20), 407u);
        EXPECT_EQ(testBytes::u32At(title, 36), 1u);
        EXPECT_EQ(title.substr(40), c.titleBlock);
        EXPECT_EQ(sent[2].substr(40), std::string(c.emptyTextBlockBytes, '\0'));

        if (c.emptyReply) {
            const std::string& empty = sent[3];
            // Header and fields only: the record ends where a block would begin.
            EXPECT_EQ(empty.size(), 40u);
            EXPECT_EQ(testBytes::u32At(empty, 8), SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE);
            EXPECT_EQ(testBytes::u32At(empty, 12), 101u);
            for (const std::size_t offset : {28u, 32u, 36u}) { // entry 0 of 0, no datum
                EXPECT_EQ(testBytes::u32At(empty, offset), 0u) << offset;
            }
        }
    }
}

// On the message pipe the simulator takes each message as one packet: a
// message of several packets, or of part of one, is the client's fault.
TEST(SimStandIn, AMessageOfOtherThanOneWholePacketIsTheClientsFault)
{
    const auto encode = [](std::uint32_t id, scwire::CallArgs args) {
        return scwire::gf_encodeCall({id, scwire::PROTOCOL_VERSION, std::move(args)});
    };
    // The open takes packet id 1 in the loop, so these two continue with 2 and 3.
    const std::string sim = encode(2, scwire::SubscribeCall{201, "Sim"});
    const std::string frame = encode(3, scwire::SubscribeCall{204, "Frame"});
    // The byte count is that of the whole message, and packets counts the complete ones found in
    // it: a packet and 10 bytes more count 1, a mere beginning counts 0.
    struct Fault {
        std::string what;
        std::size_t bytes;
        std::size_t packets;
    };
    const std::string SEVERAL = "several packets in one message";
    const std::string SPLIT = "a packet split across messages";
    // Two rules show in the rows. If the message starts with a whole packet, that packet is
    // handled and the rest dropped; if not, the whole message is dropped. What is dropped is not
    // joined to the next message, so the frame subscription that follows a torn one is read from
    // its own first byte.
    const struct {
        const char* name;
        std::vector<std::string> messages;  // after the open, in its own message
        std::vector<std::uint32_t> handled; // the event ids subscribed, in order
        std::vector<Fault> faults;
    } cases[] = {
        {"a packet per message", {sim, frame}, {201, 204}, {}},
        {"two packets in one message: the first counts",
         {sim + frame},
         {201},
         {{SEVERAL, sim.size() + frame.size(), 2}}},
        {"a packet and the start of the next",
         {sim + frame.substr(0, 10), frame},
         {201, 204},
         {{SEVERAL, sim.size() + 10, 1}}},
        {"the start of a packet, then a whole one", {sim.substr(0, 20), frame}, {204}, {{SPLIT, 20, 0}}},
        {"less than a size", {sim.substr(0, 3), frame}, {204}, {{SPLIT, 3, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world(lf_scenario(), Clock::now());
        const SessionSettings settings = gf_sessionSettings(Options{});
        SessionCore session(settings);
        const std::string open = encode(1, scwire::OpenCall{.clientName = "Brindlewax"});
        session.receiveMessage(world, open, open.size());
        for (const auto& message : c.messages) {
            session.receiveMessage(world, message, message.size());
        }
        // A message of the wrong shape is noted but does not end the session.
        EXPECT_FALSE(session.ended());
        std::vector<std::uint32_t> handled;
        std::vector<Fault> faults;
        // Reads the call log from its start. Calls and faults share one list in order of arrival;
        // the open is in it too, hence the filter by call name.
        const auto log = nlohmann::json::parse(world.calls.since(0));
        for (const auto& entry : log["calls"]) {
            if (entry.contains("fault")) {
                faults.push_back({entry["fault"], entry["bytes"], entry["packets"]});
            } else if (entry["call"] == "SubscribeToSystemEvent") {
                handled.push_back(entry["args"]["eventId"]);
            }
        }
        EXPECT_EQ(handled, c.handled);
        // The lengths have to agree before the two lists are compared entry by entry.
        ASSERT_EQ(faults.size(), c.faults.size());
        for (std::size_t i = 0; i < faults.size(); ++i) {
            EXPECT_EQ(faults[i].what, c.faults[i].what);
            EXPECT_EQ(faults[i].bytes, c.faults[i].bytes);
            EXPECT_EQ(faults[i].packets, c.faults[i].packets);
        }
        // The counter and the log must tell the same story.
        EXPECT_EQ(world.clientFaults, c.faults.size());
    }
    // The count, for scripts.
    SharedWorld shared(lf_scenario(), Clock::now());
    // What lock() returns ends with this statement, so nothing here still holds it when the
    // command runs. The number is set by hand, since only the reading is tested.
    shared.lock()->clientFaults = 3;
    EXPECT_EQ(nlohmann::json::parse(gf_runCommand(shared, "", "faults"))["faults"], 3);
}

// Bad commands are answered, not thrown: each gives a JSON object with ok false and a text that
// says why. A good one at the end shows its effect on the world.
TEST(SimStandIn, CommandsRejectBadInput)
{
    SharedWorld world(lf_scenario(), Clock::now());
    // A command may be a JSON object or a bare word, and both forms are checked. Types are strict:
    // 1 is not taken for true.
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"not JSON", "{\"cmd\": "},
        {"no cmd", R"({"what": "list"})"},
        {"unknown command", "fly"},
        {"latitude out of range", R"({"cmd": "user", "latDeg": 100})"},
        {"flight without running", R"({"cmd": "flight"})"},
        {"flight with a number", R"({"cmd": "flight", "running": 1})"},
        {"exception without number", R"({"cmd": "exception", "sendId": 3})"},
        {"loaded with an unknown record", R"({"cmd": "loaded", "record": "both"})"},
        {"svg without a file", R"({"cmd": "svg"})"},
        {"a trace in another format", R"({"cmd": "trace-dump", "format": "xml"})"},
        {"a trace to no file", R"({"cmd": "trace-dump", "path": ""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = nlohmann::json::parse(gf_runCommand(world, "", c.line));
        EXPECT_EQ(answer["ok"], false);
        EXPECT_FALSE(answer["error"].get<std::string>().empty());
    }
    // The user moves, lands on the terrain and keeps a track.
    const auto moved = nlohmann::json::parse(
        gf_runCommand(world, "", R"({"cmd": "user", "latDeg": 47.48, "lonDeg": 8.55, "onGround": true})"));
    // No altitude is sent. The new place is about 1 nm from LSZH, so the ground height there
    // becomes the user's.
    ASSERT_EQ(moved["ok"], true);
    EXPECT_DOUBLE_EQ(moved["user"]["altitudeFt"].get<double>(), ZURICH_ELEVATION_FT);
    // The starting point and the place moved to.
    EXPECT_EQ(world.lock()->user().track.size(), 2u);
}

// Checks the picture as text: what must be there, what must not, and that names chosen by a client
// cannot break the markup.
TEST(SimStandIn, PictureShowsTheScene)
{
    World world(lf_scenario(), Clock::now());
    SIMCONNECT_DATA_INITPOSITION init = initPosition(47.47, 8.55, true);
    SimObject& ai = world.createAi("Any <Livery>", "D-A&B", init);
    // The aircraft is changed directly through its reference, so the world has to be told after
    // each step; the steps are what the line of the track is drawn from.
    for (int step = 1; step <= 5; ++step) {
        ai.latDeg += 0.002;
        world.noteMoved(ai);
    }
    const std::string svg = gf_sceneSvg(world);
    // Searching backwards from position 0 can match only at the very start, so the picture must
    // begin with the tag.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("D-A&amp;B #100"), std::string::npos); // the tail number and object id, escaped
    EXPECT_EQ(svg.find("D-A&B"), std::string::npos);
    EXPECT_NE(svg.find("<polyline"), std::string::npos); // its track
    EXPECT_NE(svg.find("SWR2 (sim)"), std::string::npos);
    EXPECT_NE(svg.find("LSZH 1416 ft"), std::string::npos);
    // FAR1 stands at LSZB, about 54 nm from the user, so the aircraft and its airport are both
    // left out.
    EXPECT_EQ(svg.find("FAR1"), std::string::npos); // too far away to show
    EXPECT_EQ(svg.find("LSZB"), std::string::npos);
    EXPECT_NE(svg.find("user: Test Liner 320 Livery"), std::string::npos);
}

// On the stand-in's own clock: a second is exactly a second.
class SimStandInSeconds : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, when the handle may still be null. The session is closed
    // before the in-process link it uses is taken down.
    void TearDown() override
    {
        if (handle != nullptr) {
            SimConnect_Close(handle);
        }
        gf_disconnectInProcess();
    }
    SIMCONNECT_HANDLE handle = nullptr;
};

TEST_F(SimStandInSeconds, OneSecondEventComesEachSecondWhileTheFlightRuns)
{
    constexpr std::uint32_t EVENT_SECOND = 206;
    // Its time moves only through step(), so the test needs no waiting and the counts are exact.
    SteppedStandIn standIn(Options{}, lf_scenario());
    // Must come before the open, which then reaches this simulator directly and not through a
    // network address.
    gf_connectInProcess(standIn);
    ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_SECOND, "1sec"), SIMCONNECT_OK);
    Collector collector;
    // Lets the given time pass, fetches what it produced in one dispatch, and returns the total so
    // far, since the collector keeps all earlier events.
    const auto seconds = [&](double run) {
        standIn.step(run);
        SimConnect_CallDispatch(handle, &Collector::collect, &collector);
        return collector.events(EVENT_SECOND).size();
    };
    EXPECT_EQ(seconds(0.9), 0u);
    // 0.9 + 2.6 = 3.5 seconds have run, so the events of seconds 1, 2 and 3 are in.
    EXPECT_EQ(seconds(2.6), 3u);
    // The list of pointers is a temporary, but the record lies in the collector and stays valid as
    // long as nothing more is collected.
    const auto& event = collector.events(EVENT_SECOND).front()->as<SIMCONNECT_RECV_EVENT>();
    EXPECT_EQ(event.dwID, SIMCONNECT_RECV_ID_EVENT);
    EXPECT_EQ(event.uGroupID, SIMCONNECT_UNUSED);

    // Paused: none; resumed: the next a full second later.
    ASSERT_EQ(nlohmann::json::parse(standIn.command(R"({"cmd": "flight", "running": false})"))["ok"], true);
    EXPECT_EQ(seconds(3.0), 3u);
    ASSERT_EQ(nlohmann::json::parse(standIn.command(R"({"cmd": "flight", "running": true})"))["ok"], true);
    // The half second that had run before the pause is not carried over; if it were, the event
    // would come 0.5 seconds after the start and be counted here.
    EXPECT_EQ(seconds(0.9), 3u);
    // 0.9 + 0.2 = 1.1 seconds since the flight resumed, just past the next event.
    EXPECT_EQ(seconds(0.2), 4u);
}

class SimStandInService : public StandInFixture {};

// Builds its own simulator in place of start(), because it needs an inspection socket and output
// files. It follows one client and one inspection connection side by side, then looks at what
// remains on disk.
TEST_F(SimStandInService, InspectionChannelAnswersLineByLineAndFilesAreWritten)
{
    // Declared outside the inner block, so the folder outlives the simulator that still writes
    // into it when it ends.
    const TempDir folder("simstandin");
    auto simulator = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
    auto inspection = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
    Options options;
    options.svgPath = (folder / "scene.svg").string();
    options.recordPath = (folder / "calls.jsonl").string();
    setAddress(simulator.port);
    {
        // The block ends the simulator's life before the files are checked for the second time.
        StandIn local(options, lf_scenario(), std::move(simulator.socket), std::move(inspection.socket));
        Collector collector;
        SIMCONNECT_HANDLE handle = nullptr;
        ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, 201, "Sim"), SIMCONNECT_OK);
        // The OPEN record and one event that follows the subscription at once.
        ASSERT_TRUE(collector.until(handle, [&] { return collector.records.size() == 2; }));

        auto connected = net::gf_tcpConnect("127.0.0.1", inspection.port, 1000ms);
        ASSERT_EQ(connected.error, 0);
        // Two commands in one write, and a third split across two.
        ASSERT_EQ(net::gf_sendAll(connected.socket, "list\n{\"cmd\":\"svg\"}\n{\"cmd\":\"fl"), 0);
        // The second half of the command; the simulator must keep an unfinished line until its end
        // arrives.
        ASSERT_EQ(net::gf_sendAll(connected.socket, "ight\",\"running\":false}\n"), 0);
        std::string received;
        char buffer[65536];
        ASSERT_TRUE(testWait::until(
            [&] {
                // Waits in short slices, so that the limit of the outer wait still takes effect
                // when nothing arrives.
                if (net::gf_waitReadable(connected.socket, 10ms) == net::Wait::Ready) {
                    const auto got = net::gf_receive(connected.socket, buffer, sizeof buffer);
                    received.append(buffer, got.bytes);
                }
                // Each answer is one line, and the answers may come in pieces, so line ends are
                // counted and not reads.
                return std::count(received.begin(), received.end(), '\n') == 3;
            },
            5s));
        std::istringstream lines(received);
        std::string line;
        std::getline(lines, line);
        const auto list = nlohmann::json::parse(line);
        EXPECT_EQ(list["sessionOpen"], true);
        EXPECT_EQ(list["client"], "Brindlewax");
        // The user and the three foreign aircraft.
        EXPECT_EQ(list["objects"].size(), 4u);
        std::getline(lines, line);
        EXPECT_EQ(nlohmann::json::parse(line)["ok"], true);
        // The answer to the svg command has arrived, so the file must already be complete.
        EXPECT_NE(lf_read(folder / "scene.svg").find("user: Test Liner"), std::string::npos);
        std::getline(lines, line);
        EXPECT_EQ(nlohmann::json::parse(line)["ok"], true);
        // Stopping the flight over the inspection connection reaches the client as a third record,
        // the subscribed event with the value 0.
        ASSERT_TRUE(collector.until(handle, [&] { return collector.records.size() == 3; }));
        EXPECT_EQ(collector.records.back().as<SIMCONNECT_RECV_EVENT>().dwData, 0u);
        SimConnect_Close(handle);
        // Removed so that the picture found after the block can only be the one written at the
        // end.
        std::filesystem::remove(folder / "scene.svg");
    }
    // At the end: the picture again, and one line per call.
    EXPECT_NE(lf_read(folder / "scene.svg").find("</svg>"), std::string::npos);
    std::istringstream record(lf_read(folder / "calls.jsonl"));
    std::vector<std::string> names;
    for (std::string line; std::getline(record, line);) {
        names.push_back(nlohmann::json::parse(line)["call"]);
    }
    // In the order of arrival, with client calls only: the inspection commands are not recorded.
    EXPECT_EQ(names, (std::vector<std::string>{"Open", "SubscribeToSystemEvent"}));
}

// Sends raw bytes over plain connections, since the client layer would not produce such packets.
// Each row must cost the sender its own connection and nothing else, so all rows run against the
// same simulator.
TEST_F(SimStandInService, MalformedClientsEndOnlyTheirOwnSession)
{
    start();
    const scwire::Call rogueOpen{1, scwire::PROTOCOL_VERSION, scwire::OpenCall{.clientName = "Rogue"}};
    const scwire::Call subscribe{1, scwire::PROTOCOL_VERSION, scwire::SubscribeCall{201, "Sim"}};
    const std::string openPacket = scwire::gf_encodeCall(rogueOpen);
    // Builds the 16-byte packet header: size, protocol version, call id and packet id. The size is
    // given by the caller and counts the header too.
    const auto header = [](std::uint32_t size, std::uint32_t id) {
        return testBytes::u32(size) + testBytes::u32(scwire::PROTOCOL_VERSION) + testBytes::u32(id) + testBytes::u32(2);
    };
    std::string unterminated = scwire::gf_encodeCall(subscribe);
    // The name starts after the 16-byte header and the 4-byte event id; filling from offset 20 to
    // the end leaves no NUL in it.
    std::fill(unterminated.begin() + 20, unterminated.end(), 'S');
    // The welcomed rows put a valid open in front, so the error meets a running session; the
    // others fail before there is one. The last row's packet is well formed in size, 16 + 20 + 8 =
    // 44 bytes, but announces one unit of 64 bytes and carries 8.
    const struct {
        const char* name;
        std::string bytes;
        bool welcomed; // the open is accepted before the fault
    } cases[] = {
        {"a size of 4 GiB", testBytes::u32(0xFFFFFFFFu) + "junk", false},
        {"a size below the header", testBytes::u32(12) + testBytes::u32(5) + testBytes::u32(0xF0000001u), false},
        {"a call before the open", scwire::gf_encodeCall(subscribe), false},
        {"an open cut short", header(24, 0xF0000001u) + std::string(8, 'R'), false},
        {"a newer protocol than the simulator's",
         scwire::gf_encodeCall({1, scwire::NEWEST_PROTOCOL_VERSION + 1, scwire::OpenCall{.clientName = "Rogue"}}),
         false},
        {"an unknown call after the open", openPacket + header(16, 0xF0000077u), true},
        {"a call id without its flag bits", openPacket + header(16 + 8, 0x2Cu) + std::string(8, '\0'), true},
        {"a second open", openPacket + openPacket, true},
        {"a name without its NUL", openPacket + unterminated, true},
        {"a block shorter than its units",
         openPacket + header(16 + 20 + 8, 0xF0000010u) + testBytes::u32(402) + testBytes::u32(8) + testBytes::u32(0) +
             testBytes::u32(1) + testBytes::u32(64) + std::string(8, 'x'),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto connected = net::gf_tcpConnect("127.0.0.1", port, 1000ms);
        ASSERT_EQ(connected.error, 0);
        ASSERT_EQ(net::gf_sendAll(connected.socket, c.bytes), 0);
        // The stand-in answers what it accepted, then closes this connection.
        std::string received;
        // An error while receiving counts as closed as well, since the end of a connection may
        // reach the client as a reset.
        bool closed = false;
        char buffer[4096];
        ASSERT_TRUE(testWait::until(
            [&] {
                if (net::gf_waitReadable(connected.socket, 10ms) == net::Wait::Ready) {
                    const auto got = net::gf_receive(connected.socket, buffer, sizeof buffer);
                    received.append(buffer, got.bytes);
                    closed = got.closed || got.error != 0;
                }
                return closed;
            },
            5s));
        // Cuts what was received into records. If nothing came there is no first record, and the
        // id 0 stands for that, which is fine for a client that was not welcomed.
        scwire::PacketReader reader{sizeof(SIMCONNECT_RECV)};
        reader.append(received.data(), received.size());
        const auto first = reader.next();
        const auto firstId = first ? testBytes::u32At(*first, 8) : 0u;
        if (c.welcomed) {
            EXPECT_EQ(firstId, SIMCONNECT_RECV_ID_OPEN);
        } else {
            EXPECT_NE(firstId, SIMCONNECT_RECV_ID_OPEN);
        }
    }
    // Still serving.
    Collector collector;
    // After all those connections an ordinary client must still get its OPEN record.
    EXPECT_NE(open(collector), nullptr);
    EXPECT_FALSE(standIn->finished());
}
