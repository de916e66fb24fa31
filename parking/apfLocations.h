#pragma once
// Where an airport's parking file is, and the few things other parts read
// from one without loading it.
//
// An airport's file is, first match wins: a link file or an XML file in
// airports/my_thirdparty, then in airports/my_simaddon, then the stock file
// of the server's archive. Archived files are named by their path below the
// archive ("archive/stock/LSZH.xml"); stock and simaddon files always come
// from the server's MSFS/ folder, thirdparty files from the folder of the
// simulator in use.
//
// The worker asks for the airports around the user every 16 s, so the
// server's answers live in one AirportLocations for the run: each archived
// file is downloaded once and kept, a missing one is asked for again only
// after NO_FILE_RETRY_SECONDS, and the stand positions of each airport are
// read once. Worker thread only: it has no lock.
#include "core/geodesy.h"
#include "parking/apfDownloader.h"
#include "refdata/airports.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A failed download is tried again after this long, so that a file put on
// the server during a run is found without a download every 16 s until then.
inline constexpr std::int64_t NO_FILE_RETRY_SECONDS = 10 * 60;
// The nearest-stand distance of an airport without a file or stands.
inline constexpr double NO_STAND_NEAR_NM = 100.0;

// A stand as the nearest-stand search needs it.
struct StandPoint {
    std::string id;
    LatLon position;
};

// The local copy of an archived file, or why there is none.
struct ArchivedFile {
    std::filesystem::path file; // empty when error is set
    std::string error;
};

// When and how large a local airport file was when its stands were read.
struct FileStamp {
    std::filesystem::file_time_type written{};
    std::uintmax_t bytes = 0;
    bool operator==(const FileStamp&) const = default;
};

class AirportLocations {
public:
    // Temporaries and kept files go to tempFolder (the program's g_tempFolder).
    AirportLocations(AirportDownloader& downloader, std::filesystem::path tempFolder);
    ~AirportLocations(); // removes the kept files
    AirportLocations(const AirportLocations&) = delete;
    AirportLocations& operator=(const AirportLocations&) = delete;

    AirportDownloader& downloader() { return m_downloader; }

    // The archived file as a local file kept for the run: the kept copy, else
    // one download. After a failure no request is made for
    // NO_FILE_RETRY_SECONDS; the error text is "failed to download: '<address>'".
    ArchivedFile fetch(const std::string& archivePath);
    // The kept copy of an archived file; empty when this run has none. The
    // park airport's load reads it instead of downloading the file again.
    std::filesystem::path keptFile(const std::string& archivePath) const;
    // A path in the temporary folder that no other file has, named after stem
    // when that is a usable airport code. The folder is made when missing.
    std::filesystem::path newTemporary(std::string_view stem);

    // The stands read for an airport from the file at location; null when
    // none are kept for that location and stamp.
    const std::vector<StandPoint>* keptStands(const std::string& icao, const std::string& location,
                                              const FileStamp& stamp) const;
    void keepStands(const std::string& icao, const std::string& location, const FileStamp& stamp,
                    std::vector<StandPoint> stands);

private:
    struct Fetched {
        std::filesystem::path file; // empty after a failure
        std::int64_t failedAtUtc = 0;
    };
    struct Stands {
        std::string location;
        FileStamp stamp;
        std::vector<StandPoint> stands;
    };

    AirportDownloader& m_downloader;
    std::filesystem::path m_tempFolder;
    std::uint64_t m_temporaries = 0;
    std::map<std::string, Fetched> m_fetched; // by address
    std::map<std::string, Stands> m_stands;   // by airport code
};

// The server's address of an archived file: the download base with "MSFS/"
// for a path that names "stock" or "simaddon", else the folder of the
// simulator in use, then the path.
std::string gf_airportArchiveAddress(const std::string& archivePath);

// Where the airport's file is: a link's archive path, a local path beginning
// with "airports", "archive/stock/<icao>.xml", or "" when there is none or
// the code cannot name a file. A link file without a valid link counts as
// absent here.
std::string gf_findArchivedAirportFile(AirportLocations& locations, const std::string& icao);
// Whether any file exists for the code; a link file counts by its existence.
bool gf_hasAirportFile(AirportLocations& locations, const std::string& icao);
// Puts the archived file at target (from the kept copy when there is one).
// "" on success, else the error text, which is also logged.
std::string downloadAirportFile(AirportLocations& locations, const std::string& archivePath,
                                const std::filesystem::path& target);

// The file's publisher entry; "" when it has none or does not load.
std::string gf_readAirportPublisher(const std::filesystem::path& file);
// Who made a file whose publisher is absent or "unknown":
// "manufacturer=<m>, creator=<c>" when neither names someone (4 or more
// characters); "" when the file has a publisher or a maker;
// "'<file>' not found)" when it does not load.
std::string gf_airportCreatorInfo(const std::filesystem::path& file);

// The distance in nm from the position to the airport's nearest stand, whose
// id goes to standName. NO_STAND_NEAR_NM, with standName untouched, when the
// airport has no file or no stand nearer than that.
double gf_readDestApfForClosestStand(AirportLocations& locations, const std::string& icao, const LatLon& position,
                                     std::string& standName);
// Whether the archived stock file may be learned off line: a quality factor
// of 0 or more and RT_traffic_week above 30. Logs the address, and
// "===> <icao> not suitable for offline learning" when it may not.
bool gf_checkStockAirport(AirportLocations& locations, const std::string& icao);

// The neighbour rule's stand distance (gf_setStandDistanceProvider) over the
// airport's parking file. Never throws: an error is logged and reads as no stand.
StandDistanceProvider gf_standDistanceProvider(AirportLocations& locations);
