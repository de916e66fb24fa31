/*
 * Runs the parking tool's airport commands: seeding a learned file with a made-up week, loading,
 * finding the nearest stand, checking a stock airport and proving that a save and reload agree.
 * Each command opens the log first and then builds a session, which joins the downloader, the file
 * locations and the load's callbacks. Seeding starts from the archived file alone, while load and
 * roundtrip go through the full load, which also knows the learned path. Helpers hand back
 * problems as text, with an empty string for success, and the commands turn that into a message
 * and an exit code.
 */
#include "tools/parking/airportCommands.h"

#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "parking/apfDownloader.h"
#include "parking/apfLimits.h"
#include "parking/apfLoad.h"
#include "parking/apfLocations.h"
#include "parking/apfPaths.h"
#include "parking/apfQuality.h"
#include "parking/apfWriter.h"
#include "tools/parking/commands.h"
#include "tools/parking/consolePort.h"
#include "tools/parking/converter.h"
#include "tools/parking/liveryPairs.h"
#include "tools/parking/seedWeek.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>
#include <vector>

namespace parkingtool {
namespace {

// The folders the parking code writes to, as the program makes them at
// start-up.
void lf_ensureParkingFolders()
{
    // create_directories accepts folders that already exist. This overload throws when one cannot
    // be made, so the session's constructor then fails before a command does any work.
    for (const auto* folder : gf_airportFileFolders()) {
        std::filesystem::create_directories(*folder);
    }
}

// Returns an empty string on success and the error text otherwise; the content goes into bytes,
// whose former content is replaced.
std::string lf_readWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    std::error_code ec;
    // The error_code overload turns a missing or unreadable file into a returned message instead
    // of an exception.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return ec.message();
    }
    // Checked before reading, so an oversized file is never pulled into memory. A file of exactly
    // the limit still passes.
    if (size > MAX_APF_FILE_BYTES) {
        return fmt::format("larger than {} bytes", MAX_APF_FILE_BYTES);
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Without the is_open test a file that failed to open would look like an empty one, because
    // the iterators simply yield no bytes.
    return in.is_open() && !in.bad() ? std::string() : std::string("could not be read");
}

// Log.txt open for one command; closed on every way out.
class CommandLog {
public:
    CommandLog() { gf_initLog(); }
    ~CommandLog() { gf_closeLog(); }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
};

// What one command runs the parking code with: no reference data (the files'
// own airline and type codes are kept), the server behind the download base,
// and the seams the program gives the load.
class ParkingSession {
public:
    // The callbacks capture this, so a session must stay where it was built: a copy or a moved
    // object would carry callbacks that point at the old one.
    ParkingSession() : m_locations(m_downloader, g_tempFolder)
    {
        lf_ensureParkingFolders();
        // Lets the load get archives through this session's downloader and temporary files, the
        // same path readArchived takes for files outside the airports folder.
        seams.fetch = [this](const std::string& archivePath) { return fetch(archivePath); };
        seams.calcQualityFactors = [](const std::vector<ParkPos>& stands) { return gf_calcQualityFactors(stands); };
        // The context is taken at each call, not once at construction, so it reflects the moment
        // the load asks for fakes.
        seams.makeFakes = [this](const std::string& airportCode, std::vector<ParkPos>& stands) {
            makeFakeRegistrations(airportCode, stands, gf_fakeRegistrationContextNow(data));
        };
    }

    AirportLocations& locations() { return m_locations; }

    // The park airport's file into stands and state; "" or the error text.
    std::string load(const std::string& icao, std::vector<ParkPos>& stands, ParkingState& state)
    {
        const std::string path = gf_findArchivedAirportFile(m_locations, icao);
        if (path.empty()) {
            return fmt::format("no airport file for {}", icao);
        }
        Airport parkAirport;
        parkAirport.code = icao;
        // Clears whatever an earlier load left in the caller's state, so header, learned path and
        // quality factors cannot be mixed between two airports.
        state.reset();
        return gf_readApf(path, ApfLoadTarget{stands, parkAirport, state}, port, seams, data);
    }

    // The archived file of the airport alone, without its learned file, and
    // the learned path the load would read; "" or the error text.
    std::string readArchived(const std::string& icao, ArchivedApf& archived, std::filesystem::path& learnedPath)
    {
        const std::string path = gf_findArchivedAirportFile(m_locations, icao);
        if (path.empty()) {
            return fmt::format("no airport file for {}", icao);
        }
        std::string bytes;
        // The found path is either a local file, read directly under the size limit, or an archive
        // path that has to be downloaded first.
        if (path.starts_with("airports")) { // below the airports folder, as the load tells them apart
            if (std::string problem = lf_readWholeFile(gf_pathFromUtf8(path), bytes); !problem.empty()) {
                return fmt::format("{}: {}", path, problem);
            }
        } else {
            ApfFetchResult fetched = fetch(path);
            if (!fetched.error.empty()) {
                return fetched.error;
            }
            bytes = std::move(fetched.bytes);
        }
        if (std::string problem = gf_parseArchivedApf(archived, bytes, path, data); !problem.empty()) {
            return problem;
        }
        // The learned path depends on the publisher, which is known only after the header has been
        // parsed, so this cannot move above the parse. An empty path counts as an error here,
        // because a caller needs somewhere to write.
        learnedPath = gf_learnedPathOf(path, archived.header.publisher);
        if (learnedPath.empty()) {
            return fmt::format("{} has no place for a learned file", icao);
        }
        return {};
    }

    const ReferenceData data;
    ConsoleParkingPort port;
    ApfLoadSeams seams;

private:
    // Downloads to a temporary file, reads it into memory and deletes it. The result holds usable
    // bytes only when its error is empty.
    ApfFetchResult fetch(const std::string& archivePath)
    {
        ApfFetchResult result;
        const std::filesystem::path temporary = m_locations.newTemporary("apf");
        result.error = downloadAirportFile(m_locations, archivePath, temporary);
        if (result.error.empty()) {
            // The stream lives in this inner block so that it is closed before the removal below;
            // Windows refuses to delete a file that is still open this way.
            std::ifstream in(temporary, std::ios::binary);
            result.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad()) {
                result.error = fmt::format("{}: could not read the download", archivePath);
            }
        }
        // Removal runs after a failed download too, so no partial file stays behind. Its own
        // failure is ignored, since the bytes or the error are already in the result.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return result;
    }

    // Must stay declared before m_locations: members are initialised in declaration order, and
    // m_locations is constructed from the downloader.
    CurlAirportDownloader m_downloader;
    AirportLocations m_locations;
};

// Prints one line per stand, such as "3 A12 overlaps: 4 5"; a stand without overlaps ends right
// after the colon.
void lf_printStands(const std::vector<ParkPos>& stands, std::ostream& out)
{
    for (const ParkPos& stand : stands) {
        std::string line = fmt::format("{} {} overlaps:", stand.number, stand.id);
        for (const std::uint32_t other : stand.overlaps) {
            line += fmt::format(" {}", other);
        }
        out << line << "\n";
    }
}

// What a save and a reload must keep of an option; fakes and switched-off
// options are never saved, so they are left out.
using OptionKey = std::tuple<std::string, std::string, std::string, std::string, std::string, std::uint64_t,
                             std::uint32_t, std::uint32_t>;

std::vector<OptionKey> lf_savedOptions(const ParkPos& stand)
{
    // The option's number and origin are not part of the key, so a reload that renumbers options
    // does not count as a change.
    std::vector<OptionKey> keys;
    for (const ParkOption& o : stand.opts) {
        if (o.number != 0 && o.fake == 0) {
            keys.emplace_back(o.reg, o.airl, o.type, o.cs, o.cs2, o.hh, o.day, o.real);
        }
    }
    // Sorting makes the comparison independent of option order. Duplicates are kept, so a lost
    // duplicate still shows up as a difference.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// One learned real option, its half-hour taken from the stand's number so
// that the stands differ. Its registration follows the stand's options, so a
// second round adds a new option instead of one the merge folds into the
// first.
void lf_addLearnedOption(ParkPos& stand)
{
    // Highest number in use, 0 for a stand without options. The new option takes the next one:
    // after 3 comes number 4 with registration HB-X4, and an empty stand gets HB-X1. It is thus
    // never 0, which lf_savedOptions would skip.
    std::uint32_t number = 0;
    for (const ParkOption& o : stand.opts) {
        number = std::max(number, o.number);
    }
    ParkOption option;
    option.reg = fmt::format("HB-X{}", number + 1);
    option.airl = "SWR";
    option.type = "BCS1";
    option.cs = "SWR1";
    // One bit out of 48, one for each half-hour of a day. Stand 50 gives 50 % 48 = 2, so bit 2 is
    // set. The 64-bit one is needed because the shift can reach 47.
    option.hh = std::uint64_t{1} << (stand.number % 48);
    option.number = number + 1;
    // Keeps the day within 1 to 7: stand 50 gives 1 + 50 % 7 = 2.
    option.day = 1 + stand.number % 7;
    option.origin = 0;
    option.real = 1;
    stand.opts.push_back(std::move(option));
}

// Returns one text per difference; an empty list means the reload kept everything compared.
std::vector<std::string> lf_differences(const std::vector<ParkPos>& saved, const std::vector<ParkPos>& reloaded)
{
    std::vector<std::string> differences;
    // Stands are paired by position below, so unequal counts end the comparison here; going on
    // could index past the end of the shorter list.
    if (saved.size() != reloaded.size()) {
        differences.push_back(fmt::format("{} stands saved, {} reloaded", saved.size(), reloaded.size()));
        return differences;
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const ParkPos& a = saved[i];
        const ParkPos& b = reloaded[i];
        // Values are compared exactly but printed rounded, so a reported stand can show the same
        // digits on both sides.
        if (a.id != b.id || a.lat != b.lat || a.lon != b.lon || a.heading != b.heading || a.radius != b.radius) {
            differences.push_back(fmt::format("stand {}: {} {:.6f} {:.6f} {:.4f} {:.4f} reloaded as {} {:.6f} {:.6f} "
                                              "{:.4f} {:.4f}",
                                              i + 1, a.id, a.lat, a.lon, a.heading, a.radius, b.id, b.lat, b.lon,
                                              b.heading, b.radius));
        }
        const std::vector<OptionKey> before = lf_savedOptions(a);
        const std::vector<OptionKey> after = lf_savedOptions(b);
        if (before != after) {
            differences.push_back(fmt::format("stand {} {}: {} options saved, {} reloaded or changed", i + 1, a.id,
                                              before.size(), after.size()));
        }
    }
    return differences;
}

// The seeded file's meta block: what it is, and a fixed date (the day of the
// demo's Zurich recording) instead of today, so runs write the same bytes.
constexpr const char* SEED_WEEK_COPYRIGHT =
    "Synthetic: a made-up week of stays for the demo (parking seed-week), not learned from traffic";
// Midnight UTC of that day, in seconds since 1970: 18224 days of 86400 seconds.
constexpr std::int64_t SEED_WEEK_DATE_UTC = 1574553600; // 2019-11-24

// The program's default settings, so the file is the same on every machine,
// with the parking share an airport gets while it has no learned file: the
// default share of 0 would leave the seeded stands empty.
constexpr std::int32_t SEED_WEEK_PARKING_PERCENTAGE = 30;

ApfWriteSettings lf_seedWeekSettings()
{
    // Takes each setting's default, not its current value, unlike the round trip, which writes
    // with the settings in force.
    ApfWriteSettings settings;
    settings.LATERAL_RANGE = RANGE.defaultValue();
    settings.AUTO_RANGE = AUTO_RANGE.defaultValue();
    settings.WEEK = WEEK.defaultValue();
    settings.PARK_FAKE = PARK_FAKE.defaultValue();
    settings.PARK_SOFT = PARK_SOFT.defaultValue();
    settings.parking_percentage = SEED_WEEK_PARKING_PERCENTAGE;
    settings.INITIAL_LOAD_ONLY = INITIAL_LOAD_ONLY.defaultValue();
    settings.MAX_FIT = MAX_FIT.defaultValue();
    settings.MAX_LIVE = MAX_LIVE_SEL.defaultValue();
    settings.LEARN_SOFT = LEARN_SOFT.defaultValue();
    return settings;
}

// The centre of the stands: the ground network's stands lie within
// GROUNDNET_MAX_DIST_M of its reference point, so within twice that of it.
LatLon lf_centreOf(const std::vector<ParkPos>& stands)
{
    // Plain mean, with each stand adding its share: latitudes 47.0 and 47.2 add 23.5 and 23.6 to
    // make 47.1. Without stands the loop does not run, so nothing is divided by zero and the
    // centre stays at 0, 0.
    LatLon centre{0.0, 0.0};
    for (const ParkPos& stand : stands) {
        centre.lat += stand.lat / static_cast<double>(stands.size());
        centre.lon += stand.lon / static_cast<double>(stands.size());
    }
    return centre;
}

} // namespace

int gf_seedWeekAirport(const SeedWeekRequest& request, std::ostream& out, std::ostream& err)
{
    // Declared before the session so that it is destroyed after it; the log stays open for the
    // session's whole life.
    const CommandLog log;
    ParkingSession session;
    ArchivedApf archived;
    std::filesystem::path learnedPath;
    // Leaves out an existing learned file, so seeding again starts from the archived stands
    // instead of piling stays onto an earlier result.
    if (const std::string problem = session.readArchived(request.icao, archived, learnedPath); !problem.empty()) {
        err << "parking seed-week: " << problem << "\n";
        return EXIT_FAILED;
    }
    // Needs the archived stands for the centre, so it has to come before they are moved into the
    // file below.
    const GroundnetResult groundnet =
        gf_readGroundnetFile(request.groundnet, lf_centreOf(archived.stands), 2.0 * GROUNDNET_MAX_DIST_M);
    if (!groundnet.ok()) {
        err << "parking seed-week: " << groundnet.error << "\n";
        return EXIT_FAILED;
    }
    // Declared outside the if because gf_seedWeek later receives a pointer to its pairs; without a
    // livery file that pointer is null.
    LiveryPairsResult liveries;
    if (request.liveries) {
        liveries = gf_readLiveryPairs(*request.liveries);
        if (!liveries.ok()) {
            err << "parking seed-week: " << liveries.error << "\n";
            return EXIT_FAILED;
        }
    }
    AirportFile file;
    file.airport_name = archived.header.airport_name;
    file.publisher = archived.header.publisher;
    file.altitude = archived.header.altitude;
    file.Qf_real = -1;
    file.Qf_soft = -1;
    file.stands = std::move(archived.stands);
    const SeedWeekCounts counts =
        gf_seedWeek(file.stands, groundnet.stands, request.icao, request.liveries ? &liveries.pairs : nullptr);

    std::error_code ec;
    std::filesystem::create_directories(learnedPath.parent_path(), ec);
    bool written = false;
    {
        const ScopedMetaOverride meta(SEED_WEEK_DATE_UTC, SEED_WEEK_COPYRIGHT);
        written = !ec && gf_writeAirportFile(file, learnedPath, APF_MODE_LEARNED, lf_seedWeekSettings());
    }
    if (!written) {
        err << "parking seed-week: could not write '" << gf_pathToUtf8(learnedPath) << "'\n";
        return EXIT_FAILED;
    }
    const std::string summary =
        fmt::format("{} written to '{}'", gf_seedWeekCountsText(counts), gf_pathToUtf8(learnedPath));
    gf_logLine(fmt::format("Synthetic learned airport file: {}", summary));
    out << summary << "\n";
    return EXIT_DONE;
}

int gf_loadAirport(const std::string& icao, std::ostream& out, std::ostream& err)
{
    const CommandLog log;
    ParkingSession session;
    std::vector<ParkPos> stands;
    ParkingState state;
    if (const std::string problem = session.load(icao, stands, state); !problem.empty()) {
        err << "parking load: " << problem << "\n";
        return EXIT_FAILED;
    }
    lf_printStands(stands, out);
    return EXIT_DONE;
}

int gf_nearestStand(const std::string& icao, const LatLon& position, std::ostream& out, std::ostream& /*err*/)
{
    const CommandLog log;
    ParkingSession session;
    std::string standName;
    const double distanceNm = gf_readDestApfForClosestStand(session.locations(), icao, position, standName);
    // Without a stand name only the distance is printed, to one decimal, as in "3.1"; with one the
    // line reads like "A12 0.2500". Both count as success, so a script has to tell them apart by
    // the text.
    if (standName.empty()) {
        out << fmt::format("{:.1f}", distanceNm) << "\n";
    } else {
        out << fmt::format("{} {:.4f}", standName, distanceNm) << "\n";
    }
    return EXIT_DONE;
}

int gf_checkStock(const std::string& icao, std::ostream& out, std::ostream& /*err*/)
{
    const CommandLog log;
    ParkingSession session;
    // The verdict is in the printed text only; the exit code is the same for both answers.
    out << (gf_checkStockAirport(session.locations(), icao) ? "suitable" : "not suitable") << "\n";
    return EXIT_DONE;
}

// Loads the airport, adds one option to each stand, writes the learned file and loads again to
// compare. The written file stays in place, so the next run starts from its options.
int gf_roundtripAirport(const std::string& icao, std::ostream& out, std::ostream& err)
{
    const CommandLog log;
    ParkingSession session;
    std::vector<ParkPos> stands;
    ParkingState state;
    if (const std::string problem = session.load(icao, stands, state); !problem.empty()) {
        err << "parking roundtrip: " << problem << "\n";
        return EXIT_FAILED;
    }
    if (state.learnedPath.empty()) {
        err << "parking roundtrip: " << icao << " has no place for a learned file\n";
        return EXIT_FAILED;
    }
    for (ParkPos& stand : stands) {
        lf_addLearnedOption(stand);
    }
    AirportFile file;
    file.airport_name = state.header.airport_name;
    file.publisher = state.header.publisher;
    file.altitude = state.header.altitude;
    file.Qf_real = state.qualityFactors.real();
    file.Qf_soft = state.qualityFactors.soft();
    // Copied, not moved, because the same stands are compared with the reloaded ones afterwards.
    file.stands = stands;
    const std::filesystem::path learnedPath = state.learnedPath;
    if (!gf_writeAirportFile(file, learnedPath, APF_MODE_LEARNED, gf_apfWriteSettingsNow(state.handmade))) {
        err << "parking roundtrip: could not write '" << gf_pathToUtf8(learnedPath) << "'\n";
        return EXIT_FAILED;
    }
    gf_logLine(fmt::format("Learned airport file written: '{}'", gf_pathToUtf8(learnedPath)));

    // Fresh stands and state, so the comparison sees only what the second load produced.
    std::vector<ParkPos> reloaded;
    ParkingState reloadedState;
    if (const std::string problem = session.load(icao, reloaded, reloadedState); !problem.empty()) {
        err << "parking roundtrip: reload: " << problem << "\n";
        return EXIT_FAILED;
    }
    const std::vector<std::string> differences = lf_differences(stands, reloaded);
    for (const std::string& difference : differences) {
        out << difference << "\n";
    }
    // Differences go to the normal output, not the error stream, but still make the command fail.
    if (!differences.empty()) {
        return EXIT_FAILED;
    }
    out << fmt::format("{} stands saved to '{}' and reloaded unchanged", stands.size(), gf_pathToUtf8(learnedPath))
        << "\n";
    return EXIT_DONE;
}

} // namespace parkingtool
