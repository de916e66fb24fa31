// The traffic engine's ports as the program plugs them: the feed port over
// the RealTraffic reader's state, the display port over the display model and
// the posting shell port.
#include "app/parts/trafficPart.h"

#include "realtraffic/readerState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TrafficPartPorts, RestartedCallsignCollectionHoldsOnlyWhatCameAfter)
{
    FeedQueue queue;
    LinkFeedPort feed(queue);
    g_trafficReaderState.collectCallsigns.store(false);
    g_trafficReaderState.addCallsign("SWR12"); // from an earlier collection

    feed.restartCallsignCollection();
    EXPECT_TRUE(g_trafficReaderState.collectCallsigns.load());
    g_trafficReaderState.addCallsign("EDW229");

    EXPECT_EQ(feed.takeCollectedCallsigns(), std::set<std::string>{"EDW229"});
    EXPECT_FALSE(g_trafficReaderState.collectCallsigns.load());
}

} // namespace
