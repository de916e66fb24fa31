#pragma once
// RealTraffic's two UDP streams: traffic records on one port, the local QNH
// as JSON on the other. Each has one reader object and one thread, started
// anew by every run and joined at its close-down.
#include "realtraffic/udpReceiver.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint16_t QNH_PORT = 49004;
constexpr std::uint16_t TRAFFIC_PORT = 49005;

constexpr int STANDARD_QNH_HPA = 1013;
constexpr int MIN_QNH_HPA = 900;
constexpr int MAX_QNH_HPA = 1100; // a larger value is inches of mercury x 100
constexpr double HPA_PER_INHG_X100 = 0.33865307;

// The link statuses as the window shows them (written by the reader threads
// and the watchdog, published through the link status sink).
extern std::atomic<LinkStatus> g_trafficLinkStatus;
extern std::atomic<LinkStatus> g_qnhLinkStatus;

class FeedQueue;

// Hands each traffic record to the record parser, which queues it.
class TrafficReader : public UdpReceiver {
public:
    TrafficReader() : UdpReceiver("Traffic Reader") { m_fields.reserve(64); }
    // Where the records go; set while no reader thread runs.
    void setFeedQueue(FeedQueue& queue) { m_queue = &queue; }

protected:
    void onBound() override;
    void onMessage(std::string_view datagram) override;
    void onStop() override;

private:
    std::vector<std::string_view> m_fields; // the reader thread's alone
    FeedQueue* m_queue = nullptr;
};

// Publishes the QNH of each weather datagram in g_trafficReaderState.qnhHpa.
class QnhReader : public UdpReceiver {
public:
    QnhReader() : UdpReceiver("QNH Reader") {}
    void resetLastQnh() { m_lastQnhHpa.store(STANDARD_QNH_HPA); }

protected:
    void onBound() override;
    void onMessage(std::string_view datagram) override;
    void onStop() override;

private:
    std::atomic<int> m_lastQnhHpa{STANDARD_QNH_HPA};
};

extern TrafficReader g_trafficReader;
extern QnhReader g_qnhReader;

// The readers' threads. Start stops and joins a thread left from before.
void gf_startQnhReader(std::uint16_t port = QNH_PORT);
void gf_startTrafficReader(FeedQueue& queue, std::uint16_t port = TRAFFIC_PORT);
void gf_stopReaders();
void gf_joinReaders();

// What the readers know of the link, back to the start values: QNH 1013, no
// record timestamp, no callsigns collected, the watchdog counting afresh.
void gf_resetReaderLinkState();

// Marks a stream stale when no datagram came since the last run, and
// receiving again when datagrams come back. Does nothing while RealTraffic
// is not shown connected (the shell's indicator, passed in by the shell).
void gf_checkFeedWatchdog(bool realTrafficConnected);
