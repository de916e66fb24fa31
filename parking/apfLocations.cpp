/*
 * Finds an airport's parking file, fetches archive files into temporaries and reads facts such as
 * the publisher or the nearest stand from them. An AirportLocations object carries the shared
 * state: download results by address, failures included, and stand lists by airport code. A lookup
 * tries two local folders and then the stock archive; that last probe is a real download, which
 * later fetches reuse. The destructor removes the kept temporaries, so a path from fetch must not
 * be used after the object is gone. gf_checkStockAirport downloads outside this store when no kept
 * file exists.
 */
#include "parking/apfLocations.h"

#include "core/clock.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "parking/apfFormat.h"
#include "parking/apfLimits.h"
#include "parking/apfPaths.h"
#include "refdata/updater.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <exception>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The trailing slash is needed because the file name is appended directly. The word "stock" in it
// also decides the download folder in gf_airportArchiveAddress.
constexpr std::string_view LOCATION_STOCK_FOLDER = "archive/stock/";
constexpr std::string_view LOCATION_LOCAL_PREFIX = "airports";
constexpr std::string_view LOCATION_TEMPORARY_STEM = "airport";
constexpr std::string_view LOCATION_UNKNOWN_PUBLISHER = "unknown";
// A manufacturer or creator entry this long names someone.
constexpr std::size_t MIN_MAKER_CHARACTERS = 4;
// A stock file is learned off line only from this traffic week on.
constexpr std::int32_t MIN_LEARNING_TRAFFIC_WEEK = 31;

std::string lf_stockArchivePath(const std::string& icao)
{
    return std::string(LOCATION_STOCK_FOLDER) + gf_icaoXmlName(icao);
}

// exists() that never throws: a status that cannot be read is logged and
// taken as "no file", so the lookup goes on with the next place.
bool lf_locationFileExists(const fs::path& path)
{
    std::error_code ec;
    const bool found = fs::exists(path, ec);
    if (ec) {
        gf_logAlert(fmt::format("{} '{}': {}", "exists", gf_pathToUtf8(path), ec.message()));
        return false;
    }
    return found;
}

// Uses the error code form because destructors call it. A file that is already gone is no error
// for remove, so nothing is logged then.
void lf_removeLocationFile(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) {
        gf_logAlert(fmt::format("{} '{}': {}", "remove", gf_pathToUtf8(path), ec.message()));
    }
}

// A download that lives for one call only and goes on every way out of it.
class ScopedDownload {
public:
    // Takes the path before the download starts, so whatever a failed download leaves there is
    // removed as well. An empty path means there is nothing to remove.
    explicit ScopedDownload(fs::path path) : m_path(std::move(path)) {}
    ~ScopedDownload()
    {
        if (!m_path.empty()) {
            lf_removeLocationFile(m_path);
        }
    }
    // Not copyable: the first copy to be destroyed would delete the file while the other still
    // names it.
    ScopedDownload(const ScopedDownload&) = delete;
    ScopedDownload& operator=(const ScopedDownload&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The code an archive path's file is named after, for a readable temporary.
std::string_view lf_archiveStem(std::string_view archivePath)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    // For "archive/stock/LSZH.xml" the last slash is at 13, the name starts at 14 and "LSZH"
    // remains.
    std::string_view name = archivePath.substr(archivePath.rfind('/') + 1);
    if (name.ends_with(".xml")) {
        name.remove_suffix(4);
    }
    return name;
}

// Time and size together tell whether a local file has changed since its stands were kept. If
// either cannot be read, the empty stamp is returned rather than a half-filled one.
FileStamp lf_localFileStamp(const fs::path& file)
{
    std::error_code ec;
    FileStamp stamp;
    stamp.written = fs::last_write_time(file, ec);
    if (!ec) {
        stamp.bytes = fs::file_size(file, ec);
    }
    return ec ? FileStamp{} : stamp;
}

// The stands of the file's first parkpositions block, without those the
// loader would drop (at 0/0 or beyond the earth's ranges).
std::vector<StandPoint> lf_readStandPoints(const fs::path& file)
{
    std::vector<StandPoint> stands;
    pugi::xml_document document;
    // A refused file gives an empty list; the reason is already in the log by then.
    if (!gf_loadAirportDocument(document, file).empty()) {
        return stands;
    }
    for (const pugi::xml_node parkpos : document.child("parkpositions").children("parkpos")) {
        // A missing attribute reads as 0.0, so a stand with neither coordinate is dropped as 0/0,
        // while one on the equator at longitude 10 is kept.
        const double latDeg = parkpos.attribute("latitude").as_double(0.0);
        const double lonDeg = parkpos.attribute("longitude").as_double(0.0);
        // Heading and radius are passed as 0.0, which is valid for both, so only the position can
        // fail the check.
        if ((latDeg == 0.0 && lonDeg == 0.0) || !gf_standProblem(latDeg, lonDeg, 0.0, 0.0).empty()) {
            continue;
        }
        stands.push_back(StandPoint{parkpos.attribute("id").as_string(), LatLon{latDeg, lonDeg}});
    }
    return stands;
}

// The airport's stands from the file at location, read once per file.
const std::vector<StandPoint>* lf_standsAt(AirportLocations& locations, const std::string& icao,
                                           const std::string& location)
{
    // For an archive path both file and stamp stay empty. The empty file marks below that a fetch
    // is needed, and the stand list is then matched by code and location alone.
    fs::path file;
    FileStamp stamp;
    if (location.starts_with(LOCATION_LOCAL_PREFIX)) {
        file = gf_pathFromUtf8(location);
        stamp = lf_localFileStamp(file);
    }
    // Looked up before any fetch or parse; a local file is read again once its time or size
    // differs from the kept stamp.
    if (const std::vector<StandPoint>* kept = locations.keptStands(icao, location, stamp)) {
        return kept;
    }
    if (file.empty()) {
        const ArchivedFile fetched = locations.fetch(location);
        if (!fetched.error.empty()) {
            // Nothing is kept for a failed download, so the next call asks fetch again, which has
            // its own waiting time.
            return nullptr;
        }
        file = fetched.file;
    }
    // A file that could not be loaded is kept as an empty list, so it is not parsed again while
    // location and stamp stay the same.
    locations.keepStands(icao, location, stamp, lf_readStandPoints(file));
    // Looked up again because the caller needs a pointer to the stored list, not to the one just
    // moved away.
    return locations.keptStands(icao, location, stamp);
}

// Answers by downloading the file. Success leaves it in the store, and a failure is remembered
// there too.
bool lf_probeStockAirport(AirportLocations& locations, const std::string& icao)
{
    return locations.fetch(lf_stockArchivePath(icao)).error.empty();
}

// Counts the bytes that do not continue a character, i.e. those not of the form 10xxxxxx. "Zoë"
// has four bytes but counts as three characters, so it stays below MIN_MAKER_CHARACTERS.
std::size_t lf_utf8Characters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    }
    return count;
}

bool lf_namesMaker(const ApfValue<std::string>& entry)
{
    return entry.found && lf_utf8Characters(entry.value) >= MIN_MAKER_CHARACTERS;
}

// One factor of 0 or more is enough, since negative means none, but the week is required. Qf_real
// -1 with Qf_soft 40 passes in week 31 and fails in week 30.
bool lf_suitableForLearning(const pugi::xml_document& document)
{
    const ApfValue<std::int32_t> qfReal = gf_readApfInt(document, "Qf_real");
    const ApfValue<std::int32_t> qfSoft = gf_readApfInt(document, "Qf_soft");
    const ApfValue<std::int32_t> week = gf_readApfInt(document, "RT_traffic_week");
    const bool hasQualityFactor = (qfReal.found && qfReal.value >= 0) || (qfSoft.found && qfSoft.value >= 0);
    return hasQualityFactor && week.found && week.value >= MIN_LEARNING_TRAFFIC_WEEK;
}

} // namespace

// Creates nothing on disk; the folder is made by newTemporary when a name is needed.
AirportLocations::AirportLocations(AirportDownloader& downloader, fs::path tempFolder)
    : m_downloader(downloader), m_tempFolder(std::move(tempFolder))
{}

AirportLocations::~AirportLocations()
{
    // Remembered failures have an empty path and own no file.
    for (const auto& [address, fetched] : m_fetched) {
        if (!fetched.file.empty()) {
            lf_removeLocationFile(fetched.file);
        }
    }
}

// Returns a file that this object keeps and later deletes, or an error text. Results are stored
// under the full address, so a file is downloaded again only when it has vanished, and a failed
// address only after NO_FILE_RETRY_SECONDS. Callers that want to keep the file must copy it.
ArchivedFile AirportLocations::fetch(const std::string& archivePath)
{
    if (!gf_isValidAirportLink(archivePath)) {
        return {{}, fmt::format("invalid archive path: '{}'", archivePath)};
    }
    const std::string address = gf_airportArchiveAddress(archivePath);
    const std::string error = fmt::format("failed to download: '{}'", address);
    if (const auto known = m_fetched.find(address); known != m_fetched.end()) {
        const Fetched& before = known->second;
        // A kept file is gone when a restarted worker emptied the folder.
        if (!before.file.empty() && lf_locationFileExists(before.file)) {
            return {before.file, {}};
        }
        const std::int64_t nowUtc = gf_utcNowSeconds();
        // Only a remembered failure has to wait; a kept file that has vanished is fetched again at
        // once. The test against failedAtUtc lets a clock that was set back cause a new try
        // instead of a long wait.
        if (before.file.empty() && nowUtc >= before.failedAtUtc &&
            nowUtc - before.failedAtUtc < NO_FILE_RETRY_SECONDS) {
            return {{}, error};
        }
    }
    const fs::path target = newTemporary(lf_archiveStem(archivePath));
    if (m_downloader.download(address, target)) {
        m_fetched[address] = Fetched{target, 0};
        return {target, {}};
    }
    // Replaces the entry of a vanished file too, so from now on the address counts as failed.
    m_fetched[address] = Fetched{{}, gf_utcNowSeconds()};
    return {{}, error};
}

// Looks without downloading; an empty path means that this object has no usable file for the
// address.
fs::path AirportLocations::keptFile(const std::string& archivePath) const
{
    const auto known = m_fetched.find(gf_airportArchiveAddress(archivePath));
    if (known == m_fetched.end() || known->second.file.empty() || !lf_locationFileExists(known->second.file)) {
        return {};
    }
    return known->second.file;
}

// Only chooses a name and creates no file, so the caller has to write there. If the folder cannot
// be made this is logged and a name is still returned.
fs::path AirportLocations::newTemporary(std::string_view stem)
{
    std::error_code ec;
    fs::create_directories(m_tempFolder, ec);
    if (ec) {
        gf_logAlert(fmt::format("{} '{}': {}", "create_directories", gf_pathToUtf8(m_tempFolder), ec.message()));
    }
    // The stem comes from an archive path, so it goes into the file name only when it passes as an
    // airport code.
    const std::string_view name = gf_isUsableAirportCode(stem) ? stem : LOCATION_TEMPORARY_STEM;
    // The counter rises on each try, so one object does not offer the same name twice. Names whose
    // ".part" file exists are skipped as well, to keep clear of another download.
    for (;;) {
        fs::path candidate = m_tempFolder / gf_pathFromUtf8(fmt::format("{}-{}.xml", name, ++m_temporaries));
        fs::path part = candidate;
        part += ".part";
        if (!lf_locationFileExists(candidate) && !lf_locationFileExists(part)) {
            return candidate;
        }
    }
}

// The pointer leads into the stored entry, so a later keepStands for the same airport replaces the
// list behind it.
const std::vector<StandPoint>* AirportLocations::keptStands(const std::string& icao, const std::string& location,
                                                            const FileStamp& stamp) const
{
    const auto known = m_stands.find(icao);
    if (known == m_stands.end() || known->second.location != location || known->second.stamp != stamp) {
        return nullptr;
    }
    return &known->second.stands;
}

void AirportLocations::keepStands(const std::string& icao, const std::string& location, const FileStamp& stamp,
                                  std::vector<StandPoint> stands)
{
    // One entry per airport: a new location or stamp replaces the old list instead of adding a
    // second.
    m_stands[icao] = Stands{location, stamp, std::move(stands)};
}

std::string gf_airportArchiveAddress(const std::string& archivePath)
{
    // Decided by the text anywhere in the path, so "archive/stock/LSZH.xml" takes the first kind
    // of address.
    const bool msfsFolder =
        archivePath.find("simaddon") != std::string::npos || archivePath.find("stock") != std::string::npos;
    return gf_simDownloadUrl(msfsFolder) + archivePath;
}

// The result is a link's text, a local path, a stock archive path or "" when there is none. The
// order decides: everything in the third-party folder goes before the simaddon folder, and within
// a folder a readable link goes before the xml file. The server is asked only when both folders
// have nothing.
std::string gf_findArchivedAirportFile(AirportLocations& locations, const std::string& icao)
{
    // The code becomes part of file names and of the archive path, so an unusable one is turned
    // away before any path is built.
    if (!gf_isUsableAirportCode(icao)) {
        return {};
    }
    for (const fs::path* folder : {&g_thirdpartyFolder, &g_simaddonFolder}) {
        std::string link;
        if (readAirportLink(*folder / gf_icaoTxtPath(icao), link)) {
            return link;
        }
        const fs::path xml = *folder / gf_icaoXmlPath(icao);
        if (lf_locationFileExists(xml)) {
            return gf_pathToUtf8(xml);
        }
    }
    return lf_probeStockAirport(locations, icao) ? lf_stockArchivePath(icao) : std::string{};
}

// Tests existence only, so a link file counts without being read. The stock probe comes last
// because it costs a download.
bool gf_hasAirportFile(AirportLocations& locations, const std::string& icao)
{
    if (!gf_isUsableAirportCode(icao)) {
        return false;
    }
    for (const fs::path* folder : {&g_thirdpartyFolder, &g_simaddonFolder}) {
        if (lf_locationFileExists(*folder / gf_icaoXmlPath(icao)) ||
            lf_locationFileExists(*folder / gf_icaoTxtPath(icao))) {
            return true;
        }
    }
    return lf_probeStockAirport(locations, icao);
}

// The file is copied, not moved, because the store still owns it and later fetches return the same
// path.
std::string downloadAirportFile(AirportLocations& locations, const std::string& archivePath, const fs::path& target)
{
    const ArchivedFile fetched = locations.fetch(archivePath);
    if (!fetched.error.empty()) {
        gf_logLine(fetched.error);
        return fetched.error;
    }
    std::error_code ec;
    if (!gf_copyFileOver(fetched.file, target, ec)) {
        const std::string error = fmt::format("failed to copy '{}' to '{}': {}", gf_pathToUtf8(fetched.file),
                                              gf_pathToUtf8(target), ec.message());
        gf_logLine(error);
        return error;
    }
    return {};
}

std::string gf_readAirportPublisher(const fs::path& file)
{
    pugi::xml_document document;
    if (!gf_loadAirportDocument(document, file).empty()) {
        return {};
    }
    return gf_readApfString(document, "publisher").value;
}

// An empty result means that the file names its maker. A publisher other than "unknown" settles
// it; otherwise a manufacturer or creator of at least four characters will do. If neither does,
// both entries are returned as text.
std::string gf_airportCreatorInfo(const fs::path& file)
{
    pugi::xml_document document;
    if (!gf_loadAirportDocument(document, file).empty()) {
        return fmt::format("'{}' not found)", gf_pathToUtf8(file));
    }
    const ApfValue<std::string> publisher = gf_readApfString(document, "publisher");
    if (publisher.found && publisher.value != LOCATION_UNKNOWN_PUBLISHER) {
        return {};
    }
    const ApfValue<std::string> manufacturer = gf_readApfString(document, "manufacturer");
    const ApfValue<std::string> creator = gf_readApfString(document, "creator");
    if (lf_namesMaker(manufacturer) || lf_namesMaker(creator)) {
        return {};
    }
    return fmt::format("{}={}, {}={}", "manufacturer", manufacturer.value, "creator", creator.value);
}

// standName is written only when a stand is found; otherwise it keeps the caller's value and
// NO_STAND_NEAR_NM is returned.
double gf_readDestApfForClosestStand(AirportLocations& locations, const std::string& icao, const LatLon& position,
                                     std::string& standName)
{
    const std::string location = gf_findArchivedAirportFile(locations, icao);
    if (location.empty()) {
        return NO_STAND_NEAR_NM;
    }
    const std::vector<StandPoint>* stands = lf_standsAt(locations, icao, location);
    double bestNm = NO_STAND_NEAR_NM;
    if (stands == nullptr) {
        return bestNm;
    }
    for (const StandPoint& stand : *stands) {
        const double distNm = gf_distanceNm(position, stand.position);
        // The start value also acts as the limit, so stands at or beyond it are ignored. Of two
        // stands at equal distance the first in the file wins.
        if (distNm < bestNm) {
            bestNm = distNm;
            standName = stand.id;
        }
    }
    return bestNm;
}

bool gf_checkStockAirport(AirportLocations& locations, const std::string& icao)
{
    if (!gf_isUsableAirportCode(icao)) {
        gf_logAlert(fmt::format("{} not suitable for offline learning", icao));
        return false;
    }
    const std::string archivePath = lf_stockArchivePath(icao);
    const std::string address = gf_airportArchiveAddress(archivePath);
    gf_logLine(address);
    // A probe of this run may have the file already; else it is fetched for
    // this check only, since the scan checks many airports it never loads.
    fs::path file = locations.keptFile(archivePath);
    // With a kept file the guard gets an empty path, since that file belongs to locations and must
    // outlive this call.
    ScopedDownload download(file.empty() ? locations.newTemporary(icao) : fs::path{});
    if (file.empty()) {
        // Goes to the downloader directly, so neither the file nor a failure is remembered in the
        // store.
        if (!locations.downloader().download(address, download.path())) {
            gf_logAlert(fmt::format("Failed to download {}", gf_icaoXmlName(icao)));
            return false;
        }
        file = download.path();
    }
    pugi::xml_document document;
    bool suitable = false;
    if (!gf_loadAirportDocument(document, file).empty()) {
        gf_logAlert(fmt::format("Failed to load {}", gf_icaoXmlName(icao)));
    } else {
        suitable = lf_suitableForLearning(document);
    }
    if (!suitable) {
        gf_logAlert(fmt::format("{} not suitable for offline learning", icao));
    }
    return suitable;
}

StandDistanceProvider gf_standDistanceProvider(AirportLocations& locations)
{
    // Captures locations by reference, so the object must outlive the returned function.
    return [&locations](const Airport& airport, const LatLon& position, std::string& standName) {
        try {
            return gf_readDestApfForClosestStand(locations, airport.code, position, standName);
        } catch (const std::exception& e) {
            gf_logAlert(gf_formatWhereWhat("{} exception {}", "gf_readDestApfForClosestStand", e.what()));
            // An exception counts as no stand nearby, so the caller does not have to handle one.
            return NO_STAND_NEAR_NM;
        }
    };
}
