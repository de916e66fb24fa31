#pragma once
// The receiving side of RealTraffic's UDP streams: a loop that hands every
// datagram to its reader, the thread that runs it, and what the link shares
// with the application shell (where RealTraffic runs, what the window shows).
#include "core/net.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// RealTraffic runs on this PC: set by the shell before a run. The readers then
// listen on 127.0.0.1 only and take every datagram; from another PC they
// listen on every interface and drop a datagram repeated byte for byte.
extern std::atomic<bool> g_rtOnThisPc;

// The link states the window shows for each stream.
enum class LinkStatus : std::int32_t { Receiving = 1, Stale = 2, Stopped = 3 };

// What the link shows in the window. The link keeps no window state of its
// own: the shell installs a sink that updates its window model and repaints.
// The readers call it from their threads and the TCP server from the worker,
// so an implementation must be thread-safe and return quickly.
class LinkStatusSink {
public:
    virtual ~LinkStatusSink() = default;
    virtual void trafficLinkStatus(LinkStatus /*status*/) {}
    virtual void qnhLinkStatus(LinkStatus /*status*/) {}
    virtual void qnhShown(int /*hpa*/) {}
    // The RealTraffic indicator of the status band.
    virtual void realTrafficConnected(bool /*connected*/) {}
    // "RT prof edition: 10.0.1"; empty when the edition is not known.
    virtual void editionText(const std::string& /*text*/) {}
    virtual void clearMessage() {}
};
// The sink must outlive every reader thread; nullptr shows nothing.
void gf_setLinkStatusSink(LinkStatusSink* sink);
LinkStatusSink& gf_linkStatusSink();

// Size of the receive buffer: a datagram that fills it is taken as cut off.
constexpr std::size_t UDP_BUFFER_BYTES = 16384;

// One UDP stream of RealTraffic. run() is the body of the reader's thread; a
// derived reader handles each datagram in onMessage.
class UdpReceiver {
public:
    explicit UdpReceiver(std::string name) : m_name(std::move(name)) {}
    virtual ~UdpReceiver() = default;
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Binds the port and receives until the stop flag is set. A failure is
    // reported with gf_readerStopped, which restarts the run.
    void run(std::uint16_t port);

    // Takes effect within a second (the loop waits in 1 s slices).
    void requestStop() { m_stop.store(true); }
    void clearStop() { m_stop.store(false); }
    const std::string& name() const { return m_name; }
    std::uint32_t datagramCount() const { return m_datagramCount.load(); }

    // The watchdog's look at this stream: Stale when no datagram arrived
    // since the previous look, Receiving on the first look that sees
    // datagrams again, nothing when the shown status stays.
    std::optional<LinkStatus> watchdogLook();
    // Counters to 0 and the stream counted as shown receiving.
    void resetWatchdog();

protected:
    // The socket is bound: the reader's link is receiving.
    virtual void onBound() {}
    virtual void onMessage(std::string_view datagram) = 0;
    // The loop ended on the stop flag.
    virtual void onStop() {}

private:
    void receiveLoop(const net::Socket& socket);

    const std::string m_name;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint32_t> m_datagramCount{0};
    std::atomic<std::uint32_t> m_watchdogCount{0};
    std::atomic<bool> m_okShown{true};
};

// Runs one reader on its own thread. A reader object is reused by every run,
// so a new start first stops and joins the thread of the previous run: two
// threads never share one reader.
class ReaderThread {
public:
    explicit ReaderThread(UdpReceiver& reader) : m_reader(reader) {}
    ~ReaderThread()
    {
        requestStop();
        join();
    }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    void start(std::uint16_t port);
    void requestStop() { m_reader.requestStop(); }
    // Waits until the thread has ended; at once when none runs.
    void join();

private:
    UdpReceiver& m_reader;
    std::jthread m_thread;
};
