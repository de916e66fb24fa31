/*
 * Checks where an airport file is taken from, how it is downloaded and kept, and what is then read
 * out of it. The fixture provides a temporary working folder with the two local airport folders, a
 * fake server that lists its requests, and a clock that a test moves by hand. A lookup goes
 * through the local folders and then asks the server for the stock file; AirportLocations
 * remembers that answer, so the tests count requests as well as results. Clock source, simulator
 * mode and stand distance provider are global and have to be put back after use.
 */
#include "parking/apfLocations.h"

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "refdata/airports.h"
#include "refdata/updater.h"
#include "tests/parking/fakeAirportDownloader.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testFiles::readFile;
using testFiles::writeFile;

const fs::path LOCATIONS_DATA_DIR = fs::path(BWX_PARKING_TEST_DATA_DIR) / "locations";
const LatLon AT_A02{47.453383, 8.558583}; // a stand of the served LSZH.xml
const LatLon AT_N1{47.456100, 8.535200};  // the stand of LSXZ.xml

// Read by lf_locationsUtc, which the fixture installs as the UTC source; adding seconds here lets
// time pass without waiting.
std::int64_t g_locationsUtc = 0;
std::int64_t lf_locationsUtc()
{
    return g_locationsUtc;
}

std::string lf_stockAddress(const std::string& icao)
{
    // Passes true and not the current mode, because stock files are requested from the same server
    // folder in both modes.
    return gf_simDownloadUrl(true) + "archive/stock/" + icao + ".xml";
}

// An airport file with the given entries in its parameters block and one stand.
std::string lf_airportFileWith(const std::string& parameters)
{
    // The altitude and stand S1 are in each file built here, so rows differ only in the entries
    // under test.
    return "<?xml version=\"1.0\"?>\n"
           "<meta><info name=\"author\" value=\"hand\" /></meta>\n"
           "<parameters>" +
           parameters +
           "<parameter name=\"altitude\" value=\"100\" /></parameters>\n"
           "<parkpositions><parkpos id=\"S1\" latitude=\"51.0\" longitude=\"-1.0\" heading=\"0\" radius=\"20\" "
           "/></parkpositions>\n";
}

// A folder that does not exist sets ec and gives an empty list instead of an exception. An empty
// result therefore means "no files", whether or not the folder was ever created.
std::vector<fs::path> lf_filesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    return files;
}

// A working folder with the airport folders, a fake server and the run's
// locations over them, in the simulator mode and at the time a test sets.
class LocationsTest : public ::testing::Test {
protected:
    LocationsTest() : m_working(m_dir.path())
    {
        // The folder paths are relative, so they must be created after m_working has switched to
        // the temporary directory; member initialisation has done that by now.
        fs::create_directories(g_thirdpartyFolder);
        fs::create_directories(g_simaddonFolder);
        gf_setUtcSource(&lf_locationsUtc);
        g_locationsUtc = 1'700'000'000;
    }
    ~LocationsTest() override
    {
        gf_setUtcSource(nullptr);
        g_msfs2020.store(m_wasMsfs2020);
    }

    TempDir m_dir{"bwx-locations"};
    ScopedWorkingFolder m_working;
    // Saved while the fixture is being built, before a test can change the mode; the destructor
    // stores it back.
    bool m_wasMsfs2020 = g_msfs2020.load();
    FakeAirportDownloader m_server;
    // Declared after the server it works with, so it is destroyed first. The optional lets a test
    // end the run early with reset() and look at what is left on disk.
    std::optional<AirportLocations> m_locations{std::in_place, m_server, g_tempFolder};
};

TEST_F(LocationsTest, LookupTakesThirdpartyThenSimaddonThenStock)
{
    // The link is expected back with its %20 unchanged: the lookup returns the archive path as
    // written and does not decode it.
    const std::string tpLink = "archive/thirdparty/Some%20Publisher/ZZZZ.xml";
    const std::string saLink = "archive/simaddon/ZZZZ.xml";
    const std::string tpXml = gf_pathToUtf8(g_thirdpartyFolder / "ZZZZ.xml");
    const std::string saXml = gf_pathToUtf8(g_simaddonFolder / "ZZZZ.xml");
    const std::string stock = "archive/stock/ZZZZ.xml";
    struct Case {
        const char* name;
        const char* tpTxt; // link file content, nullptr for none
        bool tpXml;
        const char* saTxt;
        bool saXml;
        bool served;
        std::string found;
        bool has;
    };
    // Within a folder the link goes before the XML file. A link without .xml, or one leading out
    // of the archive, is passed over and the search goes on; words after a valid link are cut off.
    // The bad-link row shows that the two functions answer different questions: no usable file is
    // found, yet the airport counts as having one.
    const Case cases[] = {
        {"everything: the thirdparty link", "archive/thirdparty/Some%20Publisher/ZZZZ.xml\n", true,
         "archive/simaddon/ZZZZ.xml", true, true, tpLink, true},
        {"thirdparty file before the simaddon link", nullptr, true, "archive/simaddon/ZZZZ.xml", true, true, tpXml,
         true},
        {"a trailing word after the link", "archive/thirdparty/Some%20Publisher/ZZZZ.xml old copy\r\n", false, nullptr,
         false, false, tpLink, true},
        {"a link without .xml is passed over", "archive/thirdparty/ZZZZ\n", false, "archive/simaddon/ZZZZ.xml", true,
         true, saLink, true},
        {"a link leading out of the archive", "archive/../../x.xml\n", false, nullptr, false, true, stock, true},
        {"simaddon link before its file", nullptr, false, "archive/simaddon/ZZZZ.xml", true, true, saLink, true},
        {"simaddon file before stock", nullptr, false, nullptr, true, true, saXml, true},
        {"stock only", nullptr, false, nullptr, false, true, stock, true},
        {"a bad link counts as a file", "nothing here\n", false, nullptr, false, false, "", true},
        {"nothing at all", nullptr, false, nullptr, false, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        for (const fs::path* folder : {&g_thirdpartyFolder, &g_simaddonFolder}) {
            fs::remove(*folder / "ZZZZ.txt", ignored);
            fs::remove(*folder / "ZZZZ.xml", ignored);
        }
        // nullptr means that no link file is written at all.
        const auto place = [](const fs::path& folder, const char* link, bool xml) {
            if (link != nullptr) {
                writeFile(folder / "ZZZZ.txt", link);
            }
            if (xml) {
                writeFile(folder / "ZZZZ.xml", lf_airportFileWith(""));
            }
        };
        place(g_thirdpartyFolder, c.tpTxt, c.tpXml);
        place(g_simaddonFolder, c.saTxt, c.saXml);
        // Server and locations are new for each row. A verdict on ZZZZ lasts for the run, so a
        // shared object would answer a later row from the memory of an earlier one.
        FakeAirportDownloader server;
        if (c.served) {
            server.serve(lf_stockAddress("ZZZZ"), lf_airportFileWith(""));
        }
        AirportLocations locations(server, g_tempFolder);

        EXPECT_EQ(gf_findArchivedAirportFile(locations, "ZZZZ"), c.found);
        EXPECT_EQ(gf_hasAirportFile(locations, "ZZZZ"), c.has);
    }
}

TEST_F(LocationsTest, CodesThatCannotNameAFileAskNobody)
{
    // Covers reserved Windows device names in upper and lower case, a path, a code of two letters
    // and one with a blank inside.
    for (const char* code : {"CON", "../ZZZZ", "ZZ", "ZZ ZZ", "lpt1"}) {
        SCOPED_TRACE(code);
        std::string standName = "keep";
        EXPECT_EQ(gf_findArchivedAirportFile(*m_locations, code), "");
        EXPECT_FALSE(gf_hasAirportFile(*m_locations, code));
        EXPECT_EQ(gf_readDestApfForClosestStand(*m_locations, code, AT_A02, standName), NO_STAND_NEAR_NM);
        EXPECT_FALSE(gf_checkStockAirport(*m_locations, code));
        // The name passed in must survive a call that finds nothing, so callers can set a default
        // beforehand.
        EXPECT_EQ(standName, "keep");
    }
    // The codes are turned down before the server is asked or a file is written.
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(lf_filesBelow(m_dir.path() / g_tempFolder).empty());
}

TEST_F(LocationsTest, StockAndSimaddonComeFromTheMsfsFolderInEitherMode)
{
    struct Case {
        const char* name;
        bool msfs2020;
        std::string archivePath;
        const char* folder;
    };
    // The folder is chosen by the text of the archive path. "Livestock" contains "stock", so even
    // this thirdparty file is requested from MSFS/ in 2024 mode, while "Some%20Publisher" goes to
    // MSFS2024/. In 2020 mode the thirdparty file comes from MSFS/ too.
    const Case cases[] = {
        {"stock in 2024 mode", false, "archive/stock/ZZZZ.xml", "MSFS/"},
        {"simaddon in 2024 mode", false, "archive/simaddon/Pub/ZZZZ.xml", "MSFS/"},
        {"thirdparty in 2024 mode", false, "archive/thirdparty/Some%20Publisher/ZZZZ.xml", "MSFS2024/"},
        {"a stock word anywhere", false, "archive/thirdparty/Livestock/ZZZZ.xml", "MSFS/"},
        {"thirdparty in 2020 mode", true, "archive/thirdparty/Some%20Publisher/ZZZZ.xml", "MSFS/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_msfs2020.store(c.msfs2020);
        const std::string address = gf_downloadBase() + c.folder + c.archivePath;
        FakeAirportDownloader server;
        server.serve(address, "served bytes");
        AirportLocations locations(server, g_tempFolder);
        const fs::path target = m_dir / "park_airport.xml";

        EXPECT_EQ(downloadAirportFile(locations, c.archivePath, target), "");

        // Comparing the complete list shows that one address was asked and that no second folder
        // was tried.
        EXPECT_EQ(server.requests(), std::vector<std::string>{address});
        EXPECT_EQ(readFile(target), "served bytes");
    }
    // The probe asks the MSFS/ folder in 2024 mode as well.
    g_msfs2020.store(false);
    EXPECT_FALSE(gf_hasAirportFile(*m_locations, "ZZZZ"));
    EXPECT_EQ(m_server.requests(), std::vector<std::string>{gf_downloadBase() + "MSFS/archive/stock/ZZZZ.xml"});
}

TEST_F(LocationsTest, FailedDownloadIsLoggedAndReturned)
{
    testFiles::LogCapture log("bwx-download-error");
    const fs::path target = m_dir / "park_airport.xml";
    const std::string error = downloadAirportFile(*m_locations, "archive/stock/ZZZZ.xml", target);

    EXPECT_EQ(error, "failed to download: '" + lf_stockAddress("ZZZZ") + "'");
    EXPECT_EQ(log.linesContaining(error).size(), 1U);
    // A failed download leaves neither a target file nor a partial one in the temporary folder.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(lf_filesBelow(m_dir.path() / g_tempFolder).empty());
}

TEST_F(LocationsTest, StockCheckWantsAQualityFactorAndTrafficWeekAbove30)
{
    struct Case {
        const char* name;
        std::optional<std::string> served;
        bool suitable;
        const char* alert; // "" for none; nullptr: no "not suitable" alert
    };
    // The rows keep pointers from c_str(), so this string has to live as long as the table.
    const std::string notSuitable = "===> ZZZZ not suitable for offline learning";
    // The week must be above 30: 31 passes and 30 does not. A factor of 0 counts as present, while
    // -1 counts the same as none. A row can name only one alert, so the missing and the broken
    // file appear twice: a missing file gives the download alert and no verdict, a broken one
    // gives both the load alert and "not suitable".
    const Case cases[] = {
        {"soft 0 and week 31",
         lf_airportFileWith(R"(<parameter name="Qf_soft" value="0" /><parameter name="RT_traffic_week" value="31" />)"),
         true, ""},
        {"soft 0 and week 30",
         lf_airportFileWith(R"(<parameter name="Qf_soft" value="0" /><parameter name="RT_traffic_week" value="30" />)"),
         false, notSuitable.c_str()},
        {"real 45 without a week", lf_airportFileWith(R"(<parameter name="Qf_real" value="45" />)"), false,
         notSuitable.c_str()},
        {"no factor, week 40", lf_airportFileWith(R"(<parameter name="RT_traffic_week" value="40" />)"), false,
         notSuitable.c_str()},
        {"both factors -1, week 40",
         lf_airportFileWith(R"(<parameter name="Qf_real" value="-1" /><parameter name="Qf_soft" value="-1" />)"
                            R"(<parameter name="RT_traffic_week" value="40" />)"),
         false, notSuitable.c_str()},
        {"not on the server", std::nullopt, false, "===> Failed to download ZZZZ.xml"},
        {"not on the server: no verdict", std::nullopt, false, nullptr},
        {"a broken file", std::string("<parameters><parameter name="), false, "===> Failed to load ZZZZ.xml"},
        {"a broken file is not suitable", std::string("<parameters><parameter name="), false, notSuitable.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("bwx-stock-check");
        FakeAirportDownloader server;
        // Without a value nothing is served and the download fails; a broken file is served and
        // fails later, when it is parsed.
        if (c.served) {
            server.serve(lf_stockAddress("ZZZZ"), *c.served);
        }
        {
            AirportLocations locations(server, g_tempFolder);

            EXPECT_EQ(gf_checkStockAirport(locations, "ZZZZ"), c.suitable);

            // Tested while locations still exists, because its destruction would remove kept files
            // and hide a download left behind.
            EXPECT_TRUE(lf_filesBelow(m_dir.path() / g_tempFolder).empty()) << "the download is removed at once";
        }
        // The address is logged once per check, whether or not the download succeeds.
        EXPECT_EQ(log.linesContaining(lf_stockAddress("ZZZZ")).size(), 1U);
        // Three cases: nullptr forbids only the verdict, an empty text forbids any alert, and
        // other text must appear exactly once.
        if (c.alert == nullptr) {
            EXPECT_TRUE(log.linesContaining(notSuitable).empty());
        } else if (*c.alert == '\0') {
            EXPECT_TRUE(log.linesContaining("===> ").empty());
        } else {
            EXPECT_EQ(log.linesContaining(c.alert).size(), 1U);
        }
    }
}

TEST_F(LocationsTest, NearestStandIsStrictlyNearerThan100Nm)
{
    m_server.serve(lf_stockAddress("LSZH"), readFile(LOCATIONS_DATA_DIR / "LSZH.xml"));
    fs::copy_file(LOCATIONS_DATA_DIR / "LSXZ.xml", g_thirdpartyFolder / "LSXZ.xml");
    struct Case {
        const char* name;
        const char* code;
        LatLon position;
        double distNm; // NO_STAND_NEAR_NM for none
        const char* standName;
    };
    // 1.7 degrees of latitude at 60 nm each make 102 nm, just over the limit.
    const LatLon farNorth{AT_A02.lat + 1.7, AT_A02.lon}; // 102 nm
    // LSZH comes from the server and LSXZ from the thirdparty folder, so both sources are
    // measured. "keep" in the last column means that the name was not touched.
    const Case cases[] = {
        {"on a served stand", "LSZH", AT_A02, 0.0, "A02"},
        {"between two served stands",
         "LSZH",
         {47.4562, 8.5618},
         gf_distanceNm({47.4562, 8.5618}, {47.456, 8.562}),
         "B10"},
        {"a local file", "LSXZ", AT_A02, gf_distanceNm(AT_A02, AT_N1), "N1"},
        {"100 nm or more away", "LSZH", farNorth, NO_STAND_NEAR_NM, "keep"},
        {"no file anywhere", "EGTK", AT_A02, NO_STAND_NEAR_NM, "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string standName = "keep";

        EXPECT_NEAR(gf_readDestApfForClosestStand(*m_locations, c.code, c.position, standName), c.distNm, 1e-9);

        EXPECT_EQ(standName, c.standName);
    }
    // Confirms that the far position really lies beyond the limit, so its row fails on distance
    // and not for want of a file. The constant serves both as the limit and as the result for
    // "none".
    EXPECT_GE(gf_distanceNm(farNorth, AT_A02), NO_STAND_NEAR_NM);
}

TEST_F(LocationsTest, ProbeVerdictsAndFilesLastForTheRun)
{
    const std::string lszhBytes = readFile(LOCATIONS_DATA_DIR / "LSZH.xml");
    m_server.serve(lf_stockAddress("LSZH"), lszhBytes);
    struct Step {
        const char* name;
        std::int64_t advanceSeconds;
        const char* code;
        bool served; // the server has the code's file from this step on (LSZH from the start)
        bool has;
        int requests; // for the code's stock file, so far
    };
    // The steps build on each other and cannot be reordered. A file once found is not asked for
    // again, while a "no" lasts 600 seconds. EGTK is asked at 0, not at 599, and again at 600.
    // That second "no" starts a new period, so the file that appears 300 seconds later is noticed
    // only after another 300, with the third request.
    const Step steps[] = {
        {"first probe of LSZH", 0, "LSZH", false, true, 1},
        {"LSZH again", 0, "LSZH", false, true, 1},
        {"LSZH an hour later", 3600, "LSZH", false, true, 1},
        {"first probe of EGTK", 0, "EGTK", false, false, 1},
        {"EGTK just under 10 minutes on", 599, "EGTK", false, false, 1},
        {"EGTK 10 minutes on", 1, "EGTK", false, false, 2},
        {"EGTK appears, asked before 10 minutes", 300, "EGTK", true, false, 2},
        {"EGTK found 10 minutes on", 300, "EGTK", true, true, 3},
        {"EGTK kept", 600, "EGTK", true, true, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        g_locationsUtc += s.advanceSeconds;
        if (s.served) {
            m_server.serve(lf_stockAddress(s.code), lf_airportFileWith(""));
        }

        EXPECT_EQ(gf_hasAirportFile(*m_locations, s.code), s.has);
        // Uses the verdict the line above has just obtained, so the two calls together add at most
        // one request per step.
        EXPECT_EQ(gf_findArchivedAirportFile(*m_locations, s.code),
                  s.has ? "archive/stock/" + std::string(s.code) + ".xml" : "");

        EXPECT_EQ(m_server.requestsFor(lf_stockAddress(s.code)), s.requests);
    }

    // The probe's file serves the position read and the load.
    std::string standName;
    EXPECT_NEAR(gf_readDestApfForClosestStand(*m_locations, "LSZH", AT_A02, standName), 0.0, 1e-9);
    EXPECT_EQ(standName, "A02");
    const fs::path kept = m_locations->keptFile("archive/stock/LSZH.xml");
    EXPECT_EQ(readFile(kept), lszhBytes);
    // The target is filled from the kept file, which is why the request count below is still 1.
    EXPECT_EQ(downloadAirportFile(*m_locations, "archive/stock/LSZH.xml", m_dir / "park_airport.xml"), "");
    EXPECT_EQ(readFile(m_dir / "park_airport.xml"), lszhBytes);
    EXPECT_EQ(m_server.requestsFor(lf_stockAddress("LSZH")), 1);

    // A kept file that went (a restarted worker empties the folder) is fetched again.
    fs::remove(kept);
    EXPECT_EQ(downloadAirportFile(*m_locations, "archive/stock/LSZH.xml", m_dir / "park_airport.xml"), "");
    EXPECT_EQ(m_server.requestsFor(lf_stockAddress("LSZH")), 2);

    m_locations.reset();
    EXPECT_TRUE(lf_filesBelow(m_dir.path() / g_tempFolder).empty()) << "kept files go with the run";
}

TEST_F(LocationsTest, StandsOfALocalFileAreReadAgainWhenItChanges)
{
    const fs::path file = g_thirdpartyFolder / "LSXZ.xml";
    fs::copy_file(LOCATIONS_DATA_DIR / "LSXZ.xml", file);
    std::string standName;
    EXPECT_NEAR(gf_readDestApfForClosestStand(*m_locations, "LSXZ", AT_N1, standName), 0.0, 1e-9);
    EXPECT_EQ(standName, "N1");

    std::string changed = readFile(file);
    // The quotes are part of the match, so 4 characters are replaced and only the exact id N1 is
    // hit.
    changed.replace(changed.find("\"N1\""), 4, "\"N22\"");
    writeFile(file, changed);
    // Moves the file time clearly forward. Both writes may fall within the same tick of the file
    // system's clock, and the change might then go unseen.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));

    EXPECT_NEAR(gf_readDestApfForClosestStand(*m_locations, "LSXZ", AT_N1, standName), 0.0, 1e-9);
    EXPECT_EQ(standName, "N22");
}

TEST_F(LocationsTest, PublisherAndCreatorTexts)
{
    struct Case {
        const char* name;
        std::string parameters;
        const char* publisher;
        const char* creator;
    };
    // Maker texts are returned only if the publisher is missing or "unknown" and no maker has four
    // letters or more. Letters are counted, not bytes: "Zo\xC3\xAB" takes four bytes in UTF-8 but
    // has three letters and is still too short, whereas one more letter makes the result empty.
    const Case cases[] = {
        {"a publisher", R"(<parameter name="publisher" value="Some Publisher" />)", "Some Publisher", ""},
        {"unknown, with a manufacturer",
         R"(<parameter name="publisher" value="unknown" />)"
         R"(<parameter name="manufacturer" value="Abcd" />)",
         "unknown", ""},
        {"unknown, makers too short",
         R"(<parameter name="publisher" value="unknown" /><parameter name="manufacturer" value="Abc" />)"
         R"(<parameter name="creator" value="Zo&#235;" />)",
         "unknown", "manufacturer=Abc, creator=Zo\xC3\xAB"},
        {"no publisher, no makers", "", "", "manufacturer=, creator="},
        {"a creator of four letters with ë", R"(<parameter name="creator" value="Zo&#235;s" />)", "", ""},
    };
    const fs::path file = m_dir / "ZZZZ.xml";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, lf_airportFileWith(c.parameters));
        EXPECT_EQ(gf_readAirportPublisher(file), c.publisher);
        EXPECT_EQ(gf_airportCreatorInfo(file), c.creator);
    }
    // For a file that cannot be parsed the publisher is empty, but the creator text is a message,
    // so a non-empty result is not necessarily a list of makers.
    writeFile(file, "<parameters><parameter name=");
    EXPECT_EQ(gf_readAirportPublisher(file), "");
    EXPECT_EQ(gf_airportCreatorInfo(file), "'" + gf_pathToUtf8(file) + "' not found)");
}

// The neighbour rule of the reference list with the real stand distances.
TEST_F(LocationsTest, PluggedProviderLetsTheNearerStandDecide)
{
    m_server.serve(lf_stockAddress("LSZH"), readFile(LOCATIONS_DATA_DIR / "LSZH.xml"));
    ReferenceData data;
    // In code order: LSXZ, about 3 nm west of LSZH, is displaced by LSZH,
    // which lies nearer to the user.
    data.airports.push_back(Airport{"LSXZ", "", 47.458056, 8.474100, 1410.0});
    data.airports.push_back(Airport{"LSZH", "ZRH", 47.458056, 8.548056, 1417.0});
    // The user is about 0.013 degrees of longitude from LSZH and 0.061 from LSXZ, so by airport
    // position LSZH wins. Stand N1 at 8.5352 is only 0.0002 degrees away, which turns the choice
    // once its file can be read.
    const LatLon user{47.4560, 8.5350};
    gf_setStandDistanceProvider(gf_standDistanceProvider(*m_locations));
    struct Case {
        const char* name;
        bool neighbourFile;
        const char* winner;
        std::size_t closerLines;
    };
    // The order matters: the first row leaves a "no" for LSXZ in m_locations. The second copies a
    // local file and must still find it without the clock moving, so the remembered verdict covers
    // the server and not the local folders.
    const Case cases[] = {
        {"the neighbour has no file", false, "LSZH", 0},
        {"the neighbour's stand is nearer", true, "LSXZ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("bwx-neighbour");
        if (c.neighbourFile) {
            fs::copy_file(LOCATIONS_DATA_DIR / "LSXZ.xml", g_thirdpartyFolder / "LSXZ.xml");
        }

        const Airport* found = gf_closestAirport(data, user);

        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->code, c.winner);
        // This line is expected in both rows, as the neighbour is considered even when it has no
        // file.
        EXPECT_EQ(log.linesContaining("Airport LSZH is closest, neighbour is LSXZ").size(), 1U);
        EXPECT_EQ(
            log.linesContaining("Airport LSZH is closest, but stand N1 at neighbouring airport LSXZ is closer").size(),
            c.closerLines);
    }
    // The provider was made from m_locations, which ends with this test, so it must not stay
    // installed.
    gf_setStandDistanceProvider({});
    // Counted over both rows: the stands of LSZH are needed each time but downloaded once.
    EXPECT_EQ(m_server.requestsFor(lf_stockAddress("LSZH")), 1);
    EXPECT_EQ(m_server.requestsFor(lf_stockAddress("LSXZ")), 1) << "the missing file is asked for once";
}

} // namespace
