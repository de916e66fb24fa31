// BM_TrafficTick: the time of one traffic tick with N live aircraft made from
// the Zurich recording, in steady state, with the feed at its cap of two
// records per tick and a simulator that reports ground data for M objects.
// BM_TrafficHeap: the heap with N = 1000 and every track at its cap.
//
//   trafficTickBench [--ticks=K] [--short] [benchmark options]
//
// --ticks: measured ticks per case (default 3000). --short: the cases the
// test script runs (M = N with LOG off for every N, and the heap case).
#include "tests/bench/benchPorts.h"
#include "tests/bench/heapCounter.h"
#include "tests/bench/zurichFlights.h"

#include "core/log.h"
#include "core/parameters.h"
#include "tests/traffic/support/fakeReferenceData.h"
#include "traffic/admission.h"
#include "traffic/engine.h"
#include "traffic/engineSeams.h"
#include "traffic/standSeamImpl.h"
#include "traffic/tick.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t SIZES[] = {100, 250, 500, 1000};
constexpr std::int64_t HEAP_N = 1000;
constexpr std::size_t TRACK_CAP = 200;
constexpr double FEED_GAP_S = 16.0;                     // beyond every thinning rule
constexpr std::int32_t WARM_UP_BASE_TICKS = 3000;       // the feed delay
constexpr std::int32_t WARM_UP_TICKS_PER_AIRCRAFT = 55; // one creation per 50 ticks
constexpr std::int32_t HEAP_SETTLE_TICKS = 500;

std::int64_t g_measureTicks = 3000;
const std::vector<zurich::Flight>* g_flights = nullptr;

// One engine with the lean ports, warmed up to steady state.
struct World {
    World(std::size_t n, std::size_t foreignObjects, bool log) : copies(*g_flights, n), feed(copies)
    {
        RANDOM.set(false);
        LOG.set(log);
        MAX_LIVE_SEL.set(static_cast<std::int32_t>(2 * n));
        fakeReferenceData::addZurichTypes(referenceData);
        seams.defaultLiveryTitle = "Bench Livery";
        sim.tickSource = &engine.tick;
        feed.tickSource = &engine.tick;
        sim.foreignObjects = foreignObjects;
        engine.userAirport = Airport{"LSZH", "ZRH", zurich::LSZH.lat, zurich::LSZH.lon, zurich::LSZH_ELEVATION_FT};
        engine.userSnapshot = sim.requestUserAcPosition();
        gf_reserveTrafficContainers(engine);
        if (log) {
            logFolder = std::filesystem::temp_directory_path() /
                        fmt::format("trafficTickBench-{}", std::chrono::steady_clock::now().time_since_epoch().count());
            std::filesystem::create_directories(logFolder);
            gf_initLog(logFolder / "Log.txt");
        }
        const auto warmUp = WARM_UP_BASE_TICKS + WARM_UP_TICKS_PER_AIRCRAFT * static_cast<std::int32_t>(n);
        for (std::int32_t i = 0; i < warmUp; ++i) {
            tick();
        }
    }
    ~World()
    {
        if (!logFolder.empty()) {
            gf_closeLog();
            std::error_code ignored;
            std::filesystem::remove_all(logFolder, ignored);
        }
        LOG.set(false);
    }

    // What the simulator and the feed have ready for the next tick.
    void prepare()
    {
        sim.prepareEvents();
        feed.prepareRecords();
    }
    void tick()
    {
        prepare();
        gf_handleAddingStack(engine);
    }

    // The record that carries an active aircraft on along its last track point.
    bool feedAhead(LiveAc& ac)
    {
        if (ac.track.empty() || ac.state == AcState::RemovingFromSim || ac.state == AcState::LiveryRespawn) {
            return false;
        }
        const TrackPoint last = ac.track.back();
        FeedRecord r;
        r.feedId = ac.id;
        r.identity = static_cast<const AcIdentity&>(ac);
        r.timestamp = ac.lastFeedTime + FEED_GAP_S;
        r.point = last;
        r.point.stationary = 0;
        const double distanceFt = last.groundSpeedKt * FEED_GAP_S / 3600.0 * FEET_PER_NM;
        const LatLon next =
            gf_destinationPoint(LatLon{last.lat, last.lon}, last.trackDeg * DEG_TO_RAD, std::max(distanceFt, 60.0));
        r.point.lat = next.lat;
        r.point.lon = next.lon;
        r.point.dueTick = last.dueTick + static_cast<std::uint32_t>(FEED_GAP_S * 100.0);
        handleFeedRecord(engine, r);
        return true;
    }

    zurich::TrafficCopies copies;
    ReferenceData referenceData = fakeReferenceData::make();
    BenchSimPort sim;
    BenchFeedPort feed;
    NullDisplayPort display;
    EngineSeams seams;
    EngineStandSeam stands;
    TrafficEngine engine{referenceData, sim, feed, display, seams, stands};
    std::filesystem::path logFolder;
};

struct Census {
    double live = 0, active = 0, onGround = 0, holding = 0, meanTrack = 0, atCap = 0;
};

Census lf_census(const TrafficEngine& engine)
{
    Census c;
    std::size_t points = 0;
    for (const LiveAc& ac : engine.liveAircraft) {
        ++c.live;
        points += ac.track.size();
        c.atCap += ac.track.size() >= TRACK_CAP ? 1 : 0;
        if (ac.state != AcState::Active) {
            continue;
        }
        ++c.active;
        c.onGround += (!ac.track.empty() && ac.track.front().airborne == 0) ? 1 : 0;
        c.holding += ac.holdFlag != 0 ? 1 : 0;
    }
    c.meanTrack = c.live > 0 ? static_cast<double>(points) / c.live : 0.0;
    return c;
}

void lf_report(benchmark::State& state, std::vector<double>& ticksUs, const Census& c)
{
    std::sort(ticksUs.begin(), ticksUs.end());
    if (!ticksUs.empty()) {
        const auto at = [&](double q) {
            return ticksUs[static_cast<std::size_t>(q * static_cast<double>(ticksUs.size() - 1))];
        };
        state.counters["median_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = ticksUs.back();
    }
    state.counters["live"] = c.live;
    state.counters["active"] = c.active;
    state.counters["ground"] = c.onGround;
    state.counters["holding"] = c.holding;
    state.counters["heap_MB"] = static_cast<double>(heapCounter::bytesInUse()) / 1e6;
}

void BM_TrafficTick(benchmark::State& state, std::size_t foreignPerAircraft, bool log)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    World world(n, foreignPerAircraft * n, log);
    std::vector<double> ticksUs;
    ticksUs.reserve(static_cast<std::size_t>(g_measureTicks));
    for (auto _ : state) {
        world.prepare();
        const auto start = std::chrono::steady_clock::now();
        gf_handleAddingStack(world.engine);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        ticksUs.push_back(spent.count() * 1e6);
    }
    state.SetComplexityN(state.range(0));
    lf_report(state, ticksUs, lf_census(world.engine));
}

void BM_TrafficHeap(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    World world(n, 0, false);
    // Records ahead of time, straight into admission, until every active
    // track holds its cap.
    for (std::size_t round = 0; round < TRACK_CAP + 20; ++round) {
        for (LiveAc& ac : world.engine.liveAircraft) {
            if (ac.track.size() < TRACK_CAP) {
                world.feedAhead(ac);
            }
        }
    }
    const Census filled = lf_census(world.engine);
    heapCounter::resetPeak();
    std::vector<double> ticksUs;
    ticksUs.reserve(HEAP_SETTLE_TICKS);
    for (auto _ : state) {
        for (int i = 0; i < HEAP_SETTLE_TICKS; ++i) {
            world.prepare();
            const auto start = std::chrono::steady_clock::now();
            gf_handleAddingStack(world.engine);
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            ticksUs.push_back(spent.count() * 1e6);
        }
    }
    lf_report(state, ticksUs, lf_census(world.engine));
    // The tracks as filled; the ticks after it go on from there (a track
    // beyond its cap has its aircraft removed).
    state.counters["mean_track"] = filled.meanTrack;
    state.counters["tracks_at_cap"] = filled.atCap;
    state.counters["peak_heap_MB"] = static_cast<double>(heapCounter::peakBytes()) / 1e6;
}

void lf_register(bool shortRun)
{
    struct Case {
        std::size_t foreignPerAircraft;
        bool log;
    };
    std::vector<Case> cases{{0, false}};
    if (!shortRun) {
        cases = {{0, false}, {2, false}, {0, true}, {2, true}};
    }
    for (const Case& c : cases) {
        const std::string name =
            fmt::format("BM_TrafficTick/M={}N/LOG={}", c.foreignPerAircraft + 1, c.log ? "on" : "off");
        auto* b = benchmark::RegisterBenchmark(
            name.c_str(), [c](benchmark::State& state) { BM_TrafficTick(state, c.foreignPerAircraft, c.log); });
        for (const std::int64_t n : SIZES) {
            b->Arg(n);
        }
        b->Iterations(g_measureTicks)->UseManualTime()->Unit(benchmark::kMicrosecond)->Complexity();
    }
    benchmark::RegisterBenchmark("BM_TrafficHeap", BM_TrafficHeap)
        ->Arg(HEAP_N)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    bool shortRun = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--short") {
            shortRun = true;
        } else if (arg.starts_with("--ticks=")) {
            g_measureTicks = std::max(100L, std::strtol(argv[i] + 8, nullptr, 10));
        } else {
            args.push_back(argv[i]);
        }
    }
    const std::vector<zurich::Flight> flights = zurich::loadFlights(BWX_ZURICH_FLIGHTS);
    g_flights = &flights;
    lf_register(shortRun);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
