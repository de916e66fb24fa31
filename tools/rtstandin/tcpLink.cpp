/*
 * Plays the client end of a line-based TCP link: connects to the program, logs the lines it
 * receives and answers the version request. gf_runTcpLink holds the outer loop of connecting,
 * serving and reconnecting; it passes each connected socket to lf_serve, whose SessionEnd decides
 * whether a pause comes before the next attempt. One RequestLog lives across the sessions, so the
 * log covers the whole run. The stop flag is only read here, between receive waits and between
 * connection attempts.
 */
#include "tools/rtstandin/tcpLink.h"

#include "core/net.h"
#include "tools/rtstandin/pacing.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace rtstandin {
namespace {

constexpr std::chrono::seconds RETRY_INTERVAL{1}; // RealTraffic retries about once a second
// Shorter than RETRY_INTERVAL, so an attempt that times out still fits into the one-second beat,
// with 100 ms left to sleep.
constexpr std::chrono::milliseconds CONNECT_TIMEOUT{900};
constexpr std::size_t RECEIVE_CHUNK = 4096;

// The request lines, each after its receive time, for tests and the demo to check.
class RequestLog {
public:
    // An empty path leaves the file closed, which write takes as no log wanted. An existing file
    // is emptied, once for the run and not for each session.
    explicit RequestLog(const std::string& path)
    {
        if (path.empty()) {
            return;
        }
        m_file.open(path, std::ios::binary | std::ios::trunc);
        if (!m_file) {
            throw std::runtime_error(fmt::format("cannot write the log {}", path));
        }
    }
    void write(std::string_view line)
    {
        if (m_file.is_open()) {
            m_file << gf_utcStamp(std::chrono::system_clock::now()) << ' ' << line << '\n';
            m_file.flush(); // read while the stand-in runs
        }
    }

private:
    std::ofstream m_file;
};

enum class SessionEnd { ExitLine, ClosedByProgram, Failed, Stopped };

// Serves one connection; the socket closes when the caller drops it.
SessionEnd lf_serve(const net::Socket& socket, const Options& options, RequestLog& log, const std::atomic<bool>& stop)
{
    // Keeps the bytes after the last line feed until the rest of their line arrives. If
    // "Qs999=ver" comes first and "sion\r\nexit\r\n" next, the first receive gives no line; the
    // second gives "Qs999=version", which is answered, and "exit", which ends the session.
    std::string pending;
    char buffer[RECEIVE_CHUNK];
    while (!stop.load()) {
        const auto wait = net::gf_waitReadable(socket, STOP_POLL);
        if (wait == net::Wait::Timeout) {
            continue;
        }
        // A wait that is neither Timeout nor Ready becomes a result with the last network error,
        // so the check below covers a failed wait and a failed receive alike.
        const auto received = wait == net::Wait::Ready ? net::gf_receive(socket, buffer, sizeof buffer)
                                                       : net::ReceiveResult{.error = net::gf_lastNetError()};
        if (received.error != 0) {
            fmt::print("rtstandin: TCP receive failed with error {}\n", received.error);
            return SessionEnd::Failed;
        }
        if (received.closed) {
            return SessionEnd::ClosedByProgram;
        }
        pending.append(buffer, received.bytes);
        // The program ends each line with CR LF; lines may arrive split or several at once.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // Logged before it is acted on, so the log also shows the exit line. Lines other than
            // the two below get no reply.
            log.write(line);
            if (line == "Qs999=version") {
                const int error = net::gf_sendAll(socket, gf_versionReply(options));
                if (error != 0) {
                    fmt::print("rtstandin: sending the version reply failed with error {}\n", error);
                    return SessionEnd::Failed;
                }
            } else if (line == "exit") {
                return SessionEnd::ExitLine;
            }
        }
    }
    return SessionEnd::Stopped;
}

const char* lf_endText(SessionEnd end)
{
    switch (end) {
    case SessionEnd::ExitLine: return "the program sent exit";
    case SessionEnd::ClosedByProgram: return "the program closed the connection";
    case SessionEnd::Failed: return "the connection failed";
    case SessionEnd::Stopped: return "stopping";
    }
    return "?";
}

} // namespace

std::string gf_versionReply(const Options& options)
{
    // nlohmann::json sorts its keys, so "level" is sent before "version"; a reader has to go by
    // key, not by position.
    const nlohmann::json reply = {{"version", options.versionText},
                                  {"level", options.edition == Edition::Professional ? 2 : 1}};
    return reply.dump() + "\r\n";
}

std::string gf_utcStamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // floor rounds down, also before 1970, so the time of day left after taking off the day is
    // never negative. 36672345 ms into a day gives 10:11:12.345.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss clock{ms - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

void gf_runTcpLink(const Options& options, const std::atomic<bool>& stop)
{
    RequestLog log(options.logPath);
    bool waitingShown = false;
    while (!stop.load()) {
        // Taken before connecting, so the time spent on the attempt counts: one refused after 300
        // ms is followed by a sleep of 700 ms.
        const auto attempt = std::chrono::steady_clock::now();
        auto connection = net::gf_tcpConnect(options.programHost, options.tcpPort, CONNECT_TIMEOUT);
        if (!connection.socket.valid()) {
            if (!waitingShown) {
                fmt::print("rtstandin: waiting for the program at {}:{} (error {})\n", options.programHost,
                           options.tcpPort, connection.error);
                std::fflush(stdout);
                waitingShown = true;
            }
            gf_sleepUntil(attempt + RETRY_INTERVAL, stop);
            continue;
        }
        waitingShown = false;
        net::gf_setNoDelay(connection.socket); // a slow reply is only slower, not wrong
        fmt::print("rtstandin: connected to {}:{}\n", options.programHost, options.tcpPort);
        std::fflush(stdout);
        const auto end = lf_serve(connection.socket, options, log, stop);
        connection.socket.close();
        fmt::print("rtstandin: TCP session ended: {}\n", lf_endText(end));
        std::fflush(stdout);
        // The first session that connected counts, however it ended; failed attempts above do not.
        if (options.once) {
            return;
        }
        // After an exit line or a close by the program, the next attempt follows at once; only a
        // broken connection waits first.
        if (end == SessionEnd::Failed) {
            gf_sleepUntil(std::chrono::steady_clock::now() + RETRY_INTERVAL, stop);
        }
    }
}

} // namespace rtstandin
