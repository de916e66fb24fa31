// The park airports: the list file, choosing the park airport on the ground
// and in the air, leaving it, Re-read and the destination. Every test runs in
// a working folder whose name is not plain ASCII.
#include "traffic/parkAirports.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/parkAirport.h"
#include "traffic/standIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testFiles::readFile;
using testFiles::writeFile;

namespace {

// LSZH and LSMD lie close enough to compete for the same user position, while EGTK is far from
// both and serves as the entry that must not win by distance. Tests compare codes with these
// exactly, so a changed coordinate shifts the distances expected in the log and message texts
// below.
const Airport AIRPORT_EGTK{"EGTK", "OXF", 51.8369, -1.3200, 270.0};
const Airport AIRPORT_LSMD{"LSMD", "", 47.3986, 8.6482, 1470.0}; // about 5.6 nm from LSZH
const Airport AIRPORT_LSZH{"LSZH", "ZRH", 47.4647, 8.5492, 1416.0};

// A point distNm due north of the airport.
LatLon northOf(const Airport& airport, double distNm)
{
    // One nautical mile is taken as one minute of latitude, so 3 nm adds 0.05 degrees. Longitude
    // stays the same, which keeps the result independent of how far north the airport is.
    return {airport.lat + distNm / 60.0, airport.lon};
}

// Creates the folder and hands it back so that the member initialiser of m_folder can use it. The
// members declared after m_folder need the folder to exist already.
fs::path lf_madeFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder;
}

// The message line; the program's sink also logs, this one only records.
std::vector<std::string> g_messages;
// A plain function because its address is what the sink receives; it cannot reach the fixture,
// hence the namespace-level g_messages. The view is copied into a string, so the record does not
// depend on the caller's buffer.
void lf_recordMessage(std::string_view text)
{
    g_messages.emplace_back(text);
}

// No archived file exists on this server.
class NoServer final : public AirportDownloader {
public:
    // Reporting failure each time means that an airport file is found only if a test has put one
    // there with giveFile.
    bool download(const std::string&, const fs::path&) override { return false; }
};

// Counts the calls that the code under test makes and answers its questions from plain fields that
// a test sets beforehand. Assigning a fresh object resets everything at once, engine included, so
// engine has to be set again afterwards.
class RecordingParkingHooks final : public StaticParkingHooks {
public:
    int recalcRequests = 0;
    int busyCalls = 0;
    int collectionRestarts = 0;
    int trafficRemovals = 0;
    int reservedClears = 0;
    int destinationEnables = 0;
    int repaints = 0;
    std::vector<std::string> unloggedMessages;
    bool busy = false;
    bool positionValid = true;
    // Empty stands for a user who is not on a stand.
    std::string standName;
    // Must be set before removeAirportTraffic can run, since that method dereferences it. The
    // fixture's constructor does so.
    TrafficEngine* engine = nullptr;

    void requestStaticRecalc() override { ++recalcRequests; }
    void setStaticParkingBusy() override { ++busyCalls; }
    bool staticParkingBusy() override { return busy; }
    void restartCallsignCollection() override { ++collectionRestarts; }
    // As the controller does: the park airport goes with its traffic.
    void removeAirportTraffic() override
    {
        ++trafficRemovals;
        // Counting alone would not be enough: the tests expect userAirport to be empty after a
        // removal, and with this fake it is this call that clears it.
        gf_clearParkAirport(*engine);
    }
    void clearReservedStand() override { ++reservedClears; }
    void showMessageUnlogged(std::string_view text) override { unloggedMessages.emplace_back(text); }
    void enableDestinationControl() override { ++destinationEnables; }
    void repaintCounters() override { ++repaints; }
    bool userPositionValid() override { return positionValid; }
    std::string userStandName() override { return standName; }
};

class ParkAirportsTest : public ::testing::Test {
protected:
    ParkAirportsTest()
    {
        fs::create_directories(m_folder / "airports");
        m_fixture.referenceData.airports = {AIRPORT_EGTK, AIRPORT_LSMD, AIRPORT_LSZH}; // sorted by code
        m_hooks.engine = &engine();
        // g_messages outlives the fixture, so texts from the previous test have to go before the
        // sink starts recording.
        g_messages.clear();
        gf_setMessageSink(&lf_recordMessage);
    }
    ~ParkAirportsTest() override
    {
        gf_setMessageSink(nullptr);
        // AIRP_RANGE, AIRP_HEIGHT and DESTINATION are global settings that some tests change;
        // without the reset they would leak into the next test.
        testSettings::resetToDefaults();
    }

    TrafficEngine& engine() { return m_fixture.engine; }
    // Reduces the list to code and stand in list order. Comparing the result therefore checks the
    // order as well, while positions stay out of the comparison.
    std::vector<std::pair<std::string, std::string>> entries()
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const ParkAirport& entry : engine().nearbyAirports) {
            out.emplace_back(entry.icao, entry.reservedStand);
        }
        return out;
    }
    void writeList(std::string_view text) { writeFile(m_folder / g_parkAirportsFile, text); }
    std::string listFile() { return readFile(m_folder / g_parkAirportsFile); }
    // Finds a part of a line anywhere in the log, including what earlier cases of the same test
    // wrote. Tests that need only the newest part remember the log's length first and search from
    // there.
    bool logged(std::string_view text) { return m_log.text().find(text) != std::string::npos; }
    // Unlike logged, this needs a recorded message to equal the text as a whole.
    bool shown(std::string_view text)
    {
        return std::find(g_messages.begin(), g_messages.end(), text) != g_messages.end();
    }
    // The content is only a stub: choosing a park airport in these tests depends on the file being
    // there under the airport's code.
    void giveFile(const std::string& code)
    {
        fs::create_directories(m_folder / g_simaddonFolder);
        writeFile(m_folder / g_simaddonFolder / (code + ".xml"), "<airport/>");
    }
    // The on-ground state is held twice, in the simulated sim and in the engine's snapshot, and
    // both are set together so that they cannot disagree. Call this before choose or
    // checkParkAirportInSight, and pass those the same position.
    void userAt(const LatLon& position, bool onGround, double heightFt = 0.0)
    {
        m_fixture.sim.userOnGroundFlag = onGround;
        engine().userSnapshot.position = position;
        engine().userSnapshot.heightAboveGroundFt = heightFt;
        engine().userSnapshot.onGround = onGround;
    }
    void choose(const LatLon& position, bool showMessage = false)
    {
        // Despite its name this call also serves the user in the air. The state set by userAt
        // decides whether the airport files or the first list entry count.
        findParkAirportOnGround(m_context, position, showMessage);
    }

    // The order of these members matters. Each is built from ones above it, and destruction runs
    // backwards, so the log and the working folder guard end before m_root goes.
    TempDir m_root{"bwx-parkairports"};
    // The u8 prefix makes the path read the name as UTF-8, whatever the system's code page is. The
    // blank in the name is tested along with the non-ASCII letter.
    fs::path m_folder{lf_madeFolder(m_root / fs::path(u8"Zoë park"))};
    ScopedWorkingFolder m_working{m_folder};
    testFiles::ScopedLog m_log{m_folder / "Log.txt"};
    EngineFixture m_fixture;
    NoServer m_server;
    AirportLocations m_locations{m_server, m_folder / "temp"};
    RecordingParkingHooks m_hooks;
    ParkAirportContext m_context{m_fixture.engine, m_locations, m_hooks};
};

// Each case builds its folders from nothing, reads once, and then compares the list, the result,
// the newly logged text and the shown messages.
TEST_F(ParkAirportsTest, ReadingTheFileKeepsExactlyTheValidLines)
{
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no file at all
        std::vector<std::string> thirdparty;
        std::vector<std::pair<std::string, std::string>> expected;
        // False in the one case with an unknown code, which also leaves the list empty.
        bool result;
        // Parts of text that must appear in the log; further log lines are allowed.
        std::vector<std::string> loggedTexts;
        // The complete list of shown messages in order, so an empty list means that nothing may be
        // shown.
        std::vector<std::string> shownTexts;
    };
    // In the first case the plain LSZH line wins, "LSZH,C5" is dropped as a double although it
    // names a stand, and "EGTK,1,2" fails for its second comma, which leaves one entry. In the
    // thirdparty case two EGTK files give a single entry, and ZZZZ adds none because it is not
    // among the reference airports.
    const std::vector<Case> cases = {
        {"double and wrong syntax",
         "LSZH\nLSZH,C5\nEGTK,1,2\n",
         {},
         {{"LSZH", ""}},
         true,
         {"===> my_park_airports.txt:LSZH double, skipped", "===> my_park_airports.txt:EGTK,1,2 wrong syntax, skipped",
          "1 park airport read from 'my_park_airports.txt'"},
         {}},
        {"case matters", "lszh\n", {}, {}, false, {}, {"airport lszh is unknown"}},
        {"blanks trimmed, blank lines skipped",
         " LSZH , A12\t\r\n\n   \nEGTK\n",
         {},
         {{"LSZH", "A12"}, {"EGTK", ""}},
         true,
         {"2 park airports read from 'my_park_airports.txt'"},
         {}},
        {"thirdparty airport added once",
         "",
         {"EGTK.xml", "EGTK.txt", "ZZZZ.xml"},
         {{"EGTK", ""}},
         true,
         {"1 park airport added from my_thirdparty folder(-s)"},
         {}},
        {"no file, thirdparty still added",
         std::nullopt,
         {"LSZH.xml"},
         {{"LSZH", ""}},
         true,
         {"my_park_airports.txt not found", "1 park airport added from my_thirdparty folder(-s)"},
         {}},
        {"listed thirdparty airport keeps its stand", "LSZH,E2\n", {"LSZH.xml"}, {{"LSZH", "E2"}}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the list and thirdparty files of the previous case. The case without a list
        // depends on this, as writeList is then not called.
        fs::remove_all(m_folder / g_airportsFolder);
        fs::create_directories(m_folder / g_thirdpartyFolder);
        if (c.file) {
            writeList(*c.file);
        }
        for (const std::string& name : c.thirdparty) {
            writeFile(m_folder / g_thirdpartyFolder / name, "x");
        }
        // Marks where this case's log output starts; the text before it is cut off below.
        const std::string before = m_log.text();
        g_messages.clear();
        // A leftover entry with the stand "old" that the read has to discard. If reading only
        // appended, this entry would show up in the compared list.
        engine().nearbyAirports.push_back({"EGTK", "old", {}, 0.0}); // read afresh

        EXPECT_EQ(gf_readMyParkAirports(engine()), c.result);
        EXPECT_EQ(entries(), c.expected);
        const std::string added = m_log.text().substr(before.size());
        for (const std::string& text : c.loggedTexts) {
            EXPECT_NE(added.find(text), std::string::npos) << text;
        }
        EXPECT_EQ(g_messages, c.shownTexts);
    }
}

// Only the first entry of nearbyAirports goes to the file. Each case checks the new content, the
// log, the untouched old file and the absence of leftovers.
TEST_F(ParkAirportsTest, WritingTheFirstEntryRewritesTheFileSortedThroughARename)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;
        ParkAirport first;
        std::string expected;
        std::string loggedText;
    };
    // In the first case LSZH changes from B1 to A12, the second EGTK is dropped and "no such line"
    // survives. It ends up last because lower-case letters sort after capitals.
    const std::vector<Case> cases = {
        {"stand replaced, duplicates dropped, unknown lines kept",
         "LSZH,B1\nEGTK\nno such line\nEGTK\n",
         {"LSZH", "A12", {}, 0.0},
         "EGTK\nLSZH,A12\nno such line\n",
         "my_park_airports.txt:LSZH,A12 updated stand"},
        {"same stand still rewritten sorted",
         "LSZH,A12\nEGTK\n",
         {"LSZH", "A12", {}, 0.0},
         "EGTK\nLSZH,A12\n",
         "my_park_airports.txt:LSZH,A12 updated stand"},
        {"new entry", "LSZH\n", {"EGTK", "", {}, 0.0}, "EGTK\nLSZH\n", "my_park_airports.txt:EGTK new entry"},
        {"no file yet", std::nullopt, {"EGTK", "7", {}, 0.0}, "EGTK,7\n", "my_park_airports.txt created with EGTK,7"},
    };
    const fs::path list = m_folder / g_parkAirportsFile;
    // Kept outside the airports folder so that it does not count among the files there at the end
    // of the case.
    const fs::path before = m_folder / "before.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(list);
        // Creating a hard link fails if the name is already taken, so the link of the previous
        // case has to go first. Removing a file that does not exist is no error.
        fs::remove(before);
        if (c.file) {
            writeList(*c.file);
            // A second name for the old file: a rewrite in place would change it.
            std::error_code ec;
            fs::create_hard_link(list, before, ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        // LSMD with stand 9 is a decoy: it is in the list but not first, so it must not appear in
        // the expected file content.
        engine().nearbyAirports = {c.first, {"LSMD", "9", {}, 0.0}};

        gf_addParkAirport(engine());

        EXPECT_EQ(listFile(), c.expected);
        EXPECT_TRUE(logged(c.loggedText));
        if (c.file) {
            // After a rename the list's name belongs to a new file, while this link still leads to
            // the old one with its old content.
            EXPECT_EQ(readFile(before), *c.file);
        }
        // No temporary file is left beside the list.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "airports"), fs::directory_iterator()), 1);
    }

    // With an empty list there is no first entry to write, and the call must not create a file.
    fs::remove(list);
    engine().nearbyAirports.clear();
    gf_addParkAirport(engine());
    EXPECT_FALSE(fs::exists(list));
}

// The cases lie on either side of the limits: 19 and 21 nm around a range of 20, and 18500 ft
// above a height limit of 18000. The last is only 10 nm away, so height alone rules it out.
TEST_F(ParkAirportsTest, InTheAirTheFirstEntryInRangeAndBelowTheHeightBecomesTheParkAirport)
{
    struct Case {
        const char* name;
        double distNm;
        double heightFt;
        bool chosen;
    };
    const Case cases[] = {
        {"19 nm", 19.0, 5000.0, true},
        {"21 nm", 21.0, 5000.0, false},
        {"above AIRP_HEIGHT", 10.0, 18500.0, false},
    };
    AIRP_RANGE.set(20);
    AIRP_HEIGHT.set(18000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the airport chosen by the previous case would still be set.
        engine().userAirport = Airport{};
        // Assigned in place, so m_context goes on working with the same object while its counters
        // start at zero.
        m_hooks = RecordingParkingHooks{};
        m_hooks.engine = &engine();
        g_messages.clear();
        // LSZH has to be first, because only the first entry is a candidate in the air.
        engine().nearbyAirports = {{"LSZH", "", gf_airportPosition(AIRPORT_LSZH), 0.0}, {"EGTK", "", {}, 0.0}};
        const LatLon user = northOf(AIRPORT_LSZH, c.distNm);
        userAt(user, false, c.heightFt);

        choose(user, true);

        // Expected once in every case, whether or not an airport is chosen.
        EXPECT_EQ(m_hooks.destinationEnables, 1);
        EXPECT_EQ(engine().userAirport.code, c.chosen ? "LSZH" : "");
        EXPECT_EQ(m_hooks.recalcRequests, c.chosen ? 1 : 0);
        EXPECT_EQ(m_hooks.busyCalls, c.chosen ? 1 : 0);
        EXPECT_EQ(m_hooks.collectionRestarts, c.chosen ? 1 : 0);
        EXPECT_TRUE(m_hooks.unloggedMessages.empty()); // in the air it says only what is in sight
        // The distance is shown with one decimal, and this text can only match the 19 nm case,
        // which is also the only chosen one.
        EXPECT_EQ(shown("LSZH in sight at 19.0 nm"), c.chosen);
    }
    EXPECT_TRUE(logged("\nThe park airport is LSZH (ZRH)"));
    EXPECT_EQ(m_fixture.feed.parkAirports.size(), 1u); // the reader's ground filter follows
}

// Covers the three outcomes on the ground: airport with a file, airport without one, and no
// airport near. The last case does have a file, so the 30 nm distance alone prevents the choice.
TEST_F(ParkAirportsTest, OnTheGroundOnlyAnAirportWithAFileBecomesTheParkAirport)
{
    struct Case {
        const char* name;
        LatLon position;
        bool withFile;
        std::string parkAirport;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unlisted airport with a file", northOf(AIRPORT_LSZH, 3.0), true, "LSZH", ""},
        {"airport without a file", northOf(AIRPORT_LSZH, 3.0), false, "",
         "User aircraft on the ground at LSZH, no airport file found"},
        {"no airport near", northOf(AIRPORT_LSZH, 30.0), true, "", "User aircraft on the ground, no airport in sight"},
    };
    // The list is not consulted on the ground.
    engine().nearbyAirports = {{"EGTK", "", gf_airportPosition(AIRPORT_EGTK), 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file given in an earlier case, so that withFile alone decides whether one
        // exists.
        fs::remove_all(m_folder / g_simaddonFolder);
        if (c.withFile) {
            giveFile("LSZH");
        }
        engine().userAirport = Airport{};
        m_hooks.recalcRequests = 0;
        m_hooks.unloggedMessages.clear();
        g_messages.clear();
        userAt(c.position, true);

        choose(c.position, true);

        EXPECT_EQ(engine().userAirport.code, c.parkAirport);
        const bool chosen = !c.parkAirport.empty();
        EXPECT_EQ(m_hooks.recalcRequests, chosen ? 1 : 0);
        // This text arrives through the unlogged hook and not through the message sink, which is
        // why it is compared separately from g_messages.
        EXPECT_EQ(m_hooks.unloggedMessages, chosen ? std::vector<std::string>{"Calculating static parked aircraft ..."}
                                                   : std::vector<std::string>{});
        // A successful choice shows nothing through the sink; its "on the ground" line goes to the
        // log alone and is checked after the loop.
        EXPECT_EQ(g_messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
    const auto onGround = m_log.linesContaining("User aircraft on the ground at LSZH");
    // The case without a file logs the same beginning followed by ", no airport file found", so
    // the end of the line tells the two apart. The variant with \r covers a log read with its
    // Windows line ends.
    EXPECT_TRUE(std::any_of(onGround.begin(), onGround.end(), [](const std::string& line) {
        return line.ends_with("at LSZH") || line.ends_with("at LSZH\r");
    }));
    // The counter is not reset in the loop, so zero holds for all three cases: on the ground the
    // destination control is left alone.
    EXPECT_EQ(m_hooks.destinationEnables, 0);
}

// Starts each case with LSZH as the park airport and makes one check. Leaving shows as one traffic
// removal together with an empty userAirport.
TEST_F(ParkAirportsTest, TheParkAirportIsLeftOutOfSightOrForANearerListedAirport)
{
    struct Case {
        const char* name;
        LatLon position;
        double heightFt;
        bool onGround;
        std::string first;
        bool removed;
        std::string loggedText;
    };
    // One nm north of LSMD the user is about 5 nm from LSZH, so LSMD wins if it is first in the
    // list. The third case uses the same position with LSZH first and nothing happens: a nearer
    // airport further down does not count. The range and height cases rely on the default
    // settings, as this test sets none.
    const std::vector<Case> cases = {
        {"nearer listed airport in sight", northOf(AIRPORT_LSMD, 1.0), 3000.0, false, "LSMD", true,
         " LSMD is in sight (1.0 nm), parked aircraft at LSZH (ZRH) will be removed first"},
        {"listed airport in sight but farther", northOf(AIRPORT_LSZH, 1.0), 3000.0, false, "LSMD", false, ""},
        {"park airport first in the list", northOf(AIRPORT_LSMD, 1.0), 3000.0, false, "LSZH", false, ""},
        {"out of range", northOf(AIRPORT_LSZH, 25.0), 3000.0, false, "LSZH", true,
         " LSZH (ZRH) is out of sight (25.0 nm), parked aircraft will be removed"},
        {"above AIRP_HEIGHT", northOf(AIRPORT_LSZH, 5.0), 19000.0, false, "LSZH", true,
         " LSZH (ZRH) is out of sight (5.0 nm), parked aircraft will be removed"},
        {"never left on the ground", northOf(AIRPORT_LSZH, 25.0), 0.0, true, "LSZH", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each case because a removal in the previous one has cleared the airport.
        setUserAirport(engine(), "LSZH");
        m_hooks.trafficRemovals = 0;
        const ParkAirport lsmd{"LSMD", "", gf_airportPosition(AIRPORT_LSMD), 0.0};
        const ParkAirport lszh{"LSZH", "", gf_airportPosition(AIRPORT_LSZH), 0.0};
        engine().nearbyAirports =
            c.first == "LSMD" ? std::list<ParkAirport>{lsmd, lszh} : std::list<ParkAirport>{lszh, lsmd};
        userAt(c.position, c.onGround, c.heightFt);
        const std::string before = m_log.text();

        checkParkAirportInSight(m_context, c.position);

        EXPECT_EQ(m_hooks.trafficRemovals, c.removed ? 1 : 0);
        EXPECT_EQ(engine().userAirport.code, c.removed ? "" : "LSZH");
        if (!c.loggedText.empty()) {
            // Searching from the old length keeps a similar line of an earlier case from
            // satisfying the check.
            EXPECT_NE(m_log.text().find(c.loggedText, before.size()), std::string::npos);
        }
    }
}

// Two results are checked together: which entry leads the list after Re-read, and the move of the
// reservation from A1 to the stand B1 named in the file.
TEST_F(ParkAirportsTest, RereadKeepsTheParkAirportAndTheDestinationInPlace)
{
    struct Case {
        const char* name;
        const char* destination;
        std::string first;
    };
    // The file sorts EGTK first; the park airport is LSZH.
    const Case cases[] = {
        {"destination elsewhere stays first", "LSMD", "LSMD"},
        {"destination is the park airport", "LSZH", "LSZH"},
        {"no destination: nearest first", "", "LSZH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeList("EGTK\nLSMD\nLSZH,B1\n");
        DESTINATION.set(c.destination);
        setUserAirport(engine(), "LSZH");
        engine().reservedStand = "A1";
        engine().stands.assign(2, ParkPos{});
        engine().stands[0].id = "A1";
        engine().stands[0].number = 1;
        // Marks A1 as held by the reservation. Re-read has to release this mark and set it on B1,
        // otherwise both stands or neither would be blocked.
        engine().stands[0].excluded = 1;
        engine().stands[1].id = "B1";
        engine().stands[1].number = 2;
        // The stands were filled in directly, so the engine is told afterwards, once ids and
        // numbers are final.
        gf_standsChanged(engine());
        m_hooks.reservedClears = 0;
        userAt(northOf(AIRPORT_LSZH, 0.5), true);

        std::string report;
        gf_checkReservedStands(m_context, true, report);

        EXPECT_EQ(engine().nearbyAirports.front().icao, c.first);
        EXPECT_EQ(report, "reserved stand changed from 'A1' to 'B1'");
        EXPECT_EQ(engine().reservedStand, "B1");
        EXPECT_EQ(engine().stands[0].excluded, 0);
        EXPECT_EQ(engine().stands[1].excluded, 1);
        EXPECT_EQ(m_hooks.reservedClears, 1);
    }
}

// In each case the reservation must stay A1, even where the file names B1 for LSZH.
TEST_F(ParkAirportsTest, RereadLeavesTheReservedStandWhenItMayNotChange)
{
    struct Case {
        const char* name;
        const char* file;
        bool busy;
        const char* userStand;
        std::string report;
    };
    // A user on a stand and busy static parking both hold back the change, yet the report still
    // says okay. The lower-case code in the last file leaves the report empty, and the valid B1
    // line before it is not applied either.
    const Case cases[] = {
        {"unchanged", "LSZH,A1\n", false, "", "park airports and stands are okay"},
        {"user stands on a stand", "LSZH,B1\n", false, "C3", "park airports and stands are okay"},
        {"static parking busy", "LSZH,B1\n", true, "", "park airports and stands are okay"},
        {"unknown code", "LSZH,B1\nlszh\n", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeList(c.file);
        setUserAirport(engine(), "LSZH");
        engine().reservedStand = "A1";
        // Both hook answers are set in every case, so nothing carries over from the one before.
        m_hooks.busy = c.busy;
        m_hooks.standName = c.userStand;
        std::string report;
        gf_checkReservedStands(m_context, true, report);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(engine().reservedStand, "A1");
    }
}

// Runs as one sequence in which the recalculation counter is never reset. Its expected values 1, 2
// and 3 count the successful choices so far, and an unchanged value proves a refusal.
TEST_F(ParkAirportsTest, AnAirportWhoseFileFailedIsNotChosenAgainUntilLeftOrReread)
{
    giveFile("LSZH");
    const LatLon atLszh = northOf(AIRPORT_LSZH, 1.0);
    userAt(atLszh, true);
    choose(atLszh);
    ASSERT_EQ(engine().userAirport.code, "LSZH");

    // The controller's load failed: it remembers that and clears the airport.
    gf_noteParkAirportFailed(engine());
    gf_clearParkAirport(engine());
    choose(atLszh); // the next 16-s call
    EXPECT_EQ(engine().userAirport.code, "");
    // Still the one request from the first choice: position and file are unchanged, so only the
    // remembered failure stops a second.
    EXPECT_EQ(m_hooks.recalcRequests, 1);

    // In the air the failed airport is passed over as first list entry too.
    engine().nearbyAirports = {{"LSZH", "", gf_airportPosition(AIRPORT_LSZH), 0.0}};
    // At 10 nm and 3000 ft LSZH would otherwise qualify as the first entry.
    userAt(northOf(AIRPORT_LSZH, 10.0), false, 3000.0);
    choose(northOf(AIRPORT_LSZH, 10.0));
    EXPECT_EQ(engine().userAirport.code, "");

    // Re-read forgets the failure.
    writeList("LSZH\n");
    std::string report;
    gf_checkReservedStands(m_context, false, report);
    userAt(atLszh, true);
    choose(atLszh);
    EXPECT_EQ(engine().userAirport.code, "LSZH");
    EXPECT_EQ(m_hooks.recalcRequests, 2);

    // So does leaving its range.
    gf_noteParkAirportFailed(engine());
    gf_clearParkAirport(engine());
    // The call to choose at 25 nm is what lets the engine notice that the range was left; moving
    // the user alone would not do it. Back at the airport the choice works again without a
    // Re-read.
    userAt(northOf(AIRPORT_LSZH, 25.0), false, 3000.0);
    choose(northOf(AIRPORT_LSZH, 25.0));
    userAt(atLszh, true);
    choose(atLszh);
    EXPECT_EQ(engine().userAirport.code, "LSZH");
    EXPECT_EQ(m_hooks.recalcRequests, 3);
}

// Covers a destination that is already listed and one that is new.
TEST_F(ParkAirportsTest, ADestinationBecomesTheFirstEntry)
{
    writeList("EGTK\nLSZH,B1\n");
    ASSERT_TRUE(gf_readMyParkAirports(engine()));

    // LSZH moves to the front and keeps its stand B1. The file already has it, so its content
    // stays as it was.
    gf_addDestinationAirport(engine(), "LSZH", gf_airportPosition(AIRPORT_LSZH));
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{{"LSZH", "B1"}, {"EGTK", ""}}));
    EXPECT_EQ(listFile(), "EGTK\nLSZH,B1\n");

    gf_addDestinationAirport(engine(), "LSMD", gf_airportPosition(AIRPORT_LSMD));
    EXPECT_EQ(entries(),
              (std::vector<std::pair<std::string, std::string>>{{"LSMD", ""}, {"LSZH", "B1"}, {"EGTK", ""}}));
    // LSMD leads the list in memory but stands between EGTK and LSZH in the file, which is sorted
    // by code.
    EXPECT_EQ(listFile(), "EGTK\nLSMD\nLSZH,B1\n");
}

TEST_F(ParkAirportsTest, NearestParkAirportIsTheFirstListEntry)
{
    // With no park airport and an empty list there is no distance to give.
    EXPECT_EQ(gf_nearestParkAirportNm(engine(), gf_airportPosition(AIRPORT_LSZH)), std::nullopt);
    setUserAirport(engine(), "LSZH");
    // LSMD comes first although the user is at LSZH and LSZH is the park airport, so the result
    // must be the distance to LSMD and not zero.
    engine().nearbyAirports = {{"LSMD", "", gf_airportPosition(AIRPORT_LSMD), 0.0},
                               {"LSZH", "", gf_airportPosition(AIRPORT_LSZH), 0.0}};
    const auto distNm = gf_nearestParkAirportNm(engine(), gf_airportPosition(AIRPORT_LSZH));
    ASSERT_TRUE(distNm.has_value());
    EXPECT_NEAR(*distNm, gf_distanceNm(gf_airportPosition(AIRPORT_LSZH), gf_airportPosition(AIRPORT_LSMD)), 1e-9);
    // Guards the comparison above: a distance measured to LSZH would be zero, whereas LSMD is
    // about 5.6 nm away.
    EXPECT_GT(*distNm, 5.0);
}

} // namespace
