#pragma once
// Where the program takes an add-on airport's parking data from: a link file
// that points at an archived parking file of the download server, or an
// airport parking file generated from the scenery's stands. A scan task only
// decides (AirportLinker, a sink of the BGL reader): it records what is to be
// written as actions. The scan thread carries them out in walk order
// (gf_deliverScanActions), so the later file of one code wins, and a link
// file that cannot be written makes the airport generated instead.
#include "scenery/publisher.h"
#include "scenery/sceneryTypes.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ReferenceData;
class ScanLedger;

// True once the scan has made a link or written an airport file; kept over
// the scans of one run, cleared when the user switches the simulator.
extern std::atomic<bool> g_airportsWritten;

// The publisher lookup and the manifest search, injected so that tests can
// answer without package trees.
using PublisherLookup = std::function<PublisherInfo(const std::filesystem::path& bglFile,
                                                    const std::filesystem::path& scanRoot, ReportSink& report)>;
using ManifestLookup = std::function<std::optional<ManifestInfo>(
    const std::filesystem::path& file, const std::filesystem::path& scanRoot, ReportSink& report)>;
// findPublisher and gf_searchManifest over the given table.
PublisherLookup gf_publisherLookup(const ReferenceData& data);
ManifestLookup gf_manifestLookup();

// Whether a code may name a generated or link file: [A-Z0-9]{3,4}.
bool gf_isScanAirportCode(std::string_view icao);

// "archive/simaddon/<icao>.xml" when the code is in the simaddon archive;
// otherwise none, with a report line.
std::optional<std::string> findSimaddonArchive(const ReferenceData& data, const std::string& icao, ReportSink& report);
// "archive/thirdparty/<publisher, blanks as %20>/<icao>.xml" from the first
// entry of the simulator's list that names the publisher and begins with the
// code; none with a report line. archivedCount takes the entry's number.
// Entries whose number cannot be read go to alerts.
std::optional<std::string> findThirdpartyArchive(const ReferenceData& data, bool msfs2020, const std::string& publisher,
                                                 const std::string& icao, std::int32_t& archivedCount,
                                                 ReportSink& report, std::vector<std::string>& alerts);
// An archive entry is the code followed by the archived file's stand count
// ("EHAM123"). True when the entry begins with the code. The number is read
// from the fifth character on (an optional minus, then digits) into count;
// when none is read there or it does not fit 32 bits, count stays as it was
// and numberRead is false.
bool isNumberedEntry(std::string_view entry, std::string_view icao, std::int32_t& count, bool& numberRead);

// The code of an airport the reader could not decode (MSFS 2024): the file's
// upper-cased 4-character stem when it is a known airport, else the code of
// the manifest's title, else a known code written "-CODE-" in the path; ""
// when none. Each way found is a report line.
std::string icaoOfUnrecognisedAirport(const ReferenceData& data, const std::filesystem::path& bglFile,
                                      const std::filesystem::path& scanRoot, const ManifestLookup& searchManifest,
                                      ReportSink& report);

// One thing a task asks the scan thread to do.
struct ScanAction {
    enum class Kind : std::uint8_t {
        Line,          // text: a report line
        Alert,         // text: a log alert
        LinkFile,      // text: the archive path; orElse runs when the file cannot be written
        GeneratedFile, // text: the airport file, stands sorted; empty when it could not be put together
    };
    Kind kind = Kind::Line;
    std::string text;
    std::string icao;
    bool simaddon = false; // the file goes to my_simaddon, else to my_thirdparty
    // GeneratedFile: the ledger's hash of text, taken by the task, as hashing
    // some 50 kB a file on the scan's thread bounded the scan.
    std::optional<std::uint64_t> textHash;
    std::vector<ScanAction> orElse;
};

// The link-or-generate decision for each airport a BGL file holds, made on
// the task's thread: it reads nothing but the reference data and the
// injected lookups, and writes nothing.
class AirportLinker final : public AirportSink, public ReportSink {
public:
    AirportLinker(const ReferenceData& data, bool msfs2020, std::filesystem::path bglFile,
                  std::filesystem::path scanRoot, PublisherLookup findPublisher, ManifestLookup searchManifest);

    void airportRead(BglAirport&& airport) override;
    void unrecognisedAirport() override;
    // The reader's own lines, in their place among the actions.
    void addLine(std::string line) override;

    std::vector<ScanAction>& actions() { return m_actions; }

private:
    // Fills the airport's publisher fields; the archive path when there is one.
    std::optional<std::string> findLink(AirportFile& airport, std::int32_t& archivedCount);

    const ReferenceData& m_data;
    bool m_msfs2020;
    std::filesystem::path m_bglFile;
    std::string m_bglText; // UTF-8
    std::filesystem::path m_scanRoot;
    PublisherLookup m_findPublisher;
    ManifestLookup m_searchManifest;
    std::vector<ScanAction> m_actions;
};

// Where the delivery writes: the airports folder (the ledger's base) and the
// names of the two add-on folders below it.
struct ScanTargets {
    std::filesystem::path airportsFolder;
    std::filesystem::path simaddonName;
    std::filesystem::path thirdpartyName;
};
ScanTargets gf_scanTargetsNow();

// Carries out a task's actions on the scan thread, in order: report lines
// to report, alerts to the log, files through the ledger.
void gf_deliverScanActions(std::vector<ScanAction>& actions, const ScanTargets& targets, ScanLedger& ledger,
                           ReportSink& report);
