/*
 * Receives UDP datagrams on a thread of its own and hands them to a derived reader.
 * ReaderThread::start launches UdpReceiver::run, which binds the port, calls onBound and stays in
 * receiveLoop until m_stop is set or an error is thrown. The loop counts datagrams in an atomic,
 * and watchdogLook compares that count from another thread to tell a silent stream from a live
 * one. The status sink used by both sides is an exchangeable pointer that is never null.
 */
#include "realtraffic/udpReceiver.h"

#include "core/log.h"
#include "core/stopState.h"
#include "realtraffic/winsockErrors.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

std::atomic<bool> g_rtOnThisPc{false};

namespace {

constexpr auto RECEIVE_WAIT = std::chrono::seconds(1); // longest wait before the stop flag is seen

LinkStatusSink g_silentSink;
std::atomic<LinkStatusSink*> g_linkStatusSink{&g_silentSink};

} // namespace

// Null brings back the silent sink, so callers of gf_linkStatusSink need no test. The sink is not
// owned and has to outlive its use by the reader threads.
void gf_setLinkStatusSink(LinkStatusSink* sink)
{
    g_linkStatusSink.store(sink != nullptr ? sink : &g_silentSink);
}

LinkStatusSink& gf_linkStatusSink()
{
    return *g_linkStatusSink.load();
}

// The handlers are needed because an exception leaving a thread function terminates the program.
// onStop marks a requested end only; after an error gf_readerStopped is called in its place.
void UdpReceiver::run(std::uint16_t port)
{
    try {
        net::gf_netStartup();
        net::BindResult bound = net::gf_udpBind(port, g_rtOnThisPc.load());
        if (!bound.socket.valid()) {
            throw std::runtime_error(
                fmt::format("bind to stream socket failed, error: {}", gf_winsockErrorText(bound.error)));
        }
        onBound();
        gf_logIndented(fmt::format("{} connected", m_name));
        receiveLoop(bound.socket);
        bound.socket.close();
        onStop();
    } catch (const std::exception& e) {
        gf_readerStopped(m_name, e.what());
    } catch (...) {
        gf_readerStopped(m_name, "unknown exception in UdpReceiver::run");
    }
    gf_logIndented(fmt::format("{} disconnected", m_name));
}

void UdpReceiver::receiveLoop(const net::Socket& socket)
{
    std::vector<char> buffer(UDP_BUFFER_BYTES);
    std::string lastDatagram;
    while (!m_stop.load()) {
        const net::Wait wait = net::gf_waitReadable(socket, RECEIVE_WAIT);
        if (wait == net::Wait::Timeout) {
            continue;
        }
        if (wait == net::Wait::Error) {
            throw std::runtime_error(fmt::format("receive error: {}", gf_winsockErrorText(net::gf_lastNetError())));
        }
        const net::ReceiveResult got = net::gf_receiveDatagram(socket, buffer.data(), UDP_BUFFER_BYTES);
        // Windows reports a datagram longer than the buffer as an error, POSIX
        // cuts it off: either way it is skipped, never the end of the reader.
        if (got.truncated || got.error == net::ERR_MSG_SIZE || got.bytes >= UDP_BUFFER_BYTES) {
            // A datagram that exactly fills the buffer is skipped too, since it cannot be told
            // from one that was cut off. The larger number is logged because an error may come
            // with a smaller byte count.
            gf_logWhileRunning(fmt::format("buffer overrun: {} bytes", std::max(got.bytes, UDP_BUFFER_BYTES)));
            continue;
        }
        // Windows reports an ICMP unreachable of an earlier send this way: nothing was lost.
        if (got.error == net::ERR_CONNECTION_RESET) {
            continue;
        }
        // The tolerated errors have been sorted out above; what is left ends the reader through
        // the handler in run.
        if (got.error != 0) {
            throw std::runtime_error(fmt::format("receive error: {}", gf_winsockErrorText(got.error)));
        }
        if (got.bytes == 0) {
            continue;
        }
        // Counted before the duplicate test, so a source that repeats itself still keeps the link
        // from going stale.
        m_datagramCount.fetch_add(1);
        // A view into the buffer that the next receive overwrites, so onMessage must copy what it
        // wants to keep.
        const std::string_view datagram(buffer.data(), got.bytes);
        // From another PC a datagram repeated in a row is a duplicate, not news.
        if (!g_rtOnThisPc.load() && datagram == lastDatagram) {
            continue;
        }
        // Only the latest datagram is remembered: of A, A, B, A the second A is dropped and the
        // last one passes.
        lastDatagram.assign(datagram);
        onMessage(datagram);
    }
}

// Reports stale at every silent look, but receiving only once after it. With counts 5, 5, 7, 9 at
// successive looks the second gives Stale, the third Receiving and the fourth nothing. Only
// equality is tested, so a wrapping counter does no harm.
std::optional<LinkStatus> UdpReceiver::watchdogLook()
{
    const std::uint32_t count = m_datagramCount.load();
    std::optional<LinkStatus> shown;
    if (count == m_watchdogCount.load()) {
        shown = LinkStatus::Stale;
        m_okShown.store(false);
    } else if (!m_okShown.exchange(true)) {
        shown = LinkStatus::Receiving;
    }
    m_watchdogCount.store(count);
    return shown;
}

void UdpReceiver::resetWatchdog()
{
    m_datagramCount.store(0);
    m_watchdogCount.store(0);
    // Receiving counts as already shown, so datagrams after a reset report nothing, while a look
    // without any reports Stale.
    m_okShown.store(true);
}

void ReaderThread::start(std::uint16_t port)
{
    // The order matters: clearing the stop flag before the join could let the old thread run on,
    // and the join would then not return.
    requestStop();
    join();
    m_reader.clearStop();
    m_thread = std::jthread([this, port] { m_reader.run(port); });
}

void ReaderThread::join()
{
    // False for a thread never started or already joined, so repeated calls do no harm.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
