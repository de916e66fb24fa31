/*
 * Runs the report side of a livery scan against real files in a temporary folder and checks both
 * the files on disk and the lines in the log. The report tests share a fixture that supplies the
 * output paths and an open log. They fill a ScanReportLists, pass it to gf_writeScanReports and
 * read the results back, or first plant leftovers and let gf_removePreviousScanFiles clear them.
 * The last test works in memory: it sends liveries through gf_applyDbaseLiveData and compares the
 * changed liveries and the lines returned.
 */
#include "liveries/scanReports.h"
#include "core/fileUtil.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ReportFixture {
    ReportFixture() : log(dir / "Log.txt")
    {
        // The values are the cache file, the errors folder and the info folder, in that order.
        // Just the info folder is created here, so a test that needs leftovers in the errors
        // folder has to create that folder first.
        paths = {dir / "output" / "LiveriesScanned.xml", dir / "output" / "errors", dir / "output" / "info"};
        fs::create_directories(paths.infoFolder);
    }
    std::string report(ScanReport r) const { return testFiles::readFile(gf_scanReportFile(paths, r)); }

    // The order of these members matters: dir is built before log, whose file lies inside it, and
    // is destroyed after it, so the log goes before its folder.
    TempDir dir;
    testFiles::ScopedLog log;
    ScanOutputPaths paths;
};

} // namespace

TEST(ScanReports, ScanWithoutFindingsLeavesNoErrorFile)
{
    ReportFixture f;
    fs::create_directories(f.paths.errorsFolder);
    // The leftovers are a report and a cache file from an earlier run. The removal has to take the
    // errors folder away, and writing empty lists must not bring it back.
    testFiles::writeFile(gf_scanReportFile(f.paths, ScanReport::CodeFix), "old fix\n");
    testFiles::writeFile(f.paths.cacheFile, "old");
    gf_removePreviousScanFiles(f.paths);
    gf_writeScanReports({}, {}, f.paths);
    EXPECT_FALSE(fs::exists(f.paths.errorsFolder));
    EXPECT_FALSE(fs::exists(f.paths.cacheFile));
    const std::string text = f.log.text();
    EXPECT_NE(text.find("\nNo errors\n\nInformation:\n"), std::string::npos) << text;
}

TEST(ScanReports, ListsAreSortedCountedAndWritten)
{
    ReportFixture f;
    ScanReportLists lists;
    // Entries go in out of order on purpose: Q1 before A0, z before a, and FLTSIM.2 before
    // FLTSIM.0 with one line given twice. The checks below show which lists are sorted and which
    // are not.
    lists.add({ScanReport::InvalidAirlineCode, "XYZ in b"});
    lists.add({ScanReport::InvalidAircraftCode, "Q1 in a"});
    lists.add({ScanReport::InvalidAircraftCode, "A0 in b"});
    lists.add({ScanReport::CodeFix, "Model fix: z"});
    lists.add({ScanReport::CodeFix, "Model fix: a"});
    lists.add({ScanReport::IncompleteSection, "1 [FLTSIM.2] title 'x' already exists"});
    lists.add({ScanReport::IncompleteSection, "1 [FLTSIM.0] misses title"});
    lists.add({ScanReport::IncompleteSection, "1 [FLTSIM.2] title 'x' already exists"});
    lists.add({ScanReport::NoFltsimSection, "c:/empty/aircraft.cfg"});
    gf_writeScanReports(lists, {"conversion line"}, f.paths);

    const auto see = [&f](ScanReport r) { return ", see " + gf_scanReportFile(f.paths, r).string(); };
    EXPECT_EQ(f.report(ScanReport::InvalidAirlineCode), "XYZ in b\n");
    // Whole log lines are compared, so the count, the wording and the path all have to match. One
    // code gives the singular "code", two give "codes".
    EXPECT_EQ(f.log.linesContaining("invalid airline code"),
              std::vector<std::string>{"1 invalid airline code" + see(ScanReport::InvalidAirlineCode)});
    EXPECT_EQ(f.report(ScanReport::InvalidAircraftCode), "A0 in b\nQ1 in a\n");
    EXPECT_EQ(f.log.linesContaining("invalid model code"),
              std::vector<std::string>{"2 invalid model codes" + see(ScanReport::InvalidAircraftCode)});
    // Code fixes keep the order in which they were added, so z stays before a, unlike the sorted
    // model codes above.
    EXPECT_EQ(f.report(ScanReport::CodeFix), "Model fix: z\nModel fix: a\n");
    EXPECT_EQ(f.log.linesContaining("code fixes"), std::vector<std::string>{"2 code fixes" + see(ScanReport::CodeFix)});
    EXPECT_EQ(f.report(ScanReport::IncompleteSection),
              "1 [FLTSIM.0] misses title\n1 [FLTSIM.2] title 'x' already exists\n");
    // The repeated FLTSIM.2 line is written once but still counted: three entries were added, two
    // lines are in the file, and the log says 3.
    EXPECT_EQ(f.log.linesContaining("incomplete"),
              std::vector<std::string>{"3 incomplete [fltsim.x] sections" + see(ScanReport::IncompleteSection)});
    EXPECT_EQ(f.log.linesContaining("empty aircraft.cfg"),
              std::vector<std::string>{"1 empty aircraft.cfg files" + see(ScanReport::NoFltsimSection)});
    EXPECT_EQ(testFiles::readFile(gf_conversionsFile(f.paths)), "conversion line\n");
    EXPECT_NE(f.log.text().find("\nErrors:\n"), std::string::npos);
}

TEST(ScanReports, AFailedWriteIsLoggedAsAFailure)
{
    ReportFixture f;
    ScanReportLists lists;
    lists.add({ScanReport::InvalidCfgFile, "bad file"});
    lists.add({ScanReport::InvalidAirlineCode, "XYZ"});
    const fs::path failing = gf_scanReportFile(f.paths, ScanReport::InvalidCfgFile);
    // The lambda below captures nothing, so the path it compares with needs static storage.
    static fs::path s_failing;
    // Assigned apart from the declaration because a static initialiser runs only once. If the test
    // were repeated in the same process, it would keep the path of the first run.
    s_failing = failing;
    gf_setAtomicWriteFault([](AtomicWriteStep step, const fs::path& target) {
        // Just the rename onto this one target fails, so the second report shows that one failed
        // write does not stop the others.
        return step == AtomicWriteStep::Rename && target == s_failing;
    });
    gf_writeScanReports(lists, {}, f.paths);
    // The hook is not tied to the fixture, so it is taken out by hand before anything else is
    // written.
    gf_setAtomicWriteFault(nullptr);
    EXPECT_TRUE(f.log.linesContaining("invalid aircraft.cfg files, see").empty());
    EXPECT_EQ(f.log.linesContaining("invalid aircraft.cfg files"),
              std::vector<std::string>{"===> 1 invalid aircraft.cfg files, could not write " + failing.string()});
    EXPECT_EQ(f.log.linesContaining("invalid airline code, see").size(), 1U);
}

TEST(ScanReports, ANonEmptyErrorsFolderStaysAndIsLogged)
{
    ReportFixture f;
    fs::create_directories(f.paths.errorsFolder);
    // A file that is not a scan report keeps the folder from being empty. The scan's own files
    // must still go, and the folder that stays behind gives one log line.
    testFiles::writeFile(f.paths.errorsFolder / "other step.txt", "x");
    testFiles::writeFile(gf_scanReportFile(f.paths, ScanReport::InvalidAirlineCode), "x");
    testFiles::writeFile(gf_inlineRegcodesFile(f.paths), "x");
    gf_removePreviousScanFiles(f.paths);
    EXPECT_TRUE(fs::exists(f.paths.errorsFolder / "other step.txt"));
    EXPECT_FALSE(fs::exists(gf_scanReportFile(f.paths, ScanReport::InvalidAirlineCode)));
    EXPECT_FALSE(fs::exists(gf_inlineRegcodesFile(f.paths)));
    EXPECT_EQ(f.log.linesContaining("problems with removing previous files: ").size(), 1U);
}

TEST(ScanReports, LiveDataCorrectsLiveriesWithAKnownRegistration)
{
    ReferenceData data;
    // The record holds airline, type, operator and cargo. Here both SWR and EDW are present, and
    // the operator EDW is the one taken.
    data.registrations["HB-JDA"] = DbaseRecord{"SWR", "A20N", "EDW", false};
    data.registrations["D-AIZA"] = DbaseRecord{"DLH", "A320", "", true};
    data.registrations["N401DZ"] = DbaseRecord{"", "", "", false}; // empty values change nothing
    struct Case {
        const char* name;
        Livery livery;
        Livery expected;
        std::vector<std::string> lines;
    };
    // Titles fill 80 columns in the output. The titles that appear in expected lines have five
    // letters, which leaves 75 blanks.
    const std::string pad(80 - 5, ' ');
    // Each changed field gives one line with the old and new value, in the order cargo, airline,
    // model. D-AIZA already has type A320, so it gets no model line.
    const Case cases[] = {
        {"operator wins over the airline",
         {"SWR", "A320", "Swiss", "HB-JDA", 1, false},
         {"EDW", "A20N", "Swiss", "HB-JDA", 1, false},
         {"Swiss" + pad + " HB-JDA airl SWR => EDW", "Swiss" + pad + " HB-JDA model A320 => A20N"}},
        {"airline without operator, cargo",
         {"CLH", "A320", "Hansa", "D-AIZA", 1, false},
         {"DLH", "A320", "Hansa", "D-AIZA", 1, true},
         {"Hansa" + pad + " D-AIZA cargo false => true", "Hansa" + pad + " D-AIZA airl CLH => DLH"}},
        {"empty database values",
         {"DAL", "A339", "Delta", "N401DZ", 1, false},
         {"DAL", "A339", "Delta", "N401DZ", 1, false},
         {}},
        {"no registration", {"SWR", "A320", "Swiss", "", 1, false}, {"SWR", "A320", "Swiss", "", 1, false}, {}},
        {"unknown registration",
         {"SWR", "A320", "Swiss", "HB-XXX", 1, false},
         {"SWR", "A320", "Swiss", "HB-XXX", 1, false},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Livery> liveries{c.livery};
        // The liveries are changed in place and the lines are the return value, so both are
        // checked.
        EXPECT_EQ(gf_applyDbaseLiveData(data, liveries), c.lines);
        EXPECT_TRUE(gf_sameLivery(liveries[0], c.expected)) << liveries[0].airl << " " << liveries[0].type;
    }
}
