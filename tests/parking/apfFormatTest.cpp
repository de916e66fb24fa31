/*
 * Feeds small XML snippets to the readers of stands, options and parameters and compares what they
 * return, with much of the weight on broken and extreme numbers. Most tests are tables of cases,
 * each run under a trace that names it. Stands go through readParkpos, which appends to a vector
 * and takes a context with the reference data and the file name. Bad half hours are gathered in
 * that context during reading and logged when gf_reportBadHourTokens is called, so one context has
 * to serve the whole file.
 */
#include "parking/apfFormat.h"
#include "parking/apfLimits.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// The node returned is only a handle into the document, so the caller owns the document and must
// keep it alive while using the node.
pugi::xml_node lf_parse(pugi::xml_document& document, const std::string& xml)
{
    // EXPECT is used because ASSERT cannot return from a function that has a result. After a
    // failed load the test goes on, with the XML in the message.
    EXPECT_TRUE(document.load_string(xml.c_str())) << xml;
    return document.first_child();
}

} // namespace

TEST(ApfFormat, OptionCodesSplitCallsignsAndPreferTheDatabase)
{
    const ReferenceData data = fakeReferenceData::make();
    struct Case {
        const char* name;
        std::string xml;
        OptionCodes expected;
    };
    // Expected values are cs, cs2, airl and type. Only the first colon splits, so "SWR1:SWR1X:Y"
    // gives "SWR1" and "SWR1X:Y". Missing attributes give empty text. A registration found in the
    // reference data replaces the file's airline and type, even when it is written without its
    // hyphen.
    const Case cases[] = {
        {"two colons split at the first",
         R"(<opt cs="SWR1:SWR1X:Y" airl="SWR" type="A320"/>)",
         {"SWR1", "SWR1X:Y", "SWR", "A320"}},
        {"trailing colon gives an empty second", R"(<opt cs="EZY2:"/>)", {"EZY2", "", "", ""}},
        {"leading colon gives an empty first", R"(<opt cs=":AUA3"/>)", {"", "AUA3", "", ""}},
        {"no cs", R"(<opt airl="EDW" type="B77W"/>)", {"", "", "EDW", "B77W"}},
        {"a known registration overrides the file",
         R"(<opt reg="D-AIZZ" airl="XXX" type="YYY"/>)",
         {"", "", "DLH", "A320"}},
        {"its operator goes before its airline", R"(<opt reg="HB-JNA" airl="SWR"/>)", {"", "", "EDW", "B77W"}},
        {"found in another spelling", R"(<opt reg="DAIZZ"/>)", {"", "", "DLH", "A320"}},
        {"an unknown registration keeps the file's codes",
         R"(<opt reg="F-GZZZ" airl="AFR" type="A321"/>)",
         {"", "", "AFR", "A321"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pugi::xml_document document;
        const OptionCodes codes = parseParkposCodes(lf_parse(document, c.xml), data);
        EXPECT_EQ(codes.cs, c.expected.cs);
        EXPECT_EQ(codes.cs2, c.expected.cs2);
        EXPECT_EQ(codes.airl, c.expected.airl);
        EXPECT_EQ(codes.type, c.expected.type);
    }
}

TEST(ApfFormat, StandSizeWindowAndHostileSizes)
{
    // Turns metres into nautical miles, the unit of both sizes, at 1852 m to the mile.
    constexpr double M = 1.0 / 1852.0;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double halfSpanNm;
        double radiusNm;
        bool fits;
    };
    // The sizes sit close to each side of a limit. For a half span of 15 m the smallest radius
    // lies between 13.1 and 13.3 m and the largest between 21.9 and 22.1 m. The NaN rows matter
    // because every ordering comparison with NaN is false, so a test for "too small or too large"
    // alone would let it through.
    const Case cases[] = {
        {"15 m: 13.3 m fits", 15 * M, 13.3 * M, true},
        {"15 m: 21.9 m fits", 15 * M, 21.9 * M, true},
        {"15 m: 13.1 m too small", 15 * M, 13.1 * M, false},
        {"15 m: 22.1 m too large", 15 * M, 22.1 * M, false},
        {"20 m: 18.3 m fits", 20 * M, 18.3 * M, true},
        {"20 m: 30.4 m fits", 20 * M, 30.4 * M, true},
        {"20 m: 18.1 m too small", 20 * M, 18.1 * M, false},
        {"20 m: 30.6 m too large", 20 * M, 30.6 * M, false},
        {"17.8 m takes the 21 m step", 17.8 / 1852.0, 24.9 * M, true},
        {"NaN radius", 15 * M, nan, false},
        {"+inf radius", 15 * M, inf, false},
        {"-inf radius", 15 * M, -inf, false},
        {"1e12 radius", 15 * M, 1e12, false},
        {"negative radius", 0.0, -1 * M, false},
        {"NaN half span", nan, 15 * M, false},
        {"infinite half span", inf, 15 * M, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParkPos stand;
        stand.radius = c.radiusNm;
        EXPECT_EQ(gf_standSizeMatches(stand, c.halfSpanNm), c.fits);
    }
}

TEST(ApfFormat, QualityFactorText)
{
    struct Case {
        QualityFactorPair factors;
        const char* expected;
    };
    // The first number is real, the second soft. A value of -1 prints as two blanks, and single
    // digits are padded to two places. The soft value shows beside a real value of 44 but is left
    // off at 45, and 100 takes three places.
    const Case cases[] = {
        {QualityFactorPair{}, "  "},         {QualityFactorPair{-1, -1}, "  "},  {QualityFactorPair{45, 3}, "45"},
        {QualityFactorPair{44, 3}, "44/ 3"}, {QualityFactorPair{5, 3}, " 5/ 3"}, {QualityFactorPair{100, -1}, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(qualityFactorText(c.factors), c.expected);
    }
    // Packed as real in the low and soft in the high half, read back signed.
    const QualityFactorPair pair = QualityFactorPair::fromBits(0xFFFFFFFF'0000003Full);
    // The low half 0x3F is 63. The high half has all bits set, which is -1 as a signed 32-bit
    // number and must not come back as 4294967295.
    EXPECT_EQ(pair.real(), 63);
    EXPECT_EQ(pair.soft(), -1);
    EXPECT_EQ(QualityFactorPair(63, -1), pair);
}

TEST(ApfFormat, ParameterLookups)
{
    // The snippet has several top-level elements, so the lookups get the whole document; its first
    // child would be only the meta element.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(R"(<meta/>
<parameters>
    <parameter name="hex" value="0x10"/>
    <parameter name="blanks" value="  -5"/>
    <parameter name="huge" value="10000000000"/>
    <parameter name="hugeNegative" value="-10000000000"/>
    <parameter name="wrapped" value="4294967285"/>
    <parameter name="bare"/>
    <parameter name="yes" value="yes"/>
    <parameter name="zero" value="0"/>
    <parameter name="quote'd" value="Zürich Airport"/>
    <parameter name="twice" value="1"/>
    <parameter name="twice" value="2"/>
</parameters>
<parameters><parameter name="second" value="7"/></parameters>
<parkpositions/>)"));
    constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
    constexpr auto MIN = std::numeric_limits<std::int32_t>::min();
    struct IntCase {
        const char* name;
        bool found;
        std::int32_t value;
    };
    // Numbers outside 32 bits are clamped: 4294967285 is -11 stored as unsigned, and it gives MAX
    // instead of wrapping back to -11. Of two parameters with the same name the first counts, and
    // a second parameters block is searched too. Text that is no number gives 0 but still counts
    // as found.
    const IntCase ints[] = {
        {"hex", true, 16},      {"blanks", true, -5}, {"huge", true, MAX}, {"hugeNegative", true, MIN},
        {"wrapped", true, MAX}, {"bare", true, 0},    {"twice", true, 1},  {"second", true, 7},
        {"absent", false, 0},   {"quote'd", true, 0},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.name);
        const auto value = gf_readApfInt(document, c.name);
        EXPECT_EQ(value.found, c.found);
        EXPECT_EQ(value.value, c.value);
    }
    EXPECT_TRUE(gf_readApfBool(document, "yes").value);
    EXPECT_FALSE(gf_readApfBool(document, "zero").value);
    // A parameter without a value is found and false, whereas an absent one is not found. Callers
    // can tell the two apart only by the found flag.
    const auto bare = gf_readApfBool(document, "bare");
    EXPECT_TRUE(bare.found);
    EXPECT_FALSE(bare.value);
    EXPECT_FALSE(gf_readApfBool(document, "absent").found);
    EXPECT_EQ(gf_readApfString(document, "quote'd").value, "Zürich Airport");
    const auto bareText = gf_readApfString(document, "bare");
    EXPECT_TRUE(bareText.found);
    EXPECT_EQ(bareText.value, "");
    // A wrapped negative elevation clamps and is then out of range.
    EXPECT_FALSE(gf_apfAltitudeValid(gf_readApfInt(document, "wrapped").value));
}

// One parkpos element against the hostile-input rules: what is read, and how
// many alerts name the file and the stand.
TEST(ApfFormat, HostileStandNumbersAtElementLevel)
{
    const ReferenceData data = fakeReferenceData::make();
    struct Case {
        const char* name;
        std::string attributes;
        StandRead expected;
    };
    // The coordinate limits themselves are allowed, so 180 passes and 180.000001 does not. The
    // radius must stay below 1852 m, and 0 is accepted. A heading may lie outside 0 to 360 but
    // must be finite. Missing coordinates read as 0 and count as the origin, while NaN beside a
    // latitude of 0 is refused and not taken for the origin.
    const Case cases[] = {
        {"a plain stand", R"(latitude="47.5" longitude="8.5" heading="90" radius="20")", StandRead::Added},
        {"the corners of the range", R"(latitude="-90" longitude="180" heading="-205.05" radius="0")",
         StandRead::Added},
        {"just below one nm", R"(latitude="1" longitude="1" radius="1851.9")", StandRead::Added},
        {"at the origin", R"(latitude="0" longitude="0" radius="20")", StandRead::AtOrigin},
        {"no coordinates", R"(radius="20")", StandRead::AtOrigin},
        {"NaN latitude", R"(latitude="nan" longitude="8.5" radius="20")", StandRead::Refused},
        {"NaN longitude at latitude 0", R"(latitude="0" longitude="NaN" radius="20")", StandRead::Refused},
        {"latitude 1000", R"(latitude="1000" longitude="8.5" radius="20")", StandRead::Refused},
        {"longitude 1e308", R"(latitude="47" longitude="1e308" radius="20")", StandRead::Refused},
        {"longitude beyond 180", R"(latitude="47" longitude="180.000001" radius="20")", StandRead::Refused},
        {"infinite heading", R"(latitude="47" longitude="8" heading="inf" radius="20")", StandRead::Refused},
        {"NaN heading", R"(latitude="47" longitude="8" heading="nan" radius="20")", StandRead::Refused},
        {"NaN radius", R"(latitude="47" longitude="8" radius="nan")", StandRead::Refused},
        {"infinite radius", R"(latitude="47" longitude="8" radius="inf")", StandRead::Refused},
        {"radius 1e400 overflows", R"(latitude="47" longitude="8" radius="1e400")", StandRead::Refused},
        {"negative radius", R"(latitude="47" longitude="8" radius="-1")", StandRead::Refused},
        {"radius of one nm", R"(latitude="47" longitude="8" radius="1852")", StandRead::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, opened before the read, keeps alerts of earlier cases out
        // of the count.
        testFiles::LogCapture log("bwx-apf");
        pugi::xml_document document;
        const pugi::xml_node element = lf_parse(document, "<parkpos id=\"X7\" " + c.attributes + "/>");
        std::vector<ParkPos> stands(1); // appended to, never replaced
        ApfReadContext context{data, "hostile.xml"};
        EXPECT_EQ(readParkpos(stands, element, "X7", 1, context), c.expected);
        // The vector starts with one stand, so an added stand makes two. Refused stands and those
        // at the origin leave it at one.
        EXPECT_EQ(stands.size(), c.expected == StandRead::Added ? 2u : 1u);
        const auto alerts = log.linesContaining("===> ");
        // A refused stand gives exactly one alert, while one at the origin is dropped without any.
        // The size is asserted because alerts[0] is read next.
        if (c.expected == StandRead::Refused) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].find("hostile.xml"), std::string::npos) << alerts[0];
            EXPECT_NE(alerts[0].find("'X7'"), std::string::npos) << alerts[0];
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
}

TEST(ApfFormat, StandFieldsMarksAndOptions)
{
    const ReferenceData data = fakeReferenceData::make();
    pugi::xml_document document;
    // The id in the XML differs from the "B12" passed below, which shows that the stand takes its
    // id from the argument.
    const pugi::xml_node element = lf_parse(document, R"(<parkpos id="ignored" latitude="47.45" longitude="8.55"
        heading="180" radius="18.52" cargo="Yes" ramp="t" manual="true">
        <opt reg="D-AIZZ" day="3" hh="10,11" cs="DLH4:DLH4X"/>
        <opt reg="N1" airl="XXX" type="C172" soft="1" day="-1" hh="47"/>
        <opt day="99"/><opt day="4294967297"/><opt day="7"/><opt/>
    </parkpos>)");
    std::vector<ParkPos> stands;
    ApfReadContext context{data, "marks.xml"};
    ASSERT_EQ(readParkpos(stands, element, "B12", 1, context), StandRead::Added);
    const ParkPos& s = stands[0];
    EXPECT_EQ(s.id, "B12");
    EXPECT_DOUBLE_EQ(s.lat, 47.45);
    // Degrees are stored as radians; the factor is pi / 180.
    EXPECT_DOUBLE_EQ(s.heading, 180 * 0.017453292519943295);
    // 18.52 m / 1852 is 0.01 nautical miles. The small tolerance allows for rounding in the
    // conversion.
    EXPECT_NEAR(s.radius, 0.01, 1e-15);
    // Both "Yes" and "t" count as set, and the missing heli attribute reads as 0.
    EXPECT_EQ(s.cargo, 1);
    EXPECT_EQ(s.ramp, 1);
    EXPECT_EQ(s.heli, 0);
    EXPECT_EQ(s.manual, 0) << "the loaders read manual";
    EXPECT_EQ(s.number, 0u);
    ASSERT_EQ(s.opts.size(), 6u);
    // A day that cannot be used becomes 0, the same as no day: -1, 99 and 4294967297 all do. The
    // last is 2^32 + 1 and would turn into day 1 if it were cut to 32 bits.
    const std::uint32_t days[] = {3, 0, 0, 0, 7, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Options are numbered from 1 in file order, and origin repeats the 1 passed to
        // readParkpos.
        EXPECT_EQ(s.opts[i].number, i + 1);
        EXPECT_EQ(s.opts[i].origin, 1u);
        EXPECT_EQ(s.opts[i].day, days[i]);
    }
    EXPECT_EQ(s.opts[0].airl, "DLH");
    // Each half hour is one bit, so "10,11" sets bits 10 and 11.
    EXPECT_EQ(s.opts[0].hh, (std::uint64_t{1} << 10) | (std::uint64_t{1} << 11));
    // The option with the known registration D-AIZZ is marked real; N1 keeps the file's XXX and is
    // not.
    EXPECT_EQ(s.opts[0].real, 1u);
    EXPECT_EQ(s.opts[1].airl, "XXX");
    EXPECT_EQ(s.opts[1].real, 0u);
    // 47 is the last half hour of a day. The shifted 1 has to be 64 bits wide, as shifting a
    // 32-bit one this far is undefined.
    EXPECT_EQ(s.opts[1].hh, std::uint64_t{1} << 47);
}

TEST(ApfFormat, BadHalfHoursGiveOneAlertPerFile)
{
    const ReferenceData data = fakeReferenceData::make();
    std::string hh = "5";
    // Builds one good half hour followed by 100,000 bad ones, enough to flood the log if each gave
    // its own alert.
    for (int i = 0; i < 100'000; ++i) {
        hh += ",x";
    }
    pugi::xml_document document;
    const pugi::xml_node element = lf_parse(document, R"(<parkpos latitude="47" longitude="8" radius="20">)"
                                                      R"(<opt hh=")" +
                                                          hh + R"("/><opt hh="48,3"/></parkpos>)");
    testFiles::LogCapture log("bwx-apf");
    std::vector<ParkPos> stands;
    ApfReadContext context{data, "flood.xml"};
    ASSERT_EQ(readParkpos(stands, element, "F1", 1, context), StandRead::Added);
    // Bad tokens are skipped one by one, so the good ones around them still count: 5 in the first
    // option, and 3 after the invalid 48 in the second.
    EXPECT_EQ(stands[0].opts[0].hh, std::uint64_t{1} << 5);
    EXPECT_EQ(stands[0].opts[1].hh, std::uint64_t{1} << 3);
    // Reading alone logs nothing about the bad tokens; the alert comes from the call below.
    EXPECT_TRUE(log.linesContaining("===> ").empty());
    gf_reportBadHourTokens(context);
    const auto alerts = log.linesContaining("===> ");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("flood.xml"), std::string::npos);
    // The total covers both options: 100,000 times "x" plus the single 48.
    EXPECT_NE(alerts[0].find("100001 invalid"), std::string::npos) << alerts[0];
}
