#include "tests/e2e/replayRun.h"

#include "app/parts/trafficPart.h"
#include "app/schedule.h"
#include "traffic/engine.h"
#include "traffic/motion.h"

#include "core/clock.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "core/timeUtc.h"
#include "parking/apfDownloader.h"
#include "parking/apfLocations.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/recordParser.h"
#include "simconnect/simClient.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"

#include "tools/fidelity/checker.h"
#include "tools/rtstandin/schedule.h"
#include "tools/simstandin/stepped.h"

#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

constexpr double STEP_S = 0.01; // one engine tick
// The simulator connects, the user aircraft is known, and the park airport
// is chosen and its stands loaded before the first record: ground records
// need the park airport. The loop's first controller call chooses it, the
// next (16 s on) loads it; the replay starts once the stands are there.
constexpr double WARM_UP_S = 5.0;
constexpr std::uint32_t STANDS_LOADED_BY_S = 32;
// After leaving, the controller runs within 32 s (every 16 s but at
// multiples of 15) and the statics go one per ten ticks.
constexpr double AFTER_LEAVING_S = 40.0;
// After the return: chosen, loaded, and placed at one per 50 ticks.
constexpr double AFTER_RETURN_S = 100.0;
// Where the user goes: beyond the park airport's 20 nm, in the air.
constexpr char LEAVE_COMMAND[] = R"({"cmd":"user","latDeg":47.85,"lonDeg":8.55,"altitudeFt":9000,"onGround":false})";
// The stand-in's trace keeps a frame of an object that has not moved once
// in this many seconds: hours of parked aircraft then fit in memory.
constexpr char TRACE_START[] = R"({"cmd":"trace-start","stillEveryS":5})";
// Long enough after the last record for the delayed playback and the
// checker's settling time.
constexpr double AFTER_REPLAY_S = fidelity::PLAYBACK_DELAY_S + fidelity::STOP_SETTLE_S + 20.0;
// The stand-in's trace is taken in pieces, so that hours of frames never
// sit in memory as text.
constexpr double TRACE_CHUNK_S = 300.0;
// The scenario's user aircraft: a title the stand-in knows.
constexpr char LIVERY_TITLE[] = "Stand-in Airliner A320 Swiss";

bool lf_isStaticTail(std::string_view tail)
{
    return !tail.empty() && tail.back() == '*';
}

// Which frames of the stand-in's trace are kept. Objects of no flight looked
// at only matter to the checker below the ground, so only those frames of
// theirs are kept, and the statics'. The simulator's own traffic is no
// concern of the program's.
class FrameFilter {
public:
    FrameFilter(const std::set<std::string, std::less<>>& tails, const simstandin::Scenario& scenario) : m_tails(tails)
    {
        for (const auto& foreign : scenario.foreign) {
            m_foreignIds.insert(foreign.objectId);
        }
    }

    void append(const std::string& csv, std::vector<fidelity::TraceFrame>& out) const
    {
        for (auto& frame : fidelity::gf_parseTrace(csv, "trace piece")) {
            if (!m_foreignIds.contains(frame.objectId) &&
                (m_tails.contains(frame.tail) || frame.aglFt < 0.0 || lf_isStaticTail(frame.tail))) {
                out.push_back(std::move(frame));
            }
        }
    }

private:
    const std::set<std::string, std::less<>>& m_tails;
    std::set<std::uint32_t> m_foreignIds;
};

// The stand-in's clock is the program's: UTC, the traffic clock and the
// steady clock of parked times follow it.
std::atomic<std::int64_t> g_zuluAtStartS{0};
std::atomic<double> g_simClockS{0.0};

std::int64_t lf_virtualUtcSeconds()
{
    return g_zuluAtStartS.load() + static_cast<std::int64_t>(std::floor(g_simClockS.load()));
}

std::int64_t lf_virtualSteadyTicks()
{
    return static_cast<std::int64_t>(std::llround(g_simClockS.load() * 1e7));
}

// The program's global link state, fresh for the run and put back after it.
class LinkStateGuard {
public:
    LinkStateGuard() : m_planFolder(g_flightPlanFolder), m_appDataFolder(g_appDataFolder) { resetLinkState(); }
    ~LinkStateGuard()
    {
        resetLinkState();
        g_flightPlanFolder = m_planFolder;
        g_appDataFolder = m_appDataFolder;
        gf_setUtcSource(nullptr);
        gf_setSteadyTicksSource(nullptr);
        testSettings::resetToDefaults();
        gf_resetMissingNotes();
    }
    LinkStateGuard(const LinkStateGuard&) = delete;
    LinkStateGuard& operator=(const LinkStateGuard&) = delete;

private:
    std::filesystem::path m_planFolder;
    std::filesystem::path m_appDataFolder;

    static void resetLinkState()
    {
        gf_resetSimLink();
        g_trafficReaderState.setParkAirport(std::nullopt);
        g_trafficReaderState.setFieldElevation(std::nullopt);
        g_trafficReaderState.qnhHpa.store(1013);
    }
};

// The session with the stand-in, closed before the stand-in goes.
class SimSession {
public:
    explicit SimSession(simstandin::SteppedStandIn& standIn) { simstandin::gf_connectInProcess(standIn); }
    ~SimSession()
    {
        if (g_simConnect != nullptr) {
            SimConnect_Close(g_simConnect);
            g_simConnect = nullptr;
        }
        simstandin::gf_disconnectInProcess();
    }
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;
};

// The worker's work around the engine's tick, as app/runLoop.cpp does it
// once a second and on its schedule, as far as it reaches the traffic: the
// counts, the duplicate check, the collision checks, the user's stand, the
// 15-s reserved-stand job with the two-phase renewal every 20 minutes, the
// 16-s park-airport controller and the 61-s live/static check. The record
// filter's reference follows the user every second.
class ShellJobs {
public:
    explicit ShellJobs(TrafficPart& traffic) : m_traffic(traffic) {}

    // The loop's start.
    void start()
    {
        m_traffic.staticParkingController(true);
        m_seconds = 0;
        g_weekdayHalfHourNow.store(gf_weekdayAndHalfHour());
    }

    std::uint32_t seconds() const { return m_seconds; }

    void perSecond()
    {
        const UserSnapshot user = gf_snapshotOf(gf_userState());
        g_trafficReaderState.setReference(user.position);
        m_traffic.parkedLiveCount();
        m_traffic.staticCount();
        g_weekdayHalfHourNow.store(gf_weekdayAndHalfHour());
        ++m_seconds;
        m_traffic.checkNextDuplicate(g_weekdayHalfHourNow.load());
        if (user.onGround ? COLLISION_USER_GND.value() : COLLISION_USER_AIR.value()) {
            m_traffic.avoidCollisionsWithUser(user);
        }
        if (COLLISION_LIVE_PARKED_GND.value() && m_traffic.hasStaticAircraft()) {
            m_traffic.avoidLiveParkedCollisions();
        }
        m_traffic.saveUserStandIfAsked();
        schedule();
    }

private:
    void schedule()
    {
        const SecondJobs jobs = gf_jobsAt(m_seconds, m_renewalPhase, !m_traffic.hasStaticAircraft());
        if (jobs.fifteenSeconds) {
            m_traffic.clearReservedStandIfAny();
            periodic();
            return;
        }
        if (jobs.staticController) {
            m_traffic.staticParkingController(false);
        }
        if (jobs.duplicateCheck) {
            m_traffic.checkLiveStaticDuplicates();
        }
    }

    void periodic()
    {
        if (m_renewalWanted) {
            if (!m_renewalPhase) {
                m_renewalPhase = true;
                m_traffic.setStaticParkingBusy();
                g_trafficReaderState.clearCallsigns();
                g_trafficReaderState.collectCallsigns.store(true);
            } else {
                m_renewalPhase = false;
                if (m_traffic.atParkAirport() && m_traffic.hasStands()) {
                    m_traffic.parkingAdjustments();
                }
                m_renewalWanted = false;
            }
        }
        if (gf_periodicJobsAt(m_seconds).twentyMinutes && m_traffic.airportFileLoaded() && !INITIAL_LOAD_ONLY.value()) {
            m_renewalWanted = true;
        }
    }

    TrafficPart& m_traffic;
    std::uint32_t m_seconds = 0;
    bool m_renewalWanted = false;
    bool m_renewalPhase = false;
};

// The simulator's AI objects whose tail number ends in "*": the statics.
std::size_t lf_staticsListed(simstandin::SteppedStandIn& sim)
{
    const auto answer = nlohmann::json::parse(sim.command(R"({"cmd":"list"})"));
    std::size_t count = 0;
    for (const auto& object : answer.at("objects")) {
        if (object.value("kind", "") == "ai" && lf_isStaticTail(object.value("tailNumber", ""))) {
            ++count;
        }
    }
    return count;
}

void lf_feed(const std::vector<rtstandin::Datagram>& datagrams, std::vector<std::string_view>& fields, FeedQueue& queue)
{
    for (const auto& datagram : datagrams) {
        if (datagram.stream == rtstandin::Stream::Qnh) {
            const auto message = nlohmann::json::parse(datagram.text);
            g_trafficReaderState.qnhHpa.store(static_cast<int>(std::lround(message.at("QNH").get<double>())));
            continue;
        }
        gf_splitFields(datagram.text, fields);
        processLineSub(fields, datagram.text, g_trafficReaderState, queue);
    }
}

std::string lf_readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

} // namespace

void gf_runReplay(const ReplayRun& run, const ReferenceData& referenceData, ReplayOutcome& out)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const auto logPath = run.folder / "Log.txt";
    const std::size_t logLinesBefore = testFiles::readLines(logPath).size();
    LinkStateGuard linkState;
    testSettings::resetToDefaults();
    RANDOM.set(false);
    COLLISION_USER_GND.set(run.avoidUserOnGround);
    g_randomEngine.seed(20260101u);
    g_msfs2020.store(true);
    g_flightPlanFolder = run.folder / "plans";
    g_appDataFolder = run.folder;
    std::filesystem::create_directories(g_flightPlanFolder);
    g_zuluAtStartS.store(run.scenario.zuluUnixS);
    g_simClockS.store(0.0);
    gf_setUtcSource(&lf_virtualUtcSeconds);
    gf_setSteadyTicksSource(&lf_virtualSteadyTicks);

    // The simulator.
    simstandin::Options simOptions;
    // A slow simulator's steady rate: hours of frames in well under a minute.
    simOptions.frameRate = 20.0;
    simOptions.installedTitles = run.installedTitles;
    simOptions.refusedTitles = run.refusedTitles;
    simOptions.stringVMultiple = run.stringVMultiple;
    simOptions.openBytes = run.openBytes;
    simstandin::SteppedStandIn sim(simOptions, run.scenario);
    SimSession session(sim);
    ASSERT_NE(sim.command(TRACE_START).find(R"("ok":true)"), std::string::npos);
    SIMCONNECT_HANDLE handle = nullptr;
    ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
    g_simConnect = handle;
    setupSimConnect();

    // The engine as the program holds it: its shell part, the airport files
    // from the download server the test's environment names.
    FeedQueue feedQueue;
    CurlAirportDownloader downloader;
    AirportLocations locations(downloader, run.folder / "temp");
    EngineSeams plainSeams;
    plainSeams.defaultLiveryTitle = LIVERY_TITLE;
    TrafficPart traffic(referenceData, feedQueue, locations, run.seams != nullptr ? *run.seams : plainSeams);
    traffic.reserveContainers();
    gf_reserveSimBuffers();
    ShellJobs jobs(traffic);

    std::optional<rtstandin::VirtualStandIn> feed;
    std::vector<std::string_view> fields;
    FrameFilter frameFilter(run.tails, run.scenario);
    // Each piece goes through a file: as the answer's text it would be
    // escaped into JSON and parsed back.
    const auto piecePath = run.folder / "trace-piece.csv";
    const nlohmann::json dumpCommand{{"cmd", "trace-dump"}, {"format", "csv"}, {"path", piecePath.string()}};
    const auto takeTrace = [&] {
        const auto answer = nlohmann::json::parse(sim.command(dumpCommand.dump()));
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
        EXPECT_EQ(answer.value("dropped", 0u), 0u) << "the trace was full";
        frameFilter.append(lf_readWhole(piecePath), out.frames);
        sim.command(TRACE_START);
    };
    // The call log keeps only its latest calls (200,000; the Zurich replay
    // makes about 50 a second), so the creations are taken with each piece
    // of the trace. Its sequence numbers start at 1.
    std::uint64_t nextCall = 1;
    const auto takeCreations = [&] {
        const nlohmann::json ask{{"cmd", "calls"}, {"since", nextCall}};
        const auto answer = nlohmann::json::parse(sim.command(ask.dump()));
        const auto& calls = answer.at("calls");
        ASSERT_TRUE(calls.empty() || calls.front().at("seq").get<std::uint64_t>() == nextCall)
            << "calls from " << nextCall << " on were dropped";
        for (const auto& call : calls) {
            if (call.at("call") == "AICreateNonATCAircraft") {
                const auto& args = call.at("args");
                out.creations.push_back({call.at("timeMs").get<double>() / 1000.0, args.at("title").get<std::string>(),
                                         args.at("tail").get<std::string>(), call.value("exception", 0u)});
            }
        }
        nextCall = answer.at("next").get<std::uint64_t>();
    };

    // The test is the program's SimClient thread (dispatch, then the queued
    // requests), its traffic reader and its worker (the tick, and the
    // once-a-second work and schedule), all on the stand-in's clock.
    bool userDataRequested = false;
    bool loopStarted = false;
    double nextChunkS = TRACE_CHUNK_S;
    const auto runUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            sim.step(STEP_S);
            g_simClockS.store(sim.timeS());
            ASSERT_EQ(SimConnect_CallDispatch(g_simConnect, dispatchProc, gf_dispatchContext(referenceData)),
                      SIMCONNECT_OK)
                << "the connection ended at " << sim.timeS() << " s";
            sendQueuedRequests();
            if (!g_simRunning.load()) {
                ASSERT_LT(sim.timeS(), WARM_UP_S) << "the flight does not run";
                continue;
            }
            if (!userDataRequested) {
                ASSERT_TRUE(gf_requestUserDataPerSecond());
                gf_requestUserAcTitleModel();
                feedQueue.setAccepting(true);
                userDataRequested = true;
            }
            if (feed) {
                lf_feed(feed->advance(STEP_S), fields, feedQueue);
            }
            traffic.tick();
            if (gf_takeUserDataReceived()) {
                if (!loopStarted) {
                    // The run starts once the user's position is known.
                    traffic.readMyParkAirports();
                    jobs.start();
                    loopStarted = true;
                } else {
                    jobs.perSecond();
                }
            }
            ASSERT_FALSE(g_simRequestError.load()) << "a SimConnect request failed at " << sim.timeS() << " s";
            if (sim.timeS() >= nextChunkS) {
                takeTrace();
                takeCreations();
                nextChunkS += TRACE_CHUNK_S;
            }
        }
    };

    runUntil([&] { return loopStarted && (traffic.hasStands() || jobs.seconds() >= STANDS_LOADED_BY_S); });
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(traffic.engine().userAirport.code, run.parkAirport) << "the park airport before the replay";
    ASSERT_TRUE(traffic.hasStands()) << "no stands " << STANDS_LOADED_BY_S << " s after the start";
    feed.emplace(run.feed, static_cast<double>(run.scenario.zuluUnixS) + sim.timeS());
    out.replayStartS = sim.timeS();
    lf_feed(feed->advance(0.0), fields, feedQueue);
    const double endS = out.replayStartS + run.lastRecordS + AFTER_REPLAY_S;
    runUntil([&] { return sim.timeS() >= endS; });
    if (::testing::Test::HasFatalFailure()) {
        return;
    }

    if (run.leaveAndReturn) {
        LeaveAndReturn& trip = out.leaveAndReturn;
        const auto learnedPath = run.folder / g_learnedStockFolder / (run.parkAirport + ".xml");
        const auto readIfThere = [](const std::filesystem::path& path) {
            std::error_code ec;
            return std::filesystem::is_regular_file(path, ec) ? lf_readWhole(path) : std::string();
        };
        trip.staticsBeforeLeaving = lf_staticsListed(sim);
        trip.learnedBeforeLeaving = readIfThere(learnedPath);
        trip.leftAtS = sim.timeS();
        ASSERT_NE(sim.command(LEAVE_COMMAND).find(R"("ok":true)"), std::string::npos);
        runUntil([&] { return sim.timeS() >= trip.leftAtS + AFTER_LEAVING_S; });
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        trip.staticsAfterLeaving = lf_staticsListed(sim);
        trip.learnedAfterLeaving = readIfThere(learnedPath);
        std::error_code ec;
        for (std::filesystem::directory_iterator it(learnedPath.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename() != learnedPath.filename()) {
                trip.strayFiles.push_back(it->path());
            }
        }

        const auto& user = run.scenario.user;
        const nlohmann::json back{{"cmd", "user"},
                                  {"latDeg", user.latDeg},
                                  {"lonDeg", user.lonDeg},
                                  {"headingDeg", user.headingDeg},
                                  {"onGround", true}};
        trip.returnedAtS = sim.timeS();
        ASSERT_NE(sim.command(back.dump()).find(R"("ok":true)"), std::string::npos);
        runUntil([&] { return sim.timeS() >= trip.returnedAtS + AFTER_RETURN_S; });
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        trip.staticsAfterReturn = lf_staticsListed(sim);
    }
    takeTrace();
    takeCreations();
    out.simulatedS = sim.timeS();

    // Nothing went wrong on the way: no alert, and none of the lines only a
    // fault writes.
    auto lines = testFiles::readLines(logPath);
    out.logLines.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(logLinesBefore, lines.size())),
                        lines.end());
    for (const auto& line : out.logLines) {
        for (const char* marker : {"===> ", "stream empty", "objectid=0?", "objectid = 0?", "error in curve",
                                   "updateLiveAc", "is not part of this build yet"}) {
            if (line.find(marker) != std::string::npos) {
                out.faults.push_back(line);
                break;
            }
        }
        // Livery matching is the one part still missing.
        if (line.starts_with("Not built yet: ") && !line.starts_with("Not built yet: livery matching;")) {
            out.faults.push_back(line);
        }
    }
    // The user's title came through in the simulator's form.
    const std::string titleLine = "SimConnect: User aircraft title: " + run.scenario.user.title;
    EXPECT_TRUE(std::any_of(out.logLines.begin(), out.logLines.end(),
                            [&](const std::string& line) { return line.ends_with(titleLine); }))
        << "no '" << titleLine << "' in the log";
    out.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
}

void gf_writeTrace(const std::filesystem::path& path, const std::vector<fidelity::TraceFrame>& frames)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << fidelity::TRACE_HEADER << '\n';
    for (const auto& f : frames) {
        out << fmt::format("{:.3f},frame,{},{},{:.7f},{:.7f},{:.2f},{:.2f},{:.2f},{},{:.3f},{:.3f},{:.3f},,,\n",
                           f.timeS, f.objectId, f.tail, f.position.latDeg, f.position.lonDeg, f.altFt, f.groundAltFt,
                           f.aglFt, f.onGround ? 1 : 0, f.headingDeg, f.pitchDeg, f.bankDeg);
    }
}
