/*
 * Checks the airport file writer by comparing its text and by loading that text again. A table of
 * cases gives stands, mode and settings; the first test writes each case, looks for the expected
 * lines, reads the file back, checks the records and saves them a second time, which must give the
 * same text. The other tests cover the parameter block, the settings snapshot, replacement and
 * failure of a write, and writes from several threads. Tests that compare whole files hold a
 * FixedUtc while writing, since the date is part of the text.
 */
#include "parking/apfWriter.h"
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "parking/apfFormat.h"
#include "tests/parking/apfTestFiles.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using apfTest::option;
using apfTest::stand;
// As wide as hh, so a shift can reach all 64 bits; a plain int could not reach the upper half.
constexpr std::uint64_t BIT = 1;

// One row of the round trip, filled by position, so reordering the fields breaks the rows below.
// The last field has a default, and rows that keep the database leave it out.
struct RoundTripCase {
    const char* name;
    std::uint32_t mode;
    ApfWriteSettings settings;
    AirportFile file;
    std::vector<std::string> lines;   // whole lines the file must hold
    std::vector<std::string> missing; // texts it must not hold
    std::function<void(const apfTest::ReadBack&)> check;
    bool forgetRegistrations = false; // the database of the load knows none
};

// BGLpath, manufacturer and creator stay at their defaults here and in lf_fileOf, so the two saves
// agree on them.
AirportFile lf_airport(std::vector<ParkPos> stands)
{
    AirportFile file;
    file.airport_name = "Test Field";
    file.publisher = "stock";
    file.altitude = 1417;
    file.stands = std::move(stands);
    return file;
}

ApfWriteSettings lf_handmade()
{
    ApfWriteSettings settings;
    settings.handmade = true;
    return settings;
}

std::vector<RoundTripCase> lf_roundTripCases()
{
    std::vector<RoundTripCase> cases;
    {
        // With no change flag a learned stand is written as its id alone, so the coordinates given
        // here must not show up. Bits 10 and 11 of hh come out as "10,11", and real 0 as
        // soft="true".
        ParkPos a1 = stand("A1", 47.45, 8.55, 0.1, 0.01);
        a1.opts = {option("D-AIZZ", "DLH", "A320", "DLH4", "DLH4X", (BIT << 10) | (BIT << 11), 1, 3, 1),
                   option("N999", "", "C172", "", "", 0, 2, 7, 0)};
        cases.push_back({"an id-only learned stand with options",
                         APF_MODE_LEARNED,
                         {},
                         lf_airport({a1}),
                         {"\t<parkpos id=\"A1\">",
                          "\t\t<opt reg=\"D-AIZZ\" airl=\"DLH\" type=\"A320\" day=\"3\" hh=\"10,11\" "
                          "cs=\"DLH4:DLH4X\" />",
                          "\t\t<opt reg=\"N999\" airl=\"\" type=\"C172\" soft=\"true\" day=\"7\" hh=\"\" />"},
                         {"latitude=", "altitude"},
                         [](const apfTest::ReadBack& r) {
                             ASSERT_EQ(r.stands.size(), 1u);
                             const auto& opts = r.stands[0].opts;
                             ASSERT_EQ(opts.size(), 2u);
                             EXPECT_EQ(opts[0].airl, "DLH");
                             EXPECT_EQ(opts[0].cs2, "DLH4X");
                             EXPECT_EQ(opts[0].hh, (BIT << 10) | (BIT << 11));
                             EXPECT_EQ(opts[0].day, 3u);
                             EXPECT_EQ(opts[0].real, 1u);
                             EXPECT_EQ(opts[1].number, 2u);
                             EXPECT_EQ(opts[1].type, "C172");
                             EXPECT_EQ(opts[1].real, 0u);
                             EXPECT_EQ(opts[1].origin, 0u);
                         }});
    }
    {
        // The manual mark brings the coordinates into a learned file, and the change flag is then
        // not written. Heading 1.0 rad is 57.296 degrees, written as 57.3; radius 0.01 nm is 18.52
        // m, written as 18.5.
        ParkPos m1 = stand("M1", 47.5, 8.5, 1.0, 0.01);
        m1.manual = 1;
        m1.radius_change = 1;
        m1.ramp = 1;
        // Not manual, so only the id and the change set are written: 0.02 nm is 37.04 m, which
        // becomes 37.0.
        ParkPos r1 = stand("R1", 47.5, 8.6, 0.0, 0.02);
        r1.radius_change = 1;
        cases.push_back({"a manual stand with radius_change, and a changed archived stand",
                         APF_MODE_LEARNED,
                         {},
                         lf_airport({m1, r1}),
                         {"\t<parkpos id=\"M1\" latitude=\"47.500000\" longitude=\"8.500000\" heading=\"57.3\" "
                          "radius=\"18.5\" cargo=\"false\" ramp=\"true\" manual=\"true\" />",
                          "\t<parkpos id=\"R1\" radius_change=\"true\" radius=\"37.0\" />"},
                         {},
                         [](const apfTest::ReadBack& r) {
                             ASSERT_EQ(r.stands.size(), 2u);
                             EXPECT_EQ(r.stands[0].manual, 1);
                             EXPECT_EQ(r.stands[0].ramp, 1);
                             // Compared with the rounded metres of the file, not with the 0.01 nm
                             // that went in: 18.5 / 1852 is about 0.009989, far outside the
                             // tolerance around 0.01.
                             EXPECT_NEAR(r.stands[0].radius, 18.5 / 1852.0, 1e-12);
                             EXPECT_EQ(r.stands[1].radius_change, 1);
                             EXPECT_NEAR(r.stands[1].radius, 37.0 / 1852.0, 1e-12);
                         }});
    }
    {
        // Both marks are set, but heli wins: the line holds heli and ramp and no cargo, so cargo
        // reads back as 0. Radius 0.005 nm is 9.26 m, written as 9.3.
        ParkPos h1 = stand("H1", -33.9, 151.2, 0.0, 0.005);
        h1.heli = 1;
        h1.cargo = 1;
        ParkPos p1 = stand("P1", -33.9, 151.3, 0.0, 0.01);
        cases.push_back({"a heli stand, and one without marks",
                         APF_MODE_COMPLETE,
                         {},
                         lf_airport({h1, p1}),
                         {"\t<parkpos id=\"H1\" latitude=\"-33.900000\" longitude=\"151.200000\" heading=\"0.0\" "
                          "radius=\"9.3\" heli=\"true\" ramp=\"false\" />"},
                         {"manual="},
                         [](const apfTest::ReadBack& r) {
                             ASSERT_EQ(r.stands.size(), 2u);
                             EXPECT_EQ(r.stands[0].heli, 1);
                             EXPECT_EQ(r.stands[0].cargo, 0);
                             EXPECT_EQ(r.stands[1].heli + r.stands[1].cargo + r.stands[1].ramp, 0);
                         }});
    }
    cases.push_back({"0.5 rad is written as 28.6 and 0.01 nm as 18.5",
                     APF_MODE_COMPLETE,
                     {},
                     lf_airport({stand("G1", 51.5, -0.45, 0.5, 0.01)}),
                     {"\t<parkpos id=\"G1\" latitude=\"51.500000\" longitude=\"-0.450000\" heading=\"28.6\" "
                      "radius=\"18.5\" cargo=\"false\" ramp=\"false\" />"},
                     {},
                     [](const apfTest::ReadBack& r) {
                         ASSERT_EQ(r.stands.size(), 1u);
                         EXPECT_NEAR(r.stands[0].heading, 28.6 * apfTest::RAD_PER_DEG, 1e-12);
                         EXPECT_NEAR(r.stands[0].radius, 18.5 / 1852.0, 1e-12);
                         EXPECT_DOUBLE_EQ(r.stands[0].lon, -0.45);
                     }});
    {
        ParkPos c1 = stand("C1", 47.45, 8.55, 0.0, 0.01);
        // The writer joins cs and cs2 with a colon and the reader splits at the first one, so a
        // colon inside cs2 survives. cs2 has no place of its own: when cs is empty the whole
        // attribute is left out.
        c1.opts = {option("", "SWR", "A320", "SWR1", "SWR1X:Y", 0, 1, 1, 1),
                   option("", "EZY", "A320", "EZY2", "", 0, 2, 2, 1),
                   option("", "AUA", "A320", "", "LOST", 0, 3, 3, 1)};
        cases.push_back({"cs with two colons, an empty cs2 and an empty cs",
                         APF_MODE_LEARNED,
                         {},
                         lf_airport({c1}),
                         {"\t\t<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"1\" hh=\"\" cs=\"SWR1:SWR1X:Y\" />",
                          "\t\t<opt reg=\"\" airl=\"EZY\" type=\"A320\" day=\"2\" hh=\"\" cs=\"EZY2\" />",
                          "\t\t<opt reg=\"\" airl=\"AUA\" type=\"A320\" day=\"3\" hh=\"\" />"},
                         {"LOST"},
                         [](const apfTest::ReadBack& r) {
                             ASSERT_EQ(r.stands.size(), 1u);
                             const auto& opts = r.stands[0].opts;
                             ASSERT_EQ(opts.size(), 3u);
                             EXPECT_EQ(opts[0].cs, "SWR1");
                             EXPECT_EQ(opts[0].cs2, "SWR1X:Y");
                             EXPECT_EQ(opts[1].cs, "EZY2");
                             EXPECT_EQ(opts[1].cs2, "");
                             EXPECT_EQ(opts[2].cs, "");
                             EXPECT_EQ(opts[2].cs2, ""); // lost with its first callsign
                         }});
    }
    {
        ParkPos n1 = stand("N1", 47.45, 8.55, 0.0, 0.01);
        // Its number is 4, so the rule for number 0 cannot be what keeps it out.
        ParkOption fake = option("REGFAKE1", "SAS", "A320", "", "", 1, 4, 1, 1);
        fake.origin = 1;
        fake.fake = 1;
        // Numbers 1, 0, 3 and 4 go in; ONE and THREE are written and come back as 1 and 2, since
        // the file holds no option numbers.
        n1.opts = {option("ONE", "", "", "", "", 1, 1, 1, 1), option("OFF", "", "", "", "", 1, 0, 1, 1),
                   option("THREE", "", "", "", "", 1, 3, 1, 1), fake};
        cases.push_back({"number-0 and fake options are not written",
                         APF_MODE_LEARNED,
                         {},
                         lf_airport({n1}),
                         {},
                         {"OFF", "REGFAKE"},
                         [](const apfTest::ReadBack& r) {
                             ASSERT_EQ(r.stands.size(), 1u);
                             const auto& opts = r.stands[0].opts;
                             ASSERT_EQ(opts.size(), 2u);
                             EXPECT_EQ(opts[0].reg, "ONE");
                             EXPECT_EQ(opts[1].reg, "THREE");
                             EXPECT_EQ(opts[1].number, 2u);
                         }});
    }
    {
        // The bits of -11 taken as an unsigned 32-bit value give 4294967285, so that text would
        // betray a lost sign. The complete mode matters here, because a plain learned file carries
        // no altitude.
        AirportFile low = lf_airport({stand("L1", 31.5, 35.4, 0.0, 0.01)});
        low.altitude = -11;
        cases.push_back({"altitude -11",
                         APF_MODE_COMPLETE,
                         {},
                         low,
                         {"\t<parameter name=\"altitude\" value=\"-11\" />"},
                         {"4294967285"},
                         [](const apfTest::ReadBack& r) {
                             const auto altitude = gf_readApfInt(r.document, "altitude");
                             EXPECT_TRUE(altitude.found);
                             EXPECT_EQ(altitude.value, -11);
                             EXPECT_TRUE(gf_apfAltitudeValid(altitude.value));
                         }});
    }
    {
        // Written with the change set alone, the handmade loader would drop
        // this stand at the next load: it reads stands from their coordinates.
        ParkPos c1 = stand("C1", 47.45, 8.55, 0.2, 0.015);
        // Both change flags are set, yet the handmade file gets the full stand and no
        // radius_change. Heading 0.2 rad is 11.46 degrees, written as 11.5; 0.015 nm is 27.78 m,
        // written as 27.8.
        c1.radius_change = 1;
        c1.cargo_change = 1;
        c1.cargo = 1;
        ParkOption fake = option("REGFAKE1", "SAS", "A320", "", "", 1, 2, 1, 1);
        fake.fake = 1;
        c1.opts = {option("D-AIZZ", "DLH", "A320", "DLH8", "", BIT << 20, 1, 5, 1), fake};
        AirportFile file = lf_airport({c1});
        file.Qf_real = 63;
        file.Qf_soft = 0;
        cases.push_back(
            {"handmade with a change flag",
             APF_MODE_LEARNED,
             lf_handmade(),
             file,
             {"\t<parameter name=\"handmade\" value=\"true\" />", "\t<parameter name=\"altitude\" value=\"1417\" />",
              "\t<parameter name=\"Qf_real\" value=\"63\" />",
              "\t<parkpos id=\"C1\" latitude=\"47.450000\" longitude=\"8.550000\" heading=\"11.5\" "
              "radius=\"27.8\" cargo=\"true\" ramp=\"false\">"},
             {"radius_change", "REGFAKE"},
             [](const apfTest::ReadBack& r) {
                 // One result shows that the stand went through readParkpos; read as a learned
                 // change set it would leave results empty.
                 ASSERT_EQ(r.results.size(), 1u);
                 EXPECT_EQ(r.results[0], StandRead::Added);
                 EXPECT_EQ(r.stands[0].cargo, 1);
                 EXPECT_NEAR(r.stands[0].radius, 27.8 / 1852.0, 1e-12);
                 ASSERT_EQ(r.stands[0].opts.size(), 1u);
                 EXPECT_EQ(r.stands[0].opts[0].hh, BIT << 20);
             }});
    }
    {
        // Saved while the database knows HB-JNA, loaded after an edition that dropped it.
        ParkPos f1 = stand("F1", 47.45, 8.55, 0.0, 0.02);
        // airl and type stand in the file beside reg, so they must come back even when the
        // database cannot supply them.
        f1.opts = {option("HB-JNA", "EDW", "B77W", "EDW22", "", BIT << 30, 1, 6, 1)};
        RoundTripCase row{"an option whose registration the database forgets",
                          APF_MODE_LEARNED,
                          {},
                          lf_airport({f1}),
                          {"\t\t<opt reg=\"HB-JNA\" airl=\"EDW\" type=\"B77W\" day=\"6\" hh=\"30\" cs=\"EDW22\" />"},
                          {},
                          [](const apfTest::ReadBack& r) {
                              ASSERT_EQ(r.stands.size(), 1u);
                              ASSERT_EQ(r.stands[0].opts.size(), 1u);
                              EXPECT_EQ(r.stands[0].opts[0].airl, "EDW");
                              EXPECT_EQ(r.stands[0].opts[0].type, "B77W");
                          }};
        row.forgetRegistrations = true;
        cases.push_back(std::move(row));
    }
    return cases;
}

// Compares whole lines, leading tabs included, so an unexpected attribute makes a line fail as
// well.
bool lf_hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The stands as a second save sees them: header from the parameters, stands
// with the flags the file carried.
AirportFile lf_fileOf(const apfTest::ReadBack& r)
{
    AirportFile file;
    file.airport_name = gf_readApfString(r.document, "airport_name").value;
    file.publisher = gf_readApfString(r.document, "publisher").value;
    file.altitude = gf_readApfInt(r.document, "altitude").value;
    file.Qf_real = gf_readApfInt(r.document, "Qf_real").value;
    file.Qf_soft = gf_readApfInt(r.document, "Qf_soft").value;
    file.stands = r.stands;
    return file;
}

} // namespace

TEST(ApfWriter, RoundTripKeepsWhatTheFormatCarries)
{
    // Must outlive both saves of a case, or the two texts could carry different days.
    apfTest::FixedUtc clock;
    const ReferenceData known = fakeReferenceData::make();
    for (const auto& c : lf_roundTripCases()) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("bwx-apf");
        const std::size_t logLines = log.linesContaining("").size();
        TempDir dir("bwx-apf-rt");
        ASSERT_TRUE(gf_writeAirportFile(c.file, dir / "ZZZZ.xml", c.mode, c.settings));
        EXPECT_EQ(log.linesContaining("").size(), logLines) << "the writer logs nothing";

        const auto lines = testFiles::readLines(dir / "ZZZZ.xml");
        const std::string text = testFiles::readFile(dir / "ZZZZ.xml");
        for (const auto& line : c.lines) {
            EXPECT_TRUE(lf_hasLine(lines, line)) << line << "\nin\n" << text;
        }
        for (const auto& part : c.missing) {
            EXPECT_EQ(text.find(part), std::string::npos) << part;
        }

        // A fresh copy for each case: clearing its registrations must not reach the cases that
        // follow.
        ReferenceData loadData = known;
        if (c.forgetRegistrations) {
            loadData.registrations.clear();
        }
        apfTest::ReadBack back;
        apfTest::readBack(back, dir / "ZZZZ.xml", loadData);
        ASSERT_EQ(back.error, "");
        // An ASSERT inside check returns from the lambda alone, so the steps below still run after
        // it fails.
        c.check(back);
        EXPECT_EQ(gf_readApfInt(back.document, "num_parkpos").value, static_cast<int>(c.file.stands.size()));

        // What was read is saved again unchanged.
        ASSERT_TRUE(gf_writeAirportFile(lf_fileOf(back), dir / "again.xml", c.mode, c.settings));
        EXPECT_EQ(testFiles::readFile(dir / "again.xml"), text);
    }
}

// Compares names, values and order of the parameters as name=value texts. The expected lists are
// put together from the parts below: 7 entries for the complete file (4 + 3), 16 for the learned
// one (3 + 3 + 10) and 20 for the handmade one (7 + 3 + 10).
TEST(ApfWriter, ParameterBlockByModeAndFlags)
{
    ApfWriteSettings learned;
    learned.LATERAL_RANGE = 12;
    learned.AUTO_RANGE = true;
    learned.PARK_SOFT = true;
    learned.parking_percentage = 40;
    learned.MAX_FIT = 7;
    learned.MAX_LIVE = -1;
    // Differs from learned in the handmade flag alone, so that flag must account for the added
    // altitude and Qf entries.
    ApfWriteSettings handmade = learned;
    handmade.handmade = true;
    AirportFile file;
    file.airport_name = "Generated";
    file.publisher = "unknown";
    file.BGLpath = "Official/ZZZZ.bgl";
    file.manufacturer = "Maker";
    file.creator = "Someone";
    file.altitude = -11;
    file.Qf_real = 12;
    file.Qf_soft = -1;
    file.stands.resize(3);
    const std::vector<std::string> learnedTail = {
        "LATERAL_RANGE=12",      "AUTO_RANGE=true",         "WEEK=false", "PARK_FAKE=false", "PARK_SOFT=true",
        "parking_percentage=40", "INITIAL_LOAD_ONLY=false", "MAX_FIT=7",  "MAX_LIVE=-1",     "LEARN_SOFT=false"};
    const std::vector<std::string> unknownPublisher = {"BGLpath=Official/ZZZZ.bgl", "manufacturer=Maker",
                                                       "creator=Someone"};
    struct Case {
        const char* name;
        std::uint32_t mode;
        // A reference, so learned and handmade must outlive the cases; both are declared before
        // them.
        const ApfWriteSettings& settings;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"complete file",
         APF_MODE_COMPLETE,
         learned,
         {"airport_name=Generated", "publisher=unknown", "altitude=-11", "num_parkpos=3"}},
        {"learned file", APF_MODE_LEARNED, learned, {"airport_name=Generated", "publisher=unknown", "num_parkpos=3"}},
        {"handmade learned file",
         APF_MODE_LEARNED,
         handmade,
         {"airport_name=Generated", "publisher=unknown", "handmade=true", "altitude=-11", "num_parkpos=3", "Qf_real=12",
          "Qf_soft=-1"}},
    };
    for (auto& c : cases) {
        // The order of the two inserts matters: the publisher details come before the settings in
        // the file.
        c.expected.insert(c.expected.end(), unknownPublisher.begin(), unknownPublisher.end());
        if (c.mode == APF_MODE_LEARNED) {
            c.expected.insert(c.expected.end(), learnedTail.begin(), learnedTail.end());
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pugi::xml_document document;
        ASSERT_TRUE(writeAirportParameters(document, file, c.mode, c.settings));
        std::vector<std::string> written;
        for (pugi::xml_node p : document.child("parameters").children("parameter")) {
            written.push_back(std::string(p.attribute("name").value()) + "=" + p.attribute("value").value());
        }
        EXPECT_EQ(written, c.expected);
    }
    pugi::xml_document document;
    // A text node can have no children, so adding the block to it must fail, and so must adding it
    // to the null node below.
    pugi::xml_node text = document.append_child(pugi::node_pcdata);
    EXPECT_FALSE(writeAirportParameters(text, file, APF_MODE_COMPLETE, learned));
    EXPECT_FALSE(writeAirportParameters(pugi::xml_node(), file, APF_MODE_COMPLETE, learned));
}

// The parameters are shared with other tests, so this one starts from the defaults and restores
// them. Two values are moved off their defaults to show that the snapshot takes the current ones;
// comparing with value() holds whatever set() stores. EXPECT does not leave the test, so the last
// reset is reached even after a failed check.
TEST(ApfWriter, SettingsNowCarryRangeAndLiveMaximum)
{
    testSettings::resetToDefaults();
    RANGE.set(RANGE.defaultValue() + 1);
    MAX_LIVE_SEL.set(MAX_LIVE_SEL.defaultValue() + 1);
    const ApfWriteSettings settings = gf_apfWriteSettingsNow(true);
    EXPECT_TRUE(settings.handmade);
    EXPECT_EQ(settings.LATERAL_RANGE, RANGE.value());
    EXPECT_EQ(settings.MAX_LIVE, MAX_LIVE_SEL.value());
    EXPECT_EQ(settings.parking_percentage, parking_percentage.value());
    testSettings::resetToDefaults();
}

TEST(ApfWriter, ReplacesTheFileWholeOrFailsQuietly)
{
    apfTest::FixedUtc clock;
    TempDir dir("bwx-apf-w");
    const AirportFile file = lf_airport({stand("A1", 47.0, 8.0, 0.0, 0.01)});
    // The target exists beforehand, so the write has to replace it and not merely create it.
    testFiles::writeFile(dir / "ZZZZ.xml", "old");
    ASSERT_TRUE(gf_writeAirportFile(file, dir / "ZZZZ.xml", APF_MODE_COMPLETE, {}));
    EXPECT_NE(testFiles::readFile(dir / "ZZZZ.xml"), "old");
    EXPECT_EQ(gf_countFolderEntries(dir.path()), 1u) << "no temporary left";

    // A learned file's folder may be new: the writer makes it.
    ASSERT_TRUE(gf_writeAirportFile(file, dir / "new" / "ZZZZ.xml", APF_MODE_COMPLETE, {}));
    EXPECT_EQ(testFiles::readFile(dir / "new" / "ZZZZ.xml"), testFiles::readFile(dir / "ZZZZ.xml"));

    // A file where the folder should be: no file, no log line, nothing left.
    testFiles::LogCapture log("bwx-apf");
    const std::size_t logLines = log.linesContaining("").size();
    EXPECT_FALSE(gf_writeAirportFile(file, dir / "ZZZZ.xml" / "ZZZZ.xml", APF_MODE_COMPLETE, {}));
    EXPECT_EQ(log.linesContaining("").size(), logLines);
    // The two entries are ZZZZ.xml and the folder new; a temporary left in dir would be a third.
    EXPECT_EQ(gf_countFolderEntries(dir.path()), 2u);
}

// A write by one thread sets the reference, then eight threads save the same AirportFile, each to
// its own path. They only read the record, so a difference would point to state shared between the
// calls.
TEST(ApfWriter, EightThreadsWriteWhatOneWrites)
{
    apfTest::FixedUtc clock;
    AirportFile file = lf_airport({});
    for (int i = 0; i < 400; ++i) {
        // Varied values give the stands different lines; the radius takes seven values from 0.004
        // to 0.016 nm. Stand 0 gets all three marks below, since 0 is a multiple of 11, 3 and 5.
        ParkPos s = stand("S" + std::to_string(i), 47.0 + i * 1e-4, 8.0 - i * 1e-4, i * 0.01, 0.004 + (i % 7) * 0.002);
        s.heli = static_cast<std::uint8_t>(i % 11 == 0);
        s.ramp = static_cast<std::uint8_t>(i % 3 == 0);
        s.cargo = static_cast<std::uint8_t>(i % 5 == 0);
        file.stands.push_back(std::move(s));
    }
    TempDir dir("bwx-apf-mt");
    ASSERT_TRUE(gf_writeAirportFile(file, dir / "single.xml", APF_MODE_COMPLETE, {}));
    const std::string single = testFiles::readFile(dir / "single.xml");

    constexpr int THREADS = 8;
    // Holds each thread until all eight have arrived, so that the writes overlap as far as
    // possible. The count must equal the number of threads started: with a higher one they would
    // wait forever.
    std::latch start(THREADS);
    // char and not bool: vector<bool> packs its elements into bits, so threads setting neighbours
    // would race, while separate char elements may be written at the same time.
    std::vector<char> saved(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is copied because the loop goes on changing it; the rest is taken by reference and
        // lives past the joins below.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            saved[t] = gf_writeAirportFile(file, dir / ("t" + std::to_string(t) + ".xml"), APF_MODE_COMPLETE, {});
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(saved[t]);
        EXPECT_EQ(testFiles::readFile(dir / ("t" + std::to_string(t) + ".xml")), single);
    }
}
