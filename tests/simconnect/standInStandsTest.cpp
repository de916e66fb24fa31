// The simulator stand-in with the stands of the user's airport: the
// scenario's stands file, the stand of each object in "list", the stands and
// statics in the picture, and the Zurich scenario that parks the user on E27.
#include "tests/simconnect/standInSupport.h"
#include "tools/simstandin/control.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/stands.h"
#include "tools/simstandin/svg.h"
#include "tools/simstandin/world.h"

#include "core/geodesy.h"
#include "core/textUtil.h"
#include "tests/support/airportFileText.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace standInSupport;
using namespace simstandin;

namespace {

// A minute of latitude is one nautical mile, so a degree is 60 of them. With 1852 m to the mile,
// 1.9 m north is about 0.0000171 degrees.
constexpr double DEG_PER_METRE_NORTH = 1.0 / (60.0 * METRES_PER_NM);

// An airport file as the converter writes it, around the test scenario's user
// (47.4647, 8.5492): S1 under the user, S2 and the helipad H1 north-east.
std::string lf_airportFile(const std::string& parkpositions)
{
    return testAirportFile("Test Field", 1416, parkpositions);
}

// The tests index the loaded stands by this order. S2 lies about 33 m north and 60 m east of S1,
// so an aircraft within two metres of one cannot be near the other. The negative heading of H1 is
// there to be brought into the range from 0 to 360.
const std::string THREE_STANDS =
    R"(<parkpos id="S1" latitude="47.464700" longitude="8.549200" heading="90.0" radius="20.0" />
<parkpos id="S2" latitude="47.465000" longitude="8.550000" heading="350.0" radius="30.0" />
<parkpos id="H1" latitude="47.465500" longitude="8.551000" heading="-20.0" radius="3.0" />
)";

void lf_write(const std::filesystem::path& path, const std::string& text)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before a loader opens it. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The test scenario with this standsFile value.
std::string lf_scenarioWithStands(const nlohmann::json& standsFile)
{
    // Takes a JSON value rather than a string so that a test can also put in a value of the wrong
    // type, such as 3.
    auto root = nlohmann::json::parse(SCENARIO_JSON);
    root["standsFile"] = standsFile;
    return root.dump();
}

nlohmann::json lf_list(SharedWorld& world)
{
    return nlohmann::json::parse(gf_runCommand(world, "", "list"));
}

// The result points into the given list and is nullptr when no object has the id. The list must
// outlive the pointer: with a temporary list it may be used only within the same statement.
const nlohmann::json* lf_object(const nlohmann::json& list, std::uint32_t id)
{
    for (const auto& object : list["objects"]) {
        if (object["id"] == id) {
            return &object;
        }
    }
    return nullptr;
}

// Counts matches that do not overlap, since the search goes on behind each hit: "aa" is found
// twice in "aaaa". The part must not be empty, or the position would never move on.
std::size_t lf_count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

} // namespace

// Both folders hold a TEST.xml, with three stands in one and a single stand in the other, so the
// number of stands tells which file was read.
TEST(SimStandInStands, ScenarioReadsTheStandsFileBesideItOrFromTheStandsFolder)
{
    const TempDir folder("bwx-stands");
    std::filesystem::create_directories(folder / "scenarios");
    std::filesystem::create_directories(folder / "built");
    lf_write(folder / "scenarios" / "TEST.xml", lf_airportFile(THREE_STANDS));
    lf_write(folder / "built" / "TEST.xml", lf_airportFile(R"(<parkpos id="B1" latitude="47.4" longitude="8.5" )"
                                                           R"(heading="0" radius="20" />)"));
    lf_write(folder / "scenarios" / "test.json", lf_scenarioWithStands("TEST.xml"));

    const Scenario beside = gf_loadScenario(folder / "scenarios" / "test.json");
    EXPECT_EQ(beside.standsFile, "TEST.xml");
    ASSERT_EQ(beside.stands.size(), 3u);
    EXPECT_EQ(beside.stands[1].id, "S2");
    EXPECT_DOUBLE_EQ(beside.stands[1].latDeg, 47.465);
    EXPECT_NEAR(beside.stands[1].headingDeg, 350.0, 1e-9);
    EXPECT_NEAR(beside.stands[1].radiusM, 30.0, 1e-9);
    EXPECT_NEAR(beside.stands[2].headingDeg, 340.0, 1e-9); // the file's -20

    // With a stands folder given, its file wins over the one beside the scenario, although both
    // exist.
    const Scenario built = gf_loadScenario(folder / "scenarios" / "test.json", folder / "built");
    ASSERT_EQ(built.stands.size(), 1u);
    EXPECT_EQ(built.stands[0].id, "B1");

    // An absolute name is taken as it is.
    const Scenario absolute = gf_parseScenario(lf_scenarioWithStands((folder / "scenarios" / "TEST.xml").string()),
                                               folder / "nowhere", folder / "built");
    // Three stands can only come from the file named by its full path: the folder "nowhere" was
    // never made, and the TEST.xml in "built" holds one.
    EXPECT_EQ(absolute.stands.size(), 3u);

    // The unchanged test scenario loads no stands, even though a TEST.xml lies in the folder it is
    // resolved against.
    EXPECT_TRUE(gf_parseScenario(SCENARIO_JSON, folder / "scenarios").stands.empty());
}

// Runs one broken file per row and checks the error's text, not just that there is one: it must
// start with the full path and contain the row's reason.
TEST(SimStandInStands, BadStandsFileIsReportedWithItsPathAndReason)
{
    const TempDir folder("bwx-stands");
    // The row without a meta block cuts the file at "<parameters>". The offset is looked up in a
    // file without stands, so it relies on the text before that tag being the same with and
    // without them.
    const struct {
        const char* name;
        std::optional<std::string> content; // none: no file
        const char* expected;
    } cases[] = {
        {"no file", std::nullopt, "cannot be read"},
        {"not XML", std::string("stands"), "could not load file"},
        {"no meta block", lf_airportFile(THREE_STANDS).substr(lf_airportFile("").find("<parameters>")),
         "refused to load"},
        {"no stand", lf_airportFile(""), "holds no stand"},
        {"a stand twice", lf_airportFile(THREE_STANDS + THREE_STANDS), "S1 appears more than once"},
        {"only a stand at the origin",
         lf_airportFile(R"(<parkpos id="Z" latitude="0" longitude="0" heading="0" radius="20" />)"), "holds no stand"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / (std::string(c.name) + ".xml");
        if (c.content) {
            lf_write(file, *c.content);
        }
        try {
            gf_parseScenario(lf_scenarioWithStands(file.filename().string()), folder.path());
            // Reached only when the loader did not throw. The text is checked in the handler,
            // which is why this is no EXPECT_THROW.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // rfind with start position 0 can match only at the very beginning, so this is a
            // starts-with test.
            EXPECT_EQ(what.rfind("scenario: standsFile: stands file " + file.string(), 0), 0u) << what;
            EXPECT_NE(what.find(c.expected), std::string::npos) << what;
        }
    }
    // Not a file name at all: the scenario's own error.
    for (const nlohmann::json& value : {nlohmann::json(""), nlohmann::json(3)}) {
        SCOPED_TRACE(value.dump());
        // std::invalid_argument is not a std::runtime_error, so this keeps a bad scenario value
        // apart from a stands file that cannot be used.
        EXPECT_THROW(gf_parseScenario(lf_scenarioWithStands(value), folder.path()), std::invalid_argument);
    }
}

// Puts aircraft at known offsets from S2 and reads back the stand, the offset and the heading
// difference from "list". The rows at 1.9 m and 2.1 m lie on either side of the two-metre limit.
TEST(SimStandInStands, ListGivesTheStandWithinTwoMetresOfEachObject)
{
    Scenario scenario = gf_parseScenario(SCENARIO_JSON);
    const TempDir folder("bwx-stands");
    lf_write(folder / "TEST.xml", lf_airportFile(THREE_STANDS));
    // Set before the world is built from the scenario. The stands are loaded directly, so the
    // standsFile entry plays no part here.
    scenario.stands = gf_loadStandsFile(folder / "TEST.xml");
    SharedWorld world(scenario, Clock::now());

    // The heading difference is the smaller angle between the two: 350 and 10 degrees are 20
    // apart, not 340, and 170 against 350 gives the largest possible value, 180.
    const struct {
        const char* name;
        double northM; // from S2
        double headingDeg;
        const char* stand; // nullptr: none
        double offsetM;
        double headingDiffDeg;
    } cases[] = {
        {"on the centre, on the heading", 0.0, 350.0, "S2", 0.0, 0.0},
        {"1.9 m off, turned across north", 1.9, 10.0, "S2", 1.9, 20.0},
        {"on the centre, turned about", 0.0, 170.0, "S2", 0.0, 180.0},
        {"2.1 m off", -2.1, 350.0, nullptr, 0.0, 0.0},
    };
    std::vector<std::uint32_t> ids;
    for (const auto& c : cases) {
        // Held for one pass of the loop, so the lock is gone before lf_list passes the world to
        // gf_runCommand.
        auto locked = world.lock();
        SimObject& ai = locked->createAi("Test Liner", "HB-ABC*", initPosition(47.465, 8.55, true));
        // Moved after creation, so the aircraft's state is exactly the row's offset and heading.
        ai.latDeg += c.northM * DEG_PER_METRE_NORTH;
        ai.headingDeg = c.headingDeg;
        // Kept in the order of the rows; the loop below pairs ids and cases by index.
        ids.push_back(ai.id);
    }
    const auto list = lf_list(world);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const nlohmann::json* object = lf_object(list, ids[i]);
        ASSERT_NE(object, nullptr);
        if (c.stand == nullptr) {
            // at() throws for a missing key, so an object off the stands must carry the three keys
            // with null in them.
            EXPECT_TRUE(object->at("stand").is_null());
            EXPECT_TRUE(object->at("standOffsetM").is_null());
            EXPECT_TRUE(object->at("standHeadingDiffDeg").is_null());
            continue;
        }
        EXPECT_EQ(object->at("stand"), c.stand);
        EXPECT_NEAR(object->at("standOffsetM").get<double>(), c.offsetM, 0.01);
        EXPECT_NEAR(object->at("standHeadingDiffDeg").get<double>(), c.headingDiffDeg, 1e-9);
    }
    // The user stands on S1; the simulator's own aircraft on none.
    EXPECT_EQ(lf_object(list, USER_ID)->at("stand"), "S1");
    EXPECT_TRUE(lf_object(list, 901)->at("stand").is_null());

    // Without stands the list is as it always was.
    SharedWorld plain(gf_parseScenario(SCENARIO_JSON), Clock::now());
    // A scenario without stands leaves the key out altogether, which differs from the null of an
    // object that stands on none.
    EXPECT_FALSE(lf_object(lf_list(plain), USER_ID)->contains("stand"));
}

// Checks the drawing by looking for pieces of its SVG text: first with stands and the user on S1,
// then with the user moved away, then in a world without stands.
TEST(SimStandInStands, PictureDrawsTheStandsTheUsersStandAndTheStatics)
{
    Scenario scenario = gf_parseScenario(SCENARIO_JSON);
    const TempDir folder("bwx-stands");
    lf_write(folder / "TEST.xml", lf_airportFile(THREE_STANDS));
    scenario.stands = gf_loadStandsFile(folder / "TEST.xml");
    SharedWorld world(scenario, Clock::now());
    {
        // The braces end this lock before world.lock() is taken again for the drawing.
        auto locked = world.lock();
        // The two aircraft differ in the "*" at the end of the tail, which makes the first one a
        // static. They get the ids 100 and 101 in the order of creation.
        locked->createAi("Test Liner", "EZY2*", initPosition(47.465, 8.55, true));
        locked->createAi("Test Liner", "SWR3", initPosition(47.466, 8.55, true));
    }
    std::string svg = gf_sceneSvg(*world.lock());
    // The text has no closing quote, so it matches both "stand" and "stand userStand" and counts
    // the stands drawn, marked or not. The next line counts the marked one alone.
    EXPECT_EQ(lf_count(svg, "<g class=\"stand"), 3u);
    EXPECT_EQ(lf_count(svg, "<g class=\"stand userStand\">"), 1u);
    EXPECT_NE(svg.find(">S2</text>"), std::string::npos);
    EXPECT_NE(svg.find("user stand S1</text>"), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"static\">"), std::string::npos);
    EXPECT_NE(svg.find("static EZY2* #100"), std::string::npos);
    EXPECT_NE(svg.find("SWR3 #101"), std::string::npos);
    EXPECT_EQ(svg.find("static SWR3"), std::string::npos);
    EXPECT_EQ(svg.find("static EZY1*"), std::string::npos); // the simulator's own, not ours

    // The user taxies off its stand: no stand is marked.
    ASSERT_EQ(nlohmann::json::parse(gf_runCommand(world, "", R"({"cmd": "user", "latDeg": 47.4640})"))["ok"], true);
    svg = gf_sceneSvg(*world.lock());
    // The user now is 0.0007 degrees, about 78 m, south of S1. The three stands are still drawn,
    // but none carries the mark.
    EXPECT_EQ(lf_count(svg, "<g class=\"stand"), 3u);
    EXPECT_EQ(svg.find("userStand"), std::string::npos);

    // Without stands: no stand, and a "*" tail drawn as any AI aircraft.
    World plain(gf_parseScenario(SCENARIO_JSON), Clock::now());
    // Same tail and place as in the first picture, so the missing stands alone make the
    // difference. This is a bare World, which needs no lock.
    plain.createAi("Test Liner", "EZY2*", initPosition(47.465, 8.55, true));
    svg = gf_sceneSvg(plain);
    EXPECT_EQ(svg.find("class=\"stand"), std::string::npos);
    EXPECT_EQ(svg.find("class=\"static\""), std::string::npos);
    EXPECT_NE(svg.find("EZY2* #100"), std::string::npos);
}

// The Zurich scenario with stands: the user parked on E27 of the converted
// file, far enough from every recorded ground position that no recorded
// aircraft taxies through it.
TEST(SimStandInStands, ZurichScenarioParksTheUserOnE27AwayFromTheRecordedTraffic)
{
    const Scenario scenario =
        gf_loadScenario(std::filesystem::path(BWX_SCENARIOS_DIR) / "lszh-stand.json", BWX_CONVERTED_STANDS_DIR);
    // Ties the test to the converted airport file: a conversion that yields another number of
    // stands has to change this figure as well.
    EXPECT_EQ(scenario.stands.size(), 164u);
    SharedWorld world(scenario, Clock::now());
    // Copied, because the list it is found in is a temporary that is gone after this statement.
    const auto user = *lf_object(lf_list(world), 1);
    EXPECT_EQ(user["stand"], "E27");
    EXPECT_LT(user["standOffsetM"].get<double>(), 0.01);
    EXPECT_LT(user["standHeadingDiffDeg"].get<double>(), 0.01);

    std::ifstream recording(std::string(BWX_TRAJECTORIES_DIR) + "/lszh-flights.csv");
    std::string line;
    // Takes the header row, and also fails here when the recording could not be opened.
    ASSERT_TRUE(std::getline(recording, line));
    const auto columns = gf_split(line, ',');
    // Gives the index of a named column, or columns.size() when there is none; the assertion below
    // catches that for the three columns at once.
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    const std::size_t lat = column("lat");
    const std::size_t lon = column("lon");
    const std::size_t onGround = column("on_ground");
    ASSERT_LT(std::max({lat, lon, onGround}), columns.size());
    // Larger than any distance on Earth in metres, so the first row on the ground replaces it.
    double nearestM = 1e9;
    std::size_t groundRows = 0;
    while (std::getline(recording, line)) {
        const auto fields = gf_split(line, ',');
        // The number of fields is tested first, so the index into them is in range. Short or
        // overlong rows and aircraft in the air are left out.
        if (fields.size() != columns.size() || fields[onGround] != "1") {
            continue;
        }
        ++groundRows;
        nearestM = std::min(nearestM, gf_distanceNm({scenario.user.latDeg, scenario.user.lonDeg},
                                                    {std::stod(fields[lat]), std::stod(fields[lon])}) *
                                          METRES_PER_NM);
    }
    // Guards the next check, which would pass on the starting value if no row had been counted.
    EXPECT_GT(groundRows, 100u);
    EXPECT_GE(nearestM, 208.0);
}
