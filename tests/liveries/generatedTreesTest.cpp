// The scan with the program's parser over trees the generator writes (the
// demo Community tree of the build, a small benchmark-like corpus) and over
// copies of the real files in folders that test walk order and non-ASCII
// names.
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "liveries/liveryCache.h"
#include "liveries/scanDriver.h"
#include "refdata/dbaseQueries.h"
#include "tests/liveries/realScanSupport.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tools/liverygen/liveryGen.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path LIVERIES = fs::absolute(BWX_LIVERIES_DATA_DIR);
const fs::path DATA = LIVERIES.parent_path();
const fs::path DEMO = fs::absolute(BWX_DEMO_LIVERIES_DIR);

std::vector<std::string> cellsOf(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t at = 0;
    while (true) {
        const std::size_t tab = line.find('\t', at);
        cells.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) {
            return cells;
        }
        at = tab + 1;
    }
}

std::vector<liverygen::ManifestRow> readManifest(const fs::path& tree)
{
    std::vector<liverygen::ManifestRow> rows;
    const std::vector<std::string> lines = realScan::linesOf(testFiles::readFile(tree / liverygen::MANIFEST_FILE));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> c = cellsOf(lines[i]);
        EXPECT_EQ(c.size(), 7u) << lines[i];
        c.resize(7);
        rows.push_back({c[0], c[1], c[2], c[3], c[4], c[5], c[6]});
    }
    return rows;
}

// A scan of some folders with the real parser, its output in a folder of its own.
class RealScan {
public:
    RealScan() : m_log(m_dir / "Log.txt")
    {
        settings.automatic = false;
        settings.packageChoices = AI_PACKAGE_SELECTOR.choices();
        settings.packageSelector = settings.packageChoices.front();
        settings.workers = 4;
        settings.referenceData = &realScan::builtData();
        settings.stopRequested = [] { return false; };
        settings.parse = realScan::parser(m_context);
        settings.paths = {m_dir / "output" / "LiveriesScanned.xml", m_dir / "output" / "errors",
                          m_dir / "output" / "info"};
        fs::create_directories(settings.paths.infoFolder);
    }

    std::vector<Livery> scan()
    {
        m_logStart = m_log.text().size();
        LiveryStart start = gf_scanLiveries(settings, true, true, {});
        EXPECT_TRUE(start.liveries.has_value());
        return start.liveries.value_or(std::vector<Livery>{});
    }
    std::string runLog() const { return m_log.text().substr(m_logStart); }
    std::vector<std::string> runLogLines(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::string& line : realScan::linesOf(runLog())) {
            if (line.find(part) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    std::string report(ScanReport report) const
    {
        const fs::path file = gf_scanReportFile(settings.paths, report);
        return fs::exists(file) ? testFiles::readFile(file) : std::string();
    }
    const fs::path& dir() const { return m_dir.path(); }

    LiveryScanSettings settings;

private:
    TempDir m_dir{"real-scan"};
    testFiles::ScopedLog m_log;
    std::unordered_set<std::string> m_dontUse;
    CfgParseContext m_context{realScan::builtData(), m_dontUse, true};
    std::size_t m_logStart = 0;
};

std::set<std::string> titlesOf(const std::vector<Livery>& liveries)
{
    std::set<std::string> titles;
    for (const Livery& livery : liveries) {
        titles.insert(livery.title);
    }
    return titles;
}

// What the rules make of a section's written airline and its file's type: the
// livery's airline, or nullopt when the section is refused.
std::optional<std::string> airlineOfSection(const ReferenceData& data, std::string airline, const std::string& type)
{
    gf_normaliseCommaList(airline);
    if (airline.empty() || airline == "ZZZZ") {
        return "ZZZ";
    }
    std::transform(airline.begin(), airline.end(), airline.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (airline.size() == 4 && (airline[3] == 'X' || airline[3] == 'C')) {
        airline.resize(3);
    }
    if (gf_isIcaoAirline(data, airline)) {
        return airline;
    }
    if (airline == "RFO" || gf_typeCategory(data, type) == SizeCategory::Heavy) {
        return std::nullopt; // a Heavy type without airline needs a registration the dbase knows
    }
    return "PVT";
}

// The usable type of a file: known, or fixed; "" when the file yields nothing.
std::string usableType(const ReferenceData& data, const std::string& type)
{
    if (gf_isKnownType(data, type)) {
        return type;
    }
    const auto fix = data.typeFixes.find(type);
    return fix == data.typeFixes.end() ? std::string() : fix->second;
}

std::string describe(const Livery& l)
{
    return l.airl + " " + l.type + " '" + l.title + "'";
}

// What a generator tree's manifest means the scan to give.
struct ManifestExpectation {
    std::map<std::string, Livery> liveries; // by title
    std::size_t longTitles = 0;             // liveries with the 100 kB title
    std::set<std::string> refusedFiles;     // files refused whole or unreadable
    std::set<std::string> defects;
    std::set<std::string> encodings;
};

ManifestExpectation expectationOf(const std::vector<liverygen::ManifestRow>& rows)
{
    const ReferenceData& data = realScan::builtData();
    ManifestExpectation expected;
    std::map<std::string, std::size_t> sectionOfFile;
    for (const liverygen::ManifestRow& row : rows) {
        const std::size_t section = sectionOfFile[row.file]++;
        expected.defects.insert(row.defect);
        expected.encodings.insert(row.encoding);
        const std::string type = usableType(data, row.type);
        if (row.defect == "header-10001" || row.defect == "broken-surrogate" || row.defect == "empty-file") {
            expected.refusedFiles.insert(row.file);
            continue;
        }
        if (row.defect == "decoy" || (row.defect == "duplicate-keys" && section == 0)) {
            continue; // not scanned; two title keys refuse the section
        }
        if (row.title.empty() && row.defect != "long-title") {
            continue;
        }
        if (type.empty()) {
            continue;
        }
        if (const auto airline = airlineOfSection(data, row.airline, type)) {
            if (row.defect == "long-title" && section == 0) {
                ++expected.longTitles;
            } else {
                expected.liveries[row.title] = Livery{*airline, type, row.title, {}, 0, false};
            }
        }
    }
    return expected;
}

// "" when the scanned liveries are the expected ones, else what differs.
std::string differenceFromManifest(const ManifestExpectation& expected, const std::vector<Livery>& scanned)
{
    std::string difference;
    std::size_t longTitles = 0;
    std::map<std::string, Livery> found;
    for (const Livery& livery : scanned) {
        if (livery.title.starts_with("Liverygen long title ") && livery.title.size() == 100'000) {
            ++longTitles;
        } else {
            found[livery.title] = livery;
        }
    }
    if (longTitles != expected.longTitles) {
        difference += fmt::format("{} liveries with the long title, not {}\n", longTitles, expected.longTitles);
    }
    for (const auto& [title, livery] : expected.liveries) {
        const auto it = found.find(title);
        if (it == found.end()) {
            difference += "missing: " + describe(livery) + "\n";
        } else if (it->second.airl != livery.airl || it->second.type != livery.type) {
            difference += "wrong: " + describe(it->second) + " instead of " + describe(livery) + "\n";
        }
    }
    for (const auto& [title, livery] : found) {
        if (!expected.liveries.contains(title)) {
            difference += "unexpected: " + describe(livery) + "\n";
        }
    }
    return difference;
}

std::string copyRealFile(const std::string& relative, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(LIVERIES / gf_pathFromUtf8(relative), to);
    return testFiles::readFile(to);
}

const std::string A339_FILE =
    "headwindsim-a339x-2023/headwind-aircraft-a330-900/SimObjects/Airplanes/Headwind_A330neo/aircraft.cfg";
const std::string C17_FILE = "deltasim-c17/SimObjects/Airplanes/C17/aircraft.cfg";

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

// Each selector order finds the three AI packages in its own order, then
// user-aitraffic, and never the converted decoy that sorts before them; the
// liveries are the ones the tree's manifest means.
TEST(GeneratedTrees, DemoTreeInAutomaticModeForEverySelectorOrder)
{
    const std::map<std::string, std::string> packages{{"AIG", "aig-aitraffic-oci-beta"},
                                                      {"FSLTL", "fsltl-traffic-base"},
                                                      {"JF", "justflight-aircraft-traffic-fleet"},
                                                      {"user-aitraffic", "user-aitraffic"}};
    const fs::path community = DEMO / "Community";
    ASSERT_TRUE(fs::is_directory(community));
    const std::vector<std::string> installedList =
        realScan::linesOf(testFiles::readFile(DEMO / liverygen::INSTALLED_TITLES_FILE));
    const std::set<std::string> installed(installedList.begin(), installedList.end());
    std::string decoy;
    for (const auto& row : readManifest(DEMO)) {
        if (row.defect == "decoy") {
            decoy = row.title;
        }
    }
    ASSERT_FALSE(decoy.empty());
    const ManifestExpectation demoExpected = expectationOf(readManifest(DEMO));

    const std::vector<std::string> choices = AI_PACKAGE_SELECTOR.choices();
    ASSERT_EQ(choices.size(), 6u);
    std::optional<std::set<std::string>> firstTitles;
    for (const std::string& choice : choices) {
        SCOPED_TRACE(choice);
        RealScan run;
        run.settings.automatic = true;
        run.settings.packageSelector = choice;
        run.settings.communityFolder = community;
        const std::vector<Livery> liveries = run.scan();

        std::vector<std::string> labels = gf_split(choice, ',');
        labels.push_back("user-aitraffic");
        std::vector<std::string> expected;
        for (const std::string& label : labels) {
            expected.push_back(fmt::format("Automatic {} scan found folder: '{}'", label,
                                           gf_pathToUtf8(community / packages.at(label))));
        }
        EXPECT_EQ(run.runLogLines("scan found folder"), expected);
        EXPECT_TRUE(run.runLogLines("_CVT_").empty());
        // The folders are walked in that order: their counts come in it too.
        const std::vector<std::string> counts = run.runLogLines(" found in ");
        ASSERT_EQ(counts.size(), labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(counts[i].ends_with(" found in " + gf_pathToUtf8(community / packages.at(labels[i]))))
                << counts[i];
        }

        EXPECT_EQ(differenceFromManifest(demoExpected, liveries), "");
        const std::set<std::string> titles = titlesOf(liveries);
        EXPECT_FALSE(titles.contains(decoy));
        for (const std::string& title : titles) {
            EXPECT_TRUE(installed.contains(title)) << title;
        }
        // The order changes the folder indexes only, not which liveries there are.
        if (!firstTitles) {
            firstTitles = titles;
        } else {
            EXPECT_EQ(titles, *firstTitles);
        }
    }
}

// A corpus with every encoding and defect scans to the liveries its manifest
// means: each section's title, with the airline and type the rules make of
// the written ones; defective sections and files give what their defect
// allows and never stop the scan.
TEST(GeneratedTrees, SmallCorpusGivesTheManifestsLiveries)
{
    TempDir tree("corpus");
    const liverygen::TreeResult written = liverygen::gf_writeCorpus(DATA, tree.path(), 600, 7);
    ASSERT_EQ(written.files, 600u);

    const ManifestExpectation expected = expectationOf(readManifest(tree.path()));
    EXPECT_EQ(expected.defects, (std::set<std::string>{"none", "duplicate-keys", "header-10001", "long-title",
                                                       "broken-surrogate", "empty-file", "trailing-comment"}));
    EXPECT_EQ(expected.encodings.size(), std::size(liverygen::ALL_ENCODINGS));

    RealScan run;
    run.settings.manualFolders = {gf_pathToUtf8(tree / "Community")};
    run.settings.workers = 8;
    const std::vector<Livery> scanned = run.scan();
    EXPECT_EQ(differenceFromManifest(expected, scanned), "");

    // The unreadable and refused files are listed, every one.
    const std::string invalid = run.report(ScanReport::InvalidCfgFile);
    for (const std::string& file : expected.refusedFiles) {
        fs::path path = tree.path();
        for (const std::string& name : gf_split(file, '/')) {
            path /= gf_pathFromUtf8(name);
        }
        const std::string text = gf_pathToUtf8(path);
        const bool listed = invalid.find(text) != std::string::npos ||
                            run.report(ScanReport::NoFltsimSection).find(text) != std::string::npos;
        EXPECT_TRUE(listed) << file;
    }

    // One worker writes the same cache, reports and log as eight.
    const auto outputOf = [&run] {
        std::map<std::string, std::string> texts;
        for (const auto& entry : fs::recursive_directory_iterator(run.dir() / "output")) {
            if (entry.is_regular_file()) {
                // The cache from its liveries on: its meta block holds the date.
                const std::string text = testFiles::readFile(entry.path());
                const std::size_t block = text.find("<liveries>");
                texts[gf_pathToUtf8(entry.path())] = block == std::string::npos ? text : text.substr(block);
            }
        }
        return texts;
    };
    const std::map<std::string, std::string> eight = outputOf();
    const std::string eightLog = run.runLog();
    run.settings.workers = 1;
    EXPECT_EQ(run.scan().size(), scanned.size());
    EXPECT_EQ(outputOf(), eight);
    EXPECT_EQ(run.runLog(), eightLog);
}

// Copies of one real file in two folders and twice in one folder: whichever
// task ends first, the copy first in walk order keeps every title; the others
// leave "already exists" entries that name their own folder.
TEST(GeneratedTrees, DuplicateTitlesGoToTheFirstInWalkOrder)
{
    RealScan run;
    const fs::path root = run.dir() / "tree";
    // Walk order: a/1, a/2, b/1. Each copy marks its registrations.
    const std::string original = copyRealFile(A339_FILE, root / "a" / "1" / "aircraft.cfg");
    fs::create_directories(root / "a" / "2");
    fs::create_directories(root / "b" / "1");
    testFiles::writeFile(root / "a" / "2" / "aircraft.cfg", replaceAll(original, "atc_id=\"", "atc_id=\"X"));
    testFiles::writeFile(root / "b" / "1" / "aircraft.cfg", replaceAll(original, "atc_id=\"", "atc_id=\"Y"));
    run.settings.manualFolders = {gf_pathToUtf8(root / "a"), gf_pathToUtf8(root / "b")};
    // The first file in walk order is parsed slowest.
    const CfgParser parse = run.settings.parse;
    run.settings.parse = [parse](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
        if (path.find(gf_pathToUtf8(fs::path("a") / "1")) != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return parse(folder, path, lines);
    };

    std::string firstCache;
    std::string firstReport;
    for (const int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        run.settings.workers = workers;
        const std::vector<Livery> liveries = run.scan();
        ASSERT_EQ(liveries.size(), 11u);
        for (const Livery& livery : liveries) {
            EXPECT_FALSE(livery.atcid.starts_with("X") || livery.atcid.starts_with("Y")) << livery.atcid;
        }
        const std::string report = run.report(ScanReport::IncompleteSection);
        for (const fs::path& later : {root / "a" / "2", root / "b" / "1"}) {
            const std::string line =
                gf_pathToUtf8(later) + " [FLTSIM.3] title 'Airbus A330-900neo Delta' already exists";
            EXPECT_NE(report.find(line + "\n"), std::string::npos) << report;
        }
        EXPECT_EQ(run.runLogLines("11 liveries found in ").size(), 1u);
        EXPECT_EQ(run.runLogLines("No liveries found in " + gf_pathToUtf8(root / "b")).size(), 1u);
        const std::string cache = testFiles::readFile(run.settings.paths.cacheFile);
        const std::string cacheBlock = cache.substr(cache.find("<liveries>"));
        if (firstCache.empty()) {
            firstCache = cacheBlock;
            firstReport = report;
        } else {
            EXPECT_EQ(cacheBlock, firstCache);
            EXPECT_EQ(report, firstReport);
        }
    }
}

// Real files below folders named in Latin, Cyrillic and CJK script, with such
// titles and files: found, reported with their UTF-8 paths, and read back from
// the cache, a title with XML's special characters too.
TEST(GeneratedTrees, NonAsciiFoldersAndTitles)
{
    RealScan run;
    const fs::path root = run.dir() / gf_pathFromUtf8("Communauté");
    const fs::path c17 = root / gf_pathFromUtf8("Военные") / gf_pathFromUtf8("輸送機") / "aircraft.cfg";
    const fs::path a339 = root / gf_pathFromUtf8("Ligne aérienne") / gf_pathFromUtf8("エアバス") / "aircraft.cfg";
    const std::string c17Text = copyRealFile(C17_FILE, c17);
    testFiles::writeFile(c17, replaceAll(c17Text, "Title=\"C17 RAF 171\"", "Title=\"C17 Королевские ВВС 171\""));
    const std::string a339Text = copyRealFile(A339_FILE, a339);
    testFiles::writeFile(a339, replaceAll(a339Text, "Title=\"Airbus A330-900neo Delta\"",
                                          "Title=\"Airbus A330-900neo Delta デルタ航空 é & <Co>\""));
    // Other files with such names are passed over.
    testFiles::writeFile(c17.parent_path() / gf_pathFromUtf8("Ливрея.cfg"), "[FLTSIM.0]\ntitle=\"Не ливрея\"\n");
    testFiles::writeFile(a339.parent_path() / gf_pathFromUtf8("説明.txt"), "title=\"説明\"\n");
    run.settings.manualFolders = {gf_pathToUtf8(root)};

    const std::vector<Livery> liveries = run.scan();
    EXPECT_EQ(liveries.size(), 33u); // 22 C17 and 11 A339
    const std::set<std::string> titles = titlesOf(liveries);
    EXPECT_TRUE(titles.contains("C17 Королевские ВВС 171"));
    EXPECT_TRUE(titles.contains("Airbus A330-900neo Delta デルタ航空 é & <Co>"));
    EXPECT_EQ(run.runLogLines("33 liveries found in " + gf_pathToUtf8(root)).size(), 1u);

    // The NATO section's lines name the file and its folder.
    const std::string folderText = gf_pathToUtf8(c17.parent_path());
    EXPECT_EQ(run.report(ScanReport::IncompleteSection),
              "'" + folderText + "' '[FLTSIM.12]' has no airline and no regcode info\n" + gf_pathToUtf8(c17) +
                  " [FLTSIM.12] icao_airline is missing, or it has invalid info \n");
    EXPECT_EQ(run.report(ScanReport::InvalidAirlineCode), "0AN          in " + gf_pathToUtf8(c17) + " [FLTSIM.12]\n");

    // The cache gives back the same records, sorted as the scan left them.
    const std::vector<Livery> read = gf_readLiveriesScanned(run.settings.paths.cacheFile);
    ASSERT_EQ(read.size(), liveries.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(gf_sameLivery(read[i], liveries[i])) << describe(read[i]) << " / " << describe(liveries[i]);
    }
}
