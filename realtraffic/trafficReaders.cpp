/*
 * Turns the datagrams of two UDP streams into queued traffic records and a current QNH, and
 * controls the two threads that receive them. UdpReceiver calls the readers' onBound, onMessage
 * and onStop on the reader thread; results leave through the feed queue, the atomics of
 * g_trafficReaderState and the link status sink. Starting, stopping, resetting and the watchdog
 * are free functions for other threads. A stop takes two steps, gf_stopReaders and then
 * gf_joinReaders.
 */
#include "realtraffic/trafficReaders.h"

#include "core/clock.h"
#include "core/log.h"
#include "realtraffic/readerState.h"
#include "realtraffic/recordParser.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

std::atomic<LinkStatus> g_trafficLinkStatus{LinkStatus::Stopped};
std::atomic<LinkStatus> g_qnhLinkStatus{LinkStatus::Stopped};

// The readers before their threads: the threads go first at exit.
TrafficReader g_trafficReader;
QnhReader g_qnhReader;

namespace {

ReaderThread g_trafficReaderThread{g_trafficReader};
ReaderThread g_qnhReaderThread{g_qnhReader};

void lf_setTrafficStatus(LinkStatus status)
{
    g_trafficLinkStatus.store(status);
    gf_linkStatusSink().trafficLinkStatus(status);
}

// The stored status is more than a copy for display: QnhReader::onMessage reads it to see whether
// the stream had gone stale.
void lf_setQnhStatus(LinkStatus status)
{
    g_qnhLinkStatus.store(status);
    gf_linkStatusSink().qnhLinkStatus(status);
}

// Cuts off the fraction, so a caller that wants rounding does it first. NaN, infinity and
// magnitudes above 2147483647 throw, because casting such a double to int is undefined;
// QnhReader::onMessage catches the exception and drops the datagram.
int lf_narrowToInt(double value)
{
    if (!std::isfinite(value) || std::abs(value) > static_cast<double>(std::numeric_limits<int>::max())) {
        throw std::range_error(fmt::format("narrowing error: {}", value));
    }
    return static_cast<int>(value);
}

// The "QNH" value as RealTraffic sends it: a number or a decimal text.
// Nothing when the datagram is to be dropped (logged here).
std::optional<int> lf_qnhValue(const nlohmann::json& message, std::string_view datagram)
{
    // A JSON array or plain number has no members to search, so it takes the same path as an
    // object without "QNH".
    const auto found = message.is_object() ? message.find("QNH") : message.end();
    if (found == message.end()) {
        gf_logLine(fmt::format("no QNH {}", datagram));
        return std::nullopt;
    }
    const nlohmann::json& value = *found;
    // Has to come before the signed test, which is also true for unsigned numbers: a value above
    // the signed 64-bit range would otherwise change its sign instead of failing the range check.
    if (value.is_number_unsigned()) {
        return lf_narrowToInt(static_cast<double>(value.get<std::uint64_t>()));
    }
    if (value.is_number_integer()) {
        return lf_narrowToInt(static_cast<double>(value.get<std::int64_t>()));
    }
    if (value.is_number_float()) {
        return lf_narrowToInt(std::round(value.get<double>()));
    }
    // The whole text has to be an integer: "1013" passes, while "", "1013.2" and "1013 " are
    // dropped.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        int parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
            gf_logAlert(fmt::format("QNH string parse error: {} in {}", text, datagram));
            return std::nullopt;
        }
        return parsed;
    }
    gf_logLine(fmt::format("no QNH {}", datagram));
    return std::nullopt;
}

// hPa within the plausible range; above it the value is inches of mercury x 100.
int lf_qnhHpa(int value)
{
    // 2992 x 0.33865307 is 1013.25 and gives 1013. The limits apply after the conversion: 850
    // becomes 900, and 5000 becomes 1693 and then 1100.
    if (value > MAX_QNH_HPA) {
        value = lf_narrowToInt(std::round(value * HPA_PER_INHG_X100));
    }
    return std::clamp(value, MIN_QNH_HPA, MAX_QNH_HPA);
}

} // namespace

// Both links are shown as receiving before a datagram has come; the watchdog turns a silent one
// stale at a later look.
void TrafficReader::onBound()
{
    lf_setTrafficStatus(LinkStatus::Receiving);
    lf_setQnhStatus(LinkStatus::Receiving);
}

// m_fields holds views into the datagram, so they are valid during this call only. Clearing keeps
// the capacity, which spares an allocation for each record.
void TrafficReader::onMessage(std::string_view datagram)
{
    // RealTraffic's ground vehicles.
    if (datagram.find(" VEH") != std::string_view::npos) {
        return;
    }
    m_fields.clear();
    gf_splitFields(datagram, m_fields);
    // Null until gf_startTrafficReader has set the queue.
    if (m_queue != nullptr) {
        processLineSub(m_fields, datagram, g_trafficReaderState, *m_queue);
    }
}

void TrafficReader::onStop()
{
    lf_setTrafficStatus(LinkStatus::Stopped);
    gf_logLine("Traffic Reader has stopped");
}

void QnhReader::onBound()
{
    lf_setQnhStatus(LinkStatus::Receiving);
}

void QnhReader::onMessage(std::string_view datagram)
{
    // An exception that left this method would end the reader in UdpReceiver::run, so one bad
    // datagram is logged and skipped here.
    try {
        const std::optional<int> value = lf_qnhValue(nlohmann::json::parse(datagram), datagram);
        if (!value) {
            return;
        }
        const int hpa = lf_qnhHpa(*value);
        // 1013 is stored every time: it is also the value a reset leaves.
        if (hpa == m_lastQnhHpa.load() && hpa != STANDARD_QNH_HPA) {
            return;
        }
        m_lastQnhHpa.store(hpa);
        g_trafficReaderState.qnhHpa.store(hpa);
        gf_linkStatusSink().qnhShown(hpa);
        // Shows the recovery at once. A repeated value other than 1013 has returned above and
        // leaves this to the watchdog.
        if (g_qnhLinkStatus.load() == LinkStatus::Stale) {
            lf_setQnhStatus(LinkStatus::Receiving);
        }
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("Exception {}, in {}", e.what(), datagram));
    }
}

void QnhReader::onStop()
{
    gf_logLine("QNH Reader has stopped");
}

void gf_startQnhReader(std::uint16_t port)
{
    g_qnhReaderThread.start(port);
}

void gf_startTrafficReader(FeedQueue& queue, std::uint16_t port)
{
    // The old thread must be gone before the queue is changed, because m_queue is a plain pointer
    // that the thread reads without a lock. The stop inside start would come too late.
    g_trafficReaderThread.requestStop();
    g_trafficReaderThread.join();
    g_trafficReader.setFeedQueue(queue);
    g_trafficReaderThread.start(port);
}

void gf_stopReaders()
{
    // Both are asked to stop before either is joined, so their last waits overlap instead of
    // adding up.
    g_qnhReaderThread.requestStop();
    g_trafficReaderThread.requestStop();
}

void gf_joinReaders()
{
    // Blocks until the threads end, so gf_stopReaders has to be called first.
    g_qnhReaderThread.join();
    g_trafficReaderThread.join();
}

void gf_resetReaderLinkState()
{
    g_trafficReaderState.qnhHpa.store(STANDARD_QNH_HPA);
    g_trafficReaderState.timestamp.store(0.0);
    g_feedTimestamp.store(0.0);
    g_trafficReaderState.clearCallsigns();
    // Belongs with the reset of qnhHpa: if 1020 were still remembered here, the next 1020 would be
    // skipped as unchanged and qnhHpa would stay at 1013.
    g_qnhReader.resetLastQnh();
    g_qnhReader.resetWatchdog();
    g_trafficReader.resetWatchdog();
}

void gf_checkFeedWatchdog(bool realTrafficConnected)
{
    if (!realTrafficConnected) {
        return;
    }
    // An empty result means that the shown status needs no update.
    if (const auto shown = g_qnhReader.watchdogLook()) {
        lf_setQnhStatus(*shown);
    }
    if (const auto shown = g_trafficReader.watchdogLook()) {
        lf_setTrafficStatus(*shown);
    }
}
