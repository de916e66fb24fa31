// The traffic part's answers to the simulator link: the stand under the user
// aircraft, and the save of it into my_park_airports.txt.
#include "app/parts/trafficPart.h"
#include "core/parameters.h"
#include "realtraffic/feedQueue.h"
#include "simconnect/simDisplay.h"
#include "simconnect/userAircraft.h"
#include "tests/parking/fakeAirportDownloader.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "traffic/standIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const Airport PARKED_AT_LSZH{"LSZH", "ZRH", 47.4647, 8.5492, 1416.0};

class StandTextSink final : public SimDisplaySink {
public:
    std::vector<std::string> shown;
    void userStandText(std::string_view text) override { shown.emplace_back(text); }
};

// The user parked on a stand of LSZH.
UserAircraftState lf_userOn(const ParkPos& stand)
{
    UserAircraftState state;
    state.latDeg = stand.lat;
    state.lonDeg = stand.lon;
    return state;
}

TEST(TrafficPartJobs, TheUserStandIsNamedAndSavedByTheTrafficPart)
{
    TempDir root("bwx-trafficjobs");
    fs::create_directories(root / g_airportsFolder);
    ScopedWorkingFolder working(root.path());
    testFiles::writeFile(root / g_parkAirportsFile, "LSZH\n");
    ReferenceData data;
    data.airports = {PARKED_AT_LSZH};
    FeedQueue feedQueue;
    StandTextSink sink;
    gf_setSimDisplaySink(&sink);
    gf_resetUserAircraft();
    {
        FakeAirportDownloader server; // serves nothing
        AirportLocations locations(server, root / "temp");
        EngineSeams seams;
        TrafficPart part(data, feedQueue, locations, seams);
        part.readMyParkAirports();
        TrafficEngine& engine = part.engine();
        engine.userAirport = PARKED_AT_LSZH;
        ParkPos stand;
        stand.id = "E27";
        stand.number = 1;
        stand.lat = 47.4610;
        stand.lon = 8.5560;
        engine.stands.push_back(stand);
        gf_standsChanged(engine);

        // Airborne above the stand: no stand.
        onUserBlock(lf_userOn(stand), 1);
        EXPECT_EQ(gf_updateUserStandName(), "");
        g_userOnGround.store(true);
        g_userPositionValid.store(true);
        onUserBlock(lf_userOn(stand), 1);
        EXPECT_EQ(gf_updateUserStandName(), "E27");
        EXPECT_EQ(sink.shown, std::vector<std::string>{"E27"});

        // Nothing is written until the link asks.
        part.saveUserStandIfAsked();
        EXPECT_EQ(testFiles::readFile(root / g_parkAirportsFile), "LSZH\n");
        gf_wantUserStandSaved();
        part.saveUserStandIfAsked();
        EXPECT_EQ(testFiles::readFile(root / g_parkAirportsFile), "LSZH,E27\n");
        EXPECT_FALSE(gf_takeUserStandSaveWanted());
    }
    // The part is gone: no stand is named from its engine any more.
    onUserBlock(lf_userOn(ParkPos{}), 1);
    EXPECT_EQ(gf_updateUserStandName(), "");
    gf_setSimDisplaySink(nullptr);
    gf_resetUserAircraft();
}

} // namespace
