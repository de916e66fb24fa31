// The traffic engine's ports as the program plugs them: the feed port over
// the RealTraffic reader's state, the display port over the display model and
// the posting shell port.
#include "app/parts/trafficPart.h"

#include "app/windowState.h"
#include "core/parameters.h"
#include "realtraffic/readerState.h"
#include "tests/support/fakeShellPort.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(TrafficPartPorts, RestartedCallsignCollectionHoldsOnlyWhatCameAfter)
{
    FeedQueue queue;
    LinkFeedPort feed(queue);
    // Collecting starts switched off, so the check after the restart proves that the restart
    // switched it on.
    g_trafficReaderState.collectCallsigns.store(false);
    g_trafficReaderState.addCallsign("SWR12"); // from an earlier collection

    feed.restartCallsignCollection();
    EXPECT_TRUE(g_trafficReaderState.collectCallsigns.load());
    g_trafficReaderState.addCallsign("EDW229");

    // Taking the callsigns also ends the collection, as the next check shows. SWR12 must be gone,
    // since it was added before the restart.
    EXPECT_EQ(feed.takeCollectedCallsigns(), std::set<std::string>{"EDW229"});
    EXPECT_FALSE(g_trafficReaderState.collectCallsigns.load());
}

TEST(TrafficPartPorts, ParkingBandValuesReachTheDisplayModel)
{
    ScopedFakeShellPort fake;
    g_mainWindowState.reset();
    // Drops whatever the reset may have recorded, because the list of repaints is compared in full
    // at the end.
    fake.port.invalidated.clear();
    WindowDisplayPort display;

    display.setParkAirportLabel("LSZH (ZRH)");
    display.setAirportName("Zurich");
    display.setReservedStand("E27", true);
    display.setParkedLiveCount(7);
    display.setStaticCount(120);
    // The two averages differ, so a mix-up of the live and the static value would be noticed.
    display.setLiveAvgParkHours(1.5f);
    display.setStaticAvgParkHours(2.5f);
    display.setMaxPark(150, 60);
    display.setLearnedUpdates(12);
    display.setStaticSearchMark(true);
    display.setAirportFileOk(true);
    // Counts the setter calls above, not the values: setReservedStand and setMaxPark pass two
    // values each but repaint once. A setter added above must raise this number.
    const std::size_t parkingBandChanges = 11;
    display.setNextRenewalMinutes(19);

    const WindowFields shown = g_mainWindowState.snapshot();
    EXPECT_EQ(shown.parkAirportLabel, "LSZH (ZRH)");
    EXPECT_EQ(shown.airportNameText, "Zurich");
    EXPECT_EQ(shown.reservedStandName, "E27");
    EXPECT_TRUE(shown.reservedStandFound);
    EXPECT_EQ(shown.parkedLiveCount, 7u);
    EXPECT_EQ(shown.parkedStaticCount, 120u);
    EXPECT_EQ(shown.liveAvgParkHours, 1.5f);
    EXPECT_EQ(shown.staticAvgParkHours, 2.5f);
    EXPECT_EQ(shown.maxParkCount, 150);
    EXPECT_EQ(shown.maxParkPercent, 60);
    EXPECT_EQ(shown.learnedUpdates, 12);
    EXPECT_TRUE(shown.staticSearchMark);
    EXPECT_TRUE(shown.airportFileOk);
    EXPECT_EQ(shown.nextRenewalMinutes, 19);
    // Each change repaints the band that shows it; the renewal hint is in the
    // option panel.
    std::vector<Band> expected(parkingBandChanges, Band::ParkingBand);
    expected.push_back(Band::OptionPanel);
    // Compares order as well as number, so the option panel has to come last, like the renewal
    // call.
    EXPECT_EQ(fake.port.invalidated, expected);
    g_mainWindowState.reset();
}

// The plan's notice is for the window only: the log has the plan itself.
TEST(TrafficPartPorts, AnUnloggedMessageReachesTheMessageLineOnly)
{
    TempDir dir("bwx-unlogged");
    // Declared after the folder and therefore destroyed before it, so the log is released while
    // its folder object still exists.
    testFiles::ScopedLog log(dir.path() / "Log.txt");
    ScopedFakeShellPort fake;
    g_mainWindowState.reset();
    WindowDisplayPort display;

    display.showMessageUnlogged("Making changes ...");

    EXPECT_EQ(g_mainWindowState.snapshot().messageText, "Making changes ...");
    EXPECT_TRUE(log.linesContaining("Making changes").empty()) << log.text();
    g_mainWindowState.reset();
}

// While a plan is computed the user may change none of the ten parking
// controls; the other controls stay as they are.
TEST(TrafficPartPorts, BusyStateHoldsTheTenParkingControls)
{
    const std::vector<std::uint16_t> busyControls = {
        parking_percentage.controlId(),  INITIAL_LOAD_ONLY.controlId(), PARK_FAKE.controlId(),  PARK_SOFT.controlId(),
        MAX_PARK_SEL.controlId(),        MAX_LIVE_SEL.controlId(),      MAX_FIT_FL.controlId(), WEEK.controlId(),
        FLUSH_STATIC_BUTTON.controlId(), REREAD_BUTTON.controlId()};
    // A control listed twice would shrink the expected map below without any notice, so the ids
    // must be ten different ones.
    ASSERT_EQ(std::set<std::uint16_t>(busyControls.begin(), busyControls.end()).size(), 10u);
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "done");
        // A new fake for each pass, so that the enabled states of the busy pass cannot satisfy the
        // pass that follows.
        ScopedFakeShellPort fake;
        g_mainWindowState.reset();
        // Puts a text on the message line first; only then does the empty text checked below show
        // that the call clears it, when work starts as well as when it ends.
        gf_showMessage("Calculating static parked aircraft ...", false);
        fake.port.invalidated.clear();
        WindowDisplayPort display;

        display.showStaticParkingBusy(busy);

        // The whole map is compared, so a control touched beyond the ten fails the test just like
        // a missing one.
        std::map<std::uint16_t, bool> expected;
        for (const std::uint16_t id : busyControls) {
            expected[id] = !busy;
        }
        EXPECT_EQ(fake.port.enabled, expected);
        EXPECT_TRUE(g_mainWindowState.snapshot().messageText.empty());
        // Only asks that the option panel is among the repainted bands, since clearing the message
        // may repaint others.
        EXPECT_NE(std::find(fake.port.invalidated.begin(), fake.port.invalidated.end(), Band::OptionPanel),
                  fake.port.invalidated.end());
    }
    g_mainWindowState.reset();
}

TEST(TrafficPartPorts, ParkingControlChangesGoToTheirControls)
{
    ScopedFakeShellPort fake;
    WindowDisplayPort display;
    // The box starts checked, so that the last expectation can see it being cleared.
    fake.port.checks[LEARN_SOFT.controlId()] = true;

    display.enableDestination(false);
    display.setLearnSoftChecked(false);
    display.enableLearnSoft(false);
    display.enableFlushStatic(true);

    // Three enable calls leave four entries, because parking_percentage is enabled along with
    // them. The parentheses around the map are needed: the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(fake.port.enabled, (std::map<std::uint16_t, bool>{{DESTINATION.controlId(), false},
                                                                {LEARN_SOFT.controlId(), false},
                                                                {FLUSH_STATIC_BUTTON.controlId(), true},
                                                                {parking_percentage.controlId(), true}}));
    EXPECT_FALSE(fake.port.checks.at(LEARN_SOFT.controlId()));
}

} // namespace
