/*
 * Checks gf_readDbase end to end: an XML text is encrypted into input/dbase.enc in a temporary
 * folder, read into a ReferenceData, and the tables and log lines are compared with what the
 * fixture text implies. The sections are kept as separate strings, so a test can blank or replace
 * one and leave the rest intact. Expected values are tied to that text: changing an entry in
 * lf_fullSections shifts counts, averages and warning lists in several tests. The reader keeps
 * tables it has already filled, so a test that wants another real read must start from a new
 * ReferenceData.
 */
#include "refdata/dbase.h"
#include "core/errors.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "refdata/streamCrypt.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The name is only the key lf_withSection searches for. The XML text carries its own tags, so the
// two have to be kept in step by hand.
struct Section {
    std::string name;
    std::string xml;
};

// Every section, with the awkward entries each reader must cope with: blanks
// around pieces, empty pieces, repeated keys, invalid references.
std::vector<Section> lf_fullSections()
{
    // NOPE sits in an element other than aircraft and XXXX is in no aircraft list, so both act as
    // unknown types. LH in the IATA row must stay out of the ICAO airlines, which shows that the
    // element name is looked at and not just the section.
    return {
        {"aircrafts", R"(<aircrafts><aircraft types=" A320 , B738,B77W"/><aircraft types="C172,H25B,R44,F16,,"/>)"
                      R"(<aircraft types="A332,A333,LH"/><other types="NOPE"/></aircrafts>)"},
        {"high_performance", R"(<high_performance><hpf types="F16"/></high_performance>)"},
        {"heavy", R"(<heavy><hvy types="B77W,A332,A333,LH"/></heavy>)"},
        {"large", R"(<large><lar types="A320,B738,LH"/></large>)"},
        {"buzjet", R"(<buzjet><bzj types="H25B"/></buzjet>)"},
        {"rotorcraft", R"(<rotorcraft><rot types="R44"/></rotorcraft>)"},
        {"cargo_types", R"(<cargo_types><cargo_type types="B77W"/></cargo_types>)"},
        {"similar_types", R"(<similar_types><similar types="B738, A320"/><similar types="B77W,A333,A332,"/>)"
                          R"(<similar types=","/></similar_types>)"},
        {"ICAO_airlines", R"(<ICAO_airlines><ICAO codes="DLH, BAW"/><IATA codes="LH"/></ICAO_airlines>)"},
        {"cargo_operators", R"(<cargo_operators><ICAO codes="FDX"/></cargo_operators>)"},
        {"publishers", R"(<publishers><pub names="Orbx,orbx,FTX"/><pub names="Aerosoft,AS"/>)"
                       R"(<pub names="Orbx,orbx,FTX"/><pub names=",,"/><pub names="Zed, ,Z"/></publishers>)"},
        // Large: A320 36 m, B738 34 m; Heavy: B77W 64.8 m; Light: C172 11 m.
        // The repeated A320 keeps 36 m but still raises the largest span.
        {"wingspans", R"(<wingspans><wingspan type="A320" meters="36"/><wingspan type="B738" meters="34"/>)"
                      R"(<wingspan type="B77W" meters="64.8"/><wingspan type="C172" meters=" 11.0"/>)"
                      R"(<wingspan type="A320" meters="70"/><wingspan type="XXXX" meters="30"/>)"
                      R"(<wingspan type="" meters="30"/><wingspan type="H25B" meters="abc"/>)"
                      R"(<wingspan type="R44"/><wingspan type="F16" meters="-3"/>)"
                      R"(<wingspan type="F16" meters="inf"/><wingspan type="F16" meters="0"/></wingspans>)"},
        {"fixes", R"(<fixes><fx wro="A32O" cor="A320"/><fx wro="A32O" cor="B738"/><fx wro="B73B" cor="XXXX"/>)"
                  R"(<fx wro="B73C" cor=""/><fx wro="" cor="A320"/></fixes>)"},
        {"simaddons20", R"(<simaddons20><simaddon20 arpts="EHAM, LSZH,"/></simaddons20>)"},
        {"thirdparties20", R"(<thirdparties20><thirdpartie20 pub="Orbx" arpts="EGLC45, YBBN120"/>)"
                           R"(<thirdpartie20 pub="Aerosoft" arpts="EDDF200,"/></thirdparties20>)"},
        {"thirdparties24", R"(<thirdparties24><thirdpartie24 pub="Orbx" arpts="EGLC45"/></thirdparties24>)"},
        {"dbase", R"(<dbase><db reg="D-AIAB" airl="DLH" type="A320" opr="CLH" cargo="no"/>)"
                  R"(<db reg="D-AIAB" airl="XXX" type="B738"/><db airl="BAW" type="A320"/>)"
                  R"(<db reg="CY1" cargo="yes"/><db reg="CY2" cargo="Yes"/><db reg="CT1" cargo="true"/>)"
                  R"(<db reg="CT2" cargo="TRUE"/><db reg="C11" cargo="1"/><db reg="CN1" cargo="no"/>)"
                  R"(<db reg="C01" cargo="0"/><db reg="CF1" cargo="false"/><db reg="CE1" cargo=""/>)"
                  R"(<db reg="CA1"/></dbase>)"},
    };
}

// Joins the sections in list order, one per line, with no common root element around them. A
// section blanked by lf_withSection leaves just an empty line.
std::string lf_xmlOf(const std::vector<Section>& sections)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    for (const auto& section : sections) {
        xml += section.xml + "\n";
    }
    return xml;
}

// The fixture's sections with one replaced ("" removes it).
std::vector<Section> lf_withSection(const std::string& name, const std::string& xml)
{
    // Each call builds a fresh copy, so a change made for one test cannot reach another. A name
    // that matches no section returns the fixture unchanged, so a misspelt name would silently
    // test the full document.
    auto sections = lf_fullSections();
    for (auto& section : sections) {
        if (section.name == name) {
            section.xml = xml;
        }
    }
    return sections;
}

// Half a wingspan in nautical miles of 1852 m: 36 m gives 18 / 1852, about 0.00972.
double lf_halfNm(double metres)
{
    return metres * 0.5 / 1852.0;
}

// A working folder with input/dbase.enc made from a given dbase.xml text, and
// a log to read the warnings back from.
class DbaseRead : public ::testing::Test {
protected:
    // The working folder and the log take their paths from m_dir, so m_dir has to be declared
    // before them. Destruction runs the other way round: the log and the working folder object go
    // before the temporary folder.
    DbaseRead() : m_dir("dbase"), m_cwd(m_dir.path()), m_log(m_dir / "Log.txt")
    {
        fs::create_directories(m_dir / "input");
    }

    // The plain text is written beside the input folder and not into it, so that plainFileLeft can
    // only see a dbase.xml that the reader itself put there. Calling this again replaces the
    // package for the next read.
    void writeDbase(const std::string& xml)
    {
        testFiles::writeFile(m_dir / "plain.xml", xml);
        encryptStream(g_dataKey, m_dir / "plain.xml", m_dir / "input" / "dbase.enc");
    }
    void writeDbase(const std::vector<Section>& sections) { writeDbase(lf_xmlOf(sections)); }
    // The ASSERT leaves only this helper when it fails; the calling test goes on with whatever
    // m_data holds.
    void readFull()
    {
        writeDbase(lf_fullSections());
        ASSERT_TRUE(gf_readDbase(m_data));
    }
    bool plainFileLeft() const { return fs::exists(m_dir / "input" / "dbase.xml"); }
    std::vector<std::string> logLines(const std::string& part) const { return m_log.linesContaining(part); }

    // GoogleTest builds a new fixture object for each test, so this starts empty there. Tests that
    // loop over cases reset it themselves.
    ReferenceData m_data;

private:
    TempDir m_dir;
    ScopedWorkingFolder m_cwd;
    testFiles::ScopedLog m_log;
};

// The piece " A320 " must lose its blanks, and the empty pieces of "F16,," must vanish instead of
// becoming an empty type. The sets are compared whole, so one extra entry such as NOPE would fail
// the test as well.
TEST_F(DbaseRead, ListSectionsTrimmedWithoutEmptyPieces)
{
    readFull();
    const std::set<std::string> known{"A320", "A332", "A333", "B738", "B77W", "C172", "F16", "H25B", "LH", "R44"};
    EXPECT_EQ(m_data.knownTypes, known);
    EXPECT_EQ(m_data.heavyTypes, (std::set<std::string>{"A332", "A333", "B77W", "LH"}));
    EXPECT_EQ(m_data.cargoTypes, (std::set<std::string>{"B77W"}));
    EXPECT_EQ(m_data.icaoAirlines, (std::set<std::string>{"BAW", "DLH"}));
    EXPECT_EQ(m_data.cargoOperators, (std::set<std::string>{"FDX"}));
    EXPECT_EQ(m_data.simaddonArchive, (std::set<std::string>{"EHAM", "LSZH"}));

    // The sizes are asserted and not just expected, because the lines below index into the
    // vectors.
    ASSERT_EQ(m_data.thirdParties20.size(), 2U);
    EXPECT_EQ(m_data.thirdParties20[0].pub, "Orbx");
    EXPECT_EQ(m_data.thirdParties20[0].arpts, (std::vector<std::string>{"EGLC45", "YBBN120"}));
    EXPECT_EQ(m_data.thirdParties20[1].pub, "Aerosoft");
    EXPECT_EQ(m_data.thirdParties20[1].arpts, (std::vector<std::string>{"EDDF200"}));
    ASSERT_EQ(m_data.thirdParties24.size(), 1U);
    EXPECT_EQ(m_data.thirdParties24[0].arpts, (std::vector<std::string>{"EGLC45"}));
    // The decrypted copy has to be gone after a successful read too, not just after an error.
    EXPECT_FALSE(plainFileLeft());
}

TEST_F(DbaseRead, SimilarGroupsSortedWithinAndInFileOrder)
{
    readFull();
    // Types are sorted inside a group while the groups keep their file order: "B738, A320" becomes
    // A320, B738 and stays first. The row holding only a comma yields no group at all.
    const std::vector<std::vector<std::string>> expected{{"A320", "B738"}, {"A332", "A333", "B77W"}};
    EXPECT_EQ(m_data.similarTypeGroups, expected);
}

TEST_F(DbaseRead, PublisherRowsMergedAndOrderedByRawText)
{
    readFull();
    // Five rows shrink to three: the second Orbx row equals the first, and ",," has no names left.
    // "Zed, ,Z" loses its blank piece but keeps its order. Aerosoft comes first although Orbx
    // leads in the file.
    const std::vector<PublisherNames> expected{{"Aerosoft", "AS"}, {"Orbx", "orbx", "FTX"}, {"Zed", "Z"}};
    EXPECT_EQ(m_data.publishers, expected);
    // The logged count is taken after merging, so it is 3 and not the 5 rows of the file.
    EXPECT_EQ(logLines("publishers read"), std::vector<std::string>{"3 publishers read"});
}

TEST_F(DbaseRead, WingspansGiveHalfSpansAndCategoryAverages)
{
    readFull();
    // The A320 stays at 36 m because its first row wins; the later 70 m must not replace it here.
    const std::map<std::string, double> expectedSpans{
        {"A320", lf_halfNm(36)}, {"B738", lf_halfNm(34)}, {"B77W", lf_halfNm(64.8)}, {"C172", lf_halfNm(11)}};
    ASSERT_EQ(m_data.halfSpansNm.size(), expectedSpans.size());
    for (const auto& [type, halfNm] : expectedSpans) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(m_data.halfSpansNm.contains(type));
        EXPECT_NEAR(m_data.halfSpansNm.at(type), halfNm, 1e-15);
    }
    // Written without lf_halfNm, so that a mistake in the helper cannot cancel out on both sides
    // of the comparison.
    EXPECT_NEAR(m_data.halfSpansNm.at("A320"), 18.0 / 1852.0, 1e-15);
    // The maximum follows the repeated A320 row of 70 m, so it is larger than any half span stored
    // per type.
    EXPECT_NEAR(m_data.maxHalfSpanNm, lf_halfNm(70), 1e-15);

    // Buzjets, HighPerf and Rotorcraft have no valid entry: typical spans.
    const std::pair<SizeCategory, double> categories[] = {
        {SizeCategory::Light, lf_halfNm(11)},    {SizeCategory::Buzjets, lf_halfNm(17)},
        {SizeCategory::Large, lf_halfNm(35)},    {SizeCategory::Heavy, lf_halfNm(64.8)},
        {SizeCategory::HighPerf, lf_halfNm(12)}, {SizeCategory::Rotorcraft, lf_halfNm(12)},
    };
    // Large averages its two valid types: (36 + 34) / 2 = 35 m. Had the repeated A320 row counted
    // as a third value, the result would be 140 / 3, about 46.7 m. Light and Heavy have one type
    // each and so take its span.
    for (const auto& [category, halfNm] : categories) {
        SCOPED_TRACE(std::string(gf_sizeCategoryName(category)));
        EXPECT_NEAR(m_data.categoryHalfSpansNm[gf_sizeCategoryIndex(category)], halfNm, 1e-15);
    }

    // One warning per rejected row, in file order: unknown type, empty type, text instead of a
    // number, missing attribute, then -3, inf and 0 for the F16. The repeated A320 row is dropped
    // without a warning.
    const std::vector<std::string> warnings{
        "===> wingspan model XXXX is not valid, skipped", "===> wingspan model  is not valid, skipped",
        "===> wingspan model H25B is not valid, skipped", "===> wingspan model R44 is not valid, skipped",
        "===> wingspan model F16 is not valid, skipped",  "===> wingspan model F16 is not valid, skipped",
        "===> wingspan model F16 is not valid, skipped"};
    EXPECT_EQ(logLines("wingspan model"), warnings);
}

TEST_F(DbaseRead, NoWingspansGiveFiniteCategoryDefaults)
{
    // Unlike the sections in MANDATORY_SECTIONS, this one may be absent. Every category is then
    // without entries, and an average taken as 0 / 0 would be NaN, which the isfinite check below
    // would catch.
    writeDbase(lf_withSection("wingspans", ""));
    ASSERT_TRUE(gf_readDbase(m_data));
    EXPECT_TRUE(m_data.halfSpansNm.empty());
    for (std::size_t i = 0; i < SIZE_CATEGORY_COUNT; ++i) {
        SCOPED_TRACE(std::string(gf_sizeCategoryName(static_cast<SizeCategory>(i))));
        EXPECT_TRUE(std::isfinite(m_data.categoryHalfSpansNm[i]));
        EXPECT_GT(m_data.categoryHalfSpansNm[i], 0.0);
        EXPECT_NEAR(m_data.categoryHalfSpansNm[i], lf_halfNm(DEFAULT_SPAN_METRES[i]), 1e-15);
    }
    // The user aircraft falls back to the largest span: it must not be 0.
    EXPECT_NEAR(m_data.maxHalfSpanNm, lf_halfNm(60), 1e-15);
}

TEST_F(DbaseRead, FirstFixAndRegistrationWinWithWarnings)
{
    readFull();
    // The second A32O row is skipped, so the first correction stays. The rows with an unknown, an
    // empty target or an empty source add nothing, which leaves one entry out of five rows.
    EXPECT_EQ(m_data.typeFixes, (std::map<std::string, std::string>{{"A32O", "A320"}}));
    const std::vector<std::string> fixWarnings{"===> wrong part of fix: 'A32O', already exists, skipped",
                                               "===> wrong fix B73B -> XXXX, the latter is not valid",
                                               "===> wrong fix B73C -> , the latter is not valid",
                                               "===> wrong fix  -> A320, the former is empty, skipped"};
    EXPECT_EQ(logLines("fix"), fixWarnings);

    ASSERT_TRUE(m_data.registrations.contains("D-AIAB"));
    // All four fields come from the first D-AIAB row; nothing of the second one, with XXX and
    // B738, may be mixed in.
    EXPECT_EQ(m_data.registrations.at("D-AIAB"), (DbaseRecord{"DLH", "A320", "CLH", false}));
    EXPECT_FALSE(m_data.registrations.contains(""));
    // The search text matches the warnings of both tables, so the fix warning turns up here again,
    // before the one for the registration.
    EXPECT_EQ(logLines("already exists"),
              (std::vector<std::string>{"===> wrong part of fix: 'A32O', already exists, skipped",
                                        "===> regcode D-AIAB already exists"}));
    // 13 rows less the repeated D-AIAB and the row without a registration give 11 records.
    EXPECT_EQ(logLines("dbase records read"), std::vector<std::string>{"11 dbase records read"});
}

TEST_F(DbaseRead, CargoFromFirstCharacter)
{
    readFull();
    // Lower and upper case y and t count as cargo, and so does 1. The letters n and f, the digit
    // 0, an empty value and a missing attribute do not.
    const std::pair<const char*, bool> cases[] = {
        {"CY1", true},  {"CY2", true},  {"CT1", true},  {"CT2", true},  {"C11", true},
        {"CN1", false}, {"C01", false}, {"CF1", false}, {"CE1", false}, {"CA1", false},
    };
    for (const auto& [reg, cargo] : cases) {
        SCOPED_TRACE(reg);
        ASSERT_TRUE(m_data.registrations.contains(reg));
        EXPECT_EQ(m_data.registrations.at(reg).cargo, cargo);
    }
}

// The three names build both the damaged XML and the expected error text, so they must match the
// reader's spelling exactly.
struct MandatorySection {
    const char* section;
    const char* element;
    const char* attribute;
};

// Two sections use the element ICAO, so the error needs the section name to tell them apart.
const MandatorySection MANDATORY_SECTIONS[] = {
    {"aircrafts", "aircraft", "types"},
    {"high_performance", "hpf", "types"},
    {"heavy", "hvy", "types"},
    {"large", "lar", "types"},
    {"buzjet", "bzj", "types"},
    {"rotorcraft", "rot", "types"},
    {"cargo_types", "cargo_type", "types"},
    {"ICAO_airlines", "ICAO", "codes"},
    {"cargo_operators", "ICAO", "codes"},
    {"simaddons20", "simaddon20", "arpts"},
};

TEST_F(DbaseRead, EmptyMandatorySectionFailsWithError61)
{
    for (const auto& m : MANDATORY_SECTIONS) {
        const std::string open = fmt::format("<{}>", m.section);
        const std::string close = fmt::format("</{}>", m.section);
        // Four ways to end up without a usable entry, each expected to give the same error. For
        // heavy, the comma variant is <heavy><hvy types=","/></heavy>, and the text names section
        // heavy, element hvy and attribute types.
        const std::pair<const char*, std::string> variants[] = {
            {"missing", ""},
            {"commaOnly", fmt::format("{}<{} {}=\",\"/>{}", open, m.element, m.attribute, close)},
            {"blankAttribute", fmt::format("{}<{} {}=\" \"/>{}", open, m.element, m.attribute, close)},
            {"otherElement", fmt::format("{}<unrelated {}=\"X\"/>{}", open, m.attribute, close)},
        };
        for (const auto& [variant, xml] : variants) {
            SCOPED_TRACE(fmt::format("{} {}", m.section, variant));
            // Tables that were read once are not read again, so each variant begins with an unread
            // object.
            m_data = ReferenceData{};
            writeDbase(lf_withSection(m.section, xml));
            // A try block instead of EXPECT_THROW, because both the code and the text of the
            // exception are checked.
            try {
                gf_readDbase(m_data);
                ADD_FAILURE() << "no error";
            } catch (const qrv::UserErrorException& e) {
                EXPECT_EQ(e.code(), 61);
                EXPECT_EQ(std::string(e.what()),
                          fmt::format("61: In XML file section [{}], element [{}], attribute [{}] is empty.", m.section,
                                      m.element, m.attribute));
            }
            // This error arises after decryption, when the plain file already exists, so its
            // removal must not depend on a successful read.
            EXPECT_FALSE(plainFileLeft());
        }
    }
}

TEST_F(DbaseRead, FailuresReportedAndPlainFileRemoved)
{
    // The expected texts are built from g_inputFolder, while the cases touch the files by relative
    // paths below the working folder.
    const std::string encText = gf_pathToUtf8(g_inputFolder / "dbase.enc");
    const std::string xmlText = gf_pathToUtf8(g_inputFolder / "dbase.xml");
    struct FailureCase {
        const char* name;
        std::function<void()> prepare;
        std::string error;
    };
    // Each case stops the read at a different stage: opening the package, decrypting it, and
    // parsing the result. In the last one the aircraft element is still open when its parent's end
    // tag arrives.
    const FailureCase cases[] = {
        {"EncMissing", [&] { fs::remove("input/dbase.enc"); }, encText + " not available"},
        {"NotEncrypted", [&] { testFiles::writeFile("input/dbase.enc", std::string(100, 'x')); },
         encText + " stream decrypt failed"},
        {"MalformedXml", [&] { writeDbase("<aircrafts><aircraft types=\"A320\"></aircrafts>"); },
         "60: '" + xmlText + "' not read because of Start-end tags mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_data = ReferenceData{};
        writeDbase(lf_fullSections());
        // Runs after the full package was written, so each case spoils a good starting state and
        // no damage carries over from the case before.
        c.prepare();
        try {
            gf_readDbase(m_data);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_FALSE(plainFileLeft());
    }
}

TEST_F(DbaseRead, ReadsOnce)
{
    readFull();
    fs::remove("input/dbase.enc");
    // With the package deleted, a second real read would fail as it does for the new object below.
    // That one throws, which shows that the "already read" state belongs to the ReferenceData and
    // not to the program.
    EXPECT_TRUE(gf_readDbase(m_data)); // the tables stay as read
    EXPECT_EQ(m_data.registrations.size(), 11U);

    ReferenceData other;
    EXPECT_THROW(gf_readDbase(other), std::runtime_error);
    EXPECT_TRUE(other.registrations.empty());
}

} // namespace
