// The scan of the real aircraft.cfg files of data/liveries in manual mode,
// with the built reference data, against the golden table of
// tests/liveries/data/goldenScan.tsv: one row per [FLTSIM.N] section with the
// livery it gives or its refusal and report lines. The expected cache block
// and report files beside it (goldenScan/with-aig, goldenScan/without-aig)
// follow from the table; report paths are written "@/" and the path below
// data/liveries.
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "liveries/liveryDatabase.h"
#include "liveries/regcodes.h"
#include "liveries/scanDriver.h"
#include "tests/liveries/realScanSupport.h"
#include "tests/liveries/support/recordingLiveryWindow.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Absolute before any test changes the working folder.
const fs::path LIVERIES = fs::absolute(BWX_LIVERIES_DATA_DIR);
const fs::path GOLDEN = fs::absolute(BWX_GOLDEN_SCAN_DIR);
using realScan::BUILT_REFDATA;
using realScan::builtData;

// A path below data/liveries as the walk writes it: the folder as given,
// then each name joined with the platform's separator.
std::string walkPathText(const std::string& relative)
{
    fs::path path = LIVERIES;
    // The names are joined one by one so that the platform's separator stands between them;
    // appending the relative text whole could keep its forward slashes and miss the path the scan
    // reports.
    for (const std::string& name : gf_split(relative, '/')) {
        path /= gf_pathFromUtf8(name);
    }
    return gf_pathToUtf8(path);
}

// "@/a/b" becomes the walk's text of that path; a path ends at a blank or a quote.
std::string expandPaths(const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t mark = text.find("@/", at);
        if (mark == std::string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, mark - at);
        // The search for the end finds nothing when the path closes the line, and min then takes
        // the end of the text. Paths in the table may therefore hold no blank or quote below
        // data/liveries; LIVERIES itself may, as it is added after the cut.
        const std::size_t end = std::min(text.find_first_of(" '", mark), text.size());
        // In "in @/C17/aircraft.cfg [FLTSIM.12]" the mark is at 3 and the blank at 21, so 21 - 3 -
        // 2 = 16 characters are taken: "C17/aircraft.cfg". The copy then goes on at the blank.
        out += walkPathText(text.substr(mark + 2, end - mark - 2));
        at = end;
    }
    return out;
}

struct GoldenRow {
    std::string file;
    std::string header;
    std::string outcome; // "livery", "livery-without-aig" (a don't-use title of the AIG package), "refused"
    // Refused rows need the title too: the table test looks for it in the aircraft.cfg, while
    // expectedFromTable leaves the livery out.
    Livery livery;
    std::vector<std::pair<std::string, std::string>> reports; // file name, line with "@/" paths
};

// Reads the table into one GoldenRow per line. Report paths stay in their "@/" form here, and the
// callers expand them when they compare.
std::vector<GoldenRow> readTable()
{
    std::vector<GoldenRow> rows;
    const std::vector<std::string> lines = realScan::linesOf(testFiles::readFile(GOLDEN / "goldenScan.tsv"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells;
        std::size_t at = 0;
        const std::string& line = lines[i];
        while (true) {
            const std::size_t tab = line.find('\t', at);
            // For the last cell tab is npos, and npos - at is still longer than the rest of the
            // line, so substr takes all of it. Two tabs in a row give an empty cell, which keeps
            // the later columns in place.
            cells.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos) {
                break;
            }
            at = tab + 1;
        }
        EXPECT_EQ(cells.size(), 9u) << line;
        // The check above does not stop the function, so a short row is padded with empty cells to
        // keep the indexes below in range.
        cells.resize(9);
        // The columns are file, header, outcome, airline, type, cargo, title, registration and
        // reports. Cargo stands before the title in the table but last in Livery, hence the jump
        // from cell 4 to 6. The folder index is 1, since the scan is given a single folder.
        GoldenRow row{cells[0], cells[1], cells[2], {cells[3], cells[4], cells[6], cells[7], 1, cells[5] == "yes"}, {}};
        // The condition only keeps an empty cell out of the loop; a filled one is left by the
        // break after its last entry.
        for (std::size_t from = 0; !cells[8].empty();) {
            const std::size_t bar = cells[8].find(" || ", from);
            const std::string entry = cells[8].substr(from, bar - from);
            // Only the first ": " divides file name and line, so the line may hold more of them,
            // but each entry needs one. In "a.txt: x || b.txt: y" the bar is at 8, the first entry
            // gives "a.txt" and "x", and the next starts at 8 + 4 = 12.
            const std::size_t colon = entry.find(": ");
            row.reports.emplace_back(entry.substr(0, colon), entry.substr(colon + 2));
            if (bar == std::string::npos) {
                break;
            }
            from = bar + 4;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Expected {
    std::vector<Livery> liveries;                                // sorted as the cache is
    std::map<std::string, std::vector<std::string>> reportLines; // by file name, "@/" paths, in table order
};

// Works out what a scan should leave behind. The AIG package only decides whether
// "livery-without-aig" rows count as liveries; report lines are collected from every row in both
// variants.
Expected expectedFromTable(const std::vector<GoldenRow>& rows, bool withAig)
{
    Expected expected;
    for (const GoldenRow& row : rows) {
        if (row.outcome == "livery" || (row.outcome == "livery-without-aig" && !withAig)) {
            expected.liveries.push_back(row.livery);
        }
        for (const auto& [file, line] : row.reports) {
            expected.reportLines[file].push_back(line);
        }
    }
    // Uses the comparison that orders the cache, so the lists can be compared position by
    // position; the stable sort leaves liveries that compare equal in table order.
    std::stable_sort(expected.liveries.begin(), expected.liveries.end(), gf_liveryLess);
    return expected;
}

// The text must have <liveries> as its top element, as the golden file does. pugixml gives "" for
// a missing attribute, so a livery without a cargo or atcid attribute reads as no cargo and no
// registration.
std::vector<Livery> readLiveriesBlock(const std::string& xml)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(xml.c_str()));
    std::vector<Livery> liveries;
    for (const pugi::xml_node liv : document.child("liveries").children("liv")) {
        liveries.push_back({liv.attribute("airl").value(), liv.attribute("type").value(),
                            liv.attribute("title").value(), liv.attribute("atcid").value(), 1,
                            std::string(liv.attribute("cargo").value()) == "true"});
    }
    return liveries;
}

// Turns a list into one line per livery, so that a failed comparison prints readable text. The
// folder index is left out and therefore not compared.
std::string describe(const std::vector<Livery>& liveries)
{
    std::string text;
    for (const Livery& l : liveries) {
        text += l.airl + " " + l.type + (l.cargo ? " cargo" : "") + " '" + l.title + "' " + l.atcid + "\n";
    }
    return text;
}

fs::path variantFolder(bool withAig)
{
    return GOLDEN / "goldenScan" / (withAig ? "with-aig" : "without-aig");
}

// The golden files of a variant with their paths expanded; report lines sorted
// as the writers sort them.
std::map<std::string, std::string> goldenFiles(bool withAig)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(variantFolder(withAig))) {
        const std::string name = gf_pathToUtf8(entry.path().filename());
        const std::string text = testFiles::readFile(entry.path());
        // The cache block is compared byte for byte, so it is neither expanded nor sorted.
        if (name == "liveries.xml") {
            files[name] = text;
            continue;
        }
        std::vector<std::string> lines;
        for (const std::string& line : realScan::linesOf(text)) {
            lines.push_back(expandPaths(line));
        }
        // Sorting has to come after the expansion, because the real path can change the order: a
        // line starting with "0AN" sorts before "@/" but after a path that starts with "/".
        std::sort(lines.begin(), lines.end());
        std::string expanded;
        for (const std::string& line : lines) {
            expanded += line + "\n";
        }
        files[name] = expanded;
    }
    return files;
}

// One scan of data/liveries and the registration-code step after it, in a
// folder that stays the same between runs so that paths match.
struct GoldenRun {
    std::string log;
    std::string cacheBlock; // from <liveries> on
    std::map<std::string, std::string> errorFiles;
    // Stays empty when the run wrote no such report.
    std::string offlineReport;
    std::size_t registrationCodes = 0;
    std::string nextStartLog;
    std::size_t nextStartLiveries = 0;
};

// Empties the folder, scans data/liveries, runs the registration-code step on the result, starts a
// second time from the written cache, and only then collects the output files. The calls share one
// set of paths, so each step finds what the one before it wrote.
GoldenRun runGoldenScan(const fs::path& dir, bool withAig, int workers)
{
    const ReferenceData& data = builtData();
    // Without this the cache and reports of an earlier run in the same folder would still be there
    // and could pass for this run's output.
    fs::remove_all(dir);
    fs::create_directories(dir / "input" / "my_regcodes");
    fs::create_directories(dir / "output" / "errors");
    fs::create_directories(dir / "output" / "info");
    // The presence of this file is the only difference between the two variants.
    if (withAig) {
        fs::copy_file(BUILT_REFDATA / "input" / "AIG-regcodes.enc", dir / "input" / "AIG-regcodes.enc");
    }
    // The in-line clash report is directed into the errors folder, so it is collected with the
    // scan's own reports and has to be among the golden files.
    const RegcodePaths regcodePaths{dir / "input" / "AIG-regcodes.enc",
                                    dir / "input" / "AIG-regcodes.xml",
                                    dir / "input" / "my_regcodes",
                                    dir / "output" / "info" / "OfflineRegcodes.txt",
                                    dir / "output" / "errors" / "InlineRegcodes.txt",
                                    {}};

    // Each run starts from the same settings: the database build switches
    // categories without liveries off for the rest of the process.
    testSettings::resetToDefaults();
    GoldenRun run;
    {
        testFiles::ScopedLog log(dir / "Log.txt");
        std::unordered_set<std::string> dontUse;
        const CfgParseContext context{data, dontUse, true};
        LiveryScanSettings settings;
        settings.automatic = false;
        settings.manualFolders = {gf_pathToUtf8(LIVERIES), "", "", "", "", "", "", "", "", ""};
        settings.workers = workers;
        settings.referenceData = &data;
        settings.stopRequested = [] { return false; };
        settings.paths = {dir / "output" / "LiveriesScanned.xml", dir / "output" / "errors", dir / "output" / "info"};
        settings.parse = realScan::parser(context);
        // The set is still empty when the context and the parser are made, and is filled only when
        // the scan calls this hook. The 35 liveries with the AIG package depend on the parser
        // seeing titles added this late. The captured locals outlive both scans.
        settings.beforeWalk = [&dontUse, &regcodePaths] { dontUse = gf_prepareDontUseTitles(regcodePaths); };
        LiveryScanHooks hooks;
        bool scanDue = true;
        // Carries the scan's answer over to the second start below, which has to receive false to
        // read the cache instead of scanning again.
        hooks.setScanDue = [&scanDue](bool due) { scanDue = due; };

        LiveryStart start = gf_scanLiveries(settings, true, true, hooks);
        EXPECT_FALSE(start.stopped);
        EXPECT_FALSE(scanDue) << "a written cache ends the due scan";
        EXPECT_TRUE(start.liveries.has_value());
        std::vector<Livery> scanned = start.liveries.value_or(std::vector<Livery>{});
        LiveryDatabase database;
        RecordingLiveryWindow window;
        const LiveryProcessResult processed = gf_processScannedLiveries(database, scanned, data, regcodePaths, window);
        run.registrationCodes = processed.registrationCodes;
        database.clear();
        // Without the opening line, which holds the time.
        const std::string text = log.text();
        // With no line break in the text, npos + 1 wraps to 0 and the whole text is kept.
        run.log = text.substr(std::min(text.size(), text.find('\n') + 1));

        // The next start reads the cache and scans nothing.
        const LiveryStart next = gf_scanLiveries(settings, scanDue, true, hooks);
        // The text was taken before the second start, so its length marks where the new lines
        // begin.
        run.nextStartLog = log.text().substr(text.size());
        run.nextStartLiveries = next.liveries ? next.liveries->size() : 0;
    }
    const std::string cache = testFiles::readFile(dir / "output" / "LiveriesScanned.xml");
    const std::size_t block = cache.find("<liveries>");
    // What stands before the block differs between runs, as it holds the date. If the block is
    // missing the whole file is kept, and the comparison with the golden text fails showing it.
    run.cacheBlock = block == std::string::npos ? cache : cache.substr(block);
    // Takes whatever lies in the folder, not a list of known names, so an unexpected report shows
    // up as a difference too.
    for (const auto& entry : fs::directory_iterator(dir / "output" / "errors")) {
        run.errorFiles[gf_pathToUtf8(entry.path().filename())] = testFiles::readFile(entry.path());
    }
    const fs::path offline = dir / "output" / "info" / "OfflineRegcodes.txt";
    if (fs::exists(offline)) {
        run.offlineReport = testFiles::readFile(offline);
    }
    return run;
}

// The line of the log that starts with the text, or "" when none does.
std::string logLineStarting(const std::string& log, const std::string& start)
{
    for (const std::string& line : realScan::linesOf(log)) {
        if (line.starts_with(start)) {
            return line;
        }
    }
    return {};
}

// Points the global parameter file into a temporary folder for the length of a test. The path is
// switched first and restored last, so both resets to default settings run while the temporary
// file is in force.
class GoldenScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousParameters = g_parametersFile;
        g_parametersFile = m_dir / "parameters.xml";
        testSettings::resetToDefaults();
    }
    void TearDown() override
    {
        testSettings::resetToDefaults();
        g_parametersFile = m_previousParameters;
    }

    TempDir m_dir{"golden-scan"};
    fs::path m_previousParameters;
};

} // namespace

// The table is what a person checks against the files; the golden files
// must say the same.
TEST(GoldenScanTable, OneRowPerSectionAndTheGoldenFilesFollowFromIt)
{
    const std::vector<GoldenRow> rows = readTable();
    std::map<std::string, std::size_t> sectionsPerFile;
    for (const GoldenRow& row : rows) {
        ++sectionsPerFile[row.file];
        EXPECT_TRUE(fs::exists(LIVERIES / gf_pathFromUtf8(row.file))) << row.file;
        const std::string text = testFiles::readFile(LIVERIES / gf_pathFromUtf8(row.file));
        // The line breaks on both sides make sure that the header stands alone on its line and is
        // not just mentioned in another one.
        EXPECT_NE(text.find("\n" + row.header + "\n"), std::string::npos) << row.file << " " << row.header;
        EXPECT_NE(text.find("Title=\"" + row.livery.title + "\""), std::string::npos) << row.livery.title;
    }
    EXPECT_EQ(sectionsPerFile.size(), 12u);
    for (const auto& [file, count] : sectionsPerFile) {
        const std::vector<std::string> lines = realScan::linesOf(testFiles::readFile(LIVERIES / gf_pathFromUtf8(file)));
        // The rows were checked against the file above; comparing the counts also catches a
        // section that the table leaves out.
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("[FLTSIM."); })),
                  count)
            << file;
    }

    for (const bool withAig : {true, false}) {
        SCOPED_TRACE(withAig ? "with the AIG package" : "without the AIG package");
        const Expected expected = expectedFromTable(rows, withAig);
        EXPECT_EQ(expected.liveries.size(), withAig ? 35u : 36u);
        const std::map<std::string, std::string> golden = goldenFiles(withAig);
        const auto block = golden.find("liveries.xml");
        ASSERT_NE(block, golden.end());
        const std::vector<Livery> stored = readLiveriesBlock(block->second);
        EXPECT_EQ(describe(stored), describe(expected.liveries));

        for (const auto& [file, lines] : expected.reportLines) {
            std::vector<std::string> expanded;
            // Expanded and sorted the same way as in goldenFiles, since the two texts are compared
            // whole.
            for (const std::string& line : lines) {
                expanded.push_back(expandPaths(line));
            }
            std::sort(expanded.begin(), expanded.end());
            std::string text;
            for (const std::string& line : expanded) {
                text += line + "\n";
            }
            const auto storedFile = golden.find(file);
            ASSERT_NE(storedFile, golden.end()) << file;
            EXPECT_EQ(storedFile->second, text) << file;
        }
        // Besides the cache block and the table's reports, only the in-line
        // regcode clash, which the AIG package's don't-use title prevents.
        EXPECT_EQ(golden.size(), expected.reportLines.size() + (withAig ? 1u : 2u));
        EXPECT_EQ(golden.contains("InlineRegcodes.txt"), !withAig);
    }
}

TEST_F(GoldenScan, ManualScanGivesTheGoldenCacheAndReports)
{
    for (const bool withAig : {true, false}) {
        SCOPED_TRACE(withAig ? "with the AIG package" : "without the AIG package");
        const GoldenRun run = runGoldenScan(m_dir / "run", withAig, 2);
        std::map<std::string, std::string> golden = goldenFiles(withAig);
        EXPECT_EQ(run.cacheBlock, golden["liveries.xml"]);
        // The cache block was compared on its own; what remains must match the errors folder in
        // both file names and contents.
        golden.erase("liveries.xml");
        EXPECT_EQ(run.errorFiles, golden);

        const std::string root = gf_pathToUtf8(LIVERIES);
        const std::string cacheText = gf_pathToUtf8(m_dir / "run" / "output" / "LiveriesScanned.xml");
        EXPECT_NE(run.log.find("liveries scan manual starts"), std::string::npos);
        // logLineStarting gives "" when no line matches, so one comparison covers both the
        // expected line and its absence.
        EXPECT_EQ(logLineStarting(run.log, "1 don't use title"), withAig ? "1 don't use title read" : "");
        const std::string count = withAig ? "35" : "36";
        EXPECT_EQ(logLineStarting(run.log, count + " liveries found in "), count + " liveries found in " + root);
        EXPECT_EQ(logLineStarting(run.log, count + " liveries in "), count + " liveries in " + cacheText);
        const std::string errors = gf_pathToUtf8(m_dir / "run" / "output" / "errors");
        EXPECT_EQ(logLineStarting(run.log, "1 invalid airline code"),
                  "1 invalid airline code, see " + gf_pathToUtf8(fs::path(errors) / "InvalidAirlineCodes.txt"));
        EXPECT_EQ(logLineStarting(run.log, "7 invalid aircraft.cfg files"),
                  "7 invalid aircraft.cfg files, see " +
                      gf_pathToUtf8(fs::path(errors) / "InvalidAircraftCfgFiles.txt"));
        EXPECT_EQ(logLineStarting(run.log, "2 incomplete [fltsim.x] sections"),
                  "2 incomplete [fltsim.x] sections, see " +
                      gf_pathToUtf8(fs::path(errors) / "IncompleFltsimSections.txt"));
        EXPECT_EQ(logLineStarting(run.log, "1 in-line regcode clashes"),
                  withAig ? ""
                          : "1 in-line regcode clashes, see '" +
                                gf_pathToUtf8(fs::path(errors) / "InlineRegcodes.txt") + "'");
        EXPECT_EQ(run.log.find("in-line regcode clashes") == std::string::npos, withAig);
        // 30 in-line ids; the AIG package adds RA-89105 and RA-89157.
        EXPECT_EQ(run.registrationCodes, withAig ? 32u : 30u);
        EXPECT_NE(run.log.find(withAig ? "\n32 registration codes\n" : "\n30 registration codes\n"), std::string::npos);
        // Compares the whole log of the second start: a single line about the cache means that
        // nothing was scanned.
        EXPECT_EQ(run.nextStartLog, count + " liveries read from " + cacheText + "\n");
        EXPECT_EQ(run.nextStartLiveries, withAig ? 35u : 36u);
        if (withAig) {
            const std::vector<std::string> offline = realScan::linesOf(run.offlineReport);
            ASSERT_FALSE(offline.empty());
            // These 2 new codes are the step from 30 to 32 registration codes above.
            EXPECT_EQ(offline.back(), "2 new regcodes added, 1 regcode defined as special");
            EXPECT_NE(run.log.find("\n1 special liveries\n"), std::string::npos);
        }
    }
}

// Takes the run with one worker as the reference and repeats it with more. All runs use the same
// folder, because the log contains its path.
TEST_F(GoldenScan, AnyNumberOfWorkersWritesTheSameFilesAndLog)
{
    for (const bool withAig : {true, false}) {
        SCOPED_TRACE(withAig ? "with the AIG package" : "without the AIG package");
        const GoldenRun one = runGoldenScan(m_dir / "run", withAig, 1);
        // Two empty maps would be equal, and the comparisons below would then prove nothing about
        // the reports.
        ASSERT_FALSE(one.errorFiles.empty());
        for (const int workers : {2, 8}) {
            SCOPED_TRACE(workers);
            const GoldenRun many = runGoldenScan(m_dir / "run", withAig, workers);
            EXPECT_EQ(many.log, one.log);
            EXPECT_EQ(many.cacheBlock, one.cacheBlock);
            EXPECT_EQ(many.errorFiles, one.errorFiles);
            EXPECT_EQ(many.offlineReport, one.offlineReport);
        }
    }
}
