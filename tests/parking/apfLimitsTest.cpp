/*
 * Checks how the airport-file reader copes with malformed, oversized and unusual input, taken
 * partly from fixture files and partly from text built in memory. The table tests send each row
 * through a read or parse while a log capture is open, so a refusal can be checked in two places:
 * the returned error text and a single log line naming the file. An accepted file returns an empty
 * string, and its stands, altitude or XML tree are examined instead.
 */
#include "parking/apfLimits.h"
#include "parking/apfFormat.h"
#include "tests/parking/apfTestFiles.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path DATA_DIR = BWX_PARKING_TEST_DATA_DIR;

// Keeps the stand order, so comparing the result with an expected list checks the order of reading
// as well as the ids.
std::vector<std::string> lf_ids(const std::vector<ParkPos>& stands)
{
    std::vector<std::string> ids;
    for (const auto& s : stands) {
        ids.push_back(s.id);
    }
    return ids;
}

// A file with the given parkpositions content.
std::string lf_airportText(const std::string& positions)
{
    return "<?xml version=\"1.0\"?>\n<meta/>\n<parameters/>\n<parkpositions>\n" + positions + "</parkpositions>\n";
}

// The full length is reserved first, since the callers ask for up to 100,000 copies; a count of 0
// gives an empty string.
std::string lf_repeat(const std::string& piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

} // namespace

TEST(ApfLimits, HostileFixtures)
{
    const ReferenceData data = fakeReferenceData::make();
    struct Case {
        const char* file;
        const char* error; // part of the refusal; "" when the file is read
        std::vector<std::string> ids;
        std::size_t standAlerts; // naming the file and BAD1
        bool altitudeFound;
        bool altitudeValid;
    };
    // In the four rows with one alert, BAD1 is dropped and OK1 from the same file survives. Only
    // truncated.xml is refused as a whole.
    const Case cases[] = {
        {"nan-latitude.xml", "", {"OK1"}, 1, true, true},
        {"inf-radius.xml", "", {"OK1"}, 1, true, true},
        {"huge-longitude.xml", "", {"OK1"}, 1, true, true},
        {"latitude-1000.xml", "", {"OK1"}, 1, true, true},
        {"days.xml", "", {"OK1", "D1"}, 0, true, true},
        {"altitude-missing.xml", "", {"OK1"}, 0, false, false},
        {"altitude-wrapped.xml", "", {"OK1"}, 0, true, false},
        {"altitude-below-sea.xml", "", {"OK1"}, 0, true, true},
        {"truncated.xml", "not readable as XML", {}, 0, false, false},
        {"utf16-bom.xml", "", {"OK1"}, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testFiles::LogCapture log("bwx-apf");
        apfTest::ReadBack back;
        apfTest::readBack(back, DATA_DIR / c.file, data);
        // A refused file is judged by its error and its one log line alone; the other columns of
        // its row are not compared.
        if (*c.error != '\0') {
            EXPECT_NE(back.error.find(c.error), std::string::npos) << back.error;
            EXPECT_EQ(log.linesContaining(c.file).size(), 1u) << "the refusal is logged once";
            continue;
        }
        ASSERT_EQ(back.error, "");
        EXPECT_EQ(lf_ids(back.stands), c.ids);
        const auto alerts = log.linesContaining("'BAD1'");
        EXPECT_EQ(alerts.size(), c.standAlerts);
        for (const auto& alert : alerts) {
            EXPECT_NE(alert.find(c.file), std::string::npos) << alert;
        }
        const auto altitude = gf_readApfInt(back.document, "altitude");
        EXPECT_EQ(altitude.found, c.altitudeFound);
        // The && makes a missing altitude count as invalid without testing a value that was not
        // found. For altitude-wrapped.xml the number is found but rejected, so the row expects
        // true, then false.
        EXPECT_EQ(altitude.found && gf_apfAltitudeValid(altitude.value), c.altitudeValid);
    }
    // The loop compared only ids, so the file is read again for its options. D1 comes second in
    // the file and is therefore stands[1].
    apfTest::ReadBack days;
    apfTest::readBack(days, DATA_DIR / "days.xml", data);
    ASSERT_EQ(days.stands.size(), 2u);
    ASSERT_EQ(days.stands[1].opts.size(), 3u);
    EXPECT_EQ(days.stands[1].opts[0].day, 0u);
    EXPECT_EQ(days.stands[1].opts[1].day, 0u);
    EXPECT_EQ(days.stands[1].opts[2].day, 5u);
}

TEST(ApfLimits, CountLimitsAreNamedWhenAFileIsRefused)
{
    // Repeated stands all share the id S. The parse does not object to duplicates, as the accepted
    // row of 10,000 shows.
    const std::string stand = R"(<parkpos id="S" latitude="47" longitude="8" radius="20"/>)"
                              "\n";
    const auto standWithOptions = [](std::size_t count) {
        return R"(<parkpos id="S" latitude="47" longitude="8" radius="20">)" + lf_repeat("<opt/>", count) +
               "</parkpos>\n";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* limit; // "" when the file is accepted
    };
    // Each refused row exceeds one limit while staying within the others. For example, 62 stands
    // of 4,096 options pass the stand limit and the limit per stand, but 62 x 4,096 = 253,952
    // options exceed the total.
    const Case cases[] = {
        {"10,000 stands", lf_airportText(lf_repeat(stand, 10'000)), ""},
        {"20,000 stands", lf_airportText(lf_repeat(stand, 20'000)), "MAX_APF_STANDS"},
        {"4,096 options on a stand", lf_airportText(standWithOptions(4'096)), ""},
        {"5,000 options on a stand", lf_airportText(standWithOptions(5'000)), "MAX_APF_OPTIONS_PER_STAND"},
        {"62 stands of 4,096 options", lf_airportText(lf_repeat(standWithOptions(4'096), 62)), "MAX_APF_OPTIONS"},
        {"17 MiB", lf_airportText(std::string(17u << 20, ' ')), "MAX_APF_FILE_BYTES"},
        {"100,000 levels of nesting",
         lf_airportText("<parkpos id=\"S\" latitude=\"47\" longitude=\"8\">" + lf_repeat("<x>", 100'000) +
                        lf_repeat("</x>", 100'000) + "</parkpos>\n"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("bwx-apf");
        pugi::xml_document document;
        const std::string error = gf_parseAirportDocument(document, c.text, "ZZZZ.xml");
        if (*c.limit == '\0') {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(document.child("parkpositions"));
            continue;
        }
        EXPECT_NE(error.find(c.limit), std::string::npos) << error;
        EXPECT_FALSE(document.first_child()) << "a refused document is left empty";
        const auto lines = log.linesContaining(c.limit);
        // Has to be an ASSERT, because lines[0] below would read from an empty vector.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ZZZZ.xml"), std::string::npos) << lines[0];
    }
}

TEST(ApfLimits, FileSizeIsTestedBeforeTheLoad)
{
    TempDir dir("bwx-apf-size");
    testFiles::LogCapture log("bwx-apf");
    {
        // A sparse file: its size says enough, nothing is read.
        std::ofstream out(dir / "big.xml", std::ios::binary);
        // One byte written at offset 17 x 2^20 - 1 makes the file exactly 17 MiB long. The
        // enclosing block closes the stream before the load looks at the size.
        out.seekp((17 << 20) - 1);
        out.put(' ');
    }
    // One document serves all three loads, so the last one also shows that it can be used again
    // after a refusal.
    pugi::xml_document document;
    EXPECT_NE(gf_loadAirportDocument(document, dir / "big.xml").find("MAX_APF_FILE_BYTES"), std::string::npos);
    EXPECT_NE(gf_loadAirportDocument(document, dir / "absent.xml"), "");
    testFiles::writeFile(dir / "ok.xml", lf_airportText(""));
    EXPECT_EQ(gf_loadAirportDocument(document, dir / "ok.xml"), "");
}

TEST(ApfLimits, DocumentTypeDeclarationsAreNotExpanded)
{
    const std::string text = R"(<?xml version="1.0"?>
<!DOCTYPE meta [<!ENTITY big "AAAAAAAAAAAAAAAA"><!ENTITY bigger "&big;&big;&big;&big;">]>
<meta/>
<parameters><parameter name="publisher" value="&bigger;"/></parameters>
<parkpositions/>)";
    pugi::xml_document document;
    ASSERT_EQ(gf_parseAirportDocument(document, text, "ZZZZ.xml"), "");
    // Expanded, the value would be four copies of the text of big; the untouched reference proves
    // that the entity was left alone.
    EXPECT_EQ(gf_readApfString(document, "publisher").value, "&bigger;");
}
