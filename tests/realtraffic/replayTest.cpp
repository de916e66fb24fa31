// The RealTraffic link end to end: the stand-in (tools/rtstandin) replays the
// recorded Zurich flights, with hostile datagrams first, and the link's own
// functions run the program's sequence against it. The ctest fixture starts
// the stand-in (tests/support/rtstandinFixture.py); BWX_REPLAY_DIR names its
// folder with the ports, the stand-in's output and its request log.
#include "core/clock.h"
#include "core/geodesy.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/tcpServer.h"
#include "realtraffic/trafficReaders.h"
#include "realtraffic/udpReceiver.h"
#include "tests/support/feedQueueTake.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto FEED_WAIT = 20s; // the replay sends every flight's first point at once
constexpr auto STEP_WAIT = 5s;  // anything else that should come at once
constexpr auto RUN_LIMIT = 45s; // then every wait of the link ends on a stop request
constexpr auto POLL = 20ms;     // the conditions copy the queue or read the request log
constexpr std::size_t MIN_AIRCRAFT = 5;
constexpr std::int32_t TICK_AT_START = 4321;
constexpr double MAX_RECORD_AGE_S = 60.0;   // the stand-in stamps each record with its send time
constexpr double POSITION_MATCH_DEG = 2e-6; // both sides write six decimals
constexpr double PARK_RADIUS_NM = 5.0;
constexpr std::int64_t SIM_UNIX_SECONDS = 1571948485; // the day the first flight was recorded

const LatLon LSZH{47.4582, 8.5555};
constexpr double LSZH_ELEVATION_FT = 1416.0;

// Taxiing at Zurich, with fractions everywhere: whole-number fields must stay whole.
const UserSnapshot USER{LSZH, 0.0123, -0.0456, 1.234, 1416.4, 12.3456};

struct Ports {
    std::uint16_t tcp = 0;
    std::uint16_t traffic = 0;
    std::uint16_t qnh = 0;
};

struct RecordedPoint {
    LatLon position;
    bool onGround = false;
};

struct RecordedAircraft {
    std::string type;
    std::string callsign;
    std::vector<RecordedPoint> points;
};

// The recording by feed id: the stand-in sends the ICAO address as a decimal number.
using Recording = std::map<std::uint32_t, RecordedAircraft>;

std::vector<std::string_view> lf_split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

double lf_double(std::string_view text)
{
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool lf_isWholeNumber(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

Recording lf_loadRecording(const std::filesystem::path& csv)
{
    const auto lines = testFiles::readLines(csv);
    if (lines.empty()) {
        throw std::runtime_error(fmt::format("cannot read {}", csv.string()));
    }
    std::map<std::string_view, std::size_t> column;
    const auto header = lf_split(lines[0], ',');
    for (std::size_t i = 0; i < header.size(); ++i) {
        column[header[i]] = i;
    }
    Recording recording;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = lf_split(lines[i], ',');
        if (f.size() != header.size()) {
            continue;
        }
        std::uint32_t address = 0;
        const auto icao = f[column.at("icao24")];
        std::from_chars(icao.data(), icao.data() + icao.size(), address, 16);
        auto& aircraft = recording[address];
        aircraft.type = f[column.at("type")];
        aircraft.callsign = f[column.at("callsign")];
        aircraft.points.push_back(
            {{lf_double(f[column.at("lat")]), lf_double(f[column.at("lon")])}, f[column.at("on_ground")] == "1"});
    }
    return recording;
}

const RecordedPoint* lf_recordedPointAt(const RecordedAircraft& aircraft, const TrackPoint& point)
{
    for (const auto& recorded : aircraft.points) {
        if (std::abs(recorded.position.lat - point.lat) <= POSITION_MATCH_DEG &&
            std::abs(recorded.position.lon - point.lon) <= POSITION_MATCH_DEG) {
            return &recorded;
        }
    }
    return nullptr;
}

// What the queue shows of the feed so far.
struct FeedSummary {
    std::set<std::uint32_t> ids;
    bool ground = false;
    bool airborne = false;
};

FeedSummary lf_summary(const std::vector<FeedRecord>& records)
{
    FeedSummary summary;
    for (const auto& record : records) {
        summary.ids.insert(record.feedId);
        (record.point.airborne ? summary.airborne : summary.ground) = true;
    }
    return summary;
}

double lf_unixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The request lines of the stand-in's log, without their receive times.
std::vector<std::string> lf_requestLines(const std::filesystem::path& log)
{
    std::vector<std::string> requests;
    for (const auto& line : testFiles::readLines(log)) {
        const auto blank = line.find(' ');
        requests.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
    return requests;
}

// Ends the link's waits with a stop request when the stand-in never comes,
// so that the test fails instead of running into the ctest timeout.
class StopGuard {
public:
    StopGuard()
        : m_thread([](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              if (!wake.wait_for(lock, stop, RUN_LIMIT, [] { return false; }) && !stop.stop_requested()) {
                  g_stopRequested.store(true);
              }
          })
    {}

private:
    std::jthread m_thread;
};

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("BWX_REPLAY_DIR");
        if (dir == nullptr) {
            GTEST_SKIP() << "BWX_REPLAY_DIR is not set: the stand-in runs only under ctest";
        }
        m_dir = dir;
        gf_resetStopState();
        g_rtOnThisPc.store(true);
        g_rtProfessional.store(false);
        g_awaitingRealTraffic.store(true);
    }
    void TearDown() override
    {
        gf_stopReaders();
        gf_joinReaders();
        gf_closeSockets();
        gf_resetStopState();
    }

    // Every record queued so far, in the order of arrival.
    const std::vector<FeedRecord>& queued()
    {
        std::vector<FeedRecord> taken = testFeed::takeAll(m_queue);
        std::move(taken.begin(), taken.end(), std::back_inserter(m_queued));
        return m_queued;
    }

    Ports readPorts() const
    {
        std::istringstream text(testFiles::readFile(m_dir / "ports.txt"));
        Ports ports;
        text >> ports.tcp >> ports.traffic >> ports.qnh;
        return ports;
    }
    std::string standInOutput() const { return "stand-in output:\n" + testFiles::readFile(m_dir / "standin.out"); }

    std::filesystem::path m_dir;
    FeedQueue m_queue;
    std::vector<FeedRecord> m_queued;
    testFiles::LogCapture m_log{"replayTest"};
    StopGuard m_guard;
};

TEST_F(ReplayTest, RecordedFlightsReachTheFeedQueue)
{
    const Recording recording = lf_loadRecording(BWX_REPLAY_CSV);
    const Ports ports = readPorts();
    ASSERT_NE(ports.qnh, 0) << "no ports from the fixture in " << m_dir;

    // Unlike the program, the readers listen and the feed is accepted before
    // RealTraffic connects: the stand-in sends its hostile datagrams and every
    // flight's first point the moment it starts.
    g_rangeNm.store(100.0);
    g_trafficReaderState.setReference(LSZH);
    g_trafficReaderState.setParkAirport(LSZH);
    g_trafficReaderState.setFieldElevation(LSZH_ELEVATION_FT);
    m_queue.publishTick(TICK_AT_START);
    m_queue.setAccepting(true);
    gf_openTcpServer(std::to_string(ports.tcp));
    gf_startQnhReader(ports.qnh);
    gf_startTrafficReader(m_queue, ports.traffic);
    ASSERT_TRUE(testWait::until(
        [&] {
            return m_log.linesContaining("Traffic Reader connected").size() == 1 &&
                   m_log.linesContaining("QNH Reader connected").size() == 1;
        },
        STEP_WAIT, POLL));
    testFiles::writeFile(m_dir / "program-ready", "");

    gf_connectRealTraffic();
    ASSERT_FALSE(g_awaitingRealTraffic.load()) << "the stand-in never connected; " << standInOutput();
    EXPECT_TRUE(g_rtProfessional.load());
    gf_sendQs123(SIM_UNIX_SECONDS);
    for (int i = 0; i < 3; ++i) {
        gf_requestTraffic(USER);
        std::this_thread::sleep_for(100ms);
    }

    const bool fed = testWait::until(
        [&] {
            const auto summary = lf_summary(queued());
            return summary.ids.size() >= MIN_AIRCRAFT && summary.ground && summary.airborne &&
                   g_trafficReaderState.qnhHpa.load() == 1018;
        },
        FEED_WAIT, POLL);
    const auto records = queued();
    const auto summary = lf_summary(records);
    ASSERT_TRUE(fed) << summary.ids.size() << " aircraft, ground " << summary.ground << ", airborne "
                     << summary.airborne << ", QNH " << g_trafficReaderState.qnhHpa.load() << "; " << standInOutput();

    const double now = lf_unixNow();
    for (const auto& record : records) {
        SCOPED_TRACE(fmt::format("feed id {} callsign {} at {:.6f},{:.6f}", record.feedId, record.identity.callsign,
                                 record.point.lat, record.point.lon));
        EXPECT_EQ(record.identity.callsign.find("HOSTILE"), std::string::npos);
        const auto aircraft = recording.find(record.feedId);
        ASSERT_NE(aircraft, recording.end()) << "not in the recording";
        EXPECT_EQ(record.identity.type, aircraft->second.type);
        EXPECT_EQ(record.identity.callsign, aircraft->second.callsign);
        EXPECT_EQ(record.point.dueTick, static_cast<std::uint32_t>(TICK_AT_START + FEED_DELAY_TICKS));
        EXPECT_NEAR(record.timestamp, now, MAX_RECORD_AGE_S);
        const RecordedPoint* recorded = lf_recordedPointAt(aircraft->second, record.point);
        ASSERT_NE(recorded, nullptr) << "no recorded point there";
        const double fromLszhNm = gf_distanceNm(LSZH, {record.point.lat, record.point.lon});
        EXPECT_LE(fromLszhNm, g_rangeNm.load());
        if (recorded->onGround) {
            EXPECT_EQ(record.point.airborne, 0);
        }
        if (!record.point.airborne) {
            EXPECT_LE(fromLszhNm, PARK_RADIUS_NM);
        }
    }

    // Every hostile datagram reached the reader and was dropped, and it read on.
    EXPECT_EQ(m_log.linesContaining("buffer overrun: 16384 bytes").size(), 2u);
    EXPECT_EQ(m_log.linesContaining("exception in processLineSub: record of 10 fields").size(), 1u);
    EXPECT_EQ(m_log.linesContaining("exception in processLineSub: lat:nan").size(), 1u);
    EXPECT_EQ(m_log.linesContaining("exception in processLineSub: record of 2 fields").size(), 1u);
    const std::size_t queuedBefore = records.size();
    EXPECT_TRUE(testWait::until([&] { return queued().size() > queuedBefore; }, STEP_WAIT, POLL));
    EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
    EXPECT_EQ(g_trafficLinkStatus.load(), LinkStatus::Receiving);
    EXPECT_EQ(g_trafficReaderState.qnhHpa.load(), 1018);

    gf_sendExit();
    gf_stopReaders();
    gf_joinReaders();
    gf_closeSockets();

    const auto requestLog = m_dir / "requests.log";
    ASSERT_TRUE(testWait::until(
        [&] {
            const auto requests = lf_requestLines(requestLog);
            return !requests.empty() && requests.back() == "exit";
        },
        STEP_WAIT, POLL))
        << "request log:\n"
        << testFiles::readFile(requestLog);
    const auto requests = lf_requestLines(requestLog);
    EXPECT_EQ(requests.front(), "Qs999=version");
    EXPECT_EQ(std::count(requests.begin(), requests.end(), fmt::format("Qs123={}", SIM_UNIX_SECONDS * 1000)), 1);
    std::size_t trafficRequests = 0;
    for (const auto& request : requests) {
        if (!request.starts_with("Qs121=")) {
            continue;
        }
        SCOPED_TRACE(request);
        ++trafficRequests;
        // pitch;bank;heading;altitude;speed;lat;lon: pitch, bank and altitude are
        // rounded to whole numbers; the speed goes as the shortest text of the double.
        const auto fields = lf_split(std::string_view(request).substr(6), ';');
        ASSERT_EQ(fields.size(), 7u);
        for (const std::size_t whole : {0u, 1u, 3u}) {
            EXPECT_TRUE(lf_isWholeNumber(fields[whole])) << "field " << whole << ": " << fields[whole];
        }
        EXPECT_NEAR(lf_double(fields[5]), LSZH.lat * DEG_TO_RAD, 1e-6);
        EXPECT_NEAR(lf_double(fields[6]), LSZH.lon * DEG_TO_RAD, 1e-6);
    }
    EXPECT_EQ(trafficRequests, 3u);
}

} // namespace
