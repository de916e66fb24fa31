#pragma once
// One livery of an installed AI aircraft, and what a scan of one
// aircraft.cfg leaves behind: the liveries it offers (their titles still to be
// claimed, in the order the walk met the files) and the lines of the scan
// reports. Plain values: the parser is a pure function, the scan collects.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Livery {
    std::string airl;              // ICAO airline, upper case; "PVT" private, "ZZZ" as given
    std::string type;              // ICAO type designator, at most 4 characters, upper case
    std::string title;             // as written in the file, unquoted and trimmed
    std::string atcid;             // registration, may be empty
    std::uint32_t folderIndex = 0; // 1..10, 1 the highest priority; 0 read from the cache
    bool cargo = false;

    // No livery: every text empty, folder 0, not cargo.
    bool empty() const
    {
        return airl.empty() && type.empty() && title.empty() && atcid.empty() && folderIndex == 0 && !cargo;
    }
};

// Title, airline, type, ATC id and cargo equal; the folder is not compared.
bool gf_sameLivery(const Livery& a, const Livery& b);
// Airline, then type, then title, byte-wise.
bool gf_liveryLess(const Livery& a, const Livery& b);

// The scan report each entry goes to (file names in liveries/scanReports.h).
enum class ScanReport : std::uint8_t {
    NoFltsimSection,     // AircraftCfgWithNoFltsimSection.txt
    InvalidCfgFile,      // InvalidAircraftCfgFiles.txt
    IncompleteSection,   // IncompleFltsimSections.txt
    InvalidAirlineCode,  // InvalidAirlineCodes.txt
    InvalidAircraftCode, // InvalidAircraftCodes.txt
    CodeFix,             // Fixes.txt
};
inline constexpr std::size_t SCAN_REPORT_COUNT = 6;

struct ScanReportEntry {
    ScanReport report = ScanReport::IncompleteSection;
    std::string text;
};

// A livery whose title the collector claims for the scan, first come first
// served in walk order. When the title is taken already, the livery is
// dropped and onTaken (if any) goes to its report instead.
struct OfferedLivery {
    Livery livery;
    std::optional<ScanReportEntry> onTaken;
};

struct CfgFileResult {
    std::vector<OfferedLivery> offered;   // in section order
    std::vector<ScanReportEntry> entries; // in the order they arose
    std::vector<std::string> logLines;    // for Log.txt, in order
    std::vector<std::string> alerts;      // logged as alerts, in order
};
