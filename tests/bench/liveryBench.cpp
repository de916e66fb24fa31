// The liveries, over the generated benchmark corpus and the built reference
// database:
// BM_LiveryScan/files:F/workers:W: the folder list to the cache and the
//   reports written, with the real parser, warm (one untimed run first).
//   The scan's only runner is the pool of core/taskRunner.h (a thread per
//   file was given up for it), so the pool alone is measured.
// BM_LiveryDatabase/N: the database built from N liveries of the corpus's
//   cache, with its time and the bytes it keeps; the complexity fit over N.
// BM_LiveryMatch/zurich and /random: one live aircraft matched, for the
//   airline and type pairs of the Zurich replay and for random real pairs.
//
//   liveryBench [--short] [benchmark options]
//
// --short: a corpus of a few thousand files and fewer runs, as the test
// script runs them. The corpus is written once below the build folder and
// reused.
#include "tests/bench/heapCounter.h"
#include "tests/bench/zurichFlights.h"

#include "core/log.h"
#include "core/textConvert.h"
#include "liveries/cfgParser.h"
#include "liveries/liveryCache.h"
#include "liveries/liveryDatabase.h"
#include "liveries/liveryMatcher.h"
#include "liveries/liveryPorts.h"
#include "liveries/matchBook.h"
#include "liveries/scanDriver.h"
#include "refdata/dbase.h"
#include "refdata/dbaseQueries.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"
#include "tools/liverygen/liveryGen.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t FULL_FILES = 30000;
constexpr std::size_t SHORT_FILES = 3000;
constexpr std::uint32_t CORPUS_SEED = 1;
constexpr int SCAN_WORKERS[] = {1, 2, 8};
// The database sizes, as shares of the scanned list.
constexpr std::int64_t DATABASE_SHARES[] = {16, 8, 4, 2, 1};

std::size_t g_files = FULL_FILES;
std::int64_t g_scanRuns = 3;
std::int64_t g_databaseRuns = 5;
std::size_t g_matchCalls = 200000;

const ReferenceData* g_data = nullptr;
std::filesystem::path g_community;
std::filesystem::path g_work;
std::vector<Livery> g_scanned; // the corpus's cache, as read at a start

class NullLiveryWindow final : public LiveryWindowPort {
public:
    void setLiveryCount(std::size_t) override {}
    void setChecked(LiveryCheckbox, bool) override {}
    void setEnabled(LiveryCheckbox, bool) override {}
    void repaintBands() override {}
    void showMessage(std::string_view) override {}
    void clearMessage() override {}
};

// The corpus of `files` files, written when the folder lacks its manifest
// (written last, so a cut-short run writes it again).
std::filesystem::path lf_corpus(std::size_t files)
{
    const std::filesystem::path folder =
        std::filesystem::path(BWX_LIVERY_CORPUS_DIR) / fmt::format("corpus-{}-seed{}", files, CORPUS_SEED);
    if (!std::filesystem::exists(folder / liverygen::MANIFEST_FILE)) {
        const auto start = std::chrono::steady_clock::now();
        liverygen::gf_writeCorpus(BWX_DATA_DIR, folder, files, CORPUS_SEED);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        fmt::print("livery corpus of {} files written in {:.1f} s to {}\n", files, spent.count(),
                   gf_pathToUtf8(folder));
    }
    return folder / "Community";
}

ReferenceData lf_readBuiltDbase()
{
    TempDir dir("bwx-liverybench-dbase");
    std::filesystem::create_directories(dir / "input");
    std::filesystem::copy_file(std::filesystem::path(BWX_REFDATA_BUILD_DIR) / "input" / "dbase.enc",
                               dir / "input" / "dbase.enc");
    ScopedWorkingFolder working(dir.path());
    ReferenceData data;
    if (!gf_readDbase(data)) {
        throw std::runtime_error("the built reference database cannot be read");
    }
    return data;
}

LiveryScanSettings lf_scanSettings(int workers, const CfgParseContext& context)
{
    LiveryScanSettings settings;
    settings.automatic = false;
    settings.manualFolders = {gf_pathToUtf8(g_community)};
    settings.workers = workers;
    settings.referenceData = g_data;
    settings.parse = [&context](std::uint32_t folder, const std::string& path, const std::vector<std::string>& lines) {
        return gf_isIvaoPath(path) ? gf_parseIvaoAircraftCfg(folder, path, lines, context)
                                   : gf_parseAircraftCfg(folder, path, lines, context);
    };
    settings.stopRequested = [] { return false; };
    settings.paths = {g_work / "output" / "LiveriesScanned.xml", g_work / "output" / "errors",
                      g_work / "output" / "info"};
    std::filesystem::create_directories(settings.paths.infoFolder);
    return settings;
}

// One scan from the folder list; its outcome and count, or an error.
std::string lf_scan(const LiveryScanSettings& settings, std::size_t& liveries)
{
    const LiveryScanResult result = gf_scanLiveryFolders(gf_collectLiveryFolders(settings), settings);
    liveries = result.count;
    return result.outcome == LiveryScanOutcome::Written ? std::string() : "the scan wrote no cache";
}

void lf_medianCounters(benchmark::State& state, std::vector<double>& times, const char* median, const char* max)
{
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters[median] = times[times.size() / 2];
        state.counters[max] = times.back();
    }
}

void BM_LiveryScan(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(1));
    const std::unordered_set<std::string> dontUse;
    const CfgParseContext context{*g_data, dontUse, true};
    const LiveryScanSettings settings = lf_scanSettings(workers, context);
    std::size_t liveries = 0;
    if (std::string error = lf_scan(settings, liveries); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> timesS;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string error = lf_scan(settings, liveries);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(spent.count());
        timesS.push_back(spent.count());
    }
    lf_medianCounters(state, timesS, "median_s", "max_s");
    const double median = state.counters["median_s"];
    state.counters["files"] = static_cast<double>(g_files);
    state.counters["liveries"] = static_cast<double>(liveries);
    state.counters["workers"] = workers;
    state.counters["files_per_s"] = static_cast<double>(g_files) / median;
    state.counters["liveries_per_s"] = static_cast<double>(liveries) / median;
}

// n liveries evenly spread over the sorted list: the same mix of airlines
// and types at every size.
std::vector<Livery> lf_sample(std::size_t n)
{
    std::vector<Livery> sample;
    sample.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        sample.push_back(g_scanned[i * g_scanned.size() / n]);
    }
    return sample;
}

RegcodePaths lf_regcodePaths()
{
    // No AIG file and no user files: the in-line codes alone.
    return RegcodePaths{g_work / "input" / "AIG-regcodes.enc",
                        g_work / "input" / "AIG-regcodes.xml",
                        g_work / "input" / "my_regcodes",
                        g_work / "output" / "info" / "OfflineRegcodes.txt",
                        g_work / "output" / "info" / "InlineRegcodes.txt",
                        {}};
}

void BM_LiveryDatabase(benchmark::State& state)
{
    const std::vector<Livery> sample = lf_sample(static_cast<std::size_t>(state.range(0)));
    const RegcodePaths paths = lf_regcodePaths();
    NullLiveryWindow window;
    std::vector<double> timesMs;
    double keptMB = 0.0;
    double peakMB = 0.0;
    for (auto _ : state) {
        std::vector<Livery> scanned = sample;
        LiveryDatabase database;
        const std::size_t before = heapCounter::bytesInUse();
        heapCounter::resetPeak();
        const auto start = std::chrono::steady_clock::now();
        gf_processScannedLiveries(database, scanned, *g_data, paths, window);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        // The scanned list is emptied by the build: what is left is the database's.
        keptMB = static_cast<double>(heapCounter::bytesInUse() - before) / 1e6;
        peakMB = static_cast<double>(heapCounter::peakBytes() - before) / 1e6;
        state.SetIterationTime(spent.count());
        timesMs.push_back(spent.count() * 1e3);
    }
    state.SetComplexityN(static_cast<std::int64_t>(sample.size()));
    lf_medianCounters(state, timesMs, "median_ms", "max_ms");
    state.counters["liveries"] = static_cast<double>(sample.size());
    state.counters["database_MB"] = keptMB;
    state.counters["peak_MB"] = peakMB;
}

MatchSubject lf_subject(const std::string& airline, const std::string& type, const std::string& registration)
{
    MatchSubject subject;
    subject.airline = airline;
    subject.type = type;
    subject.registration = registration;
    subject.category = gf_typeCategory(*g_data, type);
    subject.cargo = g_data->cargoOperators.count(airline) != 0;
    return subject;
}

std::vector<MatchSubject> lf_zurichSubjects()
{
    std::vector<MatchSubject> subjects;
    for (const zurich::Flight& flight : zurich::loadFlights(BWX_ZURICH_FLIGHTS)) {
        subjects.push_back(lf_subject(flight.identity.airline, flight.identity.type, flight.identity.registration));
    }
    return subjects;
}

// Real airlines and types of the reference data: half of the pairs are
// pairs the corpus holds, half random pairs, which go down the steps.
std::vector<MatchSubject> lf_randomSubjects()
{
    const std::vector<std::string> airlines(g_data->icaoAirlines.begin(), g_data->icaoAirlines.end());
    const std::vector<std::string> types(g_data->knownTypes.begin(), g_data->knownTypes.end());
    std::mt19937 rng(7);
    std::vector<MatchSubject> subjects;
    for (std::size_t i = 0; i < 2000 && !airlines.empty() && !types.empty(); ++i) {
        if (i % 2 == 0 && !g_scanned.empty()) {
            const Livery& livery = g_scanned[rng() % g_scanned.size()];
            subjects.push_back(lf_subject(livery.airl, livery.type, {}));
        } else {
            subjects.push_back(lf_subject(airlines[rng() % airlines.size()], types[rng() % types.size()], {}));
        }
    }
    return subjects;
}

void BM_LiveryMatch(benchmark::State& state, const std::vector<MatchSubject>* subjects, const LiveryDatabase* database)
{
    const MatchBook book;
    const LiveryMatcher matcher(*g_data, *database, book);
    std::vector<double> timesUs;
    timesUs.reserve(g_matchCalls);
    std::size_t matched = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < g_matchCalls; ++i) {
            const MatchSubject& subject = (*subjects)[i % subjects->size()];
            const auto start = std::chrono::steady_clock::now();
            MatchResult result = matcher.matchLive(subject);
            const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(result);
            timesUs.push_back(spent.count());
            matched += result.title.empty() ? 0 : 1;
        }
    }
    std::sort(timesUs.begin(), timesUs.end());
    if (timesUs.empty()) {
        return;
    }
    state.counters["calls"] = static_cast<double>(timesUs.size());
    state.counters["median_us"] = timesUs[timesUs.size() / 2];
    state.counters["p99_us"] = timesUs[timesUs.size() * 99 / 100];
    state.counters["max_us"] = timesUs.back();
    state.counters["matched_share"] = static_cast<double>(matched) / static_cast<double>(timesUs.size());
    state.counters["subjects"] = static_cast<double>(subjects->size());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--short") {
            g_files = SHORT_FILES;
            g_scanRuns = 2;
            g_databaseRuns = 3;
            g_matchCalls = 20000;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }

    const ReferenceData data = lf_readBuiltDbase();
    g_data = &data;
    g_community = lf_corpus(g_files);
    TempDir work("bwx-liverybench");
    g_work = work.path();
    gf_initLog(g_work / "Log.txt");

    // The cache of one scan is the database's input, as at a start.
    {
        const std::unordered_set<std::string> dontUse;
        const CfgParseContext context{data, dontUse, true};
        const LiveryScanSettings settings = lf_scanSettings(-1, context);
        std::size_t liveries = 0;
        if (const std::string error = lf_scan(settings, liveries); !error.empty()) {
            fmt::print(stderr, "{}\n", error);
            return 1;
        }
        g_scanned = gf_readLiveriesScanned(settings.paths.cacheFile);
    }

    auto* scan = benchmark::RegisterBenchmark("BM_LiveryScan", BM_LiveryScan);
    scan->ArgNames({"files", "workers"});
    for (const int workers : SCAN_WORKERS) {
        scan->Args({static_cast<std::int64_t>(g_files), workers});
    }
    scan->Iterations(g_scanRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

    auto* database = benchmark::RegisterBenchmark("BM_LiveryDatabase", BM_LiveryDatabase);
    for (const std::int64_t share : DATABASE_SHARES) {
        database->Arg(static_cast<std::int64_t>(g_scanned.size()) / share);
    }
    database->Iterations(g_databaseRuns)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();

    LiveryDatabase matchDatabase;
    {
        std::vector<Livery> scanned = g_scanned;
        NullLiveryWindow window;
        gf_processScannedLiveries(matchDatabase, scanned, data, lf_regcodePaths(), window);
    }
    const std::vector<MatchSubject> zurichSubjects = lf_zurichSubjects();
    const std::vector<MatchSubject> randomSubjects = lf_randomSubjects();
    benchmark::RegisterBenchmark("BM_LiveryMatch/zurich", BM_LiveryMatch, &zurichSubjects, &matchDatabase)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LiveryMatch/random", BM_LiveryMatch, &randomSubjects, &matchDatabase)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gf_closeLog();
    return 0;
}
