#pragma once
// The livery scan's report files in output/errors and output/info, the
// removal of the previous scan's files, and the reference data's corrections
// of the scanned liveries.
#include "liveries/livery.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

struct ReferenceData;

// The report lines of one scan, by report, in the order the collector took
// them (walk order). Only the scan's own thread touches them.
struct ScanReportLists {
    std::array<std::vector<std::string>, SCAN_REPORT_COUNT> lines;

    std::vector<std::string>& of(ScanReport report) { return lines[static_cast<std::size_t>(report)]; }
    const std::vector<std::string>& of(ScanReport report) const { return lines[static_cast<std::size_t>(report)]; }
    void add(const ScanReportEntry& entry) { of(entry.report).push_back(entry.text); }
};

// Where the scan writes: the program's folders, or a test's.
struct ScanOutputPaths {
    std::filesystem::path cacheFile;    // LiveriesScanned.xml
    std::filesystem::path errorsFolder; // output/errors
    std::filesystem::path infoFolder;   // output/info
};
ScanOutputPaths gf_scanOutputPathsNow();

// The file each report goes to.
std::filesystem::path gf_scanReportFile(const ScanOutputPaths& paths, ScanReport report);
// Written by the registration codes; the scan only removes it beforehand.
std::filesystem::path gf_inlineRegcodesFile(const ScanOutputPaths& paths);
std::filesystem::path gf_conversionsFile(const ScanOutputPaths& paths);

// Deletes the previous scan's reports, the cache and then the errors folder
// when it is empty. Each deletion is tried on its own; a failure is logged as
// "problems with removing previous files: {}". Never throws.
void gf_removePreviousScanFiles(const ScanOutputPaths& paths);

// Corrects cargo flag, airline (the operator when there is one) and type of
// each livery whose registration the reference data knows; an empty database
// value changes nothing. Returns the conversion lines, in list order.
std::vector<std::string> gf_applyDbaseLiveData(const ReferenceData& data, std::vector<Livery>& liveries);

// Writes the report files of the non-empty lists and logs the summary. The
// conversion lines come from gf_applyDbaseLiveData. A file that could not be
// written is logged as a failure, never announced with "see {file}".
void gf_writeScanReports(const ScanReportLists& lists, const std::vector<std::string>& conversions,
                         const ScanOutputPaths& paths);
