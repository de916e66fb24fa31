#include "core/net.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testPorts.h"
#include "tests/support/testWait.h"
#include "tools/rtstandin/hostile.h"
#include "tools/rtstandin/options.h"
#include "tools/rtstandin/replay.h"
#include "tools/rtstandin/standIn.h"
#include "tools/toolsupport/csvRow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using rtstandin::Options;

namespace {

constexpr auto WAIT_LIMIT = 5s; // generous bound on anything that should come at once

using testPorts::Bound;

Bound lf_udpReceiver()
{
    return testPorts::bindFree([](std::uint16_t port) { return net::gf_udpBind(port, true); });
}

// Waits for the socket to become readable before receiving, so a datagram that never comes yields
// nullopt after WAIT_LIMIT rather than blocking.
std::optional<std::string> lf_receiveDatagram(const net::Socket& socket)
{
    if (net::gf_waitReadable(socket, WAIT_LIMIT) != net::Wait::Ready) {
        return std::nullopt;
    }
    // Larger than any UDP payload over IPv4 (65507 bytes), so that an oversized datagram arrives
    // whole and its size can be compared.
    std::vector<char> buffer(65536);
    const auto received = net::gf_receiveDatagram(socket, buffer.data(), buffer.size());
    if (received.error != 0) {
        return std::nullopt;
    }
    // Built with an explicit length, since one hostile datagram contains a NUL byte that would
    // otherwise cut the string short.
    return std::string(buffer.data(), received.bytes);
}

// Copies the fields into strings. Indices in the tests count from 0 in this split, so field 1 is
// the second value.
std::vector<std::string> lf_fields(const std::string& record)
{
    const auto fields = toolsupport::gf_splitCsvLine(record);
    return {fields.begin(), fields.end()};
}

// Gives an invalid socket when nothing connects in time, so callers check valid() before they use
// it. The failures here are non-fatal because GoogleTest's fatal assertions work only in functions
// returning void.
net::Socket lf_accept(const net::Socket& listener)
{
    if (net::gf_waitReadable(listener, WAIT_LIMIT) != net::Wait::Ready) {
        ADD_FAILURE() << "the stand-in did not connect";
        return {};
    }
    auto accepted = net::gf_tcpAccept(listener);
    EXPECT_EQ(accepted.error, 0);
    return std::move(accepted.socket);
}

// One line without its CR LF; empty when none came.
std::string lf_readLine(const net::Socket& socket)
{
    // TCP may deliver the line in pieces, so they are collected until CR LF shows up. Whatever
    // follows the first CR LF is dropped, which suits a caller expecting a single reply.
    std::string text;
    char buffer[256];
    while (text.find("\r\n") == std::string::npos) {
        if (net::gf_waitReadable(socket, WAIT_LIMIT) != net::Wait::Ready) {
            return {};
        }
        const auto received = net::gf_receive(socket, buffer, sizeof buffer);
        if (received.error != 0 || received.closed) {
            return {};
        }
        text.append(buffer, received.bytes);
    }
    return text.substr(0, text.find("\r\n"));
}

// Reads and discards data until the connection ends. A reset counts as closed too, because a peer
// that closes with unread input may cause one. The limit applies to each wait, not to the whole
// loop.
bool lf_closedByPeer(const net::Socket& socket)
{
    char buffer[256];
    while (net::gf_waitReadable(socket, WAIT_LIMIT) == net::Wait::Ready) {
        const auto received = net::gf_receive(socket, buffer, sizeof buffer);
        if (received.closed || received.error != 0) {
            return received.closed || received.error == net::ERR_CONNECTION_RESET;
        }
    }
    return false;
}

// The stand-in on a thread of the test, stopped when the test ends.
class StandInRun {
public:
    explicit StandInRun(Options options)
        : m_options(std::move(options)), m_thread([this] {
              // The result is stored before the ended flag, so a test that has seen endsBy return
              // true reads the final value from result().
              m_result = rtstandin::gf_runStandIn(m_options, m_stop);
              m_ended.store(true);
          })
    {}
    // Also runs when an ASSERT leaves the test early. The stop flag has to be set before the join,
    // or a run without a duration would never return.
    ~StandInRun()
    {
        m_stop.store(true);
        m_thread.join();
    }
    // The thread captures this, so the object must stay where it was built.
    StandInRun(const StandInRun&) = delete;
    StandInRun& operator=(const StandInRun&) = delete;

    bool endsBy(std::chrono::steady_clock::duration limit) const
    {
        return testWait::until([this] { return m_ended.load(); }, limit, 20ms);
    }
    int result() const { return m_result.load(); }

private:
    Options m_options;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    // Stays -1 until the run returns, distinct from the 0 and 1 that gf_runStandIn gives.
    std::atomic<int> m_result{-1};
    // Declared last because members are initialised in this order: the thread uses the options and
    // flags as soon as it starts.
    std::thread m_thread;
};

double lf_nowUnix()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Two flights recorded on different days: both start when the replay starts.
// The first row is on the ground with a barometric altitude and no track.
constexpr const char* FLIGHTS_CSV =
    "flight,time_ms,lat,lon,alt_ft,gs_kt,track_deg,vrate_fpm,on_ground,callsign,icao24,type,registration,"
    "origin,destination,category\n"
    "AAA1-20191105,1572958623000,47.1,8.1,1425,12.3,,0,1,AAA1,4b1614,A320,,LSZH,,A3\n"
    "BBB2-20191005,1570000000000,47.2,8.2,3000,150,90,-500,0,BBB2,0083c3,CL60,HB-XYZ,,LSZH,A2\n"
    "AAA1-20191105,1572958625000,47.3,8.3,1800,140,270,800,0,AAA1,4b1614,A320,,LSZH,,A3\n";
constexpr double SPEED = 4.0; // the 2 s between the AAA1 points take 0.5 s

// One expected field by its position in the record, compared as text so that the number of
// decimals is checked too.
struct FieldCase {
    std::size_t index;
    const char* expected;
};
// One expected datagram. Only the listed fields are compared.
struct RecordCase {
    const char* name;
    std::vector<FieldCase> fields;
};

// In sending order: both flights start at offset 0, and the second AAA1 point follows at 2000 ms.
// The hexadecimal addresses come out in decimal: 4b1614 is 4920852 and 0083c3 is 33731. The ground
// row's 1425 ft becomes 0, and its missing track gives an empty field 7 but -1 in field 25. Field
// 14 is left out because it depends on when the test runs; the test checks it separately.
const std::vector<RecordCase> RECORD_CASES = {
    {"on the ground",
     {{1, "4920852"},
      {2, "47.100000"},
      {3, "8.100000"},
      {4, "0"},
      {5, "0"},
      {7, ""},
      {8, "12.3"},
      {9, "AAA1"},
      {10, "A320"},
      {11, "null"},
      {12, "LSZH"},
      {13, "null"},
      {17, "adsb_icao"},
      {20, "-1"},
      {23, "-1"},
      {25, "-1"},
      {28, "A3"}}},
    {"other flight, same start",
     {{1, "33731"},
      {4, "3000"},
      {5, "-500"},
      {7, "90.0"},
      {8, "150.0"},
      {9, "BBB2"},
      {10, "CL60"},
      {11, "HB-XYZ"},
      {12, "null"},
      {13, "LSZH"},
      {25, "90.0"},
      {28, "A2"}}},
    {"airborne 2 s later",
     {{1, "4920852"}, {2, "47.300000"}, {4, "1800"}, {5, "800"}, {7, "270.0"}, {8, "140.0"}, {25, "270.0"}}},
};

} // namespace

TEST(RtStandIn, ReplaySendsHostileDatagramsThenRecordsShiftedToNow)
{
    TempDir dir("rtstandin");
    testFiles::writeFile(dir / "flights.csv", FLIGHTS_CSV);
    auto traffic = lf_udpReceiver();
    auto qnh = lf_udpReceiver();
    ASSERT_TRUE(traffic.socket.valid() && qnh.socket.valid());

    Options options;
    // Without the TCP link the test needs no server, and only the two UDP streams run.
    options.tcp = false;
    options.trafficPort = traffic.port;
    options.qnhPort = qnh.port;
    options.qnhValue = "2992";
    options.replayPath = (dir / "flights.csv").string();
    options.speed = SPEED;
    // The schedule keeps this order: one oversized datagram, one of the exact size, then four
    // malformed ones, six in all.
    options.hostile = {rtstandin::HostileMode::Oversized, rtstandin::HostileMode::Exact16384,
                       rtstandin::HostileMode::Malformed};
    const double startUnix = lf_nowUnix();
    const auto start = std::chrono::steady_clock::now();
    StandInRun run(options);

    std::vector<std::string> hostile;
    for (int i = 0; i < 6; ++i) {
        auto datagram = lf_receiveDatagram(traffic.socket);
        ASSERT_TRUE(datagram) << "hostile datagram " << i;
        hostile.push_back(std::move(*datagram));
    }
    EXPECT_EQ(hostile[0].size(), rtstandin::OVERSIZED_BYTES);
    EXPECT_EQ(hostile[1].size(), rtstandin::EXACT_BUFFER_BYTES);
    // The four malformed kinds in turn: too few fields, a latitude of nan, a registration of 13
    // characters, and a NUL byte in the text.
    EXPECT_LT(lf_fields(hostile[2]).size(), rtstandin::RECORD_FIELDS);
    EXPECT_EQ(lf_fields(hostile[3]).at(2), "nan");
    EXPECT_EQ(lf_fields(hostile[4]).at(11).size(), 13u);
    EXPECT_NE(hostile[5].find('\0'), std::string::npos);

    std::vector<std::vector<std::string>> records;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    for (std::size_t i = 0; i < RECORD_CASES.size(); ++i) {
        auto datagram = lf_receiveDatagram(traffic.socket);
        ASSERT_TRUE(datagram) << RECORD_CASES[i].name;
        arrivals.push_back(std::chrono::steady_clock::now());
        records.push_back(lf_fields(*datagram));
    }
    for (std::size_t i = 0; i < RECORD_CASES.size(); ++i) {
        SCOPED_TRACE(RECORD_CASES[i].name);
        // Fatal, because the loop below indexes the fields without a bounds check.
        ASSERT_EQ(records[i].size(), rtstandin::RECORD_FIELDS);
        for (const auto& field : RECORD_CASES[i].fields) {
            EXPECT_EQ(records[i][field.index], field.expected) << "field " << field.index;
        }
    }

    // Shifted to now; recorded time between points divided by the speed.
    const double first = std::stod(records[0][14]);
    EXPECT_NEAR(first, startUnix, 2.0);
    EXPECT_NEAR(std::stod(records[1][14]) - first, 0.0, 0.002);
    // 2 s at speed 4 is 0.5 s. The tolerance can be tight because the time in a record is computed
    // from the schedule, not read from a clock when sending.
    EXPECT_NEAR(std::stod(records[2][14]) - first, 2.0 / SPEED, 0.002);
    // Paced, not sent at once: the last point leaves 0.5 s after the first,
    // which leaves after the start. Measured from the start, since a late
    // read of the first point would shorten the gap between arrivals.
    EXPECT_GE(arrivals[2] - start, 490ms);

    // The QNH receiver was not read until now, so the datagrams sent meanwhile are waiting in its
    // queue.
    const auto qnhDatagram = lf_receiveDatagram(qnh.socket);
    ASSERT_TRUE(qnhDatagram);
    EXPECT_EQ(*qnhDatagram, R"({"QNH":2992})");
    EXPECT_TRUE(lf_receiveDatagram(qnh.socket)) << "the QNH repeats every second";
}

// Text that parses as JSON keeps its type, so 1013 stays a number and a quoted "1020" stays a
// string. Anything else, such as abc, is sent as a JSON string.
TEST(RtStandIn, QnhValueIsJsonWhenItReadsAsJson)
{
    const struct {
        const char* value;
        const char* datagram;
    } cases[] = {
        {"1013", R"({"QNH":1013})"}, {"1012.6", R"({"QNH":1012.6})"}, {R"("1020")", R"({"QNH":"1020"})"},
        {"abc", R"({"QNH":"abc"})"}, {"null", R"({"QNH":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rtstandin::gf_qnhDatagram(c.value), c.datagram);
    }
}

TEST(RtStandIn, TcpLinkWaitsAnswersLogsAndReconnects)
{
    TempDir dir("rtstandin");
    // A free port, released again: the program opens its server after RealTraffic starts.
    std::uint16_t port = 0;
    {
        const auto probe = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
        port = probe.port;
    }
    ASSERT_NE(port, 0);

    Options options;
    options.tcpPort = port;
    options.edition = rtstandin::Edition::Professional;
    options.versionText = "9.9.9";
    options.logPath = (dir / "requests.txt").string();
    StandInRun run(options);
    std::this_thread::sleep_for(1500ms);

    auto listener = net::gf_tcpListen(port);
    ASSERT_EQ(listener.error, 0);
    const auto first = lf_accept(listener.socket);
    ASSERT_TRUE(first.valid());
    ASSERT_EQ(net::gf_sendAll(first, "Qs999=version\r\n"), 0);
    // With exceptions turned off, a bad or empty line gives a discarded value, which the is_object
    // check catches.
    const auto reply = nlohmann::json::parse(lf_readLine(first), nullptr, false);
    ASSERT_TRUE(reply.is_object());
    // The defaults "" and 0 differ from the expected values, so a missing key fails the check.
    EXPECT_EQ(reply.value("version", ""), "9.9.9");
    EXPECT_EQ(reply.value("level", 0), 2);

    // Two lines in one write, then one line split over two writes.
    ASSERT_EQ(net::gf_sendAll(first, "Qs121=1234;-10000;1.500000;0;0;0.785398;1.570796\r\nQs123=1700000000000\r\n"), 0);
    ASSERT_EQ(net::gf_sendAll(first, "ex"), 0);
    // The pause makes it likely that "ex" is read on its own, so the link has to keep the
    // unfinished line until the rest arrives.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(net::gf_sendAll(first, "it\r\n"), 0);
    EXPECT_TRUE(lf_closedByPeer(first)) << "exit closes the connection";

    auto second = lf_accept(listener.socket);
    ASSERT_TRUE(second.valid()) << "connects again after exit";
    second.close();
    const auto third = lf_accept(listener.socket);
    EXPECT_TRUE(third.valid()) << "connects again after the program closed the connection";

    // Group 1 is the UTC time with milliseconds, group 2 the request as it was sent, without its
    // CR LF.
    const std::regex line(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*))");
    const std::vector<std::string> expected = {"Qs999=version", "Qs121=1234;-10000;1.500000;0;0;0.785398;1.570796",
                                               "Qs123=1700000000000", "exit"};
    const auto lines = testFiles::readLines(dir / "requests.txt");
    // Exactly four lines: the second and third connections sent nothing, and the split "exit" must
    // be logged as one request.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, line)) << lines[i];
        EXPECT_EQ(match[2].str(), expected[i]);
    }
}

// The listener is open before the run starts and no duration is set, so the end can only come from
// the once option after the session's exit, or from an error, which would make the result 1.
TEST(RtStandIn, OnceEndsAfterTheFirstSession)
{
    auto listener = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
    ASSERT_TRUE(listener.socket.valid());
    Options options;
    options.tcpPort = listener.port;
    options.once = true;
    StandInRun run(options);

    const auto session = lf_accept(listener.socket);
    ASSERT_TRUE(session.valid());
    ASSERT_EQ(net::gf_sendAll(session, "Qs999=version\r\n"), 0);
    const auto reply = nlohmann::json::parse(lf_readLine(session), nullptr, false);
    EXPECT_EQ(reply.value("level", 0), 1) << "standard edition";
    ASSERT_EQ(net::gf_sendAll(session, "exit\r\n"), 0);
    EXPECT_TRUE(run.endsBy(WAIT_LIMIT));
    EXPECT_EQ(run.result(), 0);
}

TEST(RtStandIn, ReplayFileErrorsNameFileAndLine)
{
    const std::string header = "flight,time_ms,lat,lon,alt_ft,gs_kt,track_deg,vrate_fpm,on_ground,callsign,icao24,"
                               "type,registration,origin,destination,category\n";
    const std::string good = "F1,1000,47.1,8.1,0,10,,0,1,F1,4b1614,A320,,,,A3\n";
    const struct {
        const char* name;
        std::string csv;
        const char* message;
    } cases[] = {
        {"empty file", "", "f.csv:1: the file is empty"},
        {"other header", "flight,time_ms\n", "f.csv:1: the header is not flight,time_ms,lat"},
        {"field missing", header + "F1,1000,47.1,8.1,0,10,,0,1,F1,4b1614,A320,,,\n", "f.csv:2: 15 fields, 16 expected"},
        {"nan latitude", header + good + "F1,2000,nan,8.1,0,10,,0,1,F1,4b1614,A320,,,,A3\n",
         "f.csv:3: lat is not a number: \"nan\""},
        {"address not hex", header + "F1,1000,47.1,8.1,0,10,,0,1,F1,4b16zz,A320,,,,A3\n",
         "f.csv:2: icao24 is not a whole number: \"4b16zz\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            rtstandin::gf_parseReplay(c.csv, "f.csv");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 tests for a prefix, so a case may give just the start of a
            // long message.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// Each message repeats the option and the rejected value. It is compared whole, so a change of
// wording in the parser has to be made here as well.
TEST(RtStandIn, BadOptionsAreNamed)
{
    const struct {
        std::vector<std::string_view> args;
        const char* message;
    } cases[] = {
        {{"--speed", "0"}, "--speed 0: not a number above 0"},
        {{"--tcp-port", "70000"}, "--tcp-port 70000: not a port number (1 to 65535)"},
        {{"--edition", "gold"}, "--edition gold: not standard or professional"},
        {{"--hostile", "huge"}, "--hostile huge: not oversized, exact16384 or malformed"},
        {{"--no-tcp", "--qnh"}, "--qnh: a value is missing"},
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"--shift", "EDW229"}, "--shift EDW229: not FLIGHT=SECONDS"},
        {{"--shift", "=30"}, "--shift =30: not FLIGHT=SECONDS"},
        {{"--shift", "EDW229=soon"}, "--shift EDW229=soon: not FLIGHT=SECONDS"},
        {{"--field-elevation", "nan"}, "--field-elevation nan: not an elevation in feet"},
        {{"--fit-altitudes", "--airports"}, "--airports: a value is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            rtstandin::gf_parseOptions(c.args);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            // Another exception type is not caught here and fails the test.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Without options no QNH is sent at all, fitted altitudes imply 1013, and an explicit value wins
// over that.
TEST(RtStandIn, FittedAltitudesSendQnh1013UnlessOneIsGiven)
{
    const struct {
        std::vector<std::string_view> args;
        std::optional<std::string> qnh;
    } cases[] = {
        {{}, std::nullopt},
        {{"--fit-altitudes"}, "1013"},
        {{"--fit-altitudes", "--qnh", "1018"}, "1018"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtstandin::gf_qnhToSend(rtstandin::gf_parseOptions(c.args)), c.qnh);
    }
    // The split is at the last equals sign, so "A=B=30" shifts the flight "A=B" by 30 s. Negative
    // and fractional seconds are accepted.
    const std::vector<std::string_view> shifts = {"--shift", "EDW229=-12.5", "--shift", "A=B=30"};
    const auto options = rtstandin::gf_parseOptions(shifts);
    ASSERT_EQ(options.shifts.size(), 2u);
    EXPECT_EQ(options.shifts[0].flight, "EDW229");
    EXPECT_DOUBLE_EQ(options.shifts[0].seconds, -12.5);
    EXPECT_EQ(options.shifts[1].flight, "A=B");
}
