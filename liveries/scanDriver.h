#pragma once
// The livery scan: which folders to search, the walk for aircraft.cfg files,
// the parsing on a pool of threads and the collector that takes each file's
// result in walk order, so that the cache, the reports and the log come out
// the same for any number of threads. Then the post-processing and the
// writing of the cache and the reports.
#include "liveries/livery.h"
#include "liveries/scanReports.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

struct ReferenceData;

// Parses one file's lines (UTF-8) into its result. pathText is the file's
// path as UTF-8 text; the parser chooses its IVAO variant from it. The
// program's parser is plugged in by the caller:
//   settings.parse = [&context](std::uint32_t folder, const std::string& path,
//                               const std::vector<std::string>& lines) {
//       return gf_isIvaoPath(path) ? gf_parseIvaoAircraftCfg(folder, path, lines, context)
//                                  : gf_parseAircraftCfg(folder, path, lines, context);
//   };
using CfgParser = std::function<CfgFileResult(std::uint32_t folderIndex, const std::string& pathText,
                                              const std::vector<std::string>& lines)>;

// Called for each entry of the walk before it is examined, on the scanning
// thread or a pool thread. An error it returns
// is handled as the file system's own error for that entry would be.
using WalkHook = std::function<std::error_code(const std::filesystem::path& entry)>;

// Everything a scan reads, taken once at its start.
struct LiveryScanSettings {
    bool automatic = true;                        // LIG_AUTOMATIC
    bool prioritize = false;                      // LIG_PRIORITIZE
    bool msfs2020 = true;                         // g_msfs2020, names the cache's simulator
    std::string packageSelector;                  // AI_PACKAGE_SELECTOR
    std::vector<std::string> packageChoices;      // its six choices
    std::vector<std::string> manualFolders;       // lfolder0..9, UTF-8, empty ones included
    std::filesystem::path communityFolder;        // of the selected simulator
    int workers = -1;                             // parser threads; below 0: g_maxWorkers
    const ReferenceData* referenceData = nullptr; // live-data corrections; none without it
    CfgParser parse;                              // must be set
    // Runs once the previous scan's files are removed, before the walk: the
    // registration codes fill the parser's don't-use titles here.
    std::function<void()> beforeWalk;
    WalkHook walkHook;                   // tests only
    std::function<bool()> stopRequested; // empty: g_stopRequested or g_closingDown; asked on pool threads too
    ScanOutputPaths paths;
};
// The current settings, the program's paths and g_maxWorkers; parse, the
// reference data and the hook are left for the caller.
LiveryScanSettings gf_liveryScanSettingsNow();

// The folders to walk, in priority order. Manual mode: the non-empty lfolders,
// else user error 48. Automatic mode: the AI packages found in the Community
// folder in the selector's order, then user-aitraffic; a selector value that
// is no choice throws std::runtime_error "AI_PACKAGE_SELECTOR not set", a
// Community folder that cannot be listed a file-system error.
std::vector<std::filesystem::path> gf_collectLiveryFolders(const LiveryScanSettings& settings);

enum class LiveryScanOutcome : std::uint8_t {
    Written,      // the cache and the reports are written
    SaveFailed,   // the cache could not be saved; the liveries come back in memory
    NothingFound, // no livery in any folder
    Stopped,      // a stop was requested: nothing written
};
struct LiveryScanResult {
    LiveryScanOutcome outcome = LiveryScanOutcome::NothingFound;
    std::vector<Livery> liveries; // only with SaveFailed
    std::size_t count = 0;        // liveries after the post-processing
};

// Walks the folders, collects, post-processes and writes the cache and the
// reports. A bad file or folder is reported and skipped; every pool thread is
// joined before this returns or throws.
LiveryScanResult gf_scanLiveryFolders(const std::vector<std::filesystem::path>& folders,
                                      const LiveryScanSettings& settings);

// What the scan step tells the window and the settings.
struct LiveryScanHooks {
    std::function<void(const std::string&)> showMessage; // the message line, not logged
    std::function<void()> clearMessage;
    std::function<void(bool)> setScanDue; // SCAN_LIVERIES: set, saved, its checkbox
};
// The program's: gf_reportMessage for messages, and SCAN_LIVERIES saved
// with its checkbox set.
LiveryScanHooks gf_liveryScanHooksNow();

struct LiveryStart {
    bool stopped = false;                        // a stop came during the scan: read nothing, end the start
    std::optional<std::vector<Livery>> liveries; // when cacheNeeded and not stopped
};

// The start's livery step: scans when scanDue, then reads the cache when
// cacheNeeded. A damaged cache is set aside and scanned again in the same
// start; a cache that could not be saved leaves the scan due and gives the
// scanned list instead. Throws user error 43 (automatic) or 53 (manual) when a
// scan finds nothing, and 48 without manual folders.
LiveryStart gf_scanLiveries(const LiveryScanSettings& settings, bool scanDue, bool cacheNeeded,
                            const LiveryScanHooks& hooks);
