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
#include "tests/traffic/support/fakeReferenceData.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t LSZH_STANDS = 164;
constexpr std::size_t ZZZZ_STANDS = 1000;
constexpr std::size_t LEARNED_OPTIONS_PER_STAND = 10;
constexpr std::int64_t LINK_SIZES[] = {250, 500, 1000, 2000, 4000, 8000};
constexpr double METRES_PER_DEG_LAT = 111'120.0;

std::int64_t g_loads = 300;
const ReferenceData* g_data = nullptr;

// One generated stand, in the file's units.
struct GenStand {
    std::string id;
    double lat = 0.0, lon = 0.0, headingDeg = 0.0, radiusM = 0.0;
    bool cargo = false, ramp = false, heli = false;
};

// Rows of stands at an apron's spacing: radii of 8 to 40 m, wingtips 5 to
// 15 m apart, rows 120 m apart; some helipads, cargo and ramp stands.
std::vector<GenStand> lf_generateStands(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> radius(8.0, 40.0);
    std::uniform_real_distribution<double> gap(5.0, 15.0);
    std::uniform_int_distribution<int> kind(0, 99);
    constexpr double ORIGIN_LAT = 47.0, ORIGIN_LON = 8.0, ROW_LENGTH_M = 2000.0, ROW_SPACING_M = 120.0;
    const double metresPerDegLon = METRES_PER_DEG_LAT * std::cos(ORIGIN_LAT * 3.141592653589793 / 180.0);
    std::vector<GenStand> stands;
    double x = 0.0, y = 0.0, previousRadius = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        GenStand s;
        const int k = kind(random);
        s.heli = k < 5;
        s.cargo = !s.heli && k < 20;
        s.ramp = !s.heli && !s.cargo && k < 45;
        s.radiusM = s.heli ? 8.0 + 4.0 * (radius(random) - 8.0) / 32.0 : radius(random);
        x += previousRadius + gap(random) + s.radiusM;
        if (x > ROW_LENGTH_M) {
            x = s.radiusM;
            y += ROW_SPACING_M;
        }
        previousRadius = s.radiusM;
        s.id = fmt::format("{}{}", static_cast<char>('A' + (i / 100) % 26), i);
        s.lat = ORIGIN_LAT + y / METRES_PER_DEG_LAT;
        s.lon = ORIGIN_LON + x / metresPerDegLon;
        s.headingDeg = (static_cast<int>(y / ROW_SPACING_M) % 2 == 0) ? 180.0 : 0.0;
        stands.push_back(std::move(s));
    }
    return stands;
}

constexpr std::string_view META = R"(<?xml version="1.0"?>
<meta>
	<info name="author" value="bench" />
	<info name="version" value="11.3.0" />
	<info name="date" value="Sep 03, 2015" />
</meta>
)";

std::string lf_archivedText(const std::string& code, const std::vector<GenStand>& stands)
{
    std::string text(META);
    text += fmt::format("<parameters>\n\t<parameter name=\"airport_name\" value=\"{} Field\" />\n"
                        "\t<parameter name=\"publisher\" value=\"stock\" />\n"
                        "\t<parameter name=\"altitude\" value=\"1417\" />\n</parameters>\n<parkpositions>\n",
                        code);
    for (const GenStand& s : stands) {
        text +=
            fmt::format("\t<parkpos id=\"{}\" latitude=\"{:.6f}\" longitude=\"{:.6f}\" heading=\"{:.1f}\" "
                        "radius=\"{:.1f}\" cargo=\"{}\" ramp=\"{}\"{} />\n",
                        s.id, s.lat, s.lon, s.headingDeg, s.radiusM, s.cargo, s.ramp, s.heli ? " heli=\"true\"" : "");
    }
    text += "</parkpositions>\n";
    return text;
}

// Ten options per stand that no other option of it matches, and the
// airport's own settings.
std::string lf_learnedText(const std::vector<std::string>& ids)
{
    static constexpr const char* AIRLINES[] = {"SWR", "DLH", "EZY", "AFR", "BAW"};
    static constexpr const char* TYPES[] = {"A320", "A319", "A321", "B738", "E195"};
    std::string text(META);
    text += "<parameters>\n\t<parameter name=\"MAX_LIVE\" value=\"87\" />\n"
            "\t<parameter name=\"parking_percentage\" value=\"32\" />\n</parameters>\n<parkpositions>\n";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += fmt::format("\t<parkpos id=\"{}\">\n", ids[i]);
        for (std::size_t k = 0; k < LEARNED_OPTIONS_PER_STAND; ++k) {
            text += fmt::format(
                "\t\t<opt reg=\"\" airl=\"{0}\" type=\"{1}\" cs=\"{0}{2}\" hh=\"{3},{4}\" day=\"{5}\" />\n",
                AIRLINES[k % 5], TYPES[(k + i) % 5], 100 + k, (4 * k) % 48, (4 * k + 1) % 48, 1 + (i + k) % 7);
        }
        text += "\t</parkpos>\n";
    }
    text += "</parkpositions>\n";
    return text;
}

class NullParkingPort : public ParkingPort {
public:
    void showParkingFields(const ParkingFields&) override {}
    void enableControl(std::uint16_t, bool) override {}
    int snapRadius(int nm) override { return nm; }
    void setRadius(int) override {}
    void autoRange() override {}
    float maxFitHours(int maxFit) override { return static_cast<float>(maxFit) * 0.5f; }
    void clearMessage() override {}
    int manualRange() override { return 40; }
    void setManualRange(int) override {}
    void setParkAirport(const LatLon&, double) override {}
};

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
        a.archived = lf_archivedText("LSZH", lf_generateStands(LSZH_STANDS, 8548));
    }
    ArchivedApf read;
    gf_parseArchivedApf(read, a.archived, a.path, *g_data);
    std::vector<std::string> ids;
    for (const ParkPos& s : read.stands) {
        ids.push_back(s.id);
    }
    a.learned = lf_learnedText(ids);
    return a;
}

AirportBytes lf_zzzz()
{
    AirportBytes a;
    a.path = "archive/stock/ZZZZ.xml";
    const std::vector<GenStand> stands = lf_generateStands(ZZZZ_STANDS, 1000);
    a.archived = lf_archivedText("ZZZZ", stands);
    std::vector<std::string> ids;
    for (const GenStand& s : stands) {
        ids.push_back(s.id);
    }
    a.learned = lf_learnedText(ids);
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

void BM_ParkingLoad(benchmark::State& state, const AirportBytes* airport)
{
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
    state.counters["stands"] = static_cast<double>(standCount);
    state.counters["options"] = static_cast<double>(optionCount);
    state.counters["converted"] = airport->converted ? 1.0 : 0.0;
}

void BM_OverlapLink(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<ParkPos> stands;
    for (const GenStand& g : lf_generateStands(n, static_cast<std::uint32_t>(n))) {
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
