// The park airport's load and its overlap index:
// BM_ParkingLoad/LSZH: the stock LSZH file (the build's converted file; a
//   generated field of its 164 stands when the build has none) with a
//   learned file of 10 options per stand, read, merged and applied in memory.
// BM_ParkingLoad/ZZZZ: the same for a generated 1,000-stand airport.
// BM_OverlapLink/N: numbering and linking N generated stands.
// BM_ParkingHeap: the heap the loaded stand list of ZZZZ holds.
//
//   parkingBench [--short] [benchmark options]
//
// --short: fewer loads per case, as the test script runs them.
#include "tests/bench/heapCounter.h"

#include "core/geodesy.h"
#include "parking/apfLoad.h"
#include "parking/apfMerge.h"
#include "parking/apfOverlaps.h"
#include "parking/apfQuality.h"
#include "parking/parkingPort.h"
#include "parking/parkingRecords.h"
#include "parking/parkingState.h"
#include "tests/parking/nullParkingPort.h"
#include "tests/parking/syntheticAirport.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>

namespace {

constexpr std::size_t LSZH_STANDS = 164;
constexpr std::size_t ZZZZ_STANDS = 1000;
constexpr std::int64_t LINK_SIZES[] = {250, 500, 1000, 2000, 4000, 8000};

std::int64_t g_loads = 300;
const ReferenceData* g_data = nullptr;

struct AirportBytes {
    std::string path;
    std::string archived;
    std::string learned;
    bool converted = false; // the build's LSZH file
};

AirportBytes lf_lszh()
{
    AirportBytes a;
    a.path = "archive/stock/LSZH.xml";
    std::ifstream in(BWX_LSZH_STOCK_FILE, std::ios::binary);
    if (in) {
        a.archived.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        a.converted = true;
    } else {
        a.archived = syntheticAirport::archivedText("LSZH", syntheticAirport::generateStands(LSZH_STANDS, 8548));
    }
    ArchivedApf read;
    gf_parseArchivedApf(read, a.archived, a.path, *g_data);
    std::vector<std::string> ids;
    for (const ParkPos& s : read.stands) {
        ids.push_back(s.id);
    }
    a.learned = syntheticAirport::learnedText(ids);
    return a;
}

AirportBytes lf_zzzz()
{
    AirportBytes a;
    a.path = "archive/stock/ZZZZ.xml";
    const auto stands = syntheticAirport::generateStands(ZZZZ_STANDS, 1000);
    a.archived = syntheticAirport::archivedText("ZZZZ", stands);
    a.learned = syntheticAirport::learnedText(syntheticAirport::idsOf(stands));
    return a;
}

// Both phases from bytes, as the worker's load runs them after the read:
// the archived file, the learned file merged on top, then applied.
std::string lf_load(const AirportBytes& a, std::vector<ParkPos>& stands)
{
    ParkAirportLoad load;
    load.path = a.path;
    if (std::string error = gf_parseArchivedApf(load.archived, a.archived, a.path, *g_data); !error.empty()) {
        return error;
    }
    LearnedApf learned;
    const std::string label = "airports/learned/stock/bench.xml";
    if (std::string error = gf_parseLearnedApf(learned, a.learned, label, *g_data); !error.empty()) {
        return error;
    }
    std::vector<ParkPos> merged = load.archived.stands;
    if (std::string error = gf_mergeLearned(merged, learned, label); !error.empty()) {
        return error;
    }
    load.archived.stands = std::move(merged);
    load.learned = LearnedOutcome::Merged;
    load.settings = std::move(learned.settings);
    load.learnedPath = label;
    Airport airport;
    ParkingState state;
    NullParkingPort port;
    ApfLoadSeams seams;
    seams.calcQualityFactors = gf_calcQualityFactors;
    return gf_applyParkAirport(load, ApfLoadTarget{stands, airport, state}, port, seams);
}

void lf_medianCounters(benchmark::State& state, std::vector<double>& timesMs)
{
    std::sort(timesMs.begin(), timesMs.end());
    if (!timesMs.empty()) {
        state.counters["median_ms"] = timesMs[timesMs.size() / 2];
        state.counters["max_ms"] = timesMs.back();
    }
}

long lf_minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_ParkingLoad(benchmark::State& state, const AirportBytes* airport)
{
    const long faultsBefore = lf_minorFaults();
    std::vector<double> timesMs;
    std::size_t standCount = 0, optionCount = 0;
    for (auto _ : state) {
        std::vector<ParkPos> stands;
        const auto start = std::chrono::steady_clock::now();
        const std::string error = lf_load(*airport, stands);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(spent.count());
        timesMs.push_back(spent.count() * 1e3);
        standCount = stands.size();
        optionCount = 0;
        for (const ParkPos& s : stands) {
            optionCount += s.opts.size();
        }
    }
    lf_medianCounters(state, timesMs);
    state.counters["faults_per_load"] = static_cast<double>(lf_minorFaults() - faultsBefore) /
                                        static_cast<double>(std::max<std::size_t>(timesMs.size(), 1));
    state.counters["stands"] = static_cast<double>(standCount);
    state.counters["options"] = static_cast<double>(optionCount);
    state.counters["converted"] = airport->converted ? 1.0 : 0.0;
}

void BM_OverlapLink(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<ParkPos> stands;
    for (const syntheticAirport::Stand& g : syntheticAirport::generateStands(n, static_cast<std::uint32_t>(n))) {
        ParkPos s;
        s.id = g.id;
        s.lat = g.lat;
        s.lon = g.lon;
        s.heading = g.headingDeg * 3.141592653589793 / 180.0;
        s.radius = g.radiusM / METRES_PER_NM;
        stands.push_back(std::move(s));
    }
    std::vector<double> timesMs;
    std::size_t links = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gf_numberAndLinkStands(stands);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        timesMs.push_back(spent.count() * 1e3);
    }
    for (const ParkPos& s : stands) {
        links += s.overlaps.size();
    }
    state.SetComplexityN(state.range(0));
    lf_medianCounters(state, timesMs);
    state.counters["overlap_links"] = static_cast<double>(links);
}

void BM_ParkingHeap(benchmark::State& state, const AirportBytes* airport)
{
    for (auto _ : state) {
        const std::size_t before = heapCounter::bytesInUse();
        heapCounter::resetPeak();
        std::vector<ParkPos> stands;
        if (std::string error = lf_load(*airport, stands); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["stand_list_MB"] = static_cast<double>(heapCounter::bytesInUse() - before) / 1e6;
        state.counters["load_peak_MB"] = static_cast<double>(heapCounter::peakBytes() - before) / 1e6;
        state.counters["stands"] = static_cast<double>(stands.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // glibc hands the freed top of the heap and every large block back to the
    // system, so each repeated load would fault the pages of its document in
    // again (hundreds per load, most of the time in a virtual machine). The
    // program loads a park airport once per visit; measure the load's own
    // work, and show the faults that remain beside it.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
#endif
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--short") {
            g_loads = 50;
        } else {
            args.push_back(argv[i]);
        }
    }
    const ReferenceData data = fakeReferenceData::make();
    g_data = &data;
    const AirportBytes lszh = lf_lszh();
    const AirportBytes zzzz = lf_zzzz();

    benchmark::RegisterBenchmark("BM_ParkingLoad/LSZH", BM_ParkingLoad, &lszh)
        ->Iterations(g_loads)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ParkingLoad/ZZZZ", BM_ParkingLoad, &zzzz)
        ->Iterations(g_loads)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    auto* link = benchmark::RegisterBenchmark("BM_OverlapLink", BM_OverlapLink);
    for (const std::int64_t n : LINK_SIZES) {
        link->Arg(n);
    }
    link->UseManualTime()->Unit(benchmark::kMicrosecond)->Complexity();
    benchmark::RegisterBenchmark("BM_ParkingHeap/ZZZZ", BM_ParkingHeap, &zzzz)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
