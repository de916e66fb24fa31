// Linking or generating an add-on airport: the decision a task makes and the
// delivery on the scan thread, over a temporary airports folder.
#include "scenery/airportLink.h"
#include "core/fileUtil.h"
#include "core/metaInfo.h"
#include "parking/apfLoad.h"
#include "refdata/referenceData.h"
#include "scenery/scanLedger.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// XXXX sits in the archive list but not among the airports, EGTK the other way round, and LSZH in
// both. The tests below lean on these three combinations, so a code added to one list can change
// what they expect.
ReferenceData lf_linkTestData()
{
    ReferenceData data;
    data.simaddonArchive = {"LSZH", "XXXX"};
    data.airports = {{"EGTK", "", 51.8, -1.3, 270}, {"LSZH", "ZRH", 47.4, 8.5, 1416}};
    return data;
}

// Returns a lookup that ignores both paths and gives the same publisher whatever file is asked
// about.
PublisherLookup lf_fixedPublisher(const std::string& publisher)
{
    // The publisher is captured by copy because the lookup outlives the reference passed in.
    return [publisher](const fs::path&, const fs::path&, ReportSink& report) {
        report.addLine("publisher lookup");
        PublisherInfo info;
        info.publisher = publisher;
        return info;
    };
}

// An airport of `stands` ramp stands, the last `helipads` of them helipads.
BglAirport lf_bglAirport(const std::string& icao, std::size_t stands, std::uint32_t helipads = 0)
{
    // With 3 stands and 1 helipad the loop yields p3, p2, helipad1: the numbers count down, so the
    // ids arrive unsorted and a test can see whether the generated file sorts them.
    BglAirport airport;
    airport.file.icao = icao;
    airport.file.altitude = 242;
    for (std::size_t i = 0; i < stands; ++i) {
        ParkPos stand;
        // With helipads at 0 this is false throughout, as i stays below stands. With 3 stands and
        // 1 helipad it first holds at i = 2.
        const bool heli = i + helipads >= stands;
        stand.id = heli ? "helipad" + std::to_string(stands - i) : "p" + std::to_string(stands - i);
        stand.lat = 51.83 + 0.0001 * static_cast<double>(i);
        stand.lon = -1.31;
        stand.heading = 1.0;
        stand.radius = 0.01;
        stand.ramp = heli ? 0 : 1;
        stand.heli = heli ? 1 : 0;
        airport.file.stands.push_back(stand);
    }
    // The count is stored apart from the heli flags of the stands, so it has to agree with what
    // the loop set.
    airport.helipads = helipads;
    // Stands for a line the reader gathered. The tests look for it to learn whether the reader's
    // own lines reached the report.
    airport.lines.push_back("stand line");
    return airport;
}

// Decides and delivers one airport into a temporary airports folder.
class LinkBench {
public:
    // The ledger is built from the temporary folder, which relies on m_dir being declared before
    // m_ledger.
    LinkBench() : m_ledger(m_dir.path(), m_dir / "scan-ledger.txt") {}

    // The BGL path need not exist, since the airport is handed over ready-made and the publisher
    // is fixed. Files appear once deliver() has passed on the actions the linker gathered.
    std::vector<std::string> run(const ReferenceData& data, bool msfs2020, const std::string& publisher,
                                 BglAirport airport)
    {
        AirportLinker linker(data, msfs2020, m_dir / "pkg" / "scenery" / "a.bgl", m_dir / "pkg",
                             lf_fixedPublisher(publisher), {});
        linker.airportRead(std::move(airport));
        return deliver(linker);
    }

    // Kept apart from run() so that a test can drive a linker itself. Deliveries of one bench
    // share its folder and ledger, while the returned lines belong to this call alone.
    std::vector<std::string> deliver(AirportLinker& linker)
    {
        ReportLines report;
        gf_deliverScanActions(linker.actions(), targets(), m_ledger, report);
        return report.lines;
    }

    ScanTargets targets() const { return {m_dir.path(), "my_simaddon", "my_thirdparty"}; }
    fs::path path(const fs::path& relative) const { return m_dir / relative; }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir{"bwx-link"};
    ScanLedger m_ledger;
};

// Matches a part of a line, not the whole: looking for "1 helipad" also finds "1 helipads", so a
// plural has to be excluded by a check of its own.
bool lf_linkHasLine(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string& line) { return line.find(part) != std::string::npos; });
}

} // namespace

TEST(AirportLink, NumberedEntries)
{
    struct Case {
        const char* entry;
        const char* icao;
        bool matches;
        bool numberRead;
        std::int32_t count; // 77 when left as it was
    };
    // The number starts at the fifth character whatever the length of the code, so ABC12 gives 2
    // and not 12. Both ends of the 32-bit range are read, and one past the top leaves the count
    // alone while the entry still matches. Text after the digits is ignored. The code is compared
    // by case.
    const Case cases[] = {
        {"EGTK12", "EGTK", true, true, 12},
        {"EGTK-5", "EGTK", true, true, -5},
        {"EGTK", "EGTK", true, false, 77},
        {"EGTKx3", "EGTK", true, false, 77},
        {"EGTK-", "EGTK", true, false, 77},
        {"EGTK2147483647", "EGTK", true, true, 2147483647},
        {"EGTK-2147483648", "EGTK", true, true, -2147483647 - 1},
        {"EGTK2147483648", "EGTK", true, false, 77},
        {"EGTK99999999999999999999", "EGTK", true, false, 77},
        {"EGTK12abc", "EGTK", true, true, 12},
        {"ABCD12", "ABC", true, true, 12}, // a 3-character code: the number still starts at the fifth
        {"ABC12", "ABC", true, true, 2},
        {"egtk12", "EGTK", false, false, 77},
        {"EGLL12", "EGTK", false, false, 77},
        {"EGT", "EGTK", false, false, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Any value that no row reads would do; it shows that a failed read leaves the count
        // untouched.
        std::int32_t count = 77;
        // Starts as true so that a call that forgot to clear it would fail the rows expecting
        // false.
        bool numberRead = true;
        EXPECT_EQ(isNumberedEntry(c.entry, c.icao, count, numberRead), c.matches);
        EXPECT_EQ(numberRead, c.numberRead);
        EXPECT_EQ(count, c.count);
    }
}

// Runs both simulators against three publishers and three pairs of counts. An unknown publisher
// always leads to a generated file and simaddon to a link alone. A listed third party is linked,
// and in 2020 mode it is generated as well when the airport has more stands than the archive: 9
// against 8 gives both files, 5 against 8 just the link.
TEST(AirportLink, LinkOrGenerateOverModePublisherAndStandCounts)
{
    struct Case {
        bool msfs2020;
        const char* publisher;
        std::size_t stands;
        int archived;
        bool linkFile;
        bool generated;
        bool parkposLine;
    };
    // "Some Publisher" lists XXXX with the archived count; simaddon has no count.
    const Case cases[] = {
        {true, "simaddon", 5, 8, true, false, false},        {true, "simaddon", 9, 8, true, false, false},
        {true, "simaddon", 80, 0, true, false, false},       {false, "simaddon", 5, 8, true, false, false},
        {false, "simaddon", 9, 8, true, false, false},       {false, "simaddon", 80, 0, true, false, false},
        {true, "Some Publisher", 5, 8, true, false, false},  {true, "Some Publisher", 9, 8, true, true, true},
        {true, "Some Publisher", 80, 0, true, true, true},   {false, "Some Publisher", 5, 8, true, false, false},
        {false, "Some Publisher", 9, 8, true, false, false}, {false, "Some Publisher", 80, 0, true, false, false},
        {true, "unknown", 5, 8, false, true, true},          {true, "unknown", 9, 8, false, true, true},
        {true, "unknown", 80, 0, false, true, true},         {false, "unknown", 5, 8, false, true, true},
        {false, "unknown", 9, 8, false, true, true},         {false, "unknown", 80, 0, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.msfs2020 ? "2020 " : "2024 ") << c.publisher << " " << c.stands << "/"
                                        << c.archived);
        ReferenceData data = lf_linkTestData();
        // An archived count of 8 becomes the entry XXXX8. It is listed behind XXXY1, which differs
        // in the fourth character, so the search has to pass over a near miss first.
        const std::string entry = "XXXX" + std::to_string(c.archived);
        (c.msfs2020 ? data.thirdParties20 : data.thirdParties24).push_back({"Some Publisher", {"XXXY1", entry}});
        // A new bench for every row, as files left by the row before would satisfy the existence
        // checks.
        LinkBench bench;
        const auto lines = bench.run(data, c.msfs2020, c.publisher, lf_bglAirport("XXXX", c.stands));
        // An unknown publisher shares the third-party folder.
        const std::string folder = std::string(c.publisher) == "simaddon" ? "my_simaddon" : "my_thirdparty";
        EXPECT_EQ(fs::exists(bench.path(fs::path(folder) / "XXXX.txt")), c.linkFile);
        EXPECT_EQ(fs::exists(bench.path(fs::path(folder) / "XXXX.xml")), c.generated);
        // Without a third-party link there is no archived count to compare with, so the line says
        // 0: an unknown publisher with 9 stands gives "has 9 parkpos while archived one has 0"
        // even though the row holds 8.
        const std::string parkpos = "===> XXXX has " + std::to_string(c.stands) + " parkpos while archived one has " +
                                    std::to_string(c.linkFile && folder == "my_thirdparty" ? c.archived : 0);
        EXPECT_EQ(lf_linkHasLine(lines, parkpos), c.parkposLine);
        EXPECT_EQ(lf_linkHasLine(lines, "Generated XXXX.xml: " + std::to_string(c.stands) + " positions"), c.generated);
        // The reader's lines are dropped in one case: a 2024 airport that is linked and not
        // generated.
        EXPECT_EQ(lf_linkHasLine(lines, "stand line"), c.generated || c.msfs2020 || !c.linkFile);
        // Every row writes at least one file, so the flag is expected to be set each time.
        EXPECT_EQ(c.linkFile || c.generated, g_airportsWritten.load());
        // The flag is global and would otherwise carry over, letting the next row pass without
        // having written anything.
        g_airportsWritten.store(false);
    }
}

TEST(AirportLink, LinkFileTextAndAnEntryWithoutNumber)
{
    ReferenceData data = lf_linkTestData();
    data.thirdParties20.push_back({"Some Publisher", {"XXXX"}});
    testFiles::LogCapture log("bwx-link-log");
    LinkBench bench;
    const auto lines = bench.run(data, true, "Some Publisher", lf_bglAirport("XXXX", 2));
    // The space in the publisher's name is written as %20 in the link, and the text ends with a
    // newline.
    EXPECT_EQ(testFiles::readFile(bench.path("my_thirdparty/XXXX.txt")),
              "archive/thirdparty/Some%20Publisher/XXXX.xml\n");
    EXPECT_TRUE(
        lf_linkHasLine(lines, "thirdparty airport XXXX linked to archive/thirdparty/Some%20Publisher/XXXX.xml"));
    EXPECT_EQ(log.linesContaining("===> Some Publisher XXXX XXXX invalid number").size(), 1U);
    // The count stays 0, so both stands are more than the archive has.
    EXPECT_TRUE(lf_linkHasLine(lines, "===> XXXX has 2 parkpos while archived one has 0"));
    // The link stays and the generated file is placed beside it.
    EXPECT_TRUE(fs::exists(bench.path("my_thirdparty/XXXX.xml")));
    EXPECT_FALSE(lf_linkHasLine(lines, "does not exist"));
}

TEST(AirportLink, ALinkFileThatCannotBeWrittenMakesTheAirportGenerated)
{
    const ReferenceData data = lf_linkTestData();
    {
        SCOPED_TRACE("the write fails");
        // Fails just the rename of LSZH.txt, so the LSZH.xml written in its place can still
        // succeed.
        gf_setAtomicWriteFault([](AtomicWriteStep step, const fs::path& target) {
            return step == AtomicWriteStep::Rename && target.filename() == "LSZH.txt";
        });
        LinkBench bench;
        // In 2024 mode a simaddon airport normally gets the link alone, so a generated file here
        // can come only from the failed link.
        const auto lines = bench.run(data, false, "simaddon", lf_bglAirport("LSZH", 3));
        // Cleared before the checks, because the fault would otherwise hit the second block, which
        // also works on LSZH.txt.
        gf_setAtomicWriteFault(nullptr);
        EXPECT_FALSE(fs::exists(bench.path("my_simaddon/LSZH.txt")));
        EXPECT_TRUE(lf_linkHasLine(lines, "LSZH.txt could not be written: LSZH is not linked"));
        EXPECT_FALSE(lf_linkHasLine(lines, "linked to"));
        EXPECT_TRUE(lf_linkHasLine(lines, "stand line"));
        EXPECT_TRUE(lf_linkHasLine(lines, "Generated LSZH.xml: 3 positions"));
        EXPECT_TRUE(fs::exists(bench.path("my_simaddon/LSZH.xml")));
    }
    {
        SCOPED_TRACE("a user's file is in the way");
        LinkBench bench;
        fs::create_directories(bench.path("my_simaddon"));
        // Written past the ledger, which is what makes it count as the user's file.
        testFiles::writeFile(bench.path("my_simaddon/LSZH.txt"), "my own\n");
        const auto lines = bench.run(data, true, "simaddon", lf_bglAirport("LSZH", 3));
        EXPECT_EQ(testFiles::readFile(bench.path("my_simaddon/LSZH.txt")), "my own\n");
        EXPECT_TRUE(
            lf_linkHasLine(lines, "LSZH.txt is a user file: the link to archive/simaddon/LSZH.xml is not written"));
        EXPECT_TRUE(fs::exists(bench.path("my_simaddon/LSZH.xml")));
    }
}

TEST(AirportLink, GeneratedFileCountsHelipadsAndReadsBack)
{
    const ReferenceData data = lf_linkTestData();
    LinkBench bench;
    // The year in the generated file follows this tag and not the 2020 mode passed to run(), as
    // the check for "2024" below shows.
    g_simTag.set("MSFS2024");
    const auto lines = bench.run(data, true, "unknown", lf_bglAirport("EGTK", 3, 1));
    g_simTag.set("MSFS");
    EXPECT_TRUE(lf_linkHasLine(lines, "Generated EGTK.xml: 3 positions, of which 1 helipad"));
    // Needed because the check above would also accept the plural.
    EXPECT_FALSE(lf_linkHasLine(lines, "helipads"));
    const std::string text = testFiles::readFile(bench.path("my_thirdparty/EGTK.xml"));
    EXPECT_NE(text.find("\"2024\""), std::string::npos);
    ArchivedApf archived;
    ASSERT_EQ(gf_parseArchivedApf(archived, text, "EGTK.xml", data), "");
    // Stops the test here if the count is wrong, since the lines below index three stands.
    ASSERT_EQ(archived.stands.size(), 3U);
    // Sorted byte-wise by id.
    EXPECT_EQ(archived.stands[0].id, "helipad1");
    EXPECT_EQ(archived.stands[1].id, "p2");
    EXPECT_EQ(archived.stands[2].id, "p3");
    // This is the altitude of the airport that was read, not the 270 in the reference data's EGTK
    // row.
    EXPECT_EQ(archived.header.altitude, 242);
    EXPECT_EQ(archived.header.publisher, "unknown");

    // EGLL is missing from the reference airports and is generated all the same.
    const auto one = bench.run(data, true, "unknown", lf_bglAirport("EGLL", 2, 1));
    EXPECT_TRUE(lf_linkHasLine(one, "Generated EGLL.xml: 2 positions, of which 1 helipad"));
    // An airport without stands produces neither a report line nor a file.
    const auto none = bench.run(data, true, "unknown", lf_bglAirport("EGKB", 0));
    EXPECT_FALSE(lf_linkHasLine(none, "Generated"));
    EXPECT_FALSE(fs::exists(bench.path("my_thirdparty/EGKB.xml")));
}

TEST(AirportLink, UnrecognisedAirportsTakeTheStemThenTheManifestTitleThenADashedCode)
{
    ReferenceData data = lf_linkTestData();
    struct Case {
        const char* name;
        const char* file;                 // below the package folder
        std::optional<const char*> title; // of the manifest; none without one
        const char* icao;
        const char* line;
    };
    // A stem counts when it is a known airport code, whatever its case, and then beats the title:
    // egtk.bgl gives EGTK although the title names LSZH. The five letters of egtkx are no code, so
    // the title decides. The dashed code in the path comes last, and without a manifest it is not
    // tried: the same path that gives LSZH with the title "Zurich" gives nothing there.
    const Case cases[] = {
        {"stem", "scenery/egtk.bgl", "LSZH Zurich", "EGTK", "has ICAO code 'EGTK' as BGL stem"},
        {"five-character stem", "scenery/egtkx.bgl", "LSZH Zurich", "LSZH", "has ICAO 'LSZH' in title 'LSZH Zurich'"},
        {"dashed code", "x-lszh-y/scenery/objects.bgl", "Zurich", "LSZH", "has ICAO 'LSZH' in BGL path"},
        {"no manifest", "x-lszh-y/scenery/objects.bgl", std::nullopt, "", "Not recognised airport lost ..."},
        {"unknown stem", "scenery/abcd.bgl", "Nothing", "", "Not recognised airport lost ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkBench bench;
        // The file is not created; the code comes from names alone.
        const fs::path file = bench.path("pkg") / c.file;
        ManifestLookup manifest = [&c](const fs::path&, const fs::path&, ReportSink&) -> std::optional<ManifestInfo> {
            if (!c.title) {
                return std::nullopt;
            }
            return ManifestInfo{"", "", *c.title};
        };
        ReportLines report;
        // Asks the function directly first, then lets the linker take the same route below, so
        // both the code and its consequences are checked.
        EXPECT_EQ(icaoOfUnrecognisedAirport(data, file, bench.path("pkg"), manifest, report), c.icao);
        EXPECT_TRUE(lf_linkHasLine(report.lines, c.line));

        AirportLinker linker(data, false, file, bench.path("pkg"), lf_fixedPublisher("simaddon"), manifest);
        linker.unrecognisedAirport();
        const auto lines = bench.deliver(linker);
        EXPECT_TRUE(lf_linkHasLine(lines, "\n==> Not recognised airport "));
        const std::string icao = c.icao;
        // Linked when the publisher has an archived file; never generated.
        const bool linked = icao == "LSZH";
        EXPECT_EQ(fs::exists(bench.path("my_simaddon/" + icao + ".txt")), linked);
        EXPECT_EQ(lf_linkHasLine(lines, "EGTK does not exist as simaddon"), icao == "EGTK");
        EXPECT_FALSE(fs::exists(bench.path("my_simaddon/" + icao + ".xml")));
    }
}

TEST(AirportLink, CodesThatCannotNameAFileWriteNothing)
{
    const ReferenceData data = lf_linkTestData();
    // Covers codes that are empty, too short or too long, in lower case, or holding punctuation, a
    // path separator, dots or a non-ASCII letter.
    for (const char* icao : {"", "AB", "ABCDE", "ab12", "A-12", "CON\\", "..", "ÄBCD"}) {
        SCOPED_TRACE(icao);
        LinkBench bench;
        const auto lines = bench.run(data, true, "unknown", lf_bglAirport(icao, 2));
        EXPECT_TRUE(lf_linkHasLine(lines, "cannot name a file"));
        // Not even the folder is created for a refused code.
        EXPECT_FALSE(fs::exists(bench.path("my_thirdparty")));
    }
}
