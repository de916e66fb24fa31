// BM_TrafficTick: the time of one traffic tick with N live aircraft made from
// the Zurich recording and N active static aircraft, in steady state, with
// the feed at its cap of two records per tick and a simulator that reports
// ground data for M objects. The park airport holds one copy of LSZH's stands
// per rotation group of the live copies, with a seeded week of options; the
// statics are planned from them. Arrivals park, departures push back, every
// creation slot places a static (or refuses it), and each 100th tick carries
// the per-second stand work.
// BM_TrafficHeap: the heap with N = 1000 live and 1000 static aircraft, the
// stands, their options and indexes, and every track at its cap.
// BM_StaticPlan: the first plan and the 20-minute renewal over the stands of
// N, with the statics of the warmed-up tick case standing.
//
//   trafficTickBench [--ticks=K] [--short] [benchmark options]
//
// --ticks: measured ticks per case (default 3000). --short: the cases the
// test script runs (M = N with LOG off for every N, the heap case and the
// plan).
#include "tests/bench/benchPorts.h"
#include "tests/bench/benchStands.h"
#include "tests/bench/heapCounter.h"
#include "tests/bench/zurichFlights.h"

#include "core/log.h"
#include "core/parameters.h"
#include "tests/traffic/support/fakeReferenceData.h"
#include "traffic/admission.h"
#include "traffic/collisions.h"
#include "traffic/engine.h"
#include "traffic/engineSeams.h"
#include "traffic/parkedAircraft.h"
#include "traffic/standIndex.h"
#include "traffic/standSeamImpl.h"
#include "traffic/staticPlan.h"
#include "traffic/tick.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::int64_t SIZES[] = {100, 250, 500, 1000, 2000};
constexpr std::int64_t HEAP_N = 1000;
constexpr std::size_t TRACK_CAP = 200;
constexpr double FEED_GAP_S = 16.0;                     // beyond every thinning rule
constexpr std::int32_t WARM_UP_BASE_TICKS = 3000;       // the feed delay
constexpr std::int32_t WARM_UP_TICKS_PER_AIRCRAFT = 55; // one creation per 50 ticks
constexpr std::int32_t STATIC_SETTLE_TICKS = 300;       // the creation's delay and the 2-s settling
constexpr std::int32_t HEAP_SETTLE_TICKS = 500;
constexpr std::int32_t TICKS_PER_SECOND = 100;
constexpr std::int32_t DUPLICATE_CHECK_S = 61; // the live and static duplicate check
constexpr std::int32_t PARKING_PERCENT = 30;
// Wednesday 12:00: every seeded weekday has stays around it.
constexpr WeekdayHalfHour BENCH_SLOT = gf_makeWeekdayHalfHour(3, 24);
constexpr std::int64_t PLAN_CALLS = 20;
constexpr std::int64_t PLAN_CALLS_SHORT = 5;

std::int64_t g_measureTicks = 3000;
std::int64_t g_planCalls = PLAN_CALLS;
const std::vector<zurich::Flight>* g_flights = nullptr;

// The per-second stand work the worker runs in its 10 ms step: the static
// collision check (the setting on), the duplicate checks and the counts.
bool lf_perSecondStandWork(TrafficEngine& engine)
{
    if (engine.tick % TICKS_PER_SECOND != 0) {
        return false;
    }
    gf_checkNextDuplicate(engine);
    if (!engine.staticAircraft.empty()) {
        gf_avoidLiveParkedCollisions(engine);
        if ((engine.tick / TICKS_PER_SECOND) % DUPLICATE_CHECK_S == 0) {
            gf_checkLiveStaticDuplicates(engine);
        }
    }
    benchmark::DoNotOptimize(gf_countParkedLiveAc(engine, true) + gf_countStaticAc(engine, true));
    return true;
}

// One engine with the lean ports, warmed up to steady state.
struct World {
    World(std::size_t n, std::size_t foreignObjects, bool log) : copies(*g_flights, n), feed(copies)
    {
        applySettings(n);
        LOG.set(log);
        fakeReferenceData::addZurichTypes(referenceData);
        seams.defaultLiveryTitle = "Bench Livery";
        sim.tickSource = &engine.tick;
        feed.tickSource = &engine.tick;
        sim.foreignObjects = foreignObjects;
        engine.userAirport = Airport{"LSZH", "ZRH", zurich::LSZH.lat, zurich::LSZH.lon, zurich::LSZH_ELEVATION_FT};
        engine.userSnapshot = sim.requestUserAcPosition();
        engine.weekdayHalfHourNow = BENCH_SLOT;
        gf_reserveTrafficContainers(engine);
        loadStands(n);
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
        placeStatics();
        replacing = true;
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

    // The plan's statics, placed at once and created through the simulator
    // port as the link creates them, then settled; the creation slots the
    // live aircraft leave free are too few to place thousands.
    void placeStatics()
    {
        while (!engine.staticCandidates.empty()) {
            stands.placeStaticAircraft(engine);
        }
        for (; !engine.staticCreateQueue.empty(); engine.staticCreateQueue.pop_front()) {
            sim.queueCreateAc(engine.staticCreateQueue.front());
        }
        for (std::int32_t i = 0; i < STATIC_SETTLE_TICKS; ++i) {
            tick();
        }
    }

    // The settings are the process's: each case sets its own.
    static void applySettings(std::size_t n)
    {
        RANDOM.set(false);
        LOG.set(false);
        MAX_LIVE_SEL.set(static_cast<std::int32_t>(2 * n));
        parking_percentage.set(PARKING_PERCENT);
        MAX_PARK_SEL.set(static_cast<std::int32_t>(n));
    }

    // The stands of n live copies, and the plan of n statics from their options.
    void loadStands(std::size_t n)
    {
        engine.stands = benchStands::zurichCopies(copies.groupCount(), referenceData);
        gf_standsChanged(engine);
        engine.parking.loaded.store(true);
        calcStaticParking(engine);
        plan = engine.staticCandidates;
        // Room for every live aircraft on a stand besides the statics, so
        // that arrivals count the parked aircraft but do not thin the statics.
        engine.maxParkCount = static_cast<std::int32_t>(2 * n);
    }

    // What the simulator and the feed have ready for the next tick. Once the
    // plan is placed, its candidates come again one at a time, so that every
    // creation slot runs a placement: the next one whose stand lost its
    // static (taxiing aircraft remove statics in their way), else one that
    // the static on its stand refuses.
    void prepare()
    {
        sim.prepareEvents();
        feed.prepareRecords();
        if (replacing && engine.staticCandidates.empty() && !plan.empty()) {
            engine.staticCandidates.push_back(plan[nextReplacementIndex()]);
        }
    }
    std::size_t nextReplacementIndex()
    {
        std::unordered_set<std::uint32_t> held;
        for (const StaticAc& aircraft : engine.staticAircraft) {
            held.insert(aircraft.standId);
        }
        const std::size_t first = nextReplacement;
        for (std::size_t tried = 0; tried < plan.size(); ++tried) {
            const std::size_t i = (first + tried) % plan.size();
            if (!held.contains(plan[i].standNumber)) {
                nextReplacement = (i + 1) % plan.size();
                return i;
            }
        }
        nextReplacement = (first + 1) % plan.size();
        return first;
    }
    // One 10 ms step of the worker: the tick and, once a second, the stand
    // work; true when that ran.
    bool step()
    {
        gf_handleAddingStack(engine);
        return lf_perSecondStandWork(engine);
    }
    void tick()
    {
        prepare();
        step();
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
    std::vector<StaticCandidate> plan;
    std::size_t nextReplacement = 0;
    bool replacing = false;
};

// The warmed-up worlds of the tick case M = N, LOG off, kept for the plan.
std::map<std::size_t, std::unique_ptr<World>> g_worlds;

struct Census {
    double live = 0, active = 0, onGround = 0, holding = 0, meanTrack = 0, atCap = 0;
    double parked = 0, statics = 0, stands = 0;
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
    for (const LiveAc& ac : engine.liveAircraft) {
        c.parked += ac.state == AcState::Active && ac.phase == LiveAcPhase::Parked ? 1 : 0;
    }
    for (const StaticAc& ac : engine.staticAircraft) {
        c.statics += ac.state == AcState::Active ? 1 : 0;
    }
    c.stands = static_cast<double>(engine.stands.size());
    return c;
}

// heapBefore: the bytes in use before the world was made (the worlds kept
// for the plan are not this case's).
// secondTicksUs: the ticks with the per-second stand work, 1% of all, so
// that p99 alone never shows them.
void lf_report(benchmark::State& state, std::vector<double>& ticksUs, std::vector<double>& secondTicksUs,
               const Census& c, std::size_t heapBefore)
{
    std::sort(secondTicksUs.begin(), secondTicksUs.end());
    if (!secondTicksUs.empty()) {
        state.counters["second_median_us"] = secondTicksUs[secondTicksUs.size() / 2];
    }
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
    state.counters["parked"] = c.parked;
    state.counters["statics"] = c.statics;
    state.counters["stands"] = c.stands;
    state.counters["heap_MB"] = static_cast<double>(heapCounter::bytesInUse() - heapBefore) / 1e6;
}

void BM_TrafficTick(benchmark::State& state, std::size_t foreignPerAircraft, bool log)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::size_t heapBefore = heapCounter::bytesInUse();
    auto world = std::make_unique<World>(n, foreignPerAircraft * n, log);
    std::vector<double> ticksUs;
    std::vector<double> secondTicksUs;
    ticksUs.reserve(static_cast<std::size_t>(g_measureTicks));
    for (auto _ : state) {
        world->prepare();
        const auto start = std::chrono::steady_clock::now();
        const bool perSecond = world->step();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        ticksUs.push_back(spent.count() * 1e6);
        if (perSecond) {
            secondTicksUs.push_back(ticksUs.back());
        }
    }
    state.SetComplexityN(state.range(0));
    lf_report(state, ticksUs, secondTicksUs, lf_census(world->engine), heapBefore);
    if (foreignPerAircraft == 0 && !log) {
        g_worlds[n] = std::move(world);
    }
}

void BM_TrafficHeap(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::size_t heapBefore = heapCounter::bytesInUse();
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
    std::vector<double> secondTicksUs;
    ticksUs.reserve(HEAP_SETTLE_TICKS);
    for (auto _ : state) {
        for (int i = 0; i < HEAP_SETTLE_TICKS; ++i) {
            world.prepare();
            const auto start = std::chrono::steady_clock::now();
            const bool perSecond = world.step();
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            ticksUs.push_back(spent.count() * 1e6);
            if (perSecond) {
                secondTicksUs.push_back(ticksUs.back());
            }
        }
    }
    lf_report(state, ticksUs, secondTicksUs, lf_census(world.engine), heapBefore);
    // The tracks as filled; the ticks after it go on from there (a track
    // beyond its cap has its aircraft removed).
    state.counters["mean_track"] = filled.meanTrack;
    state.counters["tracks_at_cap"] = filled.atCap;
    state.counters["peak_heap_MB"] = static_cast<double>(heapCounter::peakBytes() - heapBefore) / 1e6;
}

World& lf_warmWorld(std::size_t n)
{
    std::unique_ptr<World>& world = g_worlds[n];
    if (!world) {
        world = std::make_unique<World>(n, 0, false);
    }
    return *world;
}

// What a plan or a renewal changes, put back after each call so that every
// call starts from the same aircraft and stands.
struct PlanState {
    explicit PlanState(const TrafficEngine& engine)
        : live(engine.liveAircraft), liveIndex(engine.liveIndex), statics(engine.staticAircraft), stands(engine.stands),
          removeQueue(engine.removeQueue), liveCreateQueue(engine.liveCreateQueue),
          staticCreateQueue(engine.staticCreateQueue), candidates(engine.staticCandidates), maxPark(engine.maxParkCount)
    {}
    void restore(TrafficEngine& engine) const
    {
        engine.liveAircraft = live;
        engine.liveIndex = liveIndex;
        engine.staticAircraft = statics;
        // The options come back as they were, so the stand index built over
        // them stays true, as it does between two renewals of a run.
        engine.stands = stands;
        engine.removeQueue = removeQueue;
        engine.liveCreateQueue = liveCreateQueue;
        engine.staticCreateQueue = staticCreateQueue;
        engine.staticCandidates = candidates;
        engine.keptStatics.clear();
        engine.parkedLive.clear();
        engine.staticRemovals.clear();
        engine.maxParkCount = maxPark;
        engine.staticParkingBusy.store(false);
    }

    std::vector<LiveAc> live;
    LiveIndex liveIndex;
    std::vector<StaticAc> statics;
    std::vector<ParkPos> stands;
    std::deque<std::uint32_t> removeQueue;
    std::deque<AiCreateRequest> liveCreateQueue;
    std::deque<AiCreateRequest> staticCreateQueue;
    std::vector<StaticCandidate> candidates;
    std::int32_t maxPark;
};

// renewal: gf_parkingAdjustments, else calcStaticParking; over the warmed-up
// world of the tick case with its statics standing.
void BM_StaticPlan(benchmark::State& state, bool renewal)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    World& world = lf_warmWorld(n);
    World::applySettings(n);
    TrafficEngine& engine = world.engine;
    const PlanState saved(engine);
    const Census census = lf_census(engine);
    std::vector<double> callsMs;
    double planned = 0.0;
    double removals = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (renewal) {
            gf_parkingAdjustments(engine);
        } else {
            calcStaticParking(engine);
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        callsMs.push_back(spent.count() * 1e3);
        planned = static_cast<double>(engine.staticCandidates.size());
        removals = static_cast<double>(engine.removeQueue.size() - saved.removeQueue.size());
        saved.restore(engine);
    }
    state.SetComplexityN(state.range(0));
    std::sort(callsMs.begin(), callsMs.end());
    if (!callsMs.empty()) {
        state.counters["median_ms"] = callsMs[callsMs.size() / 2];
        state.counters["max_ms"] = callsMs.back();
    }
    state.counters["stands"] = census.stands;
    state.counters["options_per_stand"] = benchStands::meanOptions(engine.stands);
    state.counters["overlaps_per_stand"] = benchStands::meanOverlaps(engine.stands);
    state.counters["statics"] = census.statics;
    state.counters["parked"] = census.parked;
    state.counters["planned"] = planned;
    state.counters["removed"] = removals;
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
    for (const bool renewal : {false, true}) {
        const std::string name =
            fmt::format("BM_StaticPlan/{}", renewal ? "gf_parkingAdjustments" : "calcStaticParking");
        auto* b = benchmark::RegisterBenchmark(name.c_str(),
                                               [renewal](benchmark::State& state) { BM_StaticPlan(state, renewal); });
        for (const std::int64_t n : SIZES) {
            b->Arg(n);
        }
        b->Iterations(g_planCalls)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();
    }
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
            g_planCalls = PLAN_CALLS_SHORT;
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
    g_worlds.clear();
    benchmark::Shutdown();
    return 0;
}
