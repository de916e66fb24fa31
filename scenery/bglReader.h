#pragma once
// The airports and stands of a compiled scenery (BGL) file.
#include "scenery/bglCursor.h"
#include "scenery/sceneryTypes.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// The cheap test the walk makes before it hands a file to a task: a header
// and a section table that names an airport section. False for a file that
// cannot be opened.
bool bglHasAirportSection(const std::filesystem::path& file);

// Reads every airport record of the file into the sink, in file order. Throws
// BglFormatError (scenery/bglCursor.h), naming the file and the offset, for a
// malformed file; the airports handed on before the fault stay handed on.
void gf_readBglAirports(const std::filesystem::path& file, bool msfs2020, AirportSink& airports, ReportSink& report);
// The same over bytes in memory; fileName names them in errors and reports.
void gf_readBglAirports(std::span<const std::uint8_t> bytes, const std::string& fileName, bool msfs2020,
                        AirportSink& airports, ReportSink& report);

// The in-memory form of the pre-check, for the fuzz target and the tests.
bool bglHasAirportSection(std::span<const std::uint8_t> bytes);

// What the reader walks, as it walks it, for bgltool dump and the tests.
// Offsets are byte offsets in the file.
struct BglSectionEntry {
    std::uint32_t index = 0;
    std::uint64_t entryOffset = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t subsectionCount = 0;
    std::uint64_t tableOffset = 0;
    bool read = false; // an airport section whose subsections the reader walks
};

struct BglSubsectionEntry {
    std::uint32_t section = 0;
    std::uint64_t entryOffset = 0;
    std::uint32_t recordCount = 0;
    std::uint64_t recordOffset = 0;
    std::uint64_t sizeBytes = 0;
};

struct BglRecordHeader {
    std::uint64_t offset = 0;
    std::uint16_t id = 0;
    std::uint32_t sizeBytes = 0;
};

// An airport record whose ident decodes, with all of its sub-records counted
// (the reader itself stops at the first parking list).
struct BglAirportLayout {
    std::uint64_t offset = 0;
    std::uint32_t sizeBytes = 0;
    std::string ident;
    std::int32_t elevationFt = 0;
    std::uint32_t subRecords = 0;
    std::uint64_t parkingOffset = 0; // of the first parking list; 0 when there is none
    std::uint32_t parkingEntries = 0;
};

class BglLayoutSink {
public:
    virtual ~BglLayoutSink() = default;
    virtual void header(std::uint64_t /*fileBytes*/, std::uint32_t /*magic*/, std::uint32_t /*headerBytes*/,
                        std::uint32_t /*sectionCount*/)
    {}
    virtual void section(const BglSectionEntry&) {}
    virtual void subsection(const BglSubsectionEntry&) {}
    virtual void record(const BglRecordHeader&) {}
    virtual void airport(const BglAirportLayout&) {}
};

// Report lines: those about one airport (its elevation, the stands and
// helipads it skips, a sub-record or parking entry that runs past what holds
// it) go into BglAirport::lines, so the sink can place them after its own
// lines for the airport; lines about the file's records go to the report at
// once, between the airports handed on. The program log gets the lines the
// reader has always written there (a zero size, the sub-record limit).
//
// gf_readBglAirports that also tells layout what it walks. count takes the
// number of fields read, also when the walk ends in BglFormatError.
void gf_walkBgl(std::span<const std::uint8_t> bytes, const std::string& fileName, bool msfs2020, AirportSink& airports,
                ReportSink& report, BglLayoutSink& layout, BglReadCount& count);
void gf_walkBgl(const std::filesystem::path& file, bool msfs2020, AirportSink& airports, ReportSink& report,
                BglLayoutSink& layout, BglReadCount& count);
