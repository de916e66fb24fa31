// The RealTraffic link on loopback sockets: the UDP readers with their link
// statuses and watchdog, and the TCP server talking to a fake RealTraffic.
#include "core/clock.h"
#include "core/net.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/tcpServer.h"
#include "realtraffic/trafficReaders.h"
#include "realtraffic/udpReceiver.h"
#include "tests/support/feedQueueTake.h"
#include "tests/support/testFiles.h"
#include "tests/support/testPorts.h"
#include "tests/support/testWait.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the feed readers and the TCP server on real loopback sockets and checks what they leave in
// the shared globals, the status sink, the feed queue and the log. LinkFixture puts those globals
// into a known state before a test, and ends the reader threads before it takes the sink away.
// Work on other threads is awaited by polling up to WAIT_LIMIT instead of by fixed sleeps. Reader
// tests wait for the bind before they send, because a datagram to an unbound port is lost. In the
// server tests a fake client runs on its own thread while the program's blocking calls run on the
// test thread.
constexpr auto WAIT_LIMIT = 5s; // generous bound on anything that should happen at once
constexpr const char* LOOPBACK = "127.0.0.1";
// A UDP port nobody holds right now, released again for the reader to bind.
std::uint16_t lf_freeUdpPort()
{
    return testPorts::bindFree([](std::uint16_t port) { return net::gf_udpBind(port, false); }).port;
}

// A free port for the program's own server, which reports a failed bind only
// by throwing: every failure counts as a busy port.
std::uint16_t lf_openServerOnFreePort()
{
    return testPorts::bindFree([](std::uint16_t port) {
               try {
                   gf_openTcpServer(std::to_string(port));
                   // The listening socket stays with the program until gf_closeSockets, so this
                   // result carries no socket and just tells bindFree that the port worked.
                   return net::BindResult{};
               } catch (const std::runtime_error&) {
                   return net::BindResult{net::Socket{}, net::ERR_ADDRESS_IN_USE};
               }
           })
        .port;
}

// The ASSERT macros need a function that returns void, and they leave this helper, not the test:
// after a failed send the caller runs on and usually fails in its next wait.
void lf_sendDatagram(std::uint16_t port, std::string_view data)
{
    const net::BindResult sender = net::gf_udpSender();
    ASSERT_TRUE(sender.socket.valid());
    ASSERT_EQ(net::gf_sendDatagram(sender.socket, LOOPBACK, port, data), 0);
}

// Ends any wait of the link on a stop request when a test hangs, so that it
// fails instead of running into the ctest timeout.
class StopGuard {
public:
    explicit StopGuard(std::chrono::seconds limit = 20s)
        : m_thread([limit](std::stop_token stop) {
              // The mutex guards no data; the wait needs a lock to be called with. The condition
              // variable is the _any kind because std::condition_variable has no wait that takes a
              // stop token.
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              // The predicate is constantly false, so the wait returns false both when the limit
              // has passed and when the guard is being destroyed. The stop token tells the two
              // apart: the global stop is raised just for a real timeout.
              if (!wake.wait_for(lock, stop, limit, [] { return false; })) {
                  if (!stop.stop_requested()) {
                      g_stopRequested.store(true);
                  }
              }
          })
    {}

private:
    // Destroying a jthread requests its stop and joins it, which wakes the wait above. A test that
    // finishes early therefore does not sit out the 20 seconds.
    std::jthread m_thread;
};

// What the link showed, as the shell's window would see it.
class RecordingSink : public LinkStatusSink {
public:
    // Reader threads and the test thread both report here, so the callbacks append under the
    // mutex. Each kind of report has its own list: order is kept within a list, but not between
    // two lists.
    void trafficLinkStatus(LinkStatus status) override { add(m_traffic, status); }
    void qnhLinkStatus(LinkStatus status) override { add(m_qnh, status); }
    void qnhShown(int hpa) override { add(m_qnhShown, hpa); }
    void realTrafficConnected(bool connected) override { add(m_connected, connected); }
    void editionText(const std::string& text) override { add(m_edition, text); }

    std::vector<LinkStatus> traffic() const { return get(m_traffic); }
    std::vector<LinkStatus> qnh() const { return get(m_qnh); }
    std::vector<int> qnhShownValues() const { return get(m_qnhShown); }
    std::vector<bool> connected() const { return get(m_connected); }
    std::vector<std::string> edition() const { return get(m_edition); }

private:
    template <typename T>
    void add(std::vector<T>& list, T value)
    {
        std::lock_guard lock(m_mutex);
        list.push_back(std::move(value));
    }
    template <typename T>
    std::vector<T> get(const std::vector<T>& list) const
    {
        std::lock_guard lock(m_mutex);
        // A copy is returned, so a test can poll and compare while a reader thread goes on
        // appending.
        return list;
    }

    // Mutable because the const getters must lock it as well.
    mutable std::mutex m_mutex;
    std::vector<LinkStatus> m_traffic;
    std::vector<LinkStatus> m_qnh;
    std::vector<int> m_qnhShown;
    std::vector<bool> m_connected;
    std::vector<std::string> m_edition;
};

// Counts what reaches onMessage and how often the socket was bound.
class ProbeReceiver : public UdpReceiver {
public:
    ProbeReceiver() : UdpReceiver("Probe Reader") {}

    int boundCount() const { return m_bound.load(); }
    std::vector<std::string> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    bool receivedText(std::string_view text) const
    {
        // The search runs on a copy. The mutex must not be held here, since received() locks it
        // and it is not recursive.
        const auto all = received();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

protected:
    void onBound() override { m_bound.fetch_add(1); }
    // Sees what the base class lets through: a dropped repeat does not arrive here, though
    // datagramCount() includes it.
    void onMessage(std::string_view datagram) override
    {
        std::lock_guard lock(m_mutex);
        m_received.emplace_back(datagram);
    }

private:
    std::atomic<int> m_bound{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
};

// Makes onMessage public, so that a test can hand in a datagram's text directly, with no socket or
// thread.
class QnhProbe : public QnhReader {
public:
    using QnhReader::onMessage;
};

// A traffic record that passes every filter near the reference position below.
std::string lf_record(std::uint32_t hexId, std::string_view callsign)
{
    // The position is 0.01 degrees north of the reference that SetUp stores, about 0.6 nm, far
    // inside the 100 nm range. The id is printed in decimal and comes back unchanged as feedId.
    return fmt::format("x,{},47.4600,8.5600,5000,0,x,90,250,{},A320,HB-JLT,LSZH,EGLL,1700000000,x,x,adsb_icao,"
                       "x,x,-1,x,x,0,x,90,x,x,A3",
                       hexId, callsign);
}

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive a test, so each one that a test depends on is set here rather than
        // taken as the last test left it.
        gf_resetStopState();
        gf_setLinkStatusSink(&m_sink);
        // With RealTraffic on this PC, repeated datagrams are passed on and traffic requests are
        // sent; tests of the remote case switch this off themselves.
        g_rtOnThisPc.store(true);
        g_trafficLinkStatus.store(LinkStatus::Stopped);
        g_qnhLinkStatus.store(LinkStatus::Stopped);
        gf_resetReaderLinkState();
        g_rangeNm.store(100.0);
        g_trafficReaderState.setReference({47.45, 8.56});
        g_awaitingRealTraffic.store(true);
        // The due tick of a queued record counts from this tick: 500 plus FEED_DELAY_TICKS.
        m_queue.publishTick(500);
        m_queue.setAccepting(true);
    }
    void TearDown() override
    {
        // The readers must have ended before anything else is taken down: their threads work with
        // m_queue and m_sink, which are destroyed with the fixture.
        gf_stopReaders();
        gf_joinReaders();
        gf_closeSockets();
        // A test's hook may refer to the test's local variables, which are gone by now.
        gf_setEndLiveAircraftHook({});
        gf_setLinkStatusSink(nullptr);
        gf_resetStopState();
    }

    FeedQueue m_queue;
    RecordingSink m_sink;
    testFiles::LogCapture m_log{"linkTest"};
    // Declared last and so destroyed first. Its time runs from the construction of the fixture, so
    // SetUp counts towards the limit.
    StopGuard m_guard;
};

using ReadersTest = LinkFixture;

TEST_F(ReadersTest, DatagramsAreQueuedWithTheirDueTick)
{
    const std::uint16_t port = lf_freeUdpPort();
    gf_startTrafficReader(m_queue, port);
    // The traffic thread shows both links, the QNH link last.
    ASSERT_TRUE(testWait::until([this] { return !m_sink.qnh().empty(); }, WAIT_LIMIT));
    EXPECT_EQ(g_trafficLinkStatus.load(), LinkStatus::Receiving);
    EXPECT_EQ(m_sink.qnh(), std::vector{LinkStatus::Receiving});

    lf_sendDatagram(port, lf_record(4000001, "VEH 1") + " VEH"); // a ground vehicle: ignored
    lf_sendDatagram(port, lf_record(4000002, "SWR123"));
    // Both conditions are needed. A count of 2 shows that the vehicle's datagram was read as well,
    // so a queue of 1 means that it was dropped and is not merely late.
    ASSERT_TRUE(
        testWait::until([this] { return g_trafficReader.datagramCount() == 2 && m_queue.size() == 1; }, WAIT_LIMIT));

    const std::vector<FeedRecord> taken = testFeed::takeAll(m_queue);
    ASSERT_EQ(taken.size(), 1u);
    const FeedRecord& queued = taken.front();
    EXPECT_EQ(queued.feedId, 4000002u);
    EXPECT_EQ(queued.identity.callsign, "SWR123");
    EXPECT_EQ(queued.point.dueTick, 500u + FEED_DELAY_TICKS);
}

TEST_F(ReadersTest, QnhDatagramsArePublishedInHpa)
{
    struct Case {
        const char* name;
        const char* datagram;
        int expectedHpa; // -1: dropped
        const char* expectedLog;
    };
    // Values near 1000 are taken as hPa, larger ones as hundredths of an inch of mercury, at about
    // 33.864 hPa to the inch. 2992 is 29.92 inches, or 1013.2, stored as 1013. 1150 is read as
    // 11.50 inches, about 389 hPa, and raised to the lower bound of 900. 850 counts as hPa and is
    // raised to 900 too.
    const Case cases[] = {
        {"hPa", R"({"QNH":1020})", 1020, nullptr},
        {"inHg x 100", R"({"QNH":2992})", 1013, nullptr},
        {"below the range", R"({"QNH":850})", 900, nullptr},
        {"just above hPa is inches, then clamped", R"({"QNH":1150})", 900, nullptr},
        {"fraction rounded", R"({"QNH":1012.6})", 1013, nullptr},
        {"text", R"({"QNH":"1020"})", 1020, nullptr},
        {"text not a number", R"({"QNH":"abc"})", -1, R"(===> QNH string parse error: abc in {"QNH":"abc"})"},
        {"text with more after the number", R"({"QNH":"1020x"})", -1, "QNH string parse error: 1020x"},
        {"key missing", R"({"qnh":1020})", -1, R"(no QNH {"qnh":1020})"},
        {"wrong type", R"({"QNH":true})", -1, R"(no QNH {"QNH":true})"},
        {"not an object", "[1020]", -1, "no QNH [1020]"},
        {"too large for an int", R"({"QNH":1e12})", -1, R"(, in {"QNH":1e12})"},
        {"not JSON", "QNH=1020", -1, ", in QNH=1020"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QnhProbe reader;
        // No accepted datagram can store -1, so finding it afterwards proves that the datagram was
        // dropped.
        g_trafficReaderState.qnhHpa.store(-1);
        reader.onMessage(c.datagram);
        EXPECT_EQ(g_trafficReaderState.qnhHpa.load(), c.expectedHpa);
        if (c.expectedLog != nullptr) {
            const auto lines = m_log.linesContaining(c.expectedLog);
            // The capture runs across all the cases, so an expected text must fit the line of one
            // case alone. A new case that logs a similar text would raise the count to 2.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.datagram), std::string::npos) << lines[0];
        }
    }
}

TEST_F(ReadersTest, RepeatedQnhIsStoredAgainOnlyWhenStandard)
{
    QnhProbe reader;
    // Starting from Stale makes the change to Receiving visible in the sink. Three values are
    // stored below, but the status is shown once.
    g_qnhLinkStatus.store(LinkStatus::Stale);
    for (const char* datagram : {R"({"QNH":1020})", R"({"QNH":1020})", R"({"QNH":1013})", R"({"QNH":1013})"}) {
        reader.onMessage(datagram);
    }
    // The second 1020 is skipped as a repeat, while the second 1013 is stored and shown again.
    EXPECT_EQ(m_sink.qnhShownValues(), (std::vector{1020, 1013, 1013}));
    // A stored QNH shows a stale weather link receiving again.
    EXPECT_EQ(m_sink.qnh(), std::vector{LinkStatus::Receiving});
}

TEST_F(ReadersTest, QnhArrivesOverUdp)
{
    const std::uint16_t port = lf_freeUdpPort();
    gf_startQnhReader(port);
    ASSERT_TRUE(testWait::until([] { return g_qnhLinkStatus.load() == LinkStatus::Receiving; }, WAIT_LIMIT));
    lf_sendDatagram(port, R"({"QNH":2953})");
    // 2953 is 29.53 inches of mercury, which gives 1000 hPa.
    EXPECT_TRUE(testWait::until([] { return g_trafficReaderState.qnhHpa.load() == 1000; }, WAIT_LIMIT));
    lf_sendDatagram(port, R"({"QNH":1020})");
    EXPECT_TRUE(testWait::until([] { return g_trafficReaderState.qnhHpa.load() == 1020; }, WAIT_LIMIT));
    EXPECT_EQ(m_sink.traffic(), std::vector<LinkStatus>{}); // the QNH thread leaves the traffic link alone
}

TEST_F(ReadersTest, LinkGoesStaleWithoutDatagramsAndRecovers)
{
    const std::uint16_t qnhPort = lf_freeUdpPort();
    const std::uint16_t trafficPort = lf_freeUdpPort();
    gf_startQnhReader(qnhPort);
    gf_startTrafficReader(m_queue, trafficPort);
    // The QNH link is shown twice, once by its own reader and once by the traffic reader. Waiting
    // for both keeps a late Receiving from overwriting the Stale that the watchdog sets below.
    ASSERT_TRUE(
        testWait::until([this] { return m_sink.traffic().size() == 1 && m_sink.qnh().size() == 2; }, WAIT_LIMIT));

    gf_checkFeedWatchdog(false); // RealTraffic not connected: no look at all
    EXPECT_EQ(g_trafficLinkStatus.load(), LinkStatus::Receiving);

    // The watchdog judges by the datagrams that came since its previous look. None has come on
    // either port, so both links go stale at once.
    gf_checkFeedWatchdog(true);
    EXPECT_EQ(g_trafficLinkStatus.load(), LinkStatus::Stale);
    EXPECT_EQ(g_qnhLinkStatus.load(), LinkStatus::Stale);

    // One datagram lasts for one look: the next check shows Receiving, and the one after it, with
    // nothing new, Stale again. The QNH link stays stale throughout, as its own port received
    // nothing.
    lf_sendDatagram(trafficPort, "not a record"); // counted, though the parser drops it
    ASSERT_TRUE(testWait::until([] { return g_trafficReader.datagramCount() == 1; }, WAIT_LIMIT));
    gf_checkFeedWatchdog(true);
    EXPECT_EQ(g_trafficLinkStatus.load(), LinkStatus::Receiving);
    EXPECT_EQ(g_qnhLinkStatus.load(), LinkStatus::Stale);

    gf_checkFeedWatchdog(true);
    EXPECT_EQ(g_trafficLinkStatus.load(), LinkStatus::Stale);

    gf_stopReaders();
    // The readers show Stopped as they end, so the list of statuses is complete only after the
    // join.
    gf_joinReaders();
    EXPECT_EQ(m_sink.traffic(), (std::vector{LinkStatus::Receiving, LinkStatus::Stale, LinkStatus::Receiving,
                                             LinkStatus::Stale, LinkStatus::Stopped}));
    EXPECT_EQ(m_log.linesContaining("Traffic Reader has stopped").size(), 1u);
    EXPECT_EQ(m_log.linesContaining("          QNH Reader disconnected").size(), 1u);
}

TEST_F(ReadersTest, OversizedDatagramsAreDroppedAndReadingGoesOn)
{
    const std::uint16_t port = lf_freeUdpPort();
    gf_startTrafficReader(m_queue, port);
    ASSERT_TRUE(testWait::until([] { return g_trafficLinkStatus.load() == LinkStatus::Receiving; }, WAIT_LIMIT));

    // The first datagram is larger than the buffer and the second fills it exactly; both are
    // refused. A full buffer cannot be told from a cut-off datagram, so the longest one accepted
    // is a byte shorter than UDP_BUFFER_BYTES.
    lf_sendDatagram(port, std::string(20000, 'x'));
    lf_sendDatagram(port, std::string(UDP_BUFFER_BYTES, 'x'));
    lf_sendDatagram(port, lf_record(4000003, "SWR9"));
    // The valid record was sent last, so once it is queued the two oversized ones have been dealt
    // with.
    ASSERT_TRUE(testWait::until([this] { return m_queue.size() == 1; }, WAIT_LIMIT));

    // Refused datagrams are not counted, unlike those that the parser drops later.
    EXPECT_EQ(g_trafficReader.datagramCount(), 1u);
    EXPECT_EQ(m_log.linesContaining("buffer overrun: 16384 bytes").size(), 2u);
    EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
    EXPECT_EQ(g_trafficLinkStatus.load(), LinkStatus::Receiving);
}

TEST_F(ReadersTest, RepeatedDatagramIsDroppedOnlyWhenRealTrafficIsRemote)
{
    struct Case {
        const char* name;
        bool onThisPc;
        std::size_t expectedRepeats;
    };
    for (const Case& c : {Case{"on this PC", true, 2}, Case{"on another PC", false, 1}}) {
        SCOPED_TRACE(c.name);
        g_rtOnThisPc.store(c.onThisPc);
        ProbeReceiver probe;
        // Declared after the probe it runs, so it is destroyed while the probe still exists.
        ReaderThread thread(probe);
        const std::uint16_t port = lf_freeUdpPort();
        thread.start(port);
        ASSERT_TRUE(testWait::until([&] { return probe.boundCount() == 1; }, WAIT_LIMIT));
        // On this PC all three "same" arrive. From another PC the second is dropped as a repeat of
        // the first, but the last one passes because "other" came between, which leaves two.
        for (const char* datagram : {"same", "same", "other", "same"}) {
            lf_sendDatagram(port, datagram);
        }
        // The count reaches 4 in both cases, because a dropped repeat is still counted as a
        // received datagram.
        ASSERT_TRUE(testWait::until([&] { return probe.datagramCount() == 4; }, WAIT_LIMIT));
        const auto received = probe.received();
        // Only a repeat in a row is a duplicate.
        EXPECT_EQ(std::count(received.begin(), received.end(), "same"),
                  static_cast<std::ptrdiff_t>(c.expectedRepeats + 1));
    }
}

TEST_F(ReadersTest, StopEndsTheReaderWithinASecondAndARestartBindsAgain)
{
    ProbeReceiver probe;
    ReaderThread thread(probe);
    const std::uint16_t port = lf_freeUdpPort();
    thread.start(port);
    ASSERT_TRUE(testWait::until([&] { return probe.boundCount() == 1; }, WAIT_LIMIT));
    // A start while the old thread runs waits for it: the port is free again.
    thread.start(port);
    // A second bind on the same port can succeed only once the first thread has given up its
    // socket.
    ASSERT_TRUE(testWait::until([&] { return probe.boundCount() == 2; }, WAIT_LIMIT));
    lf_sendDatagram(port, "after the restart");
    EXPECT_TRUE(testWait::until([&] { return probe.receivedText("after the restart"); }, WAIT_LIMIT));

    const auto stopAt = std::chrono::steady_clock::now();
    thread.requestStop();
    thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 2500ms); // one 1 s wait, with room for a slow machine

    thread.start(port);
    ASSERT_TRUE(testWait::until([&] { return probe.boundCount() == 3; }, WAIT_LIMIT));
    // The reader logs its connection after onBound: read the log once it has ended.
    thread.requestStop();
    thread.join();
    // A requested stop is no error: it must leave the program's exit reason alone.
    EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
    EXPECT_EQ(m_log.linesContaining("          Probe Reader connected").size(), 3u);
}

TEST_F(ReadersTest, BindFailureStopsTheReaderWithReaderError)
{
    const std::uint16_t port = lf_freeUdpPort();
    // The holder keeps the port taken until the end of the test, so the reader's bind is bound to
    // fail.
    const net::BindResult holder = net::gf_udpBind(port, true);
    ASSERT_TRUE(holder.socket.valid());
    ProbeReceiver probe;
    ReaderThread thread(probe);
    thread.start(port);
    // No stop is requested here: the failed bind alone must end the thread, or this join would
    // hang.
    thread.join();

    EXPECT_EQ(probe.boundCount(), 0);
    EXPECT_EQ(g_exitReason.load(), ExitReason::ReaderError);
    EXPECT_EQ(
        m_log.linesContaining("The Probe Reader has stopped with error: bind to stream socket failed, error: 10048")
            .size(),
        1u);
    EXPECT_EQ(m_log.linesContaining("Probe Reader disconnected").size(), 1u);
}

// RealTraffic's side of the TCP link: connects, reads request lines, writes replies.
class FakeRealTraffic {
public:
    // Tries again every 20 ms until the server accepts, so the client's thread may start before
    // the program is ready for it.
    bool connect(std::uint16_t port)
    {
        return testWait::until(
            [&] {
                net::BindResult connected = net::gf_tcpConnect(LOOPBACK, port, 1s);
                if (!connected.socket.valid()) {
                    return false;
                }
                m_socket = std::move(connected.socket);
                net::gf_setNoDelay(m_socket); // each write its own segment
                return true;
            },
            WAIT_LIMIT, 20ms);
    }
    void write(std::string_view text) { EXPECT_EQ(net::gf_sendAll(m_socket, text), 0); }
    // Everything received until the text ends with `end`, the program closes, or the time is up.
    std::string readUntil(std::string_view end)
    {
        std::string text;
        char buffer[512];
        const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        while (!text.ends_with(end) && std::chrono::steady_clock::now() < deadline) {
            // Short waits let the loop look at the deadline again even when nothing arrives.
            if (net::gf_waitReadable(m_socket, 50ms) != net::Wait::Ready) {
                continue;
            }
            const net::ReceiveResult got = net::gf_receive(m_socket, buffer, sizeof(buffer));
            if (got.error != 0 || got.closed) {
                break;
            }
            // The buffer is not terminated with a null, so the length must be given. The loop ends
            // only when the text ends with the marker at that moment: bytes that arrive behind it
            // in the same read would keep the loop going until the deadline.
            text.append(buffer, got.bytes);
        }
        return text;
    }
    void close() { m_socket.close(); }

private:
    net::Socket m_socket;
};

// The line is built from these values: 0.01234 and -0.1 are sent times 100000, as 1234 and -10000,
// and 1.5 with six decimals. The position comes last, in radians: 45 degrees is 0.785398 and 90
// degrees is 1.570796.
const UserSnapshot EXAMPLE_USER{{45.0, 90.0}, 0.01234, -0.1, 1.5, 0.0, 0.0};
constexpr std::string_view EXAMPLE_LINE = "Qs121=1234;-10000;1.500000;0;0;0.785398;1.570796\r\n";

using TcpServerTest = LinkFixture;

// Connects a fake RealTraffic that answers the version request with the
// given writes, and runs the program's side of the exchange.
std::string lf_connectWithReply(FakeRealTraffic& fake, std::uint16_t port, const std::vector<std::string>& writes,
                                bool closeAfterReply = false)
{
    std::string request;
    // The client needs its own thread because gf_connectRealTraffic blocks the caller until a
    // client has connected.
    std::jthread client([&] {
        if (!fake.connect(port)) {
            return;
        }
        request = fake.readUntil("\r\n");
        for (std::size_t i = 0; i < writes.size(); ++i) {
            if (i > 0) {
                // The pause lets the program read the first part before the second is sent;
                // otherwise both could arrive in one read and the split would go untested.
                std::this_thread::sleep_for(100ms);
            }
            fake.write(writes[i]);
        }
        if (closeAfterReply) {
            fake.close();
        }
    });
    gf_connectRealTraffic();
    // The client thread writes the request text, so it may be read only after this join.
    client.join();
    return request;
}

TEST_F(TcpServerTest, VersionReplyIsReadWhateverItsSegments)
{
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        bool professional;
        std::string edition; // empty: none shown
        const char* expectedLog;
    };
    // The first reply has no line end and the second is cut inside the version number. The third
    // carries two lines, of which the first counts: edition 9.1 with level 2, not the level 1 that
    // follows.
    const Case cases[] = {
        {"one write", {R"({"version":"10.0.1","level":2})"}, true, "RT prof edition: 10.0.1", nullptr},
        {"split over two writes",
         {R"({"version":"10.)", "0.1\",\"level\":2}\r\n"},
         true,
         "RT prof edition: 10.0.1",
         nullptr},
        {"two lines coalesced",
         {"{\"version\":\"9.1\",\"level\":2}\r\n{\"version\":\"1\",\"level\":1}\r\n"},
         true,
         "RT prof edition: 9.1",
         nullptr},
        {"not JSON", {"RealTraffic 10\r\n"}, false, "", "is no JSON, standard edition assumed: RealTraffic 10"},
        {"no reply", {}, false, "", "No RealTraffic version received?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the opposite of the expected value, so a reply that leaves the flag
        // untouched fails the case.
        g_rtProfessional.store(!c.professional);
        g_awaitingRealTraffic.store(true);
        RecordingSink sink;
        gf_setLinkStatusSink(&sink);
        const std::uint16_t port = lf_openServerOnFreePort();
        FakeRealTraffic fake;
        const std::string request = lf_connectWithReply(fake, port, c.writes, true);

        EXPECT_EQ(request, "Qs999=version\r\n");
        EXPECT_EQ(g_rtProfessional.load(), c.professional);
        EXPECT_EQ(sink.edition().empty() ? std::string("") : sink.edition().back(), c.edition);
        EXPECT_FALSE(g_awaitingRealTraffic.load());
        EXPECT_EQ(sink.connected(), std::vector{true});
        if (c.expectedLog != nullptr) {
            EXPECT_EQ(m_log.linesContaining(c.expectedLog).size(), 1u);
        }
        EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
        gf_closeSockets();
        // The case's own sink ends with this pass of the loop, so the fixture's sink must be back
        // in place first.
        gf_setLinkStatusSink(&m_sink);
    }
}

TEST_F(TcpServerTest, VersionReplyContentGivesTheEdition)
{
    struct Case {
        const char* name;
        const char* reply;
        bool professional;
        const char* edition;
    };
    // Only the number 2 as level gives the professional edition. A version that is missing or not
    // a text leaves the number blank but keeps the level, while a level of the wrong type or a
    // reply that is no object blanks the whole text.
    const Case cases[] = {
        {"professional", R"({"version":"10.0.1","level":2})", true, "RT prof edition: 10.0.1"},
        {"no level is standard", R"({"version":"10.0.1"})", false, "RT stnd edition: 10.0.1"},
        {"level 3 is standard", R"({"version":"10.0.1","level":3})", false, "RT stnd edition: 10.0.1"},
        {"no version", R"({"level":2})", true, "RT prof edition: "},
        {"level as text", R"({"version":"10.0.1","level":"2"})", false, ""},
        {"version as number", R"({"version":10,"level":2})", true, "RT prof edition: "},
        {"JSON but no object", "[2]", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_rtProfessional.store(!c.professional);
        gf_readRealTrafficVersion(c.reply);
        EXPECT_EQ(g_rtProfessional.load(), c.professional);
        // Even a reply that cannot be used must show a text, if an empty one; back() also needs an
        // entry to read.
        ASSERT_FALSE(m_sink.edition().empty());
        EXPECT_EQ(m_sink.edition().back(), c.edition);
    }
}

TEST_F(TcpServerTest, RequestLinesAreSentAsRealTrafficReadsThem)
{
    const std::uint16_t port = lf_openServerOnFreePort();
    FakeRealTraffic fake;
    lf_connectWithReply(fake, port, {R"({"version":"10.0.1","level":2})"});

    UserSnapshot atZero = EXAMPLE_USER;
    // A position this close to 0/0 counts as not yet known, and no request goes out for it.
    atZero.position = {0.00005, 0.00005};
    gf_requestTraffic(atZero);
    g_rtOnThisPc.store(false);
    gf_requestTraffic(EXAMPLE_USER);
    g_rtOnThisPc.store(true);
    gf_requestTraffic(EXAMPLE_USER);
    // Times of zero or less send nothing. The others go out times 1000, so 1 becomes 1000.
    for (const std::int64_t t : {0LL, -5LL, 1LL, 1700000000LL}) {
        gf_sendQs123(t);
    }
    gf_sendExit();

    // Of the three traffic requests only the last appears: the first had no usable position and
    // the second was made with RealTraffic on another PC. The exit line is sent last, so a line
    // sent by mistake would show up before it.
    EXPECT_EQ(fake.readUntil("exit\r\n"), std::string(EXAMPLE_LINE) + "Qs123=1000\r\nQs123=1700000000000\r\nexit\r\n");
}

TEST_F(TcpServerTest, LostClientEndsLiveAircraftAndIsAcceptedAgain)
{
    int endCalls = 0;
    gf_setEndLiveAircraftHook([&] { ++endCalls; });
    const std::uint16_t port = lf_openServerOnFreePort();
    FakeRealTraffic first;
    lf_connectWithReply(first, port, {R"({"version":"10.0.1","level":1})"});
    first.close();
    // Differs from the standard 1013, so that the check below can see the loss of the client reset
    // it.
    g_trafficReaderState.qnhHpa.store(1000);

    // The first send after the close may still be taken by the system.
    for (int attempt = 0; attempt < 100 && endCalls == 0; ++attempt) {
        gf_requestTraffic(EXAMPLE_USER);
        std::this_thread::sleep_for(20ms);
    }
    // The loop stops at the first failed send, before another request could begin to wait for a
    // new client.
    ASSERT_EQ(endCalls, 1);
    EXPECT_EQ(m_sink.connected(), (std::vector{true, false}));
    EXPECT_EQ(g_trafficReaderState.qnhHpa.load(), 1013);
    EXPECT_EQ(m_log.linesContaining("sendDataPacket to RealTraffic failed: ").size(), 1u);
    EXPECT_EQ(m_log.linesContaining("RealTraffic client socket closed").size(), 1u);
    EXPECT_EQ(m_log.linesContaining(" RealTraffic gone? Wait for RealTraffic to re-connect ...").size(), 1u);

    FakeRealTraffic second;
    std::string secondReceived;
    // The client must already be trying to connect when the next request blocks this thread, or
    // that request would wait in vain.
    std::jthread client([&] {
        if (second.connect(port)) {
            secondReceived = second.readUntil("\r\n");
        }
    });
    gf_requestTraffic(EXAMPLE_USER); // waits for the client, sends nothing
    EXPECT_EQ(m_sink.connected(), (std::vector{true, false, true}));
    EXPECT_EQ(m_log.linesContaining(" RealTraffic re-connected").size(), 1u);
    gf_requestTraffic(EXAMPLE_USER);
    client.join();
    // No second version request after a re-connection.
    EXPECT_EQ(secondReceived, EXAMPLE_LINE);
    EXPECT_EQ(endCalls, 1);
}

TEST_F(TcpServerTest, StopRequestEndsTheWaitForRealTraffic)
{
    struct Case {
        const char* name;
        std::function<void()> wait;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"first connection, window closed", [] { gf_connectRealTraffic(); }, [] { gf_requestClose(); }},
        {"re-connection, run restarts", [] { gf_requestTraffic(EXAMPLE_USER); },
         [] { gf_requestStop(ExitReason::NewSettings, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop of the previous case is still set and would end this wait before it began.
        gf_resetStopState();
        lf_openServerOnFreePort();
        std::jthread stopper([&] {
            // The delay lets the wait begin first, so that the stop has to interrupt it.
            std::this_thread::sleep_for(300ms);
            c.stop();
        });
        const auto start = std::chrono::steady_clock::now();
        c.wait();
        // The stop is seen at the end of the current 1 s wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_TRUE(m_sink.connected().empty());
        gf_closeSockets();
    }
    // No client came in either case, so the program must still count as waiting for RealTraffic.
    EXPECT_TRUE(g_awaitingRealTraffic.load());
}

TEST_F(TcpServerTest, ServerSetUpErrorsNameThePort)
{
    const std::uint16_t port = lf_openServerOnFreePort();
    // Gives up the port just found so that the holder can take it; the server's next attempt on it
    // must then fail.
    gf_closeSockets();
    const net::BindResult holder = net::gf_tcpListen(port);
    ASSERT_TRUE(holder.socket.valid());
    struct Case {
        std::string portText;
        std::string expectedStart;
    };
    const Case cases[] = {
        {std::to_string(port), fmt::format("Bind failed at port {} with error ", port)},
        {"port", "getaddrinfo failed with error 10109"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portText);
        try {
            gf_openTcpServer(c.portText);
            // Reached only if opening the server did not throw.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Only the start is compared, because the rest of the message depends on the system's
            // error.
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.expectedStart)) << e.what();
        }
    }
}

} // namespace
