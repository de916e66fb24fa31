#include "tests/e2e/replayRun.h"

#include "traffic/engine.h"
#include "traffic/engineSeams.h"
#include "traffic/links/linkPorts.h"
#include "traffic/parkAirport.h"
#include "traffic/standSeamImpl.h"
#include "traffic/tick.h"

#include "core/parameters.h"
#include "core/textUtil.h"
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
#include "tests/traffic/support/nullDisplayPort.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string_view>

namespace {

constexpr double STEP_S = 0.01; // one engine tick
// The simulator connects, the user aircraft is known and the park airport
// set before the first record: ground records need the park airport.
constexpr double WARM_UP_S = 5.0;
// Long enough after the last record for the delayed playback and the
// checker's settling time.
constexpr double AFTER_REPLAY_S = fidelity::PLAYBACK_DELAY_S + fidelity::STOP_SETTLE_S + 20.0;
// The stand-in's trace is taken in pieces, so that hours of frames never
// sit in memory as text.
constexpr double TRACE_CHUNK_S = 300.0;
// The scenario's user aircraft: a title the stand-in knows.
constexpr char LIVERY_TITLE[] = "Stand-in Airliner A320 Swiss";

// The frames of one piece of the stand-in's trace. Objects of no flight
// looked at only matter to the checker below the ground, so only those
// frames of theirs are kept.
void lf_appendFrames(const std::string& csv, const std::set<std::string, std::less<>>& tails,
                     std::vector<fidelity::TraceFrame>& out)
{
    for (auto& frame : fidelity::gf_parseTrace(csv, "trace piece")) {
        if (tails.contains(frame.tail) || frame.aglFt < 0.0) {
            out.push_back(std::move(frame));
        }
    }
}

// The program's global link state, fresh for the run and put back after it.
class LinkStateGuard {
public:
    LinkStateGuard() : m_planFolder(g_flightPlanFolder) { resetLinkState(); }
    ~LinkStateGuard()
    {
        resetLinkState();
        g_flightPlanFolder = m_planFolder;
        testSettings::resetToDefaults();
        gf_resetMissingNotes();
    }
    LinkStateGuard(const LinkStateGuard&) = delete;
    LinkStateGuard& operator=(const LinkStateGuard&) = delete;

private:
    std::filesystem::path m_planFolder;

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

// The worker's part around the engine's tick: once a second the user's
// position goes to the record filter, the park airport is chosen and one
// aircraft is checked for duplicates, as the program's schedule does.
void lf_perSecond(TrafficEngine& engine)
{
    const UserAircraftState user = gf_userState();
    const LatLon position{user.latDeg, user.lonDeg};
    g_trafficReaderState.setReference(position);
    gf_defaultParkAirport(engine, g_userOnGround.load() && g_userPositionValid.load(), position);
    gf_checkNextDuplicate(engine);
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
    g_randomEngine.seed(20260101u);
    g_msfs2020.store(true);
    g_flightPlanFolder = run.folder / "plans";
    std::filesystem::create_directories(g_flightPlanFolder);

    // The simulator.
    simstandin::Options simOptions;
    // A slow simulator's steady rate: hours of frames in well under a minute.
    simOptions.frameRate = 20.0;
    simstandin::SteppedStandIn sim(simOptions, run.scenario);
    SimSession session(sim);
    ASSERT_NE(sim.command(R"({"cmd":"trace-start"})").find(R"("ok":true)"), std::string::npos);
    SIMCONNECT_HANDLE handle = nullptr;
    ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
    g_simConnect = handle;
    setupSimConnect();

    // The engine with the program's ports.
    LinkSimPort simPort;
    FeedQueue feedQueue;
    LinkFeedPort feedPort{feedQueue};
    NullDisplayPort display;
    EngineSeams seams;
    seams.defaultLiveryTitle = LIVERY_TITLE;
    EngineStandSeam stands;
    TrafficEngine engine(referenceData, simPort, feedPort, display, seams, stands);
    gf_reserveTrafficContainers(engine);
    gf_reserveSimBuffers();

    std::optional<rtstandin::VirtualStandIn> feed;
    std::vector<std::string_view> fields;
    // Each piece goes through a file: as the answer's text it would be
    // escaped into JSON and parsed back.
    const auto piecePath = run.folder / "trace-piece.csv";
    const nlohmann::json dumpCommand{{"cmd", "trace-dump"}, {"format", "csv"}, {"path", piecePath.string()}};
    const auto takeTrace = [&] {
        const auto answer = nlohmann::json::parse(sim.command(dumpCommand.dump()));
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
        EXPECT_EQ(answer.value("dropped", 0u), 0u) << "the trace was full";
        lf_appendFrames(lf_readWhole(piecePath), run.tails, out.frames);
        sim.command(R"({"cmd":"trace-start"})");
    };

    // The test is the program's SimClient thread (dispatch, then the queued
    // requests), its traffic reader and its worker (the tick, and the
    // once-a-second work the engine depends on), all on the stand-in's clock.
    bool userDataRequested = false;
    double nextChunkS = TRACE_CHUNK_S;
    std::optional<double> endS;
    while (!endS || sim.timeS() < *endS) {
        sim.step(STEP_S);
        ASSERT_EQ(SimConnect_CallDispatch(g_simConnect, dispatchProc, gf_dispatchContext(referenceData)), SIMCONNECT_OK)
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
        if (!feed && sim.timeS() >= WARM_UP_S) {
            ASSERT_EQ(engine.userAirport.code, run.parkAirport) << "the park airport before the replay";
            feed.emplace(run.feed, static_cast<double>(run.scenario.zuluUnixS) + sim.timeS());
            out.replayStartS = sim.timeS();
            endS = out.replayStartS + run.lastRecordS + AFTER_REPLAY_S;
            lf_feed(feed->advance(0.0), fields, feedQueue);
        } else if (feed) {
            lf_feed(feed->advance(STEP_S), fields, feedQueue);
        }
        gf_handleAddingStack(engine);
        if (gf_takeUserDataReceived()) {
            lf_perSecond(engine);
        }
        ASSERT_FALSE(g_simRequestError.load()) << "a SimConnect request failed at " << sim.timeS() << " s";
        if (sim.timeS() >= nextChunkS) {
            takeTrace();
            nextChunkS += TRACE_CHUNK_S;
        }
    }
    takeTrace();
    out.simulatedS = sim.timeS();

    // Nothing went wrong on the way: no alert, and none of the lines only a
    // fault writes.
    auto lines = testFiles::readLines(logPath);
    out.logLines.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(logLinesBefore, lines.size())),
                        lines.end());
    for (const auto& line : out.logLines) {
        for (const char* marker :
             {"===> ", "stream empty", "objectid=0?", "objectid = 0?", "error in curve", "updateLiveAc"}) {
            if (line.find(marker) != std::string::npos) {
                out.faults.push_back(line);
                break;
            }
        }
    }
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
