#include "tools/rtstandin/standIn.h"

#include "core/net.h"
#include "tools/rtstandin/pacing.h"
#include "tools/rtstandin/replay.h"
#include "tools/rtstandin/schedule.h"
#include "tools/rtstandin/tcpLink.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rtstandin {
namespace {

constexpr std::chrono::seconds QNH_INTERVAL{1};

double lf_unixSeconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The first error of any thread; it ends the run.
class FirstError {
public:
    // Later errors are neither kept nor printed. An empty text would count as no error; the caller
    // here always puts the thread's name in front.
    void set(const std::string& text)
    {
        {
            // The inner scope releases the lock before the printing.
            std::lock_guard lock(m_mutex);
            if (!m_text.empty()) {
                return;
            }
            m_text = text;
        }
        fmt::print(stderr, "rtstandin: {}\n", text);
    }
    bool any() const
    {
        std::lock_guard lock(m_mutex);
        return !m_text.empty();
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// Datagrams to one port of the program. A failed send is reported once per
// error number and the sending goes on: the program may not be listening yet.
class DatagramSender {
public:
    // Throws when no socket can be opened; in a sender thread this ends the whole run with that
    // error.
    DatagramSender(const Options& options, std::uint16_t port) : m_host(options.programHost), m_port(port)
    {
        auto sender = net::gf_udpSender();
        if (!sender.socket.valid()) {
            throw std::runtime_error(fmt::format("UDP socket failed with error {}", sender.error));
        }
        m_socket = std::move(sender.socket);
    }
    void send(std::string_view datagram)
    {
        const int error = net::gf_sendDatagram(m_socket, m_host, m_port, datagram);
        if (error != 0 && error != m_lastError) {
            fmt::print("rtstandin: sending to UDP port {} failed with error {}\n", m_port, error);
            std::fflush(stdout);
        }
        // Stored after a success too, so an error that returns after a working send is reported
        // again.
        m_lastError = error;
    }

private:
    net::Socket m_socket;
    std::string m_host;
    std::uint16_t m_port;
    int m_lastError = 0;
};

// Needs options for which gf_qnhToSend has a value, which gf_runStandIn checks before it starts
// this thread.
void lf_sendQnh(const Options& options, const std::atomic<bool>& stop)
{
    DatagramSender sender(options, options.qnhPort);
    const std::string datagram = gf_qnhDatagram(*gf_qnhToSend(options));
    // Each due time is counted from the previous one and not from now, so delays in sending do not
    // add up. The loop ends when gf_sleepUntil returns false.
    for (auto due = std::chrono::steady_clock::now(); gf_sleepUntil(due, stop); due += QNH_INTERVAL) {
        sender.send(datagram);
    }
}

// The recording starts now; the speed compresses the time between points,
// and each record carries the time it is sent.
void lf_sendTraffic(const Options& options, std::vector<ReplayPoint> points, const std::atomic<bool>& stop)
{
    DatagramSender sender(options, options.trafficPort);
    // The steady clock paces the sending, so a change of the system time does not disturb it. The
    // system clock is read once, for the times written in the records.
    const auto startSteady = std::chrono::steady_clock::now();
    const double startUnix = lf_unixSeconds(std::chrono::system_clock::now());
    TrafficSchedule schedule(options, std::move(points), startUnix);
    // What a fidelity check of the run needs to place the records in time.
    fmt::print("rtstandin: replay starts at Unix time {:.3f}\n", startUnix);
    std::fflush(stdout);
    while (const auto dueS = schedule.nextDueS()) {
        const std::chrono::duration<double> due{*dueS};
        // The cast is needed because a duration in fractional seconds does not convert implicitly
        // to the clock's whole ticks.
        if (!gf_sleepUntil(startSteady + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due), stop)) {
            return;
        }
        sender.send(schedule.take());
        // With loop this holds at the end of each pass, so the line is printed once per pass.
        if (schedule.passEnded()) {
            fmt::print("rtstandin: replay finished\n");
            std::fflush(stdout);
        }
    }
}

} // namespace

std::string gf_qnhDatagram(const std::string& value)
{
    // Parsing without exceptions marks bad input as discarded; the raw text then becomes a JSON
    // string, so abc gives {"QNH":"abc"}.
    auto parsed = nlohmann::json::parse(value, nullptr, false);
    if (parsed.is_discarded()) {
        parsed = value;
    }
    return nlohmann::json{{"QNH", parsed}}.dump();
}

int gf_runStandIn(const Options& options, std::atomic<bool>& stop)
{
    net::gf_netStartup();
    // Runs before any thread exists, so a replay file or shift that cannot be used throws to the
    // caller instead of going through FirstError.
    auto prepared = gf_prepareReplay(options);
    auto& points = prepared.points;
    if (!options.replayPath.empty()) {
        fmt::print("rtstandin: {} points to replay from {}\n", points.size(), options.replayPath);
        for (const auto& skipped : prepared.skippedAirports) {
            fmt::print("rtstandin: airport left out: {}\n", skipped);
        }
        for (const auto& [flight, fit] : prepared.fits) {
            fmt::print("rtstandin: {}\n", gf_describeFit(flight, fit));
        }
        std::fflush(stdout);
    }

    FirstError firstError;
    std::atomic<bool> tcpDone{false};
    // Wraps a thread body so that an exception is recorded and stops the others; one leaving a
    // thread would terminate the process. The thread refers to locals of this function and has to
    // be joined before it returns.
    auto guarded = [&](const char* name, std::function<void()> body, std::atomic<bool>* done) {
        return std::thread([&stop, &firstError, name, body = std::move(body), done] {
            try {
                body();
            } catch (const std::exception& e) {
                firstError.set(fmt::format("{}: {}", name, e.what()));
                stop.store(true);
            }
            // Set after a failure as well as after a normal end.
            if (done != nullptr) {
                done->store(true);
            }
        });
    };

    std::vector<std::thread> threads;
    if (options.tcp) {
        threads.push_back(guarded(
            "TCP link", [&] { gf_runTcpLink(options, stop); }, &tcpDone));
    }
    if (gf_qnhToSend(options)) {
        threads.push_back(guarded(
            "QNH", [&] { lf_sendQnh(options, stop); }, nullptr));
    }
    if (!points.empty() || !options.hostile.empty()) {
        // The points are moved out inside the new thread, so nothing else may use them from here
        // on.
        threads.push_back(guarded(
            "traffic", [&] { lf_sendTraffic(options, std::move(points), stop); }, nullptr));
    }

    // Without a duration the end is the latest time the clock can express, so the time limit never
    // applies.
    const auto end = options.durationS ? std::chrono::steady_clock::now() +
                                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(*options.durationS))
                                       : std::chrono::steady_clock::time_point::max();
    while (!stop.load() && std::chrono::steady_clock::now() < end && !(options.once && tcpDone.load())) {
        std::this_thread::sleep_for(STOP_POLL);
    }
    // Whatever ended the loop, the threads still running need this to finish. The caller's flag is
    // left set.
    stop.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    // Read after the joins, so an error raised while the threads were stopping still counts.
    return firstError.any() ? 1 : 0;
}

} // namespace rtstandin
