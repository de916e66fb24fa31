// The add-on airport scan over small temporary trees, with a fake reader and
// publisher: the walk and its skip rules, the worker limit, a stop, an empty
// scan, the user's files, the winner of two files of one code and TBLO.
#include "scenery/airportScan.h"
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/taskRunner.h"
#include "core/textConvert.h"
#include "parking/apfLoad.h"
#include "refdata/referenceData.h"
#include "scenery/scanLedger.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A fake BGL file is text: one line "ICAO stands helipads [milliseconds]" per
// airport, or "throw <text>" for a reader error at that point.
void lf_fakeBglRead(const fs::path& file, bool, AirportSink& airports, ReportSink& report)
{
    // Words are read without regard to line ends. A text with something after an airport therefore
    // spells out all three numbers, as "EGKB 2 0 0 throw ..." does; otherwise the next word would
    // be taken for the missing number.
    std::istringstream in(testFiles::readFile(file));
    std::string word;
    while (in >> word) {
        // Airports ahead of this word have already gone to the sink, so a test can check that they
        // are delivered in spite of the error.
        if (word == "throw") {
            std::string rest;
            // Keeps the blank after "throw", so "throw : section" in bad.bgl becomes the message
            // "bad.bgl : section".
            std::getline(in, rest);
            throw std::runtime_error(gf_pathToUtf8(file.filename()) + rest);
        }
        std::size_t stands = 0;
        std::uint32_t helipads = 0;
        int milliseconds = 0;
        in >> stands >> helipads >> milliseconds;
        // Waits before handing over the airport, which lets a test make one file finish later than
        // those behind it in the walk.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        BglAirport airport;
        airport.file.icao = word;
        for (std::size_t i = 0; i < stands; ++i) {
            ParkPos stand;
            // Helipads come first here: "LSZH 4 1" gives helipad1, p2, p3, p4.
            stand.id = (i < helipads ? "helipad" : "p") + std::to_string(i + 1);
            stand.lat = 47.0 + 0.001 * static_cast<double>(i);
            stand.lon = 8.5;
            stand.heading = 1.0;
            stand.radius = 0.01;
            stand.heli = i < helipads ? 1 : 0;
            airport.file.stands.push_back(stand);
        }
        airport.helipads = helipads;
        // Added before the airport is handed on, so it stands ahead of the lines about linking or
        // generating.
        report.addLine("read " + word + " in " + gf_pathToUtf8(file.filename()));
        airports.airportRead(std::move(airport));
    }
}

// A working folder with airports/, TBLO and the report, and a package root.
class ScanTree {
public:
    // Sets up a scan in which no airport suits stock and no stop comes. Tests change single
    // options before they call the scan.
    ScanTree()
    {
        data.simaddonArchive = {"LSZH"};
        // The options point into this object, and setScanDue holds its address, so a tree has to
        // stay where it was built.
        options.data = &data;
        options.roots = {m_dir / "aircraft-root" / "Official", m_dir / "aircraft-root" / "Community"};
        options.workers = 4;
        options.targets = {m_dir / "airports", "my_simaddon", "my_thirdparty"};
        options.ledgerFile = m_dir / "airports" / "scan-ledger.txt";
        options.reportFile = m_dir / "output" / "info" / "AirportsScanLog.txt";
        options.tbloFolder = m_dir / "TBLO";
        // A file has an airport section unless its text begins with "none"; an empty file has one.
        options.hasAirportSection = [](const fs::path& file) {
            return testFiles::readFile(file).rfind("none", 0) != 0;
        };
        options.readAirports = lf_fakeBglRead;
        // The publisher is read off the path, so the package folder's name decides it. Folders
        // such as pkg-egtk match neither word and leave the publisher at its default.
        options.findPublisher = [](const fs::path& file, const fs::path&, ReportSink&) {
            PublisherInfo info;
            const std::string text = gf_pathToUtf8(file);
            if (text.find("microsoft-airport") != std::string::npos) {
                info.publisher = "simaddon";
            } else if (text.find("benjwri") != std::string::npos) {
                info.publisher = "Benjwri";
            }
            return info;
        };
        options.stockSuitable = [](const std::string&) { return false; };
        options.stopRequested = [] { return false; };
        // Stays empty until the scan calls it, which separates a setting left alone from one
        // switched to false.
        options.setScanDue = [this](bool due) { scanDue = due; };
        fs::create_directories(options.roots[0]);
        fs::create_directories(options.roots[1]);
        // Clears scan state that lives outside this object, so that one test does not see the
        // results of another.
        gf_resetAirportScanState();
    }

    // A fake BGL file below a root (0 Official, 1 Community).
    fs::path bgl(std::size_t root, const fs::path& relative, const std::string& content)
    {
        // Tests write paths with forward slashes; this turns them into the platform's separator.
        const fs::path file = options.roots[root] / fs::path(relative).make_preferred();
        fs::create_directories(file.parent_path());
        testFiles::writeFile(file, content);
        return file;
    }

    std::vector<std::string> report() const { return testFiles::readLines(options.reportFile); }
    std::vector<std::string> reportLines(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::string& line : report()) {
            if (line.find(part) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    fs::path airports(const fs::path& relative) const { return m_dir / "airports" / relative; }
    std::string read(const fs::path& relative) const { return testFiles::readFile(airports(relative)); }
    std::size_t standsIn(const fs::path& relative) const
    {
        ArchivedApf archived;
        // A parse error fails the test without ending it, and the count returned is then whatever
        // had been read.
        EXPECT_EQ(gf_parseArchivedApf(archived, read(relative), relative.string(), data), "");
        return archived.stands.size();
    }

    const TempDir& dir() const { return m_dir; }

    ReferenceData data;
    AirportScanOptions options;
    std::optional<bool> scanDue;

private:
    TempDir m_dir{"bwx-scan"};
};

} // namespace

TEST(AirportScan, SkipRules)
{
    ScanTree tree;
    // The root's own name holds "aircraft": the words count below it only.
    const std::size_t base = tree.options.roots[1].u16string().size() + 1; // with the separator
    // Pads the name until the whole path has the given length. If root and separator take 81
    // units, padded(249) has 164 x's, and 81 + 164 + 4 for ".bgl" makes 249. The temporary root
    // has to be short enough that the subtraction stays positive.
    const auto padded = [base](std::size_t units) { return std::string(units - base - 4, 'x') + ".bgl"; };
    struct Case {
        const char* name;
        std::string relative;
        bool read;
    };
    // Each row breaks one rule at most, so a wrong result names its rule. The extension is
    // accepted as .bgl or .BGL but not in mixed case, and a path is read up to 249 units.
    const Case cases[] = {
        {"package file", "pkg-a/scenery/A001.bgl", true},
        {"upper-case extension", "pkg-a/scenery/A002.BGL", true},
        {"mixed-case extension", "pkg-b/AIRPORT.Bgl", false},
        {"aircraft folder", "my-aircraft-pack/scenery/B001.bgl", false},
        {"statics", "pkg-c/statics/C001.bgl", false},
        {"heliports", "pkg-d/scenery/_heliports/D001.bgl", false},
        {"simobjects", "pkg-e/SimObjects/x/E001.bgl", true}, // case counts
        {"fs-base", "fs-base-nav/scenery/F001.bgl", false},
        {"no airport section", "pkg-f/scenery/G001.bgl", false},
        {"249 units", padded(249), true},
        {"250 units", padded(250), false},
    };
    for (const Case& c : cases) {
        tree.bgl(1, c.relative, c.name == std::string("no airport section") ? "none" : "");
    }
    // Files are read by several tasks at once, and the set is shared between them.
    std::mutex mutex;
    std::set<std::string> read;
    tree.options.readAirports = [&](const fs::path& file, bool, AirportSink&, ReportSink&) {
        const std::lock_guard lock(mutex);
        std::string relative = gf_pathToUtf8(file.lexically_relative(tree.options.roots[1]));
        // Brings the path back to the slashes used in the table, so that the lookup below works
        // with either separator.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        read.insert(relative);
    };
    gf_scanAddonAirports(tree.options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read.count(c.relative), c.read ? 1U : 0U);
    }
    // One line exactly: the path of 250 units is reported and the one of 249 is not.
    EXPECT_EQ(tree.reportLines("===> path of 250 characters or more passed over: ").size(), 1U);
}

TEST(AirportScan, NeverMoreTasksAtOnceThanWorkers)
{
    ScanTree tree;
    for (int i = 0; i < 24; ++i) {
        // Alternates between the two roots, 12 files each, so the limit has to hold across both.
        tree.bgl(i % 2, "pkg/scenery/F" + std::to_string(100 + i) + ".bgl", "");
    }
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> tasks{0};
    tree.options.readAirports = [&](const fs::path&, bool, AirportSink&, ReportSink&) {
        const int now = running.fetch_add(1) + 1;
        int seen = most.load();
        // Raises the maximum without a lock. A failed exchange reloads seen with the current
        // value, so the loop ends as soon as another task has stored one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Keeps tasks alive long enough to overlap; without it the lower bound of 2 below could
        // fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        running.fetch_sub(1);
        tasks.fetch_add(1);
    };
    gf_scanAddonAirports(tree.options);
    EXPECT_EQ(tasks.load(), 24);
    // The limit is the 4 workers set by ScanTree.
    EXPECT_LE(most.load(), 4);
    EXPECT_GE(most.load(), 2);
    // No task outlives the scan, which is also what allows the reader above to capture local
    // variables by reference.
    EXPECT_EQ(gf_liveTaskThreads(), 0);
}

TEST(AirportScan, AStopEndsTheWalkAndTheStartedTasksStillReport)
{
    ScanTree tree;
    for (int i = 0; i < 10; ++i) {
        // The wait of 20 milliseconds makes it likely that the started tasks are still reading
        // when the stop arrives.
        tree.bgl(1, "pkg/scenery/E" + std::to_string(100 + i) + ".bgl", "E" + std::to_string(100 + i) + " 2 0 20");
    }
    std::atomic<int> asked{0};
    // Answers no to calls 1 to 3 and yes from the fourth on. The scan asks once per file, so E100,
    // E101 and E102 start and E103 does not; one more question elsewhere in the scan would shift
    // the numbers expected below.
    tree.options.stopRequested = [&asked] { return asked.fetch_add(1) >= 3; };
    gf_scanAddonAirports(tree.options);
    EXPECT_EQ(gf_liveTaskThreads(), 0);
    EXPECT_EQ(tree.reportLines("Generated ").size(), 3U);
    EXPECT_EQ(tree.reportLines("Generated E102.xml").size(), 1U);
    EXPECT_TRUE(fs::exists(tree.airports("my_thirdparty/E102.xml")));
    EXPECT_FALSE(fs::exists(tree.airports("my_thirdparty/E103.xml")));
    // Cut short: the setting stays as it was, so the next start scans again.
    EXPECT_FALSE(tree.scanDue.has_value());
}

TEST(AirportScan, AWalkErrorIsOneLineAndTheStartedTasksStillDeliver)
{
    ScanTree tree;
    for (int i = 0; i < 6; ++i) {
        tree.bgl(1, "pkg/scenery/E" + std::to_string(100 + i) + ".bgl", "E" + std::to_string(100 + i) + " 2 0 20");
    }
    // The error comes from the walk's own check of a file, not from a task reading it.
    tree.options.hasAirportSection = [](const fs::path& file) {
        if (file.filename() == "E103.bgl") {
            throw fs::filesystem_error("status", file, std::make_error_code(std::errc::permission_denied));
        }
        return true;
    };
    gf_scanAddonAirports(tree.options);
    EXPECT_EQ(gf_liveTaskThreads(), 0);
    const std::vector<std::string> generated = tree.reportLines("Generated ");
    // Five of six: the files behind E103 are still read although the report line says "aborted".
    // The test ends here on a different count, because the next lines index the list.
    ASSERT_EQ(generated.size(), 5U);
    // Places 2 and 3 hold E102 and E104, so the lines keep the walk order around the gap.
    EXPECT_NE(generated[2].find("E102"), std::string::npos);
    EXPECT_NE(generated[3].find("E104"), std::string::npos);
    EXPECT_EQ(
        tree.reportLines("airports search in folder " + gf_pathToUtf8(tree.options.roots[1]) + " aborted, cause: ")
            .size(),
        1U);
}

TEST(AirportScan, AScanThatFindsNothingStillReportsAndSwitchesItselfOff)
{
    ScanTree tree;
    // Adds a root that does not exist and an empty one. Both count among the 4 folders in the log,
    // but neither gets a line in the report.
    tree.options.roots.push_back(tree.dir() / "missing" / "Community");
    tree.options.roots.push_back(fs::path());
    testFiles::LogCapture log("bwx-scan-log");
    // The result is false when no airport was found.
    EXPECT_FALSE(gf_scanAddonAirports(tree.options));
    EXPECT_EQ(tree.report(), (std::vector<std::string>{
                                 "Scanning for addon airports in " + gf_pathToUtf8(tree.options.roots[0]),
                                 "Scanning for addon airports in " + gf_pathToUtf8(tree.options.roots[1]),
                             }));
    // An empty optional is not equal to false, so this also proves that the setting was written.
    EXPECT_EQ(tree.scanDue, false);
    // The folder is not created when there is nothing to put in it.
    EXPECT_FALSE(fs::exists(tree.options.tbloFolder));
    EXPECT_EQ(gf_tbloAirportCount(), 0U);
    EXPECT_EQ(log.linesContaining("airports scan  starts").size(), 1U);
    EXPECT_EQ(log.linesContaining("The scan will search 4 folders").size(), 1U);
    EXPECT_EQ(log.linesContaining(gf_pathToUtf8(tree.options.roots[2]) + " does not exist, skipped!").size(), 1U);
    EXPECT_EQ(log.linesContaining("Warning: Scan has not found any add-on airports").size(), 1U);
    EXPECT_TRUE(log.linesContaining("Airports scan successful").empty());
    EXPECT_EQ(log.linesContaining("-------------------------- airports scan ends    ------").size(), 1U);
}

TEST(AirportScan, TheLaterFileOfOneCodeWinsAndTaskErrorsAreOneLineEach)
{
    ScanTree tree;
    // The airport reads slowly, its update quickly: the walk order decides.
    tree.bgl(1, "a-airport-lszh/scenery/LSZH.bgl", "LSZH 4 1 60");
    // EGKB is handed over before the reader fails, so it is generated and the error line follows
    // it.
    tree.bgl(1, "b-broken/scenery/bad.bgl", "EGKB 2 0 0 throw : section count at offset 0x38");
    tree.bgl(1, "c-update-lszh/scenery/LSZH.bgl", "LSZH 3 0 0");
    // This one has the simaddon publisher and is only linked, in my_simaddon, so its 9 stands do
    // not compete with the two third-party files of the same code.
    tree.bgl(0, "microsoft-airport-lszh/scenery/LSZH.bgl", "LSZH 9 0 0");
    EXPECT_TRUE(gf_scanAddonAirports(tree.options));
    const std::vector<std::string> report = tree.report();
    // The complete report in walk order: Official before Community, then the packages by name. The
    // slow first package still stands ahead of the quick update.
    const std::vector<std::string> expected{
        "Scanning for addon airports in " + gf_pathToUtf8(tree.options.roots[0]),
        "read LSZH in LSZH.bgl",
        "simaddon airport LSZH linked to archive/simaddon/LSZH.xml",
        "Scanning for addon airports in " + gf_pathToUtf8(tree.options.roots[1]),
        "read LSZH in LSZH.bgl",
        "===> LSZH has 4 parkpos while archived one has 0",
        "Generated LSZH.xml: 4 positions, of which 1 helipad",
        "read EGKB in bad.bgl",
        "===> EGKB has 2 parkpos while archived one has 0",
        "Generated EGKB.xml: 2 positions",
        "===>  airports search in " + gf_pathToUtf8(tree.options.roots[1] / "b-broken" / "scenery" / "bad.bgl") +
            " aborted: bad.bgl : section count at offset 0x38",
        "read LSZH in LSZH.bgl",
        "===> LSZH has 3 parkpos while archived one has 0",
        "Generated LSZH.xml: 3 positions",
    };
    EXPECT_EQ(report, expected);
    // The update has 3 stands and the airport 4, so the number tells which file was written last.
    EXPECT_EQ(tree.standsIn("my_thirdparty/LSZH.xml"), 3U);
    EXPECT_EQ(tree.standsIn("my_thirdparty/EGKB.xml"), 2U);
    EXPECT_EQ(tree.read("my_simaddon/LSZH.txt"), "archive/simaddon/LSZH.xml\n");
    // One line per file, not per write: LSZH.txt, LSZH.xml and EGKB.xml, with LSZH.xml written
    // twice.
    EXPECT_EQ(testFiles::readLines(tree.options.ledgerFile).size(), 3U);
}

TEST(AirportScan, TheUsersFilesSurviveEveryScan)
{
    ScanTree tree;
    const fs::path thirdparty = tree.airports("my_thirdparty");
    fs::create_directories(thirdparty / "mine");
    // XXXX has no package in the tree, EGKB below collides with one, and the notes lie in a
    // subfolder: three ways in which a scan could meet a file it did not write.
    testFiles::writeFile(thirdparty / "XXXX.xml", "user airport");
    testFiles::writeFile(thirdparty / "EGKB.xml", "user's own EGKB");
    testFiles::writeFile(thirdparty / "mine" / "notes.txt", "user notes");
    tree.bgl(1, "pkg-egkb/scenery/EGKB.bgl", "EGKB 2 0 0");
    tree.bgl(1, "pkg-egtk/scenery/EGTK.bgl", "EGTK 5 0 0");
    tree.bgl(1, "pkg-lszh/scenery/LSZH.bgl", "LSZH 3 0 0");
    // Run after both scans, since a file spared by the first could still be lost in the second.
    const auto userFilesUnchanged = [&] {
        EXPECT_EQ(testFiles::readFile(thirdparty / "XXXX.xml"), "user airport");
        EXPECT_EQ(testFiles::readFile(thirdparty / "EGKB.xml"), "user's own EGKB");
        EXPECT_EQ(testFiles::readFile(thirdparty / "mine" / "notes.txt"), "user notes");
    };
    gf_scanAddonAirports(tree.options);
    userFilesUnchanged();
    EXPECT_EQ(tree.reportLines("EGKB.xml is a user file: the generated EGKB.xml is not written").size(), 1U);
    EXPECT_EQ(tree.standsIn("my_thirdparty/EGTK.xml"), 5U);

    // The user edits a generated file: from now on it is the user's.
    std::string edited = tree.read("my_thirdparty/EGTK.xml");
    // Changes the text but keeps it well-formed, so the file is recognised as the user's by its
    // content differing from what the scan wrote.
    edited.insert(edited.find("<parameters"), "<!-- mine -->");
    testFiles::writeFile(thirdparty / "EGTK.xml", edited);
    // The counterpart to EGTK: a generated file nobody touched, which the second scan may replace
    // and which has to come out the same.
    const std::string lszh = tree.read("my_thirdparty/LSZH.xml");
    gf_scanAddonAirports(tree.options);
    userFilesUnchanged();
    EXPECT_EQ(tree.read("my_thirdparty/EGTK.xml"), edited);
    EXPECT_EQ(tree.reportLines("EGTK.xml is a user file: the generated EGTK.xml is not written").size(), 1U);
    EXPECT_EQ(tree.read("my_thirdparty/LSZH.xml"), lszh);
    // A second ledger object read from disk, so the check covers what was saved.
    ScanLedger ledger(tree.airports(""), tree.options.ledgerFile);
    ledger.load();
    // EGTK has left the ledger because of the edit and EGKB is not in it either, which leaves LSZH
    // as the one file the scan still owns.
    EXPECT_EQ(ledger.entries().size(), 1U);
    EXPECT_EQ(ledger.entries().count("my_thirdparty/LSZH.xml"), 1U);
}

TEST(AirportScan, Msfs2024LeavesMySimaddonToItsPackageAndTagsItsFiles)
{
    ScanTree tree;
    tree.options.msfs2020 = false;
    // From here on root 0 is Community, so the bgl() call below with index 0 writes there.
    tree.options.roots = {tree.options.roots[1]};
    fs::create_directories(tree.airports("my_simaddon"));
    // Has the very text a scan would write but is unknown to the ledger.
    testFiles::writeFile(tree.airports("my_simaddon/LSZH.txt"), "archive/simaddon/LSZH.xml\n");
    // A file an earlier 2020 scan wrote there stays too.
    ScanLedger earlier(tree.airports(""), tree.options.ledgerFile);
    earlier.load();
    // Placed through the ledger, so this file counts as written by a scan. No package in this tree
    // has the code EGLL, yet the file has to stay.
    ASSERT_EQ(earlier.place("my_simaddon/EGLL.txt", "archive/simaddon/EGLL.xml\n"), LedgerPlace::Written);
    tree.bgl(0, "pkg-egtk/scenery/EGTK.bgl", "EGTK 5 0 0");
    gf_scanAddonAirports(tree.options);
    EXPECT_EQ(tree.read("my_simaddon/LSZH.txt"), "archive/simaddon/LSZH.xml\n");
    EXPECT_TRUE(fs::exists(tree.airports("my_simaddon/EGLL.txt")));
    const std::string egtk = tree.read("my_thirdparty/EGTK.xml");
    EXPECT_NE(egtk.find("name=\"MSFS\" value=\"2024\""), std::string::npos) << egtk;
}

TEST(AirportScan, RootsOfEachSimulator)
{
    const TempDir dir("bwx-roots");
    // The non-ASCII letter shows that the settings are read as UTF-8 when they become paths.
    const fs::path rootPath = dir / gf_pathFromUtf8("MSFS Zoë");
    const std::string root = gf_pathToUtf8(rootPath);
    // The mode is global, so it is put back at the end for the tests that follow.
    const bool was2020 = g_msfs2020.load();
    MSFS_INSTALL_PATH.set(root);
    MSFS_2024_INSTALL_PATH.set(root);
    ALL_INSTALL_PATH.set(root);
    g_msfs2020.store(true);
    // Official comes first. The order matters to the scan, where the later file of one code wins.
    EXPECT_EQ(airportScanRoots(true), (std::vector<fs::path>{rootPath / "Official", rootPath / "Community"}));
    g_msfs2020.store(false);
    EXPECT_EQ(airportScanRoots(false), std::vector<fs::path>{rootPath / "Community"});
    MSFS_INSTALL_PATH.set("");
    MSFS_2024_INSTALL_PATH.set("");
    ALL_INSTALL_PATH.set("");
    // Without an installation path there is no root at all, rather than a relative "Community".
    EXPECT_TRUE(airportScanRoots(false).empty());
    g_msfs2020.store(was2020);
}

TEST(AirportScan, StockSuitableThirdPartyAirportsGoToTblo)
{
    ScanTree tree;
    // A maker's airport is sent; one of nobody known stays out.
    tree.bgl(1, "benjwri-egtk/scenery/EGTK.bgl", "EGTK 5 0 0");
    tree.bgl(1, "benjwri-egkb/scenery/EGKB.bgl", "EGKB 5 0 0");
    tree.bgl(1, "pkg-lszh/scenery/LSZH.bgl", "LSZH 5 0 0");
    // LSZH is suitable too but has no known publisher, and EGKB has one but its lookup throws, so
    // EGTK alone passes both conditions.
    tree.options.stockSuitable = [](const std::string& icao) {
        if (icao == "EGKB") {
            throw std::runtime_error("server gone");
        }
        return icao == "EGTK" || icao == "LSZH";
    };
    testFiles::LogCapture log("bwx-scan-tblo");
    gf_scanAddonAirports(tree.options);
    // The copy is the same text as the generated file.
    EXPECT_EQ(testFiles::readFile(tree.options.tbloFolder / "EGTK.xml"), tree.read("my_thirdparty/EGTK.xml"));
    EXPECT_EQ(gf_tbloAirportCount(), 1U);
    EXPECT_FALSE(fs::exists(tree.options.tbloFolder / "LSZH.xml"));
    EXPECT_EQ(log.linesContaining("EGTK copied to " + gf_pathToUtf8(tree.options.tbloFolder / "EGTK.xml")).size(), 1U);
    // The failed lookup costs one log line and its own airport; the count of 1 above and the
    // success line below show that the scan went on.
    EXPECT_EQ(log.linesContaining("server gone").size(), 1U);
    EXPECT_EQ(log.linesContaining(std::string("and mail to ") + std::string(BWX_SUPPORT_ADDRESS)).size(), 1U);
    EXPECT_EQ(log.linesContaining("Airports scan successful").size(), 1U);
}
