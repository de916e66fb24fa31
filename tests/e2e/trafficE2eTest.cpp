// The traffic engine end to end on one virtual clock of 10 ms steps: the
// program's own ports over the two links, the SimConnect link dispatched here
// instead of on its thread, the record parser fed with the RealTraffic
// stand-in's replay of the Zurich flights, and the simulator stand-in stepped
// in-process. The stand-in's trace is held to the recorded flights by the
// fidelity checker.
#include "traffic/engine.h"
#include "traffic/engineSeams.h"
#include "traffic/links/linkPorts.h"
#include "traffic/parkAirport.h"
#include "traffic/standSeam.h"
#include "traffic/tick.h"

#include "core/parameters.h"
#include "core/textUtil.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/recordParser.h"
#include "refdata/airports.h"
#include "refdata/dbase.h"
#include "simconnect/simClient.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"

#include "tools/fidelity/checker.h"
#include "tools/fidelity/reference.h"
#include "tools/rtstandin/recording.h"
#include "tools/rtstandin/schedule.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/stepped.h"

#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
constexpr std::int64_t SCENARIO_ZULU_S = 1748766600; // 2025-06-01T08:30:00Z, as the scenario

// Recorded flights that the engine, following its own rules, does not fly
// within the bounds. Their results are printed; a new violation of any other
// flight fails the test, and so does one of these once it flies within them.
const std::map<std::string, std::string, std::less<>> KNOWN_LIMITS = {
    {"AFR181L-20191111", "each leg beside an inserted midpoint may be a late window late, so a stand is reached "
                         "up to 20 s after the recording"},
    {"AUA570-20191111", "a recorded stop just before the take-off run is pruned from the track as too close to "
                        "its last moving point, so the take-off runs 13 s ahead and lifts off early"},
    {"SWR75C-20191105", "its recording ends with false ground positions jumping hundreds of metres at up to "
                        "170 kt; the last one, where the recorded stop is taken, lies 250 m from where it stood"},
    {"SWR5220-20191105", "its last airborne record, 2 s and 97 m before the recorded touchdown, lies 37 ft above "
                         "the field after the altitude fit (25 ft steps): the flare begins there and its fixed "
                         "steps take about 4 s, so it touches down 153 m on"},
};

class NoDisplayPort final : public DisplayPort {
public:
    void setLiveCounts(std::uint64_t, std::uint64_t, std::uint64_t) override {}
    void setCallsignChoices(const std::vector<std::string>&) override {}
    void resetCallsignSelection() override {}
    void setShownAircraftText(const std::string&) override {}
};

// The frames of one piece of the stand-in's trace. Objects of no recorded
// flight only matter to the checker below the ground, so only those frames
// of theirs are kept.
void lf_appendFrames(const std::string& csv, const std::set<std::string, std::less<>>& tails,
                     std::vector<fidelity::TraceFrame>& out)
{
    for (auto& frame : fidelity::gf_parseTrace(csv, "trace piece")) {
        if (tails.contains(frame.tail) || frame.aglFt < 0.0) {
            out.push_back(std::move(frame));
        }
    }
}

std::string lf_readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// The frames kept, as the stand-in writes its trace, for "fidelity check --svg".
void lf_writeTrace(const std::filesystem::path& path, const std::vector<fidelity::TraceFrame>& frames)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << fidelity::TRACE_HEADER << '\n';
    for (const auto& f : frames) {
        out << fmt::format("{:.3f},frame,{},{},{:.7f},{:.7f},{:.2f},{:.2f},{:.2f},{},{:.3f},{:.3f},{:.3f},,,\n",
                           f.timeS, f.objectId, f.tail, f.position.latDeg, f.position.lonDeg, f.altFt, f.groundAltFt,
                           f.aglFt, f.onGround ? 1 : 0, f.headingDeg, f.pitchDeg, f.bankDeg);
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

} // namespace

TEST(TrafficEndToEnd, ZurichFlightsStayWithinTheFidelityBounds)
{
    const auto wallStart = std::chrono::steady_clock::now();
    // Absolute before the working folder changes.
    const std::filesystem::path built = std::filesystem::absolute(BWX_REFDATA_BUILD_DIR);
    const std::filesystem::path trajectories = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    const std::filesystem::path scenarioFile = std::filesystem::absolute(BWX_SCENARIO_FILE);
    const std::filesystem::path outputDir = std::filesystem::absolute(BWX_E2E_OUTPUT_DIR);

    TempDir dir("trafficE2e");
    std::filesystem::create_directories(dir / "input");
    for (const char* package : {"dbase.enc", "airports.enc"}) {
        std::filesystem::copy_file(built / "input" / package, dir / "input" / package);
    }
    ScopedWorkingFolder working(dir.path());
    testFiles::ScopedLog log(dir / "Log.txt");
    LinkStateGuard linkState;
    testSettings::resetToDefaults();
    RANDOM.set(false);
    g_randomEngine.seed(20260101u);
    g_msfs2020.store(true);
    g_flightPlanFolder = dir / "plans";
    std::filesystem::create_directories(g_flightPlanFolder);
    ReferenceData referenceData;
    ASSERT_TRUE(gf_readDbase(referenceData));
    ASSERT_TRUE(gf_readAirports(referenceData));

    // The simulator.
    simstandin::Options simOptions;
    // A slow simulator's steady rate: hours of frames in well under a minute.
    simOptions.frameRate = 20.0;
    simstandin::SteppedStandIn sim(simOptions, simstandin::gf_loadScenario(scenarioFile));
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
    NoDisplayPort display;
    EngineSeams seams;
    seams.defaultLiveryTitle = LIVERY_TITLE;
    StandSeam stands;
    TrafficEngine engine(referenceData, simPort, feedPort, display, seams, stands);
    gf_reserveTrafficContainers(engine);
    gf_reserveSimBuffers();

    // The feed.
    rtstandin::Options rtOptions;
    rtOptions.replayPath = (trajectories / "lszh-flights.csv").string();
    rtOptions.fitAltitudes = true;
    std::optional<rtstandin::VirtualStandIn> feed;
    double replayStartS = 0.0;
    std::vector<std::string_view> fields;

    const auto recording = rtstandin::gf_loadReplay(trajectories / "lszh-flights.csv");
    std::set<std::string, std::less<>> tails;
    for (const auto& point : recording) {
        tails.insert(point.callsign);
    }
    std::vector<fidelity::TraceFrame> frames;
    // Each piece goes through a file: as the answer's text it would be
    // escaped into JSON and parsed back.
    const auto piecePath = dir / "trace-piece.csv";
    const nlohmann::json dumpCommand{{"cmd", "trace-dump"}, {"format", "csv"}, {"path", piecePath.string()}};
    const auto takeTrace = [&] {
        const auto answer = nlohmann::json::parse(sim.command(dumpCommand.dump()));
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
        EXPECT_EQ(answer.value("dropped", 0u), 0u) << "the trace was full";
        lf_appendFrames(lf_readWhole(piecePath), tails, frames);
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
            ASSERT_FALSE(engine.userAirport.code.empty()) << "no park airport before the replay";
            feed.emplace(rtOptions, static_cast<double>(SCENARIO_ZULU_S) + sim.timeS());
            replayStartS = sim.timeS();
            lf_feed(feed->advance(0.0), fields, feedQueue);
        } else if (feed) {
            lf_feed(feed->advance(STEP_S), fields, feedQueue);
            if (!endS && feed->finished()) {
                endS = sim.timeS() + AFTER_REPLAY_S;
            }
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

    // Nothing went wrong on the way: no alert, and none of the lines only a
    // fault writes.
    std::vector<std::string> faults = log.linesContaining("===> ");
    for (const char* marker : {"stream empty", "objectid=0?", "objectid = 0?", "error in curve", "updateLiveAc"}) {
        for (auto& line : log.linesContaining(marker)) {
            faults.push_back(std::move(line));
        }
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " fault lines in the log, the first: " << faults.front();

    const std::string referencePath = (trajectories / "fidelity-reference.csv").string();
    const auto references = fidelity::gf_parseReferences(fidelity::gf_readTextFile(referencePath), referencePath);
    fidelity::CheckSetup setup;
    setup.replayStartS = replayStartS;
    const fidelity::CheckResult result = fidelity::gf_check(recording, references, frames, setup);
    const std::string report = fidelity::gf_formatReport(result);
    const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::cout << fmt::format("{:.0f} simulated seconds in {:.1f} s, {} frames kept\n", sim.timeS(), wallS,
                             frames.size());
    std::cout << report;
    bool passed = result.violations.empty();
    for (const auto& flight : result.flights) {
        const bool known = KNOWN_LIMITS.contains(flight.flight);
        if (known) {
            std::cout << fmt::format("known limit of {}: {}\n", flight.flight, KNOWN_LIMITS.at(flight.flight));
            EXPECT_FALSE(flight.violations.empty()) << flight.flight << " now flies within the bounds: take it off "
                                                    << "the known limits";
        } else {
            passed = passed && flight.violations.empty();
        }
    }
    if (!passed) {
        // For "fidelity check --trace <file> --replay-start <s> --svg ...".
        const auto tracePath = outputDir / "trafficE2e-trace.csv";
        lf_writeTrace(tracePath, frames);
        const auto logPath = outputDir / "trafficE2e-Log.txt";
        std::filesystem::copy_file(dir / "Log.txt", logPath, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << "the flights left the fidelity bounds (trace in " << tracePath.string() << ", log in "
                      << logPath.string() << ", replay start " << replayStartS << " s); see the report above";
    }
}
