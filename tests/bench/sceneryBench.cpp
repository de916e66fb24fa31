// The add-on airport scan over a generated package tree, against reading
// every byte of the same tree:
// BM_AirportScan: the whole scan (walk, pre-check, reader, publisher,
//   link or generate, the files written into a temporary working folder),
//   the stock check answered without the server, warm (one untimed run
//   first), as many workers as hardware threads.
// BM_TreeRead: the baseline, every file of the tree read whole in chunks by
//   a pool of the same number of threads, warm.
// BM_BglReader: the reader on the real Oxford file in memory.
//
//   sceneryBench [--short] [benchmark options]
//
// The tree holds 5,000 BGL files (about 600 MB) from a fixed seed; --short a
// tenth of it, as the test script runs it. It is written once below the
// build folder and reused.
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/textConvert.h"
#include "refdata/referenceData.h"
#include "scenery/airportScan.h"
#include "scenery/bglReader.h"
#include "tests/support/tempDir.h"
#include "tools/bgltool/bglWriter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bw = bglwriter;

constexpr std::size_t FULL_FILES = 5000;
constexpr std::size_t SHORT_FILES = 500;
constexpr std::uint32_t TREE_SEED = 1;
// Written last: a tree without it is written again.
constexpr std::string_view TREE_DONE_FILE = "tree-complete.txt";

// Sizes, as quantiles of their share of the files, so that the short tree
// has the same mix as the full one. Most scenery files are small; one in ten
// lies in a long tail up to 8 MB.
constexpr double SMALL_MIN_BYTES = 2e3;
constexpr double SMALL_MAX_BYTES = 128e3;
constexpr double TAIL_MAX_BYTES = 8e6;
constexpr double TAIL_SHARE = 0.1;
constexpr double TAIL_SKEW = 3.0;
constexpr double AIRPORT_MIN_BYTES = 30e3;
constexpr double AIRPORT_MAX_BYTES = 1.5e6;
constexpr double AIRPORT_SKEW = 2.5;
constexpr std::uint32_t MIN_STANDS = 20;
constexpr std::uint32_t MAX_STANDS = 600;

// Section types the reader passes over: objects, names and terrain.
constexpr std::array<std::uint32_t, 3> OTHER_SECTION_TYPES{0x25, 0x27, 0x65};
// Their record sizes: many small object and name records, few large
// terrain records.
constexpr std::array<std::size_t, 3> OTHER_RECORD_BYTES{2048, 256, 64 * 1024};
// Sub-records of an airport the reader steps over (taxiways, aprons).
constexpr std::array<std::uint16_t, 2> FILLER_SUB_IDS{0x00D3, 0x00CF};
constexpr std::size_t FILLER_SUB_BYTES = 4096;
constexpr std::uint16_t FILLER_RECORD_ID = 0x0021;

// Publishers of the benchmark's own table; a few of their airports are in
// the archive list, so links are written too.
const std::vector<std::string> PUBLISHERS{"Alderwing", "Bramblesoft", "Corvid Scenery", "Duneline", "Emberfield"};

std::size_t g_files = FULL_FILES;
std::int64_t g_scanRuns = 5;
int g_workers = 1;

ReferenceData g_data;
fs::path g_tree;
std::vector<fs::path> g_treeFiles;
std::uint64_t g_treeBytes = 0;
fs::path g_work;

// Uniform in [0, 1) from the generator's own output, the same with every
// standard library.
double lf_unit(std::mt19937& rng)
{
    return static_cast<double>(rng()) / 4294967296.0;
}

std::uint32_t lf_below(std::mt19937& rng, std::uint32_t bound)
{
    return static_cast<std::uint32_t>(lf_unit(rng) * bound);
}

double lf_otherFileBytes(double quantile)
{
    if (quantile < 1.0 - TAIL_SHARE) {
        return SMALL_MIN_BYTES * std::pow(SMALL_MAX_BYTES / SMALL_MIN_BYTES, quantile / (1.0 - TAIL_SHARE));
    }
    const double tail = (quantile - (1.0 - TAIL_SHARE)) / TAIL_SHARE;
    return SMALL_MAX_BYTES * std::pow(TAIL_MAX_BYTES / SMALL_MAX_BYTES, std::pow(tail, TAIL_SKEW));
}

double lf_airportFileBytes(double quantile)
{
    return AIRPORT_MIN_BYTES * std::pow(AIRPORT_MAX_BYTES / AIRPORT_MIN_BYTES, std::pow(quantile, AIRPORT_SKEW));
}

// Bytes that do not repeat within a record, cut from one noise block.
class Payloads {
public:
    explicit Payloads(std::mt19937& rng) : m_rng(rng), m_noise(1 << 18, '\0')
    {
        for (char& c : m_noise) {
            c = static_cast<char>(rng() & 0xFF);
        }
    }
    std::string take(std::size_t bytes)
    {
        std::string payload;
        payload.reserve(bytes);
        while (payload.size() < bytes) {
            const std::size_t from = lf_below(m_rng, static_cast<std::uint32_t>(m_noise.size()));
            payload.append(m_noise, from, std::min(bytes - payload.size(), m_noise.size() - from));
        }
        return payload;
    }

private:
    std::mt19937& m_rng;
    std::string m_noise;
};

// Records of about recordBytes each, about totalBytes in all.
std::vector<bw::BglRecord> lf_otherRecords(Payloads& payloads, std::size_t totalBytes, std::size_t recordBytes)
{
    constexpr std::size_t RECORD_HEADER_BYTES = 6;
    const std::size_t count = std::max<std::size_t>(1, totalBytes / recordBytes);
    const std::size_t payload = std::max(totalBytes / count, RECORD_HEADER_BYTES + 1) - RECORD_HEADER_BYTES;
    std::vector<bw::BglRecord> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        records.emplace_back(bw::BglRaw{FILLER_RECORD_ID, payloads.take(payload), false});
    }
    return records;
}

bw::BglSection lf_otherSection(Payloads& payloads, std::size_t bytes, std::size_t kind)
{
    bw::BglSection section;
    section.type = OTHER_SECTION_TYPES[kind];
    section.subsections.push_back({lf_otherRecords(payloads, bytes, OTHER_RECORD_BYTES[kind]), 0});
    return section;
}

struct BenchAirport {
    std::string icao;
    std::uint32_t stands = 0;
    std::uint32_t helipads = 0;
    std::size_t bytes = 0;
};

// An airport record of about 70% of the file, its stands among taxiway and
// apron sub-records, and one section of another kind for the rest.
bw::BglFile lf_airportFile(std::mt19937& rng, Payloads& payloads, const BenchAirport& airport)
{
    bw::BglAirportRecord record;
    record.ident = airport.icao;
    record.elevationMm = static_cast<std::int32_t>(lf_below(rng, 2'000'000)) - 50'000;
    record.latDeg = -60.0 + 130.0 * lf_unit(rng);
    record.lonDeg = -180.0 + 360.0 * lf_unit(rng);
    record.subRecords.emplace_back(bw::BglName{"Bench airport " + airport.icao});
    const std::size_t airportBytes = airport.bytes * 7 / 10;
    std::size_t fillers = airportBytes / FILLER_SUB_BYTES;
    // A few sub-records before the parking list, as in real files.
    const std::size_t before = std::min<std::size_t>(fillers, 3 + lf_below(rng, 25));
    for (std::size_t i = 0; i < before; ++i) {
        record.subRecords.emplace_back(
            bw::BglRaw{FILLER_SUB_IDS[i % FILLER_SUB_IDS.size()], payloads.take(FILLER_SUB_BYTES - 6), false});
    }
    // Helipads before the parking list: the reader ends an airport's walk there.
    for (std::uint32_t i = 0; i < airport.helipads; ++i) {
        record.subRecords.emplace_back(bw::BglHelipad{record.latDeg + 0.001 * (i + 1), record.lonDeg,
                                                      12.0F + static_cast<float>(lf_below(rng, 20))});
    }
    bw::BglParkingList parking;
    for (std::uint32_t i = 0; i < airport.stands; ++i) {
        bw::BglParking stand;
        stand.nameCode = static_cast<std::uint8_t>(12 + i % 26); // gate letters A-Z
        stand.number = static_cast<std::uint16_t>(1 + i / 26);
        stand.type = static_cast<std::uint8_t>(2 + i % 4);
        stand.radiusM = 6.0F + static_cast<float>(lf_below(rng, 35));
        stand.headingDeg = static_cast<float>(lf_below(rng, 3600)) / 10.0F;
        stand.latDeg = record.latDeg + (lf_unit(rng) - 0.5) * 0.02;
        stand.lonDeg = record.lonDeg + (lf_unit(rng) - 0.5) * 0.02;
        if (i % 3 == 0) {
            stand.airlineCodes = {"BWA", "ZRH"};
        }
        parking.entries.push_back(std::move(stand));
    }
    record.subRecords.emplace_back(std::move(parking));
    const std::size_t standBytes = airport.stands * 64;
    fillers = standBytes + before * FILLER_SUB_BYTES < airportBytes
                  ? (airportBytes - standBytes - before * FILLER_SUB_BYTES) / FILLER_SUB_BYTES
                  : 0;
    for (std::size_t i = 0; i < fillers; ++i) {
        record.subRecords.emplace_back(
            bw::BglRaw{FILLER_SUB_IDS[i % FILLER_SUB_IDS.size()], payloads.take(FILLER_SUB_BYTES - 6), false});
    }
    bw::BglFile file;
    bw::BglSection section;
    section.subsections.push_back({{std::move(record)}, 0});
    file.sections.push_back(std::move(section));
    file.sections.push_back(lf_otherSection(payloads, airport.bytes - std::min(airport.bytes, airportBytes), 0));
    return file;
}

void lf_writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    if (!gf_writeStringToFile(text, file, false)) {
        throw std::runtime_error("cannot write " + gf_pathToUtf8(file));
    }
}

void lf_writeManifest(const fs::path& package, const std::string& title, const std::string& manufacturer,
                      const std::string& creator)
{
    lf_writeText(
        package / "manifest.json",
        fmt::format("{{\n  \"dependencies\": [],\n  \"content_type\": \"SCENERY\",\n  \"title\": \"{}\",\n"
                    "  \"manufacturer\": \"{}\",\n  \"creator\": \"{}\",\n  \"package_version\": \"1.0.0\"\n}}\n",
                    title, manufacturer, creator));
}

// A code of [A-Z0-9]{4} of its own for each airport.
std::string lf_benchIcao(std::size_t index)
{
    constexpr std::string_view DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code = "Q";
    for (std::size_t i = 0, rest = index; i < 3; ++i, rest /= DIGITS.size()) {
        code.insert(code.begin() + 1, DIGITS[rest % DIGITS.size()]);
    }
    return code;
}

std::string lf_lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::replace(text.begin(), text.end(), ' ', '-');
    return text;
}

// The reference data the scan reads: the benchmark's publishers, and some of
// their airports and a few simulator airports in the archive lists. The
// same for every tree of one size.
ReferenceData lf_benchData(std::size_t files)
{
    ReferenceData data;
    for (const std::string& publisher : PUBLISHERS) {
        data.publishers.push_back({publisher});
        data.thirdParties20.push_back({publisher, {}});
    }
    const std::size_t airports = files / 10;
    for (std::size_t i = 0; i < airports; ++i) {
        if (i % 20 == 0 && i % 40 == 0) {
            // Half of the simulator's own airports.
            data.simaddonArchive.insert(lf_benchIcao(i));
        } else if (i % 20 >= 7 && i % 7 == 0) {
            // Archived with fewer stands than the scenery holds (a link and
            // a generated file) or more (a link only).
            const std::string count = i % 2 == 0 ? "10" : "900";
            data.thirdParties20[i % PUBLISHERS.size()].arpts.push_back(lf_benchIcao(i) + count);
        }
    }
    return data;
}

// Lays out files BGL files below folder/Packages: an airport package for one
// file in ten, holding some scenery files too, and scenery packages for the
// rest; one package in twenty goes to Official/OneStore.
void lf_writeTree(const fs::path& folder, std::size_t files)
{
    std::mt19937 rng(TREE_SEED);
    Payloads payloads(rng);
    const std::size_t airportCount = files / 10;
    const std::size_t otherCount = files - airportCount;

    std::vector<double> otherBytes(otherCount);
    for (std::size_t i = 0; i < otherCount; ++i) {
        otherBytes[i] = lf_otherFileBytes((static_cast<double>(i) + 0.5) / static_cast<double>(otherCount));
    }
    std::shuffle(otherBytes.begin(), otherBytes.end(), rng);
    std::vector<BenchAirport> airports(airportCount);
    for (std::size_t i = 0; i < airportCount; ++i) {
        const double quantile = (static_cast<double>(i) + 0.5) / static_cast<double>(airportCount);
        BenchAirport& airport = airports[i];
        airport.stands = MIN_STANDS + static_cast<std::uint32_t>(quantile * (MAX_STANDS - MIN_STANDS));
        airport.bytes = static_cast<std::size_t>(lf_airportFileBytes(quantile));
        airport.helipads = i % 4 == 0 ? 1 + lf_below(rng, 6) : 0;
    }
    std::shuffle(airports.begin(), airports.end(), rng);

    const fs::path packages = folder / "Packages";
    std::size_t nextOther = 0;
    const auto sceneryFiles = [&](const fs::path& package, std::size_t count) {
        for (std::size_t i = 0; i < count && nextOther < otherCount; ++i, ++nextOther) {
            const std::size_t kind = lf_below(rng, OTHER_SECTION_TYPES.size());
            bw::BglFile file;
            file.sections.push_back(lf_otherSection(payloads, static_cast<std::size_t>(otherBytes[nextOther]), kind));
            bw::gf_writeBglFile(file, package / "scenery" / fmt::format("world{}", i % 3) /
                                          fmt::format("objects_{:04}.bgl", i));
        }
    };
    for (std::size_t i = 0; i < airportCount; ++i) {
        BenchAirport& airport = airports[i];
        airport.icao = lf_benchIcao(i);
        const std::string& publisher = PUBLISHERS[i % PUBLISHERS.size()];
        fs::path package;
        switch (i % 20) {
        case 0: // the simulator's own: the path names it
            package = packages / "Official" / "OneStore" / ("microsoft-airport-" + lf_lower(airport.icao));
            lf_writeManifest(package, "Airport " + airport.icao, "Microsoft", "Asobo Studio");
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: // the manifest names nobody the table knows
            package = packages / "Community" / fmt::format("indie-{}-scenery", lf_lower(airport.icao));
            lf_writeManifest(package, "Airport " + airport.icao, "", fmt::format("Hobbyist {}", i));
            break;
        default: // the table's publisher, named in the path
            package =
                packages / "Community" / fmt::format("{}-airport-{}", lf_lower(publisher), lf_lower(airport.icao));
            lf_writeManifest(package, "Airport " + airport.icao, publisher, publisher);
            break;
        }
        bw::gf_writeBglFile(lf_airportFile(rng, payloads, airport),
                            package / "scenery" / lf_lower(airport.icao) / (airport.icao + "_airport.bgl"));
        sceneryFiles(package, lf_below(rng, 7));
    }
    for (std::size_t k = 0; nextOther < otherCount; ++k) {
        const fs::path package = packages / (k % 20 == 0 ? fs::path("Official") / "OneStore" : fs::path("Community")) /
                                 fmt::format("landscape-pack-{:04}", k);
        lf_writeManifest(package, fmt::format("Landscape {}", k), "", fmt::format("Landscaper {}", k % 50));
        sceneryFiles(package, 5 + lf_below(rng, 36));
    }
    lf_writeText(folder / TREE_DONE_FILE, fmt::format("{} files, seed {}\n", files, TREE_SEED));
}

fs::path lf_tree(std::size_t files)
{
    const fs::path folder = fs::path(BWX_SCENERY_TREE_DIR) / fmt::format("tree-{}-seed{}", files, TREE_SEED);
    if (!fs::exists(folder / TREE_DONE_FILE)) {
        const auto start = std::chrono::steady_clock::now();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        lf_writeTree(folder, files);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        fmt::print("scenery tree of {} files written in {:.1f} s to {}\n", files, spent.count(), gf_pathToUtf8(folder));
    }
    return folder / "Packages";
}

void lf_listTree()
{
    g_treeFiles.clear();
    g_treeBytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(g_tree)) {
        if (entry.is_regular_file()) {
            g_treeFiles.push_back(entry.path());
            g_treeBytes += entry.file_size();
        }
    }
    std::sort(g_treeFiles.begin(), g_treeFiles.end());
}

AirportScanOptions lf_scanOptions()
{
    // No server: every third code may be learned off line.
    AirportScanOptions options =
        gf_airportScanOptionsNow(g_data, [](const std::string& icao) { return icao.back() % 3 == 0; });
    options.msfs2020 = true;
    options.roots = {g_tree / "Official", g_tree / "Community"};
    options.workers = g_workers;
    options.targets = {g_work / "airports", "my_simaddon", "my_thirdparty"};
    options.ledgerFile = g_work / "airports" / "scan-ledger.txt";
    options.reportFile = g_work / "output" / "info" / "AirportsScanLog.txt";
    options.tbloFolder = g_work / "TBLO";
    options.stopRequested = [] { return false; };
    options.setScanDue = nullptr;
    return options;
}

void lf_medianCounters(benchmark::State& state, std::vector<double>& times)
{
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        const double median = times[times.size() / 2];
        state.counters["median_s"] = median;
        state.counters["max_s"] = times.back();
        state.counters["tree_MB"] = static_cast<double>(g_treeBytes) / 1e6;
        state.counters["MB_per_s"] = static_cast<double>(g_treeBytes) / 1e6 / median;
        state.counters["files"] = static_cast<double>(g_treeFiles.size());
        state.counters["workers"] = g_workers;
    }
}

void BM_AirportScan(benchmark::State& state)
{
    for (const char* folder : {"airports/my_simaddon", "airports/my_thirdparty", "temp", "output/info"}) {
        fs::create_directories(g_work / folder);
    }
    const AirportScanOptions options = lf_scanOptions();
    if (!gf_scanAddonAirports(options)) {
        state.SkipWithError("the scan wrote no airport");
        return;
    }
    std::vector<double> timesS;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gf_scanAddonAirports(options);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        timesS.push_back(spent.count());
    }
    lf_medianCounters(state, timesS);
    state.counters["airport_files"] =
        static_cast<double>(gf_countFolderEntries(options.targets.airportsFolder / options.targets.thirdpartyName) +
                            gf_countFolderEntries(options.targets.airportsFolder / options.targets.simaddonName));
}

// Every byte of every file, in chunks, by a pool taking the files in turn.
std::uint64_t lf_readTree()
{
    constexpr std::size_t CHUNK_BYTES = 1 << 20;
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> total{0};
    const auto reader = [&] {
        std::vector<char> buffer(CHUNK_BYTES);
        std::uint64_t bytes = 0;
        for (std::size_t i = next++; i < g_treeFiles.size(); i = next++) {
            std::ifstream in(g_treeFiles[i], std::ios::binary);
            while (in) {
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                bytes += static_cast<std::uint64_t>(in.gcount());
            }
        }
        total += bytes;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < g_workers; ++i) {
        threads.emplace_back(reader);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return total.load();
}

void BM_TreeRead(benchmark::State& state)
{
    if (lf_readTree() != g_treeBytes) {
        state.SkipWithError("the tree changed while it was read");
        return;
    }
    std::vector<double> timesS;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t bytes = lf_readTree();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(bytes);
        state.SetIterationTime(spent.count());
        timesS.push_back(spent.count());
    }
    lf_medianCounters(state, timesS);
}

class CountingSink final : public AirportSink, public ReportSink {
public:
    void airportRead(BglAirport&& airport) override { stands += airport.file.stands.size(); }
    void unrecognisedAirport() override {}
    void addLine(std::string) override {}
    std::size_t stands = 0;
};

void BM_BglReader(benchmark::State& state, const std::vector<std::uint8_t>* bytes)
{
    std::size_t stands = 0;
    for (auto _ : state) {
        CountingSink sink;
        gf_readBglAirports(*bytes, "polygon.bgl", true, sink, sink);
        stands = sink.stands;
        benchmark::DoNotOptimize(stands);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
    state.counters["stands"] = static_cast<double>(stands);
}

std::vector<std::uint8_t> lf_readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        throw std::runtime_error("cannot read " + gf_pathToUtf8(file));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--short") {
            g_files = SHORT_FILES;
            g_scanRuns = 3;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }

    g_workers = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    g_maxWorkers.store(g_workers);
    g_data = lf_benchData(g_files);
    g_tree = lf_tree(g_files);
    lf_listTree();
    TempDir work("bwx-scenerybench");
    g_work = work.path();
    gf_initLog(g_work / "Log.txt");

    benchmark::RegisterBenchmark("BM_AirportScan", BM_AirportScan)
        ->Iterations(g_scanRuns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TreeRead", BM_TreeRead)
        ->Iterations(g_scanRuns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const std::vector<std::uint8_t> polygon =
        lf_readFile(fs::path(BWX_DATA_DIR) / "bgl" / "benjwri-egtk" / "scenery" / "polygon.bgl");
    benchmark::RegisterBenchmark("BM_BglReader/polygon.bgl", BM_BglReader, &polygon)->Unit(benchmark::kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gf_closeLog();
    return 0;
}
