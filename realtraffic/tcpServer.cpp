/*
 * Holds one listening socket and at most one accepted client, and writes text lines to that
 * client. gf_openTcpServer has to come first; gf_connectRealTraffic then blocks until a client is
 * there and evaluates its version reply, and after that gf_requestTraffic keeps the link going,
 * including the wait for a new client. Outgoing lines pass through lf_sendDataPacket, which drops
 * the client on a failed send, so g_clientConnected decides for the other functions whether to
 * send, wait or do nothing. The waits run in slices of at most a second, so that a stop request is
 * seen in time.
 */
#include "realtraffic/tcpServer.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/net.h"
#include "core/stopState.h"
#include "core/timeUtc.h"
#include "core/version.h"
#include "realtraffic/trafficReaders.h"
#include "realtraffic/winsockErrors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

std::atomic<bool> g_awaitingRealTraffic{true};

namespace {

using Clock = std::chrono::steady_clock;

// Both the size of one receive and the limit for the whole version reply gathered in
// lf_readVersionReply.
constexpr std::size_t RECEIVE_BYTES = 16384;
// The waits for RealTraffic look at the stop flags this often, so that a
// close is never held up by an absent RealTraffic.
constexpr auto STOP_CHECK_INTERVAL = std::chrono::seconds(1);
constexpr auto VERSION_REPLY_WAIT = std::chrono::seconds(5);
constexpr int ERR_TYPE_NOT_FOUND = 10109;       // Winsock's answer to a port text that is no number
// Compared with latitude and longitude separately; 0.0001 degrees of latitude is about 11 m.
constexpr double UNKNOWN_POSITION_DEG = 0.0001; // closer to 0,0 is no position yet

// Used by the worker alone.
net::Socket g_listenSocket;
// Goes together with g_clientConnected: the socket is in place before the flag is set, and the
// flag is cleared before the socket is closed.
net::Socket g_clientSocket;
std::atomic<bool> g_clientConnected{false};
// Empty until a hook is installed, and calling an empty std::function throws, so it is tested
// before the call.
std::function<void()> g_endLiveAircraft;

bool lf_stopRequested()
{
    return g_stopRequested.load() || g_closingDown.load();
}

// Accepts nothing but the digits of 1 to 65535. "49000" passes; "65536" overflows the 16-bit
// target, "80x" leaves a rest, " 80" starts with a blank that from_chars does not skip, and "0" is
// refused because it would not name a fixed port.
std::optional<std::uint16_t> lf_parsePort(std::string_view text)
{
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || port == 0) {
        return std::nullopt;
    }
    return port;
}

// Accepts RealTraffic when no client is connected. Waits until it connects
// or a stop is requested; false when no client was taken.
bool lf_waitForClient()
{
    // False means that no new client was taken, not that none is there: callers use the result to
    // run their steps for a fresh connection.
    if (g_clientConnected.load()) {
        return false;
    }
    // A closed listening socket ends the wait at once, so after gf_closeSockets this returns false
    // without blocking.
    while (g_listenSocket.valid() && !lf_stopRequested()) {
        const net::Wait wait = net::gf_waitReadable(g_listenSocket, STOP_CHECK_INTERVAL);
        if (wait == net::Wait::Timeout) {
            continue;
        }
        if (wait == net::Wait::Error) {
            gf_logWhileRunning(fmt::format("waitForClient: {}", gf_winsockErrorText(net::gf_lastNetError())));
            return false;
        }
        net::BindResult accepted = net::gf_tcpAccept(g_listenSocket);
        if (!accepted.socket.valid()) {
            gf_logWhileRunning(fmt::format("waitForClient: {}", gf_winsockErrorText(accepted.error)));
            return false;
        }
        // Without the no-delay option TCP may hold back a short request line until earlier data is
        // acknowledged.
        if (!net::gf_setNoDelay(accepted.socket)) {
            // The accepted socket closes here: RealTraffic connects again.
            gf_logWhileRunning(fmt::format("waitForClient interrupted: {} setsockopt failed with error {}",
                                           gf_nowTimeOfDay(), gf_winsockErrorText(net::gf_lastNetError())));
            return false;
        }
        g_clientSocket = std::move(accepted.socket);
        g_clientConnected.store(true);
        return true;
    }
    return false;
}

// Expects a connected client. On failure the client is already closed and the flag cleared when
// this returns, so a caller only has to deal with the consequences, such as the window's status.
bool lf_sendDataPacket(std::string_view line)
{
    const int error = net::gf_sendAll(g_clientSocket, line);
    if (error == 0) {
        return true;
    }
    gf_logWhileRunning(fmt::format("sendDataPacket to RealTraffic failed: {}", gf_winsockErrorText(error)));
    g_clientConnected.store(false);
    g_clientSocket.close();
    gf_logWhileRunning("RealTraffic client socket closed");
    return false;
}

// The reply at the start of the text once it is complete: up to the end of
// the first JSON object or to the first line end, whichever comes first.
std::optional<std::string_view> lf_completeReply(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    // Only a text that starts with "{" can end at a closing brace; other text is complete at a
    // line end and not before.
    const bool object = text[start] == '{';
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        // Tested ahead of the string state, so a line end closes the reply even inside an
        // unfinished object or string. The first character is never a line end, so i - 1 stays
        // within the reply. With "abc\r\n" i is 4, end becomes 2 and the result is the three
        // characters "abc".
        if (c == '\n') {
            const std::size_t end = text.find_last_not_of("\r", i - 1);
            return text.substr(start, end + 1 - start);
        }
        if (!object) {
            continue;
        }
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return text.substr(start, i + 1 - start);
        }
    }
    return std::nullopt;
}

// TCP keeps no message bounds: the reply may come in pieces or together with
// more, so it is gathered until complete, the peer closes, or 5 s passed.
std::string lf_readVersionReply()
{
    std::string received;
    std::vector<char> buffer(RECEIVE_BYTES);
    // Set once for the whole reply, so a peer that sends single bytes cannot extend the wait.
    const auto deadline = Clock::now() + VERSION_REPLY_WAIT;
    while (!lf_completeReply(received) && !lf_stopRequested()) {
        // The limit is reached without a complete reply. The empty result is handled by
        // gf_readRealTrafficVersion like no answer at all.
        if (received.size() >= RECEIVE_BYTES) {
            gf_logWhileRunning(fmt::format("receive: buffer overrun: {}", received.size()));
            return {};
        }
        // The cast cuts off fractions, so less than one millisecond left already counts as
        // expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Waits for the shorter of the remaining time and the stop interval: with 5 s left it
        // looks after 1 s, with 300 ms left after 300 ms.
        const net::Wait wait =
            net::gf_waitReadable(g_clientSocket, std::min<std::chrono::milliseconds>(left, STOP_CHECK_INTERVAL));
        if (wait == net::Wait::Timeout) {
            continue;
        }
        if (wait == net::Wait::Error) {
            gf_logWhileRunning(fmt::format("receive: {}", gf_winsockErrorText(net::gf_lastNetError())));
            break;
        }
        // Asks for no more than still fits, so received never grows beyond RECEIVE_BYTES.
        const net::ReceiveResult got =
            net::gf_receive(g_clientSocket, buffer.data(), std::min(buffer.size(), RECEIVE_BYTES - received.size()));
        if (got.error != 0) {
            gf_logWhileRunning(fmt::format("receive: {}", gf_winsockErrorText(got.error)));
            break;
        }
        if (got.closed || got.bytes == 0) {
            break;
        }
        received.append(buffer.data(), got.bytes);
    }
    // Also reached after an error or a close, since a reply may have been completed by then. What
    // follows the complete reply is discarded.
    if (const auto reply = lf_completeReply(received)) {
        return std::string(*reply);
    }
    // Whatever came before the time ran out; it is judged as it is.
    const std::size_t start = received.find_first_not_of(" \t\r\n");
    return start == std::string::npos ? std::string{} : received.substr(start);
}

void lf_showNotProfessional(std::string_view reason, std::string_view reply)
{
    gf_logWhileRunning(fmt::format("RealTraffic version reply {}, standard edition assumed: {}", reason, reply));
    g_rtProfessional.store(false);
    gf_linkStatusSink().editionText({});
}

// Angles go out in radians, pitch and bank multiplied by 100000 and altitude in thousandths of a
// foot: 0.05 rad of pitch becomes 5000, 1000 ft becomes 1000000, latitude 45 becomes 0.785398. Six
// decimals of a radian resolve the position to about 6 m.
std::string lf_qs121Line(const UserSnapshot& user)
{
    // Whole numbers where RealTraffic expects them: "{:.0f}", never "{:.0}".
    return fmt::format("Qs121={:.0f};{:.0f};{:.6f};{:.0f};{};{:.6f};{:.6f}\r\n", user.pitchRad * 100000.0,
                       user.bankRad * 100000.0, user.headingRad, user.altitudeFt * 1000.0, user.groundSpeedKt * 1000.0,
                       user.position.lat * DEG_TO_RAD, user.position.lon * DEG_TO_RAD);
}

} // namespace

void gf_openTcpServer(const std::string& portText)
{
    net::gf_netStartup();
    const std::optional<std::uint16_t> port = lf_parsePort(portText);
    // Thrown before a socket is opened, and with a different text from the bind failure below.
    if (!port) {
        throw std::runtime_error(fmt::format("getaddrinfo failed with error {}", ERR_TYPE_NOT_FOUND));
    }
    // Loopback only: the user's position is for RealTraffic on this PC alone.
    net::BindResult listening = net::gf_tcpListen(*port);
    if (!listening.socket.valid()) {
        throw std::runtime_error(
            fmt::format("Bind failed at port {} with error {}", portText, gf_winsockErrorText(listening.error)));
    }
    // Replaced only after a successful bind, so a call that throws leaves the previous listening
    // socket as it was.
    g_listenSocket = std::move(listening.socket);
}

void gf_connectRealTraffic()
{
    if (!g_rtOnThisPc.load()) {
        return;
    }
    gf_reportMessage(fmt::format("Waiting for RealTraffic to connect to {} ...", PRODUCT_NAME));
    gf_logWhileRunning("");
    // Done before the wait, so that QNH, timestamps and callsigns of an earlier link do not carry
    // over into the new one.
    gf_resetReaderLinkState();
    if (lf_waitForClient()) {
        const bool asked = lf_sendDataPacket("Qs999=version\r\n");
        // A failed request gives an empty reply, which sets the standard edition without waiting
        // for an answer.
        gf_readRealTrafficVersion(asked ? lf_readVersionReply() : std::string{});
        // Reads the flag instead of passing true, because the version request may just have lost
        // the client.
        gf_linkStatusSink().realTrafficConnected(g_clientConnected.load());
        // Stays true when the wait ended by a stop or an error, as no client was taken then.
        g_awaitingRealTraffic.store(false);
        gf_logWhileRunning("RealTraffic connected");
    }
    gf_linkStatusSink().clearMessage();
}

void gf_readRealTrafficVersion(std::string_view reply)
{
    if (reply.empty()) {
        gf_reportMessage("No RealTraffic version received?");
        g_rtProfessional.store(false);
        return;
    }
    // The arguments switch exceptions off: bad input yields a discarded value, so a reply cut
    // short by the time limit ends up in the branch below.
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded()) {
        lf_showNotProfessional("is no JSON", reply);
        return;
    }
    if (!parsed.is_object()) {
        g_rtProfessional.store(false);
        gf_linkStatusSink().editionText({});
        return;
    }
    // An object without "level" counts as the standard edition.
    std::int64_t level = 1;
    if (const auto found = parsed.find("level"); found != parsed.end()) {
        // Both "2" in quotes and 2.0 fail here, as the JSON library does not class them as
        // integers.
        if (!found->is_number_integer()) {
            lf_showNotProfessional("has a level that is no whole number", reply);
            return;
        }
        level = found->get<std::int64_t>();
    }
    std::string reportedVersion;
    if (const auto found = parsed.find("version"); found != parsed.end()) {
        if (found->is_string()) {
            reportedVersion = found->get<std::string>();
        } else {
            // Only the shown text suffers: the level still decides the edition, and the version
            // part stays empty.
            gf_logWhileRunning(fmt::format("RealTraffic version reply has a version that is no text: {}", reply));
        }
    }
    const bool professional = level == 2;
    g_rtProfessional.store(professional);
    gf_linkStatusSink().editionText(fmt::format("RT{} edition: {}", professional ? " prof" : " stnd", reportedVersion));
}

// One call does one thing: it sends the position, or it waits for a client. After a reconnection
// the position goes out with the next call. The wait blocks the calling thread until a client
// comes, the wait fails or a stop is requested.
void gf_requestTraffic(const UserSnapshot& user)
{
    // One coordinate away from zero is enough, so a position on the equator at longitude 10 is
    // known.
    const bool positionKnown =
        std::abs(user.position.lat) > UNKNOWN_POSITION_DEG || std::abs(user.position.lon) > UNKNOWN_POSITION_DEG;
    if (!g_rtOnThisPc.load() || !positionKnown) {
        return;
    }
    if (!g_clientConnected.load()) {
        // Once an exit reason is set no new client is awaited, as that would delay the end of the
        // run. The version is not asked again here; g_rtProfessional keeps its value.
        if (g_exitReason.load() == ExitReason::NotYetSet && lf_waitForClient()) {
            gf_linkStatusSink().realTrafficConnected(true);
            gf_reportMessage(fmt::format("{} RealTraffic re-connected", gf_nowTimeOfDay()));
            gf_linkStatusSink().clearMessage();
        }
        return;
    }
    if (lf_sendDataPacket(lf_qs121Line(user))) {
        return;
    }
    gf_linkStatusSink().realTrafficConnected(false);
    // During close-down the hook is skipped, and the link state is reset all the same.
    if (!g_closingDown.load() && g_endLiveAircraft) {
        g_endLiveAircraft();
    }
    gf_resetReaderLinkState();
    gf_reportMessage(fmt::format("{} RealTraffic gone? Wait for RealTraffic to re-connect ...", gf_nowTimeOfDay()));
}

// The line carries milliseconds: 1700000000 becomes 1700000000000. The result of the send is not
// needed, because a failure clears g_clientConnected and the next gf_requestTraffic sees that.
void gf_sendQs123(std::int64_t unixSeconds)
{
    if (g_clientConnected.load() && unixSeconds >= 1) {
        lf_sendDataPacket(fmt::format("Qs123={}\r\n", unixSeconds * 1000));
    }
}

// Has to run before gf_closeSockets, which clears the flag tested here.
void gf_sendExit()
{
    if (g_clientConnected.load()) {
        lf_sendDataPacket("exit\r\n");
    }
}

void gf_closeSockets()
{
    g_clientConnected.store(false);
    g_clientSocket.close();
    g_listenSocket.close();
}

void gf_setEndLiveAircraftHook(std::function<void()> hook)
{
    g_endLiveAircraft = std::move(hook);
}
