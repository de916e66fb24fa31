/*
 * Checks the UDP and TCP functions of net with real sockets on the local machine. Helpers bind a
 * free port, connect a client, accept it on the listener and read a set number of bytes; each
 * accept or receive comes after a wait with a time limit. Results carry an error number, 0 on
 * success, and failed binds and connects must also return an invalid socket. Tests of one
 * connection use both of its ends, mostly from a single thread.
 */
#include "core/net.h"
#include "tests/support/testPorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto WAIT_LIMIT = 5s; // generous bound on anything that should arrive at once
constexpr const char* LOOPBACK = "127.0.0.1";

using testPorts::Bound;

// bindFree supplies the port number and the lambda does the bind. The flag is captured by copy, so
// the lambda does not depend on this function's parameter.
Bound lf_udpReceiver(bool loopbackOnly = true)
{
    return testPorts::bindFree([=](std::uint16_t port) { return net::gf_udpBind(port, loopbackOnly); });
}

Bound lf_listener()
{
    return testPorts::bindFree([](std::uint16_t port) { return net::gf_tcpListen(port); });
}

// Both ends of one TCP connection in the same process, so a test can play client and server and
// close either side on its own.
struct Connection {
    net::Socket client;
    net::Socket server;
};

Connection lf_connect(const Bound& listener)
{
    // One thread can connect first and accept later, because the system completes the handshake
    // for a listening socket and queues the connection until it is accepted.
    auto client = net::gf_tcpConnect(LOOPBACK, listener.port, WAIT_LIMIT);
    // ASSERT cannot be used in a function that returns a value, so the test goes on after a
    // failure here. Callers therefore check that both sockets are valid.
    EXPECT_EQ(client.error, 0);
    EXPECT_EQ(net::gf_waitReadable(listener.socket, WAIT_LIMIT), net::Wait::Ready);
    auto server = net::gf_tcpAccept(listener.socket);
    EXPECT_EQ(server.error, 0);
    return Connection{std::move(client.socket), std::move(server.socket)};
}

struct Target {
    std::string host;
    net::Family family;
};

// Each target connects, the listener takes the connection, and a byte goes through.
void lf_expectConnects(const Bound& listener, const std::vector<Target>& targets)
{
    for (const auto& target : targets) {
        SCOPED_TRACE(target.host + (target.family == net::Family::Any ? "" : " of one family"));
        const auto client = net::gf_tcpConnect(target.host, listener.port, WAIT_LIMIT, target.family);
        // A failed ASSERT leaves only this function: the remaining targets are skipped, but the
        // calling test goes on.
        ASSERT_EQ(client.error, 0);
        ASSERT_EQ(net::gf_waitReadable(listener.socket, WAIT_LIMIT), net::Wait::Ready);
        const auto server = net::gf_tcpAccept(listener.socket);
        ASSERT_EQ(server.error, 0);
        ASSERT_EQ(net::gf_sendAll(client.socket, "x"), 0);
        ASSERT_EQ(net::gf_waitReadable(server.socket, WAIT_LIMIT), net::Wait::Ready);
        char byte = 0;
        EXPECT_EQ(net::gf_receive(server.socket, &byte, 1).bytes, 1U);
        EXPECT_EQ(byte, 'x');
    }
}

// Reads until `size` bytes came, in reads of at most `chunk` bytes.
std::string lf_readExactly(const net::Socket& socket, std::size_t size, std::size_t chunk)
{
    std::string text;
    std::vector<char> buffer(chunk);
    // TCP is a byte stream without message borders, so the text is gathered until the size is
    // reached. 16 bytes in chunks of 3 take at least six reads.
    while (text.size() < size) {
        // The limit applies to each wait and not to the whole transfer, so a long transfer passes
        // as long as data keeps coming.
        if (net::gf_waitReadable(socket, WAIT_LIMIT) != net::Wait::Ready) {
            ADD_FAILURE() << "stalled after " << text.size() << " bytes";
            break;
        }
        // The last read may bring more than was still wanted. The surplus is kept, so unexpected
        // extra bytes make the caller's comparison fail.
        const auto got = net::gf_receive(socket, buffer.data(), buffer.size());
        // An early end is recorded as a failure and the text so far is returned, so the caller's
        // comparison shows how far it got.
        if (got.error != 0 || got.closed) {
            ADD_FAILURE() << "read ended after " << text.size() << " bytes, error " << got.error;
            break;
        }
        text.append(buffer.data(), got.bytes);
    }
    return text;
}

} // namespace

TEST(NetTest, DatagramsArriveWholeOrReportedTruncated)
{
    // The sizes in the table are chosen around this value: 8 bytes just fit, and of 9 bytes the
    // last is cut off and reported.
    constexpr std::size_t BUFFER_BYTES = 8;
    struct Case {
        const char* name;
        std::string sent;
        std::string received;
        bool truncated;
    };
    // Sent in this order, so each case also shows that the one before it
    // (a truncated one especially) left nothing behind.
    const std::vector<Case> cases = {
        {"fits", "hello", "hello", false},
        {"fills the buffer exactly", "12345678", "12345678", false},
        {"one byte too long", "123456789", "12345678", true},
        {"far too long", std::string(1000, 'x'), "xxxxxxxx", true},
        {"after truncation", "next", "next", false},
        {"empty", "", "", false},
    };
    for (const bool loopbackOnly : {true, false}) {
        SCOPED_TRACE(loopbackOnly ? "bound to loopback" : "bound to every interface");
        const auto receiver = lf_udpReceiver(loopbackOnly);
        ASSERT_TRUE(receiver.socket.valid());
        const auto sender = net::gf_udpSender();
        ASSERT_EQ(sender.error, 0);
        // All six datagrams, about 1 KB of payload, are sent before the first is read and wait in
        // the receiver's buffer. UDP in general promises neither delivery nor order; the test
        // relies on the local path keeping both.
        for (const auto& c : cases) {
            ASSERT_EQ(net::gf_sendDatagram(sender.socket, LOOPBACK, receiver.port, c.sent), 0) << c.name;
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(net::gf_waitReadable(receiver.socket, WAIT_LIMIT), net::Wait::Ready);
            char buffer[BUFFER_BYTES] = {};
            const auto got = net::gf_receiveDatagram(receiver.socket, buffer, sizeof(buffer));
            EXPECT_EQ(got.error, 0);
            EXPECT_EQ(got.truncated, c.truncated);
            // An empty datagram is a valid message of 0 bytes. On a TCP socket 0 bytes mean that
            // the peer has closed, so the two must not be mixed up here.
            EXPECT_FALSE(got.closed);
            // The text is built from the byte count, because a full buffer has no terminating
            // zero.
            EXPECT_EQ(std::string(buffer, got.bytes), c.received);
        }
    }
}

TEST(NetTest, SecondBindOfABusyPortFails)
{
    struct Case {
        const char* name;
        std::function<net::BindResult(std::uint16_t)> bind;
    };
    const std::vector<Case> cases = {
        {"udp on loopback", [](std::uint16_t port) { return net::gf_udpBind(port, true); }},
        {"udp on every interface", [](std::uint16_t port) { return net::gf_udpBind(port, false); }},
        {"tcp listener", [](std::uint16_t port) { return net::gf_tcpListen(port); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = testPorts::bindFree(c.bind);
        ASSERT_TRUE(first.socket.valid());
        // first lives until the end of the loop body, so its port is still taken when the same
        // bind is tried again.
        const auto second = c.bind(first.port);
        EXPECT_EQ(second.error, net::ERR_ADDRESS_IN_USE);
        EXPECT_FALSE(second.socket.valid());
    }
}

TEST(NetTest, SocketsBindWhereAsked)
{
    struct Case {
        const char* name;
        std::function<Bound()> bind;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"tcp listener", [] { return lf_listener(); }, "127.0.0.1"},
        {"udp on loopback", [] { return lf_udpReceiver(true); }, "127.0.0.1"},
        {"udp on every interface", [] { return lf_udpReceiver(false); }, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bound = c.bind();
        ASSERT_TRUE(bound.socket.valid());
        EXPECT_EQ(net::gf_localAddress(bound.socket), c.host + ":" + std::to_string(bound.port));
    }
}

TEST(NetTest, TcpDeliversEverySendInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> sends;
        std::size_t readChunk; // bytes per read on the receiving side
    };
    const std::vector<Case> cases = {
        {"one byte", {"x"}, 16},
        {"one message split over two sends", {"POS 51.4", "7 -0.45\n"}, 16},
        {"reads smaller than the message", {"0123456789abcdef"}, 3},
        {"more than the socket buffers hold", {std::string(4 << 20, 'a') + "end"}, 65536},
    };
    const auto listener = lf_listener();
    ASSERT_TRUE(listener.socket.valid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, so bytes left unread by a failed case cannot show up in
        // the next.
        auto connection = lf_connect(listener);
        ASSERT_TRUE(connection.client.valid() && connection.server.valid());
        // Turns off Nagle's algorithm, which holds back small writes while earlier data is
        // unacknowledged. The bytes received must be the same either way.
        EXPECT_TRUE(net::gf_setNoDelay(connection.client));
        std::string expected;
        for (const auto& part : c.sends) {
            expected += part;
        }
        // The last case sends 4 * 1024 * 1024 + 3 = 4194307 bytes. On a single thread the send
        // could wait for room that only the read below can make, so it gets a thread of its own.
        std::jthread sender([&] {
            for (const auto& part : c.sends) {
                EXPECT_EQ(net::gf_sendAll(connection.client, part), 0);
            }
        });
        // Closed before the sender is joined, so a failed read cannot leave
        // it blocked on a full socket.
        const net::Socket reader = std::move(connection.server);
        // Locals are destroyed in reverse order: reader closes first, then the destructor of
        // sender joins the thread, and connection, which that thread uses, goes last.
        EXPECT_EQ(lf_readExactly(reader, expected.size(), c.readChunk), expected);
    }
}

TEST(NetTest, ReceiveAfterPeerClosedReportsClosed)
{
    const auto listener = lf_listener();
    ASSERT_TRUE(listener.socket.valid());
    auto connection = lf_connect(listener);
    ASSERT_TRUE(connection.client.valid() && connection.server.valid());
    ASSERT_EQ(net::gf_sendAll(connection.client, "bye"), 0);
    connection.client.close();
    EXPECT_FALSE(connection.client.valid());

    // Data sent before the close still comes first.
    EXPECT_EQ(lf_readExactly(connection.server, 3, 16), "bye");
    // An orderly close also makes a socket readable. The wait is therefore Ready and not Timeout,
    // and the receive then reports the end with 0 bytes and no error.
    ASSERT_EQ(net::gf_waitReadable(connection.server, WAIT_LIMIT), net::Wait::Ready);
    char buffer[16];
    const auto got = net::gf_receive(connection.server, buffer, sizeof(buffer));
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, 0U);
    EXPECT_EQ(got.error, 0);
}

TEST(NetTest, ConnectFailuresCarryTheirError)
{
    // A port that was just listened on and closed has no listener.
    std::uint16_t closedPort = 0;
    {
        // The inner scope ends the listener's life and so closes its socket; only the port number
        // is carried out.
        const auto listener = lf_listener();
        ASSERT_TRUE(listener.socket.valid());
        closedPort = listener.port;
    }
    struct Case {
        const char* name;
        std::string host;
        net::Family family;
        std::vector<int> errors; // any of them
    };
    // The .invalid ending is reserved for names that must not resolve, and an address of the wrong
    // family fails in the lookup as well. In these cases the port plays no part, while the refused
    // ones need a port without a listener.
    const std::vector<Case> cases = {
        {"nothing listens", LOOPBACK, net::Family::Any, {net::ERR_CONNECTION_REFUSED}},
        {"nothing listens at the name's address", "localhost", net::Family::Ipv4, {net::ERR_CONNECTION_REFUSED}},
        {"host empty", "", net::Family::Any, {net::ERR_INVALID_ARGUMENT}},
        // Without a name server the resolver can only say "try again".
        {"name that does not exist",
         "no-such-host.invalid",
         net::Family::Any,
         {net::ERR_HOST_NOT_FOUND, net::ERR_TRY_AGAIN}},
        {"IPv4 address, only IPv6 wanted", LOOPBACK, net::Family::Ipv6, {net::ERR_HOST_NOT_FOUND, net::ERR_NO_DATA}},
        {"IPv6 address, only IPv4 wanted", "::1", net::Family::Ipv4, {net::ERR_HOST_NOT_FOUND, net::ERR_NO_DATA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = net::gf_tcpConnect(c.host, closedPort, WAIT_LIMIT, c.family);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), result.error), c.errors.end()) << result.error;
        EXPECT_FALSE(result.socket.valid());
    }
}

TEST(NetTest, ConnectsToANameOrAnIpv4Address)
{
    const auto listener = lf_listener();
    ASSERT_TRUE(listener.socket.valid());
    lf_expectConnects(listener, {{LOOPBACK, net::Family::Any},
                                 {LOOPBACK, net::Family::Ipv4},
                                 {"localhost", net::Family::Any},
                                 {"localhost", net::Family::Ipv4}});
}

TEST(NetTest, ConnectsOverIpv6Loopback)
{
    // Used only for its error, to tell a machine without IPv6 from a real failure. Other errors,
    // such as a busy port, do not skip the test; the bind below then has to succeed.
    const auto probe = net::gf_tcpListen(testPorts::next(), net::Family::Ipv6);
    if (probe.error == net::ERR_FAMILY_NOT_SUPPORTED || probe.error == net::ERR_ADDRESS_NOT_AVAILABLE) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    const auto listener =
        testPorts::bindFree([](std::uint16_t port) { return net::gf_tcpListen(port, net::Family::Ipv6); });
    ASSERT_TRUE(listener.socket.valid());
    // Brackets keep the colons of the IPv6 address apart from the one before the port.
    EXPECT_EQ(net::gf_localAddress(listener.socket), "[::1]:" + std::to_string(listener.port));
    lf_expectConnects(listener, {{"::1", net::Family::Any}, {"::1", net::Family::Ipv6}});
}

TEST(NetTest, WaitReadableTimesOutWhenNothingCame)
{
    // At least 150 of the 200 ms must pass. The same number taken as microseconds would return
    // long before that.
    constexpr auto TIMEOUT = 200ms;
    const auto receiver = lf_udpReceiver();
    ASSERT_TRUE(receiver.socket.valid());
    // steady_clock never goes backwards, so a change of the system time during the wait cannot
    // distort the result.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net::gf_waitReadable(receiver.socket, TIMEOUT), net::Wait::Timeout);
    // Catches a timeout read in the wrong unit; the slack covers a coarse timer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, TIMEOUT - 50ms);
}

TEST(NetTest, ClosedSocketCannotBeWaitedOn)
{
    auto receiver = lf_udpReceiver();
    ASSERT_TRUE(receiver.socket.valid());
    receiver.socket.close();
    EXPECT_EQ(receiver.socket.handle(), net::Socket::INVALID);
    // With a zero timeout the call need not wait, yet the answer must be Error and not Timeout: a
    // caller that tries again after a timeout would otherwise never learn that its socket is gone.
    EXPECT_EQ(net::gf_waitReadable(receiver.socket, 0ms), net::Wait::Error);
    // Asked directly after the failed wait, since another network call in between could replace
    // the last error.
    EXPECT_EQ(net::gf_lastNetError(), net::ERR_NOT_SOCKET);
}

TEST(NetTest, ListenerRestartsWhileOldConnectionsLinger)
{
    auto listener = lf_listener();
    ASSERT_TRUE(listener.socket.valid());
    {
        auto connection = lf_connect(listener);
        ASSERT_TRUE(connection.client.valid() && connection.server.valid());
        // The server closing first leaves its side of the connection in TIME_WAIT.
        connection.server.close();
        char buffer[4];
        // The client waits until the server's close has arrived before its own socket goes away,
        // which makes sure that the server side was the first to close.
        ASSERT_EQ(net::gf_waitReadable(connection.client, WAIT_LIMIT), net::Wait::Ready);
        EXPECT_TRUE(net::gf_receive(connection.client, buffer, sizeof(buffer)).closed);
    }
    // A port with a live listener cannot be bound again, so the old one goes first and only the
    // finished connection still lingers on the port.
    listener.socket.close();
    // On POSIX systems a bind to such a port is refused as in use unless SO_REUSEADDR was set
    // beforehand; without it a restarted server would have to wait until TIME_WAIT has run out.
    const auto again = net::gf_tcpListen(listener.port);
    EXPECT_EQ(again.error, 0);
}
