// The ground-network reader against the Zurich file, the recorded Zurich
// flights, and small hand-written files for the mapping and the refusals.
#include "tools/parking/groundnet.h"

#include "core/geodesy.h"
#include "core/textUtil.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace parkingtool;

namespace {

// The "too far" refusal prints this point and a distance measured from it, so a change here also
// changes the expected 47.458056, 8.548056 and 5823 m in RefusesBadFilesNamingTheStand.
constexpr LatLon LSZH_REFERENCE{47.458056, 8.548056};
// In metres. The same refusal text quotes it as "at most 5000 m".
constexpr double MAX_DIST_M = 5000.0;

// The Zurich file is read once, on the first call, and shared by the tests that use it. The result
// lives until the program ends, so pointers that lf_find takes from it stay valid. A refused file
// is kept too, which is why tests assert ok() before looking at stands.
const GroundnetResult& lf_lszh()
{
    static const GroundnetResult result =
        gf_readGroundnetFile(std::string(BWX_STANDS_DIR) + "/lszh/LSZH.groundnet.xml", LSZH_REFERENCE, MAX_DIST_M);
    return result;
}

// Returns a pointer into result, which must outlive it, or nullptr when no stand has this label.
// The reader refuses files with a repeated label, so the first match is the only one.
const GroundnetStand* lf_find(const GroundnetResult& result, const std::string& id)
{
    const auto found =
        std::find_if(result.stands.begin(), result.stands.end(), [&](const GroundnetStand& s) { return s.id == id; });
    return found == result.stands.end() ? nullptr : &*found;
}

// A <Parking> element with the attributes a stand needs.
std::string lf_parking(const std::string& name, const std::string& number, const std::string& lat,
                       const std::string& lon, const std::string& heading = "90", const std::string& radius = "20",
                       const std::string& type = "gate")
{
    // The values go in as they are, without XML escaping, so they must not hold quotes or angle
    // brackets. An empty argument gives an empty attribute, not a missing one; tests for missing
    // attributes write their own element.
    return fmt::format(R"(<Parking index="0" type="{}" name="{}" number="{}" lat="{}" lon="{}" heading="{}" )"
                       R"(radius="{}" airlineCodes="SWR" pushBackRoute="3"/>)",
                       type, name, number, lat, lon, heading, radius);
}

// The taxi node also carries lat and lon but is no <Parking>. It must never turn up in the stands
// or the counts: five parkings inside this frame have to give "5 read".
std::string lf_groundnet(const std::string& parkings)
{
    return "<?xml version=\"1.0\"?>\r\n<groundnet><version>1</version><parkingList>" + parkings +
           "</parkingList><TaxiNodes><node index=\"0\" lat=\"N47 27.000\" lon=\"E08 33.000\"/></TaxiNodes></groundnet>";
}

// A stand of the Zurich file at the given place.
std::string lf_zurichStand(const std::string& name, const std::string& number = "1")
{
    // This is the place of stand A02, roughly 950 m from LSZH_REFERENCE and so well inside
    // MAX_DIST_M. Stands built here share one spot, which the reader accepts as long as their
    // labels differ.
    return lf_parking(name, number, "N47 27.203", "E08 33.515");
}

// The heading is in degrees, as in the file, and is converted when compared. There is no cargo
// field because the Zurich file has no cargo stand.
struct KnownStand {
    const char* id;
    double latDeg;
    double lonDeg;
    double headingDeg;
    double radiusM;
    bool heli;
    bool ramp;
};

TEST(Groundnet, ZurichStandsAndCounts)
{
    const GroundnetResult& lszh = lf_lszh();
    ASSERT_TRUE(lszh.ok()) << lszh.error;
    EXPECT_EQ(gf_groundnetCountsText(lszh), "164 read, 164 written (97 plain, 51 ramp, 16 heli)");
    // The counts text cannot show this, since cargo stands are counted among the plain ones.
    EXPECT_TRUE(std::none_of(lszh.stands.begin(), lszh.stands.end(), [](const GroundnetStand& s) { return s.cargo; }));

    // The file gives degrees and decimal minutes, so most places are written as that sum: 27.095
    // minutes are 27.095 / 60 degrees. A02 is given in decimal degrees instead, from N47 27.203
    // and E08 33.515.
    const KnownStand known[] = {
        {"A02", 47.453383, 8.558583, 6.0, 24.0, false, false},
        // typed gate, but a helipad
        {"Heli_13", 47 + 27.095 / 60, 8 + 32.908 / 60, 287.548, 3.0, true, false},
        // typed ga, still a helipad and not a ramp stand; no number
        {"Heli_EAST", 47 + 27.469 / 60, 8 + 34.249 / 60, 326.0, 3.0, true, false},
        {"GAEAST1_1", 47 + 27.245 / 60, 8 + 34.342 / 60, 186.0, 9.0, false, true},
        {"T42", 47 + 26.618 / 60, 8 + 33.993 / 60, 140.0, 24.0, false, false},
    };
    for (const KnownStand& k : known) {
        SCOPED_TRACE(k.id);
        const GroundnetStand* stand = lf_find(lszh, k.id);
        // The assertion leaves the whole test, so the lines below never follow a null pointer.
        ASSERT_NE(stand, nullptr);
        // The tolerance must cover the six decimals of A02: 27.203 / 60 is 0.4533833..., about
        // 3e-7 away from the 0.453383 above. One millionth of a degree of latitude is about 0.1 m.
        EXPECT_NEAR(stand->latDeg, k.latDeg, 1e-6);
        EXPECT_NEAR(stand->lonDeg, k.lonDeg, 1e-6);
        EXPECT_NEAR(stand->headingRad, k.headingDeg * DEG_TO_RAD, 1e-12);
        EXPECT_DOUBLE_EQ(stand->radiusM, k.radiusM);
        EXPECT_EQ(stand->heli, k.heli);
        EXPECT_EQ(stand->ramp, k.ramp);
        EXPECT_FALSE(stand->cargo);
    }
    // The operators each stand is meant for, kept for the seeded learned file.
    const std::vector<std::string> a02Codes = {"AMC", "BER", "BLF", "BTI", "DLH", "EDW", "FIN", "GMI", "GWI", "KIS",
                                               "NLY", "NVD", "OAW", "SAS", "SWR", "SWU", "TAP", "TYR", "VLG"};
    // The loop above has already asserted that A02 and GAEAST1_1 exist, so both lookups can be
    // followed directly.
    EXPECT_EQ(lf_find(lszh, "A02")->airlineCodes, a02Codes);
    EXPECT_TRUE(lf_find(lszh, "GAEAST1_1")->airlineCodes.empty());
}

// The stop of a flight of data/trajectories/fidelity-reference.csv.
std::optional<LatLon> lf_recordedStop(const std::string& callsign)
{
    // The first line that is neither empty nor a # comment names the columns, and later lines are
    // flights. If the file cannot be opened, the loop never runs and the result is nullopt, which
    // the calling test reports as a missing stop.
    std::ifstream in(std::string(BWX_TRAJECTORIES_DIR) + "/fidelity-reference.csv");
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> fields = gf_split(line, ',');
        if (columns.empty()) {
            columns = fields;
            continue;
        }
        // Looks the position up by name, so the stop columns may move within the file. The
        // flight's own name is still expected in the first column.
        const auto column = [&](const char* name) {
            return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
        };
        // The added hyphen makes the callsign match in full: "VJT79" would not find a flight
        // starting "VJT796-". Rows whose field count differs from the header are passed over, and
        // the first match wins.
        if (fields.size() == columns.size() && fields[0].starts_with(callsign + "-")) {
            return LatLon{std::stod(fields[column("stop_lat")]), std::stod(fields[column("stop_lon")])};
        }
    }
    return std::nullopt;
}

// The recorded aircraft stopped on their stands: the stands are where the
// recording says, within each stand's radius.
TEST(Groundnet, RecordedStopsLieOnTheirStands)
{
    struct Case {
        const char* callsign;
        const char* stand;
        double distM;
        double radiusM;
    };
    // The distances are what the recording and the stand positions give together. Both are below
    // the radius, 4 of 13.5 m and 21 of 24 m.
    const Case cases[] = {
        {"VJT796", "F75", 4.0, 13.5},
        {"AEE5ZH", "A10", 21.0, 24.0},
    };
    ASSERT_TRUE(lf_lszh().ok()) << lf_lszh().error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callsign);
        const auto stop = lf_recordedStop(c.callsign);
        ASSERT_TRUE(stop.has_value());
        const GroundnetStand* stand = lf_find(lf_lszh(), c.stand);
        ASSERT_NE(stand, nullptr);
        // gf_distanceNm answers in nautical miles while radii are in metres.
        const double distM = gf_distanceNm(*stop, {stand->latDeg, stand->lonDeg}) * METRES_PER_NM;
        // With this margin A10 may come out between 19.5 and 22.5 m, still inside its 24 m radius.
        EXPECT_NEAR(distM, c.distM, 1.5);
        EXPECT_DOUBLE_EQ(stand->radiusM, c.radiusM);
        EXPECT_LT(distM, stand->radiusM);
    }
}

// Southern and western hemispheres, headings in any turn, "undefined" numbers
// and every type.
TEST(Groundnet, MapsHemispheresHeadingsLabelsAndTypes)
{
    // The headings cover each way of wrapping: -205.05 + 360 is 154.95, 360 becomes 0, and 725 -
    // 720 is 5. An "undefined" or empty number adds nothing to the label. Heli_A and G are both
    // typed ga, so only the name makes the first a helicopter stand and leaves the second a ramp
    // stand.
    const std::string text = lf_groundnet(lf_parking("B", "undefined", "S33 23.500", "W070 47.200", "-205.05", "30") +
                                          lf_parking("C", "7", "S33 23.600", "W070 47.100", "360", "12.5", "cargo") +
                                          lf_parking("Heli_A", "", "S33 23.400", "W070 47.000", "725", "8", "ga") +
                                          lf_parking("G", "", "S33 23.450", "W070 47.050", "0", "0", "ga") +
                                          lf_parking("X", "1", "S00 00.000", "E000 00.000", "45", "20", "test"));
    const LatLon reference{-33.3925, -70.7857};
    // X lies at 0, 0: far away, so this reading takes the whole earth.
    const GroundnetResult result = gf_readGroundnet(text, reference, 30000.0 * METRES_PER_NM);
    ASSERT_TRUE(result.ok()) << result.error;
    // The three plain stands are B, the cargo stand C7 and X1 of type "test".
    EXPECT_EQ(gf_groundnetCountsText(result), "5 read, 5 written (3 plain, 1 ramp, 1 heli)");

    struct Expected {
        const char* id;
        double latDeg;
        double lonDeg;
        double headingDeg;
        double radiusM;
        bool heli;
        bool cargo;
        bool ramp;
    };
    // Same order as in the text above, because the loop compares by index and so checks file order
    // as well.
    const Expected expected[] = {
        {"B", -(33 + 23.5 / 60), -(70 + 47.2 / 60), 154.95, 30.0, false, false, false},
        {"C7", -(33 + 23.6 / 60), -(70 + 47.1 / 60), 0.0, 12.5, false, true, false},
        {"Heli_A", -(33 + 23.4 / 60), -(70 + 47.0 / 60), 5.0, 8.0, true, false, false},
        {"G", -(33 + 23.45 / 60), -(70 + 47.05 / 60), 0.0, 0.0, false, false, true},
        {"X1", 0.0, 0.0, 45.0, 20.0, false, false, false},
    };
    // Must stop the test on a mismatch, or the loop would index past the end of the shorter list.
    ASSERT_EQ(result.stands.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const GroundnetStand& s = result.stands[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(s.id, e.id);
        EXPECT_NEAR(s.latDeg, e.latDeg, 1e-12);
        EXPECT_NEAR(s.lonDeg, e.lonDeg, 1e-12);
        EXPECT_NEAR(s.headingRad, e.headingDeg * DEG_TO_RAD, 1e-9);
        // The tolerance above would let a tiny negative angle pass for 0, but the range starts at
        // exactly 0.
        EXPECT_GE(s.headingRad, 0.0);
        EXPECT_DOUBLE_EQ(s.radiusM, e.radiusM);
        EXPECT_EQ(s.heli, e.heli);
        EXPECT_EQ(s.cargo, e.cargo);
        EXPECT_EQ(s.ramp, e.ramp);
        EXPECT_EQ(s.airlineCodes, std::vector<std::string>{"SWR"});
    }
    // The leading, doubled and trailing commas leave empty pieces between them, and these are
    // dropped, not refused. The element has no number attribute at all, which is allowed as well.
    const std::string spaced = lf_groundnet(
        R"(<Parking type="gate" name="A" lat="S33 23.5" lon="W070 47.2" heading="0" radius="9" airlineCodes=",EDW,,BH2,"/>)");
    const GroundnetResult codes = gf_readGroundnet(spaced, reference, 30000.0 * METRES_PER_NM);
    ASSERT_TRUE(codes.ok()) << codes.error;
    EXPECT_EQ(codes.stands.front().airlineCodes, (std::vector<std::string>{"EDW", "BH2"}));
}

// Labels run from S0 to S(count - 1), all different, so a large count meets the limit on stands
// and not the refusal of repeated labels.
std::string lf_manyStands(std::size_t count)
{
    std::string parkings;
    for (std::size_t i = 0; i < count; ++i) {
        parkings += lf_zurichStand("S", std::to_string(i));
    }
    return lf_groundnet(parkings);
}

// Every refusal names what is wrong and with which stand, and hands on no
// stand at all.
TEST(Groundnet, RefusesBadFilesNamingTheStand)
{
    // The error is only a part of the expected text, so a case can give as much of the message as
    // matters to it. The name appears in the trace when a case fails.
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const std::string farEast = lf_parking("FAR", "1", "N47 27.203", "E08 37.515"); // about 6 km east
    // Most cases change one value of an otherwise good stand, so the refusal can only come from
    // that value. The duplicate case joins "A" + "02" and "A02" + "" into the same label and
    // counts stands from 1. N999 and E180 30.0 are well formed but out of range; they also lie too
    // far away, so their texts show that the range is checked before the distance. The truncated
    // text ends inside the <Parking> tag, as 67 of its 120 characters come before that tag.
    const Case cases[] = {
        {"duplicate label", lf_groundnet(lf_zurichStand("A", "02") + lf_zurichStand("B") + lf_zurichStand("A02", "")),
         "stand A02: the label is given twice (stands 1 and 3)"},
        {"duplicate undefined", lf_groundnet(lf_zurichStand("H", "undefined") + lf_zurichStand("H", "")),
         "stand H: the label is given twice"},
        {"too far", lf_groundnet(lf_zurichStand("A") + farEast),
         "stand FAR1: lies 5823 m from the reference point 47.458056, 8.548056 (at most 5000 m)"},
        {"no hemisphere", lf_groundnet(lf_parking("A", "1", "47 27.203", "E08 33.515")), "stand A1: lat \"47 27.203\""},
        {"wrong hemisphere", lf_groundnet(lf_parking("A", "1", "E47 27.203", "E08 33.515")), "stand A1: lat"},
        {"lon with lat letter", lf_groundnet(lf_parking("A", "1", "N47 27.203", "N08 33.515")), "stand A1: lon"},
        {"no minutes", lf_groundnet(lf_parking("A", "1", "N47", "E08 33.515")), "stand A1: lat \"N47\""},
        {"fractional degrees", lf_groundnet(lf_parking("A", "1", "N47.5 2.0", "E08 33.515")), "stand A1: lat"},
        {"minutes 60", lf_groundnet(lf_parking("A", "1", "N47 60.0", "E08 33.515")), "stand A1: lat"},
        {"negative minutes", lf_groundnet(lf_parking("A", "1", "N47 -1.0", "E08 33.515")), "stand A1: lat"},
        {"nan minutes", lf_groundnet(lf_parking("A", "1", "N47 nan", "E08 33.515")), "stand A1: lat"},
        {"latitude 1000", lf_groundnet(lf_parking("A", "1", "N999 00.000", "E08 33.515")),
         "stand A1: lat \"N999 00.000\" lies beyond 90 degrees"},
        {"longitude 181", lf_groundnet(lf_parking("A", "1", "N47 27.203", "E180 30.0")), "lies beyond 180 degrees"},
        {"nan heading", lf_groundnet(lf_parking("A", "1", "N47 27.203", "E08 33.515", "nan")),
         "stand A1: heading \"nan\" is not a finite number"},
        {"inf radius", lf_groundnet(lf_parking("A", "1", "N47 27.203", "E08 33.515", "90", "inf")),
         "stand A1: radius \"inf\""},
        {"huge radius", lf_groundnet(lf_parking("A", "1", "N47 27.203", "E08 33.515", "90", "1e308")),
         "stand A1: radius"},
        {"negative radius", lf_groundnet(lf_parking("A", "1", "N47 27.203", "E08 33.515", "90", "-3")),
         "stand A1: radius -3 m"},
        {"empty heading", lf_groundnet(lf_parking("A", "1", "N47 27.203", "E08 33.515", "")), "stand A1: heading"},
        {"unknown type", lf_groundnet(lf_parking("A", "1", "N47 27.203", "E08 33.515", "90", "20", "hangar")),
         "stand A1: type \"hangar\""},
        {"lower-case airline",
         lf_groundnet(R"(<Parking type="gate" name="A" lat="N47 27.203" lon="E08 33.515" heading="0" radius="9" )"
                      R"(airlineCodes="SWR,edw"/>)"),
         "stand A: airline code \"edw\" is not 2 to 4 capital letters or digits"},
        {"airline with a blank",
         lf_groundnet(R"(<Parking type="gate" name="A" lat="N47 27.203" lon="E08 33.515" heading="0" radius="9" )"
                      R"(airlineCodes="SWR, EDW"/>)"),
         "stand A: airline code \" EDW\""},
        {"missing lat",
         lf_groundnet(R"(<Parking type="gate" name="A" number="1" lon="E08 33.515" heading="0" radius="9"/>)"),
         "stand A1: lat is missing"},
        {"missing radius",
         lf_groundnet(R"(<Parking type="gate" name="A" lat="N47 27.203" lon="E08 33.515" heading="0"/>)"),
         "stand A: radius is missing"},
        {"missing name", lf_groundnet(lf_zurichStand("A") + R"(<Parking type="gate" number="3"/>)"),
         "stand 2 (no name): name is missing"},
        {"too many stands", lf_manyStands(MAX_GROUNDNET_STANDS + 1), "more than 10000 stands"},
        {"no stands", lf_groundnet(""), "no <Parking>"},
        {"other root", "<airport><parkingList/></airport>", "no <groundnet> element"},
        {"truncated", lf_groundnet(lf_zurichStand("A")).substr(0, 120), "not XML"},
        {"empty", "", "not XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroundnetResult result = gf_readGroundnet(c.text, LSZH_REFERENCE, MAX_DIST_M);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        // Several cases, such as "too far", begin with a good stand, which must not be left behind
        // in a refused result.
        EXPECT_TRUE(result.stands.empty());
    }
}

TEST(Groundnet, RefusesUnreadableFilesNamingThePath)
{
    TempDir dir;
    // This file is never created, so opening it has to fail.
    const auto missing = dir.path() / "none.groundnet.xml";
    const GroundnetResult result = gf_readGroundnetFile(missing, LSZH_REFERENCE, MAX_DIST_M);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("none.groundnet.xml: "), std::string::npos) << result.error;

    const auto broken = dir.path() / "broken.groundnet.xml";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // next line reads it. Both stands get the label "A", since "undefined" and an empty number
    // count alike.
    std::ofstream(broken, std::ios::binary) << lf_groundnet(lf_zurichStand("A", "undefined") + lf_zurichStand("A", ""));
    const GroundnetResult refused = gf_readGroundnetFile(broken, LSZH_REFERENCE, MAX_DIST_M);
    // A refusal of the content gets the path in front, followed by the same text gf_readGroundnet
    // gives.
    EXPECT_NE(refused.error.find("broken.groundnet.xml: stand A: the label is given twice"), std::string::npos)
        << refused.error;
}

} // namespace
