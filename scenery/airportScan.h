#pragma once
// The add-on airport scan: walks the simulator's Official and Community
// folders (Community only for MSFS 2024), hands every BGL file that may hold
// an airport to a task, writes the link and generated airport files in walk
// order, the report output/info/AirportsScanLog.txt, and sorts out the
// third-party airports worth learning off line into TBLO.
#include "scenery/airportLink.h"
#include "scenery/sceneryTypes.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ReferenceData;

// Where the off-line learning candidates are to be sent.
inline constexpr std::string_view BWX_SUPPORT_ADDRESS = "support@brindlewax.org";

// How many airports wait in TBLO; read by the window at every paint.
std::uint64_t gf_tbloAirportCount();
// After a simulator switch: no airport written by this run's scans yet.
void gf_resetAirportScanState();

// The BGL reader's two steps, injected so that tests can stand in for them.
using BglPrecheck = std::function<bool(const std::filesystem::path& file)>;
using BglRead =
    std::function<void(const std::filesystem::path& file, bool msfs2020, AirportSink& airports, ReportSink& report)>;

// Everything a scan reads and calls, taken once at its start.
struct AirportScanOptions {
    const ReferenceData* data = nullptr; // must be set
    bool msfs2020 = true;
    std::vector<std::filesystem::path> roots; // walked in this order
    int workers = -1;                         // task threads; below 0: g_maxWorkers
    ScanTargets targets;
    std::filesystem::path ledgerFile;
    std::filesystem::path reportFile;
    std::filesystem::path tbloFolder;
    BglPrecheck hasAirportSection;
    BglRead readAirports;
    PublisherLookup findPublisher;
    ManifestLookup searchManifest;
    // Whether the archived stock file of a code may be learned off line.
    std::function<bool(const std::string& icao)> stockSuitable;
    std::function<bool()> stopRequested;                 // empty: g_stopRequested or g_closingDown
    std::function<void(const std::string&)> showMessage; // the message line, not logged
    std::function<void()> clearMessage;
    std::function<void(bool)> setScanDue; // SCAN_AIRPORTS: set, saved, its check box
};

// The program's: the current simulator, its roots, the reader, the
// publisher lookup over data, the stock check given (the program's asks its
// download server through the airport locations it keeps), the program's
// folders and g_maxWorkers. The message callbacks are the caller's.
AirportScanOptions gf_airportScanOptionsNow(const ReferenceData& data,
                                            std::function<bool(const std::string& icao)> stockSuitable);

// gf_simPath("Official") then gf_simPath("Community") for MSFS 2020,
// gf_simPath("Community") for MSFS 2024; empty paths left out.
std::vector<std::filesystem::path> airportScanRoots(bool msfs2020);

// Exactly ".BGL" or ".bgl".
bool isBglExtension(std::string_view extension);
// Whether the walk passes over a path; relative is the path below the root.
bool isSkippedSceneryPath(std::string_view relative);
bool isSkippedBglPath(std::string_view relative);

// The whole scan. True when an airport file or link has been written (in
// this scan or an earlier one of this run). Every task has ended when it
// returns, whatever happened; a file or folder that fails is reported and
// passed over.
bool gf_scanAddonAirports(const AirportScanOptions& options);
