// The static parking controller over a small airport served by a fake
// download server: arriving, loading, planning and releasing the busy state,
// a file that fails, and leaving the airport with the learned file's save.
#include "traffic/staticController.h"

#include "core/fileUtil.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "tests/parking/fakeAirportDownloader.h"
#include "tests/support/airportFileText.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/staticIndex.h"
#include "traffic/tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const Airport AIRPORT_ZZCT{"ZZCT", "", 47.45, 8.56, 1416.0};
// Monday 10:00, the half-hour every option of the file covers.
constexpr WeekdayHalfHour MONDAY_TEN = gf_makeWeekdayHalfHour(1, 20);

// Four stands well apart, each with one Monday 10:00 aircraft.
const std::string FOUR_STANDS = testAirportFile(
    "Controller Field", 1416,
    R"(	<parkpos id="S1" latitude="47.452000" longitude="8.560000" heading="90.0" radius="25.0" cargo="false" ramp="false">
		<opt reg="HB-JLA" airl="SWR" type="A320" cs="SWR11:SWR12" hh="18,19,20,21" day="1" />
	</parkpos>
	<parkpos id="S2" latitude="47.454000" longitude="8.560000" heading="90.0" radius="25.0" cargo="false" ramp="false">
		<opt reg="HB-JLB" airl="SWR" type="A320" cs="SWR21:SWR22" hh="18,19,20,21" day="1" />
	</parkpos>
	<parkpos id="S3" latitude="47.456000" longitude="8.560000" heading="90.0" radius="25.0" cargo="false" ramp="false">
		<opt reg="HB-JLC" airl="SWR" type="A320" cs="SWR31:SWR32" hh="18,19,20,21" day="1" />
	</parkpos>
	<parkpos id="S4" latitude="47.458000" longitude="8.560000" heading="90.0" radius="25.0" cargo="false" ramp="false">
		<opt reg="HB-JLD" airl="SWR" type="A320" cs="SWR41:SWR42" hh="18,19,20,21" day="1" />
	</parkpos>
)");

// Kept at namespace level because the sink is a free function with no object to write to. The list
// outlives a test, so the fixture empties it at the start.
std::vector<std::string> g_messages;
void lf_recordMessage(std::string_view text)
{
    // Stores a copy, since the viewed text need not outlive the call.
    g_messages.emplace_back(text);
}

// The parking fields and message clears the load and the leave write.
class RecordingParkingPort final : public ParkingPort {
public:
    // Keeps the whole series of calls; the tests read the last entry after a load and after
    // leaving the airport.
    std::vector<ParkingFields> fields;
    int messageClears = 0;
    void showParkingFields(const ParkingFields& shown) override { fields.push_back(shown); }
    void enableControl(std::uint16_t, bool) override {}
    int snapRadius(int nm) override { return nm; }
    void setRadius(int) override {}
    void autoRange() override {}
    // Half-hour steps that begin at half an hour: 0 gives 0.5 and 3 gives 2.0.
    float maxFitHours(int maxFit) override { return static_cast<float>(maxFit + 1) * 0.5f; }
    void clearMessage() override { ++messageClears; }
    int manualRange() override { return 40; }
    void setManualRange(int) override {}
    void setParkAirport(const LatLon&, double) override {}
};

bool lf_failEveryWriteInLearned(AtomicWriteStep, const fs::path& target)
{
    // Looks two folders up, so it matches a file one folder below learned, such as
    // airports/learned/x/ZZCT.xml, and lets spare/ZZCT.unsaved.xml through. The step is ignored,
    // so a matching write fails at whichever step asks first.
    return target.parent_path().parent_path().filename() == "learned";
}

std::vector<fs::path> lf_filesBelow(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code form turns a folder that doesn't exist into an empty list instead of an
    // exception. ec is tested before the iterator, so a failed increment ends the loop with the
    // files found so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) {
            out.push_back(it->path());
        }
    }
    return out;
}

// Gives each test its own temporary folder, engine and fake server, with ZZCT as the one known
// airport. The tests call the controller by hand, so each call is one step: choosing the airport,
// loading it, or checking whether placement is done.
class StaticControllerTest : public ::testing::Test {
protected:
    StaticControllerTest()
    {
        fs::create_directories(m_dir / "airports");
        m_fixture.referenceData.airports = {AIRPORT_ZZCT};
        m_server.serve(gf_airportArchiveAddress("archive/stock/ZZCT.xml"), FOUR_STANDS);
        // Slot 20 lies inside the slots 18 to 21 of the options in FOUR_STANDS, so each stand has
        // an aircraft due now.
        engine().weekdayHalfHourNow = MONDAY_TEN;
        CUSTOM_PARKING_PERCENTAGE.set(100); // the load sets parking_percentage
        g_messages.clear();
        gf_setMessageSink(&lf_recordMessage);
        // On the ground between the stands, on none of them.
        m_fixture.sim.userOnGroundFlag = true;
        // S1, the nearest stand, lies 0.001 degrees north (111 m) and 0.005 degrees west (about
        // 376 m), so some 390 m away.
        engine().userSnapshot.position = LatLon{47.451, 8.565};
        engine().userSnapshot.onGround = true;
    }
    ~StaticControllerTest() override
    {
        // Both hooks outlive the fixture. Clearing them in the destructor also covers a test that
        // stopped at a failed ASSERT, so the next one doesn't inherit failing writes.
        gf_setAtomicWriteFault(nullptr);
        gf_setMessageSink(nullptr);
    }

    TrafficEngine& engine() { return m_fixture.engine; }
    FakeDisplayPort& display() { return m_fixture.display; }

    // Arrival and load: the airport is chosen, then its stands are planned.
    void arriveAndPlan()
    {
        // Arrival takes two calls: the first picks the airport and sets recalcStaticRequest, the
        // second acts on that request and loads the stands.
        gf_staticParkingController(m_site, true);
        ASSERT_EQ(engine().userAirport.code, "ZZCT");
        ASSERT_TRUE(engine().recalcStaticRequest);
        gf_staticParkingController(m_site, false);
        // If the stands are missing, the last recorded message is printed as a hint at the reason.
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(engine().stands.size(), 4u) << (g_messages.empty() ? std::string() : g_messages.back());
    }

    LiveAc& addLive(std::uint32_t id, LiveAcPhase phase, AcState state, std::uint32_t standId)
    {
        LiveAc aircraft;
        aircraft.id = id;
        aircraft.callsign = "LIV" + std::to_string(id);
        aircraft.phase = phase;
        aircraft.standId = standId;
        aircraft.standPos = StandPos{47.452, 8.56, 0.0};
        // Not 0, so that the clearing on leaving can be seen.
        aircraft.standCargo = 1;
        // Only an Active aircraft gets an object here. Id 2 gives object 102, which the removal
        // queue is later checked for; 0 means there is no object to remove.
        aircraft.objectId = state == AcState::Active ? 100 + id : 0;
        LiveAc& added = gf_appendLive(engine(), std::move(aircraft));
        // Set on the engine's own element after the append, because the local aircraft has been
        // moved from.
        gf_setLiveState(engine(), added, state);
        return added;
    }

    // The order of the members matters: they are built from top to bottom and destroyed in
    // reverse. The folder must be there before the working folder and the log use it, and m_site
    // comes last because it is built from the engine, the locations and the port.
    TempDir m_root{"bwx-controller"};
    fs::path m_dir{m_root.path()};
    ScopedWorkingFolder m_working{m_dir};
    testFiles::ScopedLog m_log{m_dir / "Log.txt"};
    EngineFixture m_fixture;
    FakeAirportDownloader m_server;
    AirportLocations m_locations{m_server, m_dir / "temp"};
    RecordingParkingPort m_port;
    StaticParkingSite m_site{m_fixture.engine, m_locations,
                             m_port,           gf_programLoadSeams(m_locations, m_fixture.engine.referenceData),
                             m_dir / "spare",  {}};
};

TEST_F(StaticControllerTest, ArrivalLoadsPlansAndReleasesTheBusyStateOnceAllArePlaced)
{
    arriveAndPlan();
    // Four stands with one due aircraft each give four candidates, planned but not yet placed.
    EXPECT_EQ(engine().staticCandidates.size(), 4u);
    EXPECT_TRUE(engine().staticParkingBusy.load());
    EXPECT_FALSE(engine().recalcStaticRequest);
    EXPECT_EQ(display().airportFileOks.back(), true);
    EXPECT_EQ(display().parkAirportLabels.back(), gf_airportLabel(AIRPORT_ZZCT));
    EXPECT_EQ(display().airportNames, std::vector<std::string>{"Controller Field"});
    EXPECT_EQ(m_port.fields.back().standCount, 4u);
    EXPECT_EQ(m_port.fields.back().publisher, "stock");
    EXPECT_NE(std::find(display().controlChanges.begin(), display().controlChanges.end(),
                        ControlChange{DisplayControl::Destination, true}),
              display().controlChanges.end());
    // The user's arrival on the ground put the airport in the list file.
    EXPECT_EQ(engine().nearbyAirports.front().icao, "ZZCT");

    // Placement still running: the busy state stays.
    engine().staticCandidates.pop_back();
    // Three candidates are left, which is enough to keep the state busy.
    gf_staticParkingController(m_site, false);
    EXPECT_TRUE(engine().staticParkingBusy.load());

    // An empty list stands for finished placement. The next call must notice that by itself,
    // without a new request.
    engine().staticCandidates.clear();
    // Compared as a difference, since the load may have cleared messages too.
    const int clearsBefore = m_port.messageClears;
    gf_staticParkingController(m_site, false);
    EXPECT_FALSE(engine().staticParkingBusy.load());
    EXPECT_EQ(m_port.messageClears, clearsBefore + 1);
    EXPECT_EQ(display().controlChanges.back(), (ControlChange{DisplayControl::ParkingBusy, false}));
    EXPECT_EQ(engine().userAirport.code, "ZZCT"); // still in sight
    // One download serves the four controller calls of this test.
    EXPECT_EQ(m_server.requestsFor(gf_airportArchiveAddress("archive/stock/ZZCT.xml")), 1);
}

TEST_F(StaticControllerTest, AFileThatFailsToLoadIsNotChosenAgainAtTheNextCall)
{
    // Replaces the download alone and leaves the other load seams as they are. The result carries
    // no data, only an error text that must reach the message sink.
    m_site.loadSeams.fetch = [](const std::string& path) { return ApfFetchResult{{}, path + ": server refused"}; };
    gf_staticParkingController(m_site, true);
    ASSERT_EQ(engine().userAirport.code, "ZZCT");
    gf_staticParkingController(m_site, false);
    EXPECT_TRUE(engine().userAirport.code.empty());
    EXPECT_TRUE(engine().stands.empty());
    EXPECT_EQ(engine().failedParkAirport.icao, "ZZCT");
    EXPECT_EQ(display().airportFileOks.back(), false);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_NE(g_messages.back().find("server refused"), std::string::npos) << g_messages.back();

    // The user hasn't moved, so ZZCT would be the choice again on each call; the note in
    // failedParkAirport marks it as the one to pass over.
    for (int call = 0; call < 3; ++call) {
        gf_staticParkingController(m_site, false);
        EXPECT_TRUE(engine().userAirport.code.empty());
        EXPECT_FALSE(engine().recalcStaticRequest);
    }
}

TEST_F(StaticControllerTest, LeavingRemovesTheAirportsTrafficClearsEveryStandMarkAndSaves)
{
    arriveAndPlan();
    engine().staticCandidates.clear();
    StaticAc parkedStatic;
    parkedStatic.id = 5000;
    // Different from the id, so the queue check below shows that the object id is what gets sent.
    parkedStatic.objectId = 5100;
    parkedStatic.standId = 1;
    parkedStatic.state = AcState::Active;
    engine().staticAircraft.push_back(parkedStatic);
    gf_staticsChanged(engine());
    addLive(1, LiveAcPhase::Parked, AcState::Active, 2);
    addLive(2, LiveAcPhase::Parking, AcState::Active, 3);
    // Still being added: it has no object yet, only the queued request tied to it by feedId 3.
    // Leaving must withdraw both, since a removal by object id can't reach it.
    addLive(3, LiveAcPhase::Taxi, AcState::Adding2Sim, 4);
    AiCreateRequest queued;
    queued.feedId = 3;
    engine().liveCreateQueue.push_back(queued);
    addLive(4, LiveAcPhase::Flying, AcState::Active, 1); // an arrival with a reserved stand
    engine().reservedStand = "S1";
    // Unsaved changes for the leave to write, together with the dirty mark below.
    engine().learnedUpdates = 2;
    engine().parking.dirty.store(true);

    gf_removeAirportTraffic(m_site);

    // The static's object comes first, then the parked and the parking live aircraft, each 100 +
    // id. 104 is missing because aircraft 4 is flying and stays.
    EXPECT_EQ(std::vector<std::uint32_t>(engine().removeQueue.begin(), engine().removeQueue.end()),
              (std::vector<std::uint32_t>{5100, 101, 102}));
    EXPECT_TRUE(engine().liveCreateQueue.empty());
    EXPECT_EQ(gf_findLiveById(engine(), 3), nullptr); // withdrawn, never sent
    // Covers the aircraft waiting for removal as well as the flying one. The stands are gone, so a
    // number kept here would point to nothing, or to a stand of the next airport.
    for (const LiveAc& aircraft : engine().liveAircraft) {
        SCOPED_TRACE(aircraft.callsign);
        EXPECT_EQ(aircraft.standId, 0u);
        EXPECT_EQ(aircraft.standCargo, 0);
    }
    ASSERT_NE(gf_findLiveById(engine(), 4), nullptr);
    EXPECT_EQ(gf_findLiveById(engine(), 4)->state, AcState::Active);
    EXPECT_TRUE(engine().reservedStand.empty());
    EXPECT_EQ(display().reservedStands.back(), (std::pair<std::string, bool>{"", false}));
    // The name and publisher of the file leave the window with the airport.
    EXPECT_EQ(display().airportNames.back(), "");
    EXPECT_EQ(m_port.fields.back().publisher, "");
    EXPECT_EQ(display().parkAirportLabels.back(), "");
    EXPECT_TRUE(engine().stands.empty());
    EXPECT_TRUE(engine().userAirport.code.empty());
    EXPECT_FALSE(engine().parking.loaded.load());

    const std::vector<fs::path> learned = lf_filesBelow(m_dir / "airports/learned");
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned.front().filename(), "ZZCT.xml");
    // Back to 0 because the write succeeded; the failed save in the next test keeps its count.
    EXPECT_EQ(engine().learnedUpdates, 0);
    EXPECT_EQ(display().learnedUpdates.back(), 0);
}

TEST_F(StaticControllerTest, AFailedSaveKeepsTheCountersAndWritesTheFallback)
{
    arriveAndPlan();
    engine().learnedUpdates = 2;
    engine().parking.dirty.store(true);
    // Set after the load, so it is in force just for the save.
    gf_setAtomicWriteFault(lf_failEveryWriteInLearned);
    gf_removeAirportTraffic(m_site);
    // The updates have not reached the learned file, so they must still count as unsaved.
    EXPECT_EQ(engine().learnedUpdates, 2);
    EXPECT_EQ(display().learnedUpdates.back(), 2);
    EXPECT_TRUE(fs::exists(m_dir / "spare/ZZCT.unsaved.xml"));
    // A failed save doesn't hold the airport back: its stands go all the same.
    EXPECT_TRUE(engine().stands.empty());
}

TEST_F(StaticControllerTest, TheResetNeverSaves)
{
    arriveAndPlan();
    // The same unsaved changes make gf_removeAirportTraffic write a file in the tests above, so
    // finding none here is down to the reset.
    engine().learnedUpdates = 2;
    engine().parking.dirty.store(true);
    gf_resetTraffic(engine());
    EXPECT_TRUE(engine().userAirport.code.empty());
    // Holds whether the folder is empty or was never created.
    EXPECT_TRUE(lf_filesBelow(m_dir / "airports/learned").empty());
    EXPECT_TRUE(lf_filesBelow(m_dir / "spare").empty());
}

} // namespace
