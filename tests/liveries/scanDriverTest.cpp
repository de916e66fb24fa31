/*
 * Runs gf_scanLiveries over small generated folder trees and checks the liveries it returns, the
 * cache, the reports and the log. Files hold lines in the format of a fake parser, so the tests
 * steer which records, report lines, log lines or exceptions a file produces. A test fills a
 * ScanFixture, sets folders and options in its settings, scans, and then reads back what was
 * written. Hooks record the messages and the changes of the scan-due flag. Several tests repeat
 * the scan with other worker counts or check that no task thread is left, since parsing runs on a
 * pool.
 */
#include "liveries/scanDriver.h"
#include "core/errors.h"
#include "core/parameters.h"
#include "core/taskRunner.h"
#include "liveries/liveryCache.h"
#include "tests/liveries/scanTestSupport.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One livery line for the fake parser: ("SWR", "A20N", "t1") gives "L|SWR|A20N|t1||0" and a line
// end. Joined calls put several sections into one file.
std::string lf_livery(const std::string& airl, const std::string& type, const std::string& title,
                      const std::string& atcid = "")
{
    return "L|" + airl + "|" + type + "|" + title + "|" + atcid + "|0\n";
}

// Titles of more than 40 bytes show as their length.
std::vector<std::string> lf_titles(const std::vector<Livery>& liveries)
{
    std::vector<std::string> titles;
    for (const Livery& livery : liveries) {
        // Keeps a failure message short when a title is huge. The limit counts bytes, so a
        // Cyrillic letter takes two and a Japanese character three; the non-ASCII titles used here
        // stay below it.
        titles.push_back(livery.title.size() > 40 ? std::to_string(livery.title.size()) + " bytes" : livery.title);
    }
    return titles;
}

// Scans as if a scan were due and without hooks. With cacheNeeded false the cache is still
// written, but the result holds no livery list.
LiveryStart lf_scan(ScanFixture& f, bool cacheNeeded = true)
{
    return gf_scanLiveries(f.settings, true, cacheNeeded, {});
}

// Gives a user error's code, -1 for another std::runtime_error and 0 when nothing is thrown. The
// user error is caught first so that its code is not lost in the general handler. Other exception
// types pass through and fail the test.
int lf_userErrorCode(const std::function<void()>& run)
{
    try {
        run();
    } catch (const qrv::UserErrorException& e) {
        return e.code();
    } catch (const std::runtime_error&) {
        return -1;
    }
    return 0;
}

// Records the folder index the parser was given for each file.
struct FolderRecorder {
    // The scan calls the parser from several pool threads, so writes to the map need the lock. The
    // tests read the map after the scan has returned and take no lock then.
    std::mutex mutex;
    std::map<std::string, std::uint32_t> indexes;

    CfgParser parser()
    {
        // Captures this, so the recorder must stay alive for as long as a scan can call the
        // parser.
        return [this](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
            {
                // The lock covers the map entry only; parsing happens after its release and can
                // run in parallel.
                std::lock_guard lock(mutex);
                indexes[path] = folder;
            }
            return fakeParser::parse(folder, path, lines);
        };
    }
};

} // namespace

TEST(ScanDriver, AutomaticModeFindsThePackagesInTheSelectorsOrder)
{
    ScanFixture f;
    f.settings.automatic = true;
    f.settings.packageSelector = "JF, FSLTL, AIG";
    // Five folders are written but four are found: the one ending in _CVT_ is not taken for a
    // package.
    for (const char* package : {"aig-aitraffic-oci-beta", "aig-aitraffic-oci_CVT_", "fsltl-traffic-base",
                                "justflight-aircraft-traffic-fleet", "user-aitraffic"}) {
        f.write(std::string("Community/") + package + "/SimObjects/aircraft.cfg",
                lf_livery("SWR", "A20N", std::string("T ") + package));
    }
    // The decoy sorts before the real package and must not be taken.
    f.write("Community/aig-aitraffic-oci-a_CVT_/aircraft.cfg", lf_livery("DLH", "A20N", "decoy"));
    FolderRecorder recorder;
    f.settings.parse = recorder.parser();
    // Automatic mode names no priority on the message line, but applies it.
    f.settings.prioritize = true;
    std::vector<std::string> messages;
    LiveryScanHooks hooks;
    hooks.showMessage = [&messages](const std::string& text) { messages.push_back(text); };

    const LiveryStart start = gf_scanLiveries(f.settings, true, true, hooks);
    EXPECT_EQ(messages, std::vector<std::string>{"Scanning  for liveries ..."});
    ASSERT_TRUE(start.liveries);
    // All four packages give SWR A20N: only the JF folder's livery stays.
    EXPECT_EQ(lf_titles(*start.liveries), std::vector<std::string>{"T justflight-aircraft-traffic-fleet"});
    const std::vector<std::string> found = f.logLines("scan found folder");
    ASSERT_EQ(found.size(), 4U);
    EXPECT_EQ(found[0],
              "Automatic JF scan found folder: '" + f.text("Community/justflight-aircraft-traffic-fleet") + "'");
    EXPECT_NE(found[1].find("Automatic FSLTL scan"), std::string::npos);
    EXPECT_EQ(found[2], "Automatic AIG scan found folder: '" + f.text("Community/aig-aitraffic-oci-beta") + "'");
    EXPECT_NE(found[3].find("Automatic user-aitraffic scan"), std::string::npos);
    // Folder indexes count the found folders from 1 in selector order; user-aitraffic comes last
    // although the selector does not name it. The lowest index wins under priority, which is why
    // JF's livery stays. A path that was never parsed would read as 0 here and fail.
    EXPECT_EQ(recorder.indexes[f.text("Community/justflight-aircraft-traffic-fleet/SimObjects/aircraft.cfg")], 1U);
    EXPECT_EQ(recorder.indexes[f.text("Community/fsltl-traffic-base/SimObjects/aircraft.cfg")], 2U);
    EXPECT_EQ(recorder.indexes[f.text("Community/aig-aitraffic-oci-beta/SimObjects/aircraft.cfg")], 3U);
    EXPECT_EQ(recorder.indexes[f.text("Community/user-aitraffic/SimObjects/aircraft.cfg")], 4U);
    EXPECT_EQ(f.logLines("liveries scan automatic starts").size(), 1U);
}

// Each case gets a new fixture and arranges a single reason for the folder list or the scan to
// fail.
TEST(ScanDriver, FolderListFailures)
{
    struct Case {
        const char* name;
        std::function<void(ScanFixture&)> arrange;
        int code; // -1: a std::runtime_error that is no user error
    };
    // The selector has to match a choice exactly: "AIG,FSLTL,JF" lacks the blanks after the commas
    // and is refused. That case also writes a file into Community, so that a missing folder cannot
    // be the cause of its -1.
    const Case cases[] = {
        {"Community folder missing", [](ScanFixture& f) { f.settings.automatic = true; }, -1},
        {"Community without packages",
         [](ScanFixture& f) {
             f.settings.automatic = true;
             f.write("Community/some-scenery/aircraft.cfg", lf_livery("SWR", "A20N", "x"));
         },
         43},
        {"selector no choice",
         [](ScanFixture& f) {
             f.settings.automatic = true;
             f.settings.packageSelector = "AIG,FSLTL,JF";
             f.write("Community/x.txt", "");
         },
         -1},
        {"manual without folders", [](ScanFixture&) {}, 48},
        {"manual folder without liveries",
         [](ScanFixture& f) {
             f.write("empty/readme.txt", "");
             f.settings.manualFolders = {f.text("empty")};
         },
         53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFixture f;
        c.arrange(f);
        EXPECT_EQ(lf_userErrorCode([&f] { lf_scan(f); }), c.code);
        // A scan that ends with an exception must not leave pool threads behind either.
        EXPECT_EQ(gf_liveTaskThreads(), 0);
    }
}

TEST(ScanDriver, ManualFoldersWalkRulesAndCounts)
{
    ScanFixture f;
    // The file name is matched without regard to case, but it has to match as a whole:
    // aircraft.cfg.bak is not read. The folder flytampa-x is skipped because of its name.
    f.write("one/a/Aircraft.CFG", lf_livery("SWR", "A20N", "upper ext"));
    f.write("one/b/AIRCRAFT.cfg", lf_livery("SWR", "A20N", "upper stem"));
    f.write("one/c/aircraft.cfg.bak", lf_livery("SWR", "A20N", "backup"));
    f.write("one/flytampa-x/aircraft.cfg", lf_livery("SWR", "A20N", "scenery"));
    // This folder has "airport" in its name. The file directly in it is read, while the one in the
    // subfolder is not.
    f.write("my airport stuff/aircraft.cfg", lf_livery("DLH", "A320", "direct"));
    f.write("my airport stuff/deeper/aircraft.cfg", lf_livery("DLH", "A320", "deeper"));
    // Three of the five entries are unusable: the empty one is passed over, the missing one and
    // the plain file are logged as skipped. They use up no folder index, so "one" gets 1 and "my
    // airport stuff" gets 2.
    f.settings.manualFolders = {"", f.text("missing"), f.text("one"), f.text("my airport stuff"),
                                f.text("one/a/Aircraft.CFG")};
    FolderRecorder recorder;
    f.settings.parse = recorder.parser();

    const LiveryStart start = lf_scan(f);
    EXPECT_EQ(recorder.indexes, (std::map<std::string, std::uint32_t>{{f.text("one/a/Aircraft.CFG"), 1},
                                                                      {f.text("one/b/AIRCRAFT.cfg"), 1},
                                                                      {f.text("my airport stuff/aircraft.cfg"), 2}}));
    ASSERT_TRUE(start.liveries);
    // Sorted by airline first, so DLH comes before SWR although its folder was scanned second.
    EXPECT_EQ(lf_titles(*start.liveries), (std::vector<std::string>{"direct", "upper ext", "upper stem"}));
    EXPECT_EQ(f.logLines(" does not exist, skipped!"),
              std::vector<std::string>{f.text("missing") + " does not exist, skipped!"});
    EXPECT_EQ(f.logLines(" is not a folder name, skipped!").size(), 1U);
    EXPECT_EQ(f.logLines("2 liveries found in " + f.text("one")).size(), 1U);
    EXPECT_EQ(f.logLines("1 liverie found in " + f.text("my airport stuff")).size(), 1U);
    EXPECT_EQ(f.logLines("3 in total").size(), 1U);
    EXPECT_EQ(f.logLines("3 liveries in ").size(), 1U);
}

// Priority works on each pair of airline and type, not on whole folders. DLH A320 is in both
// folders and stays from the first; DLH A321 exists only in the second and is kept.
TEST(ScanDriver, PrioritizeKeepsTheLowestFolderOfEachAirlineAndType)
{
    ScanFixture f;
    f.write("first/aircraft.cfg", lf_livery("DLH", "A320", "DLH one"));
    f.write("second/aircraft.cfg", lf_livery("DLH", "A320", "DLH two") + lf_livery("DLH", "A321", "DLH 321"));
    // Repeats a title of the first folder. It is refused as a duplicate, which is reported
    // separately from the liveries that priority drops.
    f.write("second/b/aircraft.cfg", lf_livery("DLH", "A320", "DLH one", ""));
    f.settings.manualFolders = {f.text("first"), f.text("second")};
    f.settings.prioritize = true;
    std::vector<std::string> messages;
    LiveryScanHooks hooks;
    hooks.showMessage = [&messages](const std::string& text) { messages.push_back(text); };
    const LiveryStart start = gf_scanLiveries(f.settings, true, true, hooks);
    EXPECT_EQ(messages, std::vector<std::string>{"Scanning prioritized  for liveries ..."});
    ASSERT_TRUE(start.liveries);
    EXPECT_EQ(lf_titles(*start.liveries), (std::vector<std::string>{"DLH one", "DLH 321"}));
    // The taken title goes to the incomplete sections in walk order.
    EXPECT_EQ(f.report(ScanReport::IncompleteSection), "2 title 'DLH one' already exists\n");
}

// The first file in walk order wins a title, whatever the timing: three pool
// sizes give the same cache, reports and log.
TEST(ScanDriver, DuplicateTitlesGoToTheFirstInWalkOrderForAnyPoolSize)
{
    ScanFixture f;
    // Numbers from 100 give names of equal length, so their text order is also their number order.
    // The 120 sections in "a" share 50 titles: T0 is offered by file 100 and again by file 116,
    // where 16 * 3 + 2 = 50. Folder "b" then offers T0 to T39 once more.
    for (int file = 0; file < 40; ++file) {
        const std::string name = std::to_string(100 + file);
        std::string text;
        for (int section = 0; section < 3; ++section) {
            const std::string title = "T" + std::to_string((file * 3 + section) % 50);
            text += lf_livery(file % 2 ? "SWR" : "DLH", "A20N", title, "HB-" + name);
        }
        // Adds a report line and a log line to each file, so that the order of both is compared
        // between pool sizes and not just the cache.
        text += "E|5|Model fix: " + name + "\nLOG|file " + name + "\n";
        f.write("a/" + name + "/aircraft.cfg", text);
        f.write("b/" + name + "/aircraft.cfg", lf_livery("EZY", "A319", "T" + std::to_string(file)));
    }
    f.settings.manualFolders = {f.text("a"), f.text("b")};
    std::string cache;
    std::string reports;
    std::string log;
    for (const int workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        f.settings.workers = workers;
        // The log grows over the three runs; only the part written since this point belongs to the
        // current one.
        const std::size_t logStart = f.log().size();
        ASSERT_TRUE(lf_scan(f, false).liveries == std::nullopt);
        const std::string runReports = f.report(ScanReport::IncompleteSection) + f.report(ScanReport::CodeFix);
        const std::string runLog = f.log().substr(logStart);
        // The run with one worker comes first and sets the reference that the larger pools must
        // match exactly.
        if (workers == 1) {
            cache = f.cache();
            reports = runReports;
            log = runLog;
            // T0 must belong to file 100, the first in walk order, even though later files offer
            // it too.
            EXPECT_NE(cache.find("title=\"T0\" atcid=\"HB-100\""), std::string::npos);
            EXPECT_NE(reports.find("2 title 'T0' already exists"), std::string::npos);
            EXPECT_LT(log.find("file 100"), log.find("file 139"));
        } else {
            EXPECT_EQ(f.cache(), cache);
            EXPECT_EQ(runReports, reports);
            EXPECT_EQ(runLog, log);
        }
    }
}

TEST(ScanDriver, IdenticalRecordsOfTwoFilesLeaveOneInTheCache)
{
    ScanFixture f;
    f.write("x/a/aircraft.cfg", lf_livery("SWR", "A20N", "Same", "HB-JDA"));
    f.write("x/b/aircraft.cfg", "E|1|" + f.text("x/b/aircraft.cfg") + " contains a bad section\n");
    f.settings.manualFolders = {f.text("x")};
    f.settings.parse = [](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
        CfgFileResult result = fakeParser::parse(folder, path, lines);
        // The second file offers nothing, and front() may not be called on an empty vector.
        if (!result.offered.empty()) {
            // Offered twice without a claim: only the post-processing can drop one.
            result.offered.push_back(result.offered.front());
            result.offered.back().livery.title = "Same";
        }
        return result;
    };
    const LiveryStart start = lf_scan(f);
    ASSERT_TRUE(start.liveries);
    EXPECT_EQ(start.liveries->size(), 1U);
}

// A stop mid-scan: the remaining work is dropped, nothing is written, no
// cache is read (no error 51) and the scan stays due for the next start.
TEST(ScanDriver, AStopDuringTheScanWritesAndReadsNothing)
{
    ScanFixture f;
    // Enough files that a stop after ten of them leaves plenty of work to drop.
    for (int i = 0; i < 60; ++i) {
        f.write("x/" + std::to_string(i) + "/aircraft.cfg", lf_livery("SWR", "A20N", "t" + std::to_string(i)));
    }
    // Stands for the cache of an earlier scan. The new scan removes it at some point before it
    // returns, and a stopped scan puts nothing in its place.
    f.write("output/LiveriesScanned.xml", "old");
    // The same folder is listed twice, yet the complete scan at the end must return 60 liveries,
    // not 120, because a title is accepted once.
    f.settings.manualFolders = {f.text("x"), f.text("x")};
    // Atomic because pool threads count up while the stop check reads it.
    std::atomic<int> parsed{0};
    f.settings.parse = [&parsed](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
        parsed.fetch_add(1);
        return fakeParser::parse(folder, path, lines);
    };
    f.settings.stopRequested = [&parsed] { return parsed.load() >= 10; };
    std::vector<bool> due;
    LiveryScanHooks hooks;
    hooks.setScanDue = [&due](bool value) { due.push_back(value); };

    const LiveryStart start = gf_scanLiveries(f.settings, true, true, hooks);
    EXPECT_TRUE(start.stopped);
    EXPECT_FALSE(start.liveries);
    // The hook was not called, so the flag keeps its old value and the next start scans again.
    EXPECT_TRUE(due.empty());
    // Not compared with 10, because files already being parsed when the stop is noticed may still
    // finish.
    EXPECT_LT(parsed.load(), 60);
    EXPECT_FALSE(fs::exists(f.settings.paths.cacheFile));
    EXPECT_FALSE(fs::exists(f.settings.paths.errorsFolder));
    EXPECT_EQ(gf_liveTaskThreads(), 0);

    // The next start scans again and its titles are free.
    f.settings.stopRequested = [] { return false; };
    const LiveryStart next = gf_scanLiveries(f.settings, true, true, hooks);
    ASSERT_TRUE(next.liveries);
    // All 60 titles are accepted, so none is still held by the stopped scan. The flag is cleared
    // only now, after a complete one.
    EXPECT_EQ(next.liveries->size(), 60U);
    EXPECT_EQ(due, std::vector<bool>{false});
}

// One bad file or folder never ends the scan: it is listed, every other
// livery is kept and no thread is left.
TEST(ScanDriver, BadFilesAndFoldersAreListedAndSkipped)
{
    ScanFixture f;
    f.write("x/a/aircraft.cfg", lf_livery("SWR", "A20N", "good a"));
    // The file itself is sound; the walk hook below reports its folder as denied, which works the
    // same on each platform and for each user.
    f.write("x/denied/aircraft.cfg", lf_livery("SWR", "A20N", "behind a denied folder"));
    const fs::path vanishing = f.write("x/gone/aircraft.cfg", lf_livery("SWR", "A20N", "vanished"));
    f.write("x/thrower/aircraft.cfg", "THROW|parser broke\n");
    // A huge title is no fault: this livery has to appear in the result.
    f.write("x/long/aircraft.cfg", lf_livery("SWR", "A20N", std::string(100000, 'L')));
    f.write("x/z/aircraft.cfg", lf_livery("SWR", "A20N", "good z"));
    fs::create_directories(f.path("x/link"));
    // Windows may refuse links to a user without the privilege.
    std::error_code linkError;
    // A link to a missing target has the right name but cannot be opened. If the system refuses to
    // create it, the checks below expect one bad file fewer.
    fs::create_symlink(f.path("x/nowhere.cfg"), f.path("x/link/aircraft.cfg"), linkError);
    f.settings.manualFolders = {f.text("x")};
    f.settings.walkHook = [&f, vanishing](const fs::path& entry) -> std::error_code {
        if (entry == f.path("x/denied")) {
            return std::make_error_code(std::errc::permission_denied);
        }
        // Deletes the file when the walk reaches it and reports no error, so the failure shows up
        // later, when the file is to be read.
        if (entry == vanishing) {
            fs::remove(entry);
            return {};
        }
        return {};
    };
    for (const int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        f.settings.workers = workers;
        const LiveryStart start = lf_scan(f);
        ASSERT_TRUE(start.liveries);
        // Byte order puts capitals before small letters, so the title of 100000 'L' comes ahead of
        // "good a".
        EXPECT_EQ(lf_titles(*start.liveries), (std::vector<std::string>{"100000 bytes", "good a", "good z"}));
        const std::string invalid = f.report(ScanReport::InvalidCfgFile);
        for (const char* bad : {"x/denied", "x/gone/aircraft.cfg", "x/thrower/aircraft.cfg"}) {
            EXPECT_NE(invalid.find(f.text(bad) + " could not be read: "), std::string::npos) << bad;
        }
        if (!linkError) {
            EXPECT_NE(invalid.find(f.text("x/link/aircraft.cfg") + " could not be read: "), std::string::npos);
        }
        EXPECT_NE(invalid.find("parser broke"), std::string::npos);
        // Denied folder, vanished file and throwing parser make three; the dangling link is the
        // fourth when it could be created.
        const std::string count = linkError ? "3" : "4";
        // The log is not cleared between the runs, so the second one finds its own line and that
        // of the first.
        EXPECT_EQ(f.logLines(count + " invalid aircraft.cfg files, see ").size(), workers == 1 ? 1U : 2U);
        EXPECT_EQ(gf_liveTaskThreads(), 0);
        // The hook removed this file during the run, and the next run needs it again to fail in
        // the same way.
        f.write("x/gone/aircraft.cfg", lf_livery("SWR", "A20N", "vanished"));
    }
}

TEST(ScanDriver, NonAsciiFoldersAreFoundReportedAndCachedInUtf8)
{
    ScanFixture f;
    const std::string folders[] = {"Community/user-aitraffic-é", "Community/user-aitraffic-Ж/Москва",
                                   "Community/user-aitraffic-東京/機"};
    // Latin, Cyrillic and Japanese characters appear in folder names and titles alike, so walking,
    // parsing, reporting and caching each have to carry them unchanged.
    f.write(folders[0] + "/aircraft.cfg", lf_livery("AFR", "A20N", "Airbus A320 Neo Air France é"));
    f.write(folders[1] + "/aircraft.cfg", lf_livery("AFL", "SU95", "Sukhoi Аэрофлот") + "E|3|bad code in " +
                                              f.text(folders[1] + "/aircraft.cfg") + "\n");
    f.write(folders[2] + "/aircraft.cfg", lf_livery("JAL", "B738", "Boeing 737 日本航空"));
    f.settings.manualFolders = {f.text("Community")};
    const LiveryStart start = lf_scan(f);
    ASSERT_TRUE(start.liveries);
    // The order follows the airline codes AFL, AFR, JAL, not the folders.
    EXPECT_EQ(lf_titles(*start.liveries),
              (std::vector<std::string>{"Sukhoi Аэрофлот", "Airbus A320 Neo Air France é", "Boeing 737 日本航空"}));
    EXPECT_EQ(f.report(ScanReport::InvalidAirlineCode), "bad code in " + f.text(folders[1] + "/aircraft.cfg") + "\n");
    // Reads the written cache back, which shows that it is still well formed with these titles in
    // it.
    EXPECT_EQ(gf_readLiveriesScanned(f.settings.paths.cacheFile).size(), 3U);
}

// A damaged cache is set aside and scanned again in the same start; a cache
// that cannot be saved keeps the scan due and hands over the scanned list.
TEST(ScanDriver, DamagedCacheIsRescannedAndAFailedSaveKeepsTheScanDue)
{
    ScanFixture f;
    f.write("x/aircraft.cfg", lf_livery("SWR", "A20N", "t1"));
    f.settings.manualFolders = {f.text("x")};
    // Cut off inside an element, so the cache exists but cannot be read.
    f.write("output/LiveriesScanned.xml", "<liveries><liv airl=\"SWR\"");
    std::vector<bool> due;
    LiveryScanHooks hooks;
    hooks.setScanDue = [&due](bool value) { due.push_back(value); };
    // No scan is due here, so the start first tries the cache. Finding it damaged sets the flag to
    // true, and the saved rescan sets it back to false, which gives the two recorded values.
    const LiveryStart start = gf_scanLiveries(f.settings, false, true, hooks);
    ASSERT_TRUE(start.liveries);
    EXPECT_EQ(start.liveries->size(), 1U);
    EXPECT_EQ(due, (std::vector<bool>{true, false}));
    EXPECT_TRUE(fs::exists(gf_damagedCachePath(f.settings.paths.cacheFile)));
    EXPECT_EQ(f.logLines("liveries scan manual starts").size(), 1U);

    due.clear();
    // The folder of this path does not exist, so saving fails. The scanned list is still returned,
    // and the hook is not called, so the flag is not cleared.
    f.settings.paths.cacheFile = f.path("no such folder/LiveriesScanned.xml");
    const LiveryStart unsaved = gf_scanLiveries(f.settings, true, true, hooks);
    ASSERT_TRUE(unsaved.liveries);
    EXPECT_EQ(unsaved.liveries->size(), 1U);
    EXPECT_TRUE(due.empty());
}

TEST(ScanDriver, SettingsTakeTheSelectedSimulatorsCommunityFolder)
{
    testSettings::resetToDefaults();
    MSFS_INSTALL_PATH.set("/sims/2020");
    // The two simulators get different paths, so a mix-up would show; the é checks that the
    // setting is converted from UTF-8.
    MSFS_2024_INSTALL_PATH.set("/sims/2024 é");
    lfolder3.set("/my liveries");
    for (const bool msfs2020 : {true, false}) {
        SCOPED_TRACE(msfs2020);
        g_msfs2020.store(msfs2020);
        const LiveryScanSettings settings = gf_liveryScanSettingsNow();
        EXPECT_EQ(settings.communityFolder, gf_pathFromUtf8(msfs2020 ? "/sims/2020" : "/sims/2024 é") / "Community");
        EXPECT_EQ(settings.manualFolders.size(), 10U);
        // The value set through lfolder3 lands at index 3 of ten, so position and number agree.
        // The order matters because it decides the priority of the folders.
        EXPECT_EQ(settings.manualFolders[3], "/my liveries");
        EXPECT_EQ(settings.packageSelector, "AIG, FSLTL, JF");
        EXPECT_EQ(settings.packageChoices.size(), 6U);
        EXPECT_TRUE(settings.automatic);
    }
    // The settings and g_msfs2020 are global to the test program, so both are put back for the
    // tests that follow.
    testSettings::resetToDefaults();
    g_msfs2020.store(true);
}

// The priority filter against the plain reading: a livery stays unless another
// of its airline and type lies in a folder of higher priority.
TEST(ScanDriver, PrioritizeEqualsThePlainReference)
{
    ScanFixture f;
    // The fixed seed gives the same numbers on each run, and braces evaluate their values from
    // left to right, so the generated tree can be repeated.
    std::mt19937 random(7);
    std::vector<Livery> offered;
    for (int i = 0; i < 120; ++i) {
        // Three folders, four airlines and two types make 24 combinations for 120 liveries, so
        // many pairs occur in several folders. The titles are numbered and unique, which keeps the
        // duplicate rule out of the result.
        const auto folder = static_cast<std::uint32_t>(1 + random() % 3);
        Livery livery{std::string(1, static_cast<char>('A' + random() % 4)),
                      random() % 2 ? "X" : "Y",
                      "t" + std::to_string(i),
                      "",
                      folder,
                      false};
        f.write("f" + std::to_string(folder) + "/" + std::to_string(i) + "/aircraft.cfg",
                lf_livery(livery.airl, livery.type, livery.title));
        offered.push_back(livery);
    }
    std::vector<Livery> expected;
    for (const Livery& a : offered) {
        const bool beaten = std::any_of(offered.begin(), offered.end(), [&a](const Livery& b) {
            // Strictly lower: liveries of the same folder do not beat each other, so several of
            // one airline and type can stay together.
            return b.airl == a.airl && b.type == a.type && b.folderIndex < a.folderIndex;
        });
        if (!beaten) {
            expected.push_back(a);
        }
    }
    // Sorted with the program's own comparison, because the scan returns its list in that order
    // and the titles are compared by position.
    std::sort(expected.begin(), expected.end(), gf_liveryLess);
    f.settings.manualFolders = {f.text("f1"), f.text("f2"), f.text("f3")};
    f.settings.prioritize = true;
    const LiveryStart start = lf_scan(f);
    ASSERT_TRUE(start.liveries);
    EXPECT_EQ(lf_titles(*start.liveries), lf_titles(expected));
    // Makes sure the random tree gave the filter something to drop; otherwise equal lists would
    // prove little.
    EXPECT_LT(expected.size(), offered.size());
}
