// The traffic part as the worker drives it: the park airports it reads and
// the destination the window hands over.
#include "app/parts/trafficPart.h"
#include "app/shellState.h"
#include "core/geodesy.h"
#include "core/parameters.h"
#include "realtraffic/feedQueue.h"
#include "tests/parking/fakeAirportDownloader.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const Airport AIRPORT_EGTK{"EGTK", "OXF", 51.8369, -1.3200, 270.0};
const Airport AIRPORT_LSZH{"LSZH", "ZRH", 47.4647, 8.5492, 1416.0};

// No airport file exists on this server.
TEST(TrafficPartTest, ADestinationFromTheWindowLeadsTheParkAirports)
{
    TempDir root("bwx-trafficpart");
    const fs::path folder = root / fs::path(u8"Zoë");
    fs::create_directories(folder / g_airportsFolder);
    ScopedWorkingFolder working(folder);
    testFiles::writeFile(folder / g_parkAirportsFile, "LSZH\n");
    ReferenceData data;
    data.airports = {AIRPORT_EGTK, AIRPORT_LSZH};
    FeedQueue feedQueue;
    FakeAirportDownloader server; // serves nothing
    AirportLocations locations(server, folder / "temp");
    EngineSeams seams;
    TrafficPart part(data, feedQueue, locations, seams);

    EXPECT_EQ(part.nearestParkAirportNm(gf_airportPosition(AIRPORT_LSZH)), std::nullopt);
    part.readMyParkAirports();
    EXPECT_EQ(part.nearestParkAirportNm(gf_airportPosition(AIRPORT_LSZH)), 0.0);

    // What the DESTINATION box puts into the slot, the worker takes once.
    g_windowRequests.destination.put(AirportRef{"EGTK", gf_airportPosition(AIRPORT_EGTK)});
    EXPECT_TRUE(gf_takeDestinationRequest(part));
    EXPECT_FALSE(gf_takeDestinationRequest(part));

    const auto distNm = part.nearestParkAirportNm(gf_airportPosition(AIRPORT_LSZH));
    ASSERT_TRUE(distNm.has_value());
    EXPECT_NEAR(*distNm, gf_distanceNm(gf_airportPosition(AIRPORT_LSZH), gf_airportPosition(AIRPORT_EGTK)), 1e-9);
    EXPECT_EQ(testFiles::readFile(folder / g_parkAirportsFile), "EGTK\nLSZH\n");
}

} // namespace
