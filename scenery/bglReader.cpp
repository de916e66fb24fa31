#include "scenery/bglReader.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "core/textConvert.h"
#include "parking/apfLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

// The file as read (byte offsets, little-endian):
//
//   header          0   56 bytes; +4 u32 header size (56), +20 u32 section count N
//   section table   56  N entries of 20 bytes: +0 type (3 = airport), +4 flags
//                       (bit 16: 20-byte subsection entries, not read), +8 u32
//                       subsection count, +12 u32 offset of the subsection table
//   subsection      16 bytes: +4 u32 record count, +8 u32 offset of the first
//                       record, +12 u32 size of the records in bytes
//   record          +0 u16 id, +2 u32 size in bytes, header included
//
// Only the section table, the subsection tables of airport sections and the
// records those subsections hold are read, each bounded by what holds it.

namespace {

constexpr std::uint64_t BGL_HEADER_BYTES = 56;
constexpr std::uint64_t SECTION_ENTRY_BYTES = 20;
constexpr std::uint64_t SUBSECTION_ENTRY_BYTES = 16;
constexpr std::uint64_t RECORD_HEADER_BYTES = 6;
constexpr std::uint32_t AIRPORT_SECTION = 3;
constexpr std::uint32_t LONG_SUBSECTION_ENTRIES = 0x10000;

constexpr std::uint16_t AIRPORT_RECORD = 0x0056;
constexpr std::uint16_t UNDECODABLE_AIRPORT_RECORD = 0x0113; // MSFS 2024
constexpr std::uint16_t HELIPAD_RECORD = 0x0026;
constexpr std::uint16_t PARKING_RECORD = 0x00E7;

// Airport record: +20 i32 elevation in mm, +40 u32 packed ident, sub-records
// from +68 to the record's end.
constexpr std::uint64_t AIRPORT_FIXED_BYTES = 68;
// Helipad: +12 u32 packed longitude, +16 u32 packed latitude, +28 f32 size in
// metres.
constexpr std::uint64_t HELIPAD_BYTES = 32;
// Parking list: +6 u16 entry count, entries from +8. An entry is 56 bytes and
// n airline codes of 4 bytes: +0 u32 bits 0-5 name code, 8-11 type, 12-23
// number, 24-31 n; +4 f32 radius in metres; +8 f32 heading in degrees;
// +28 u32 packed longitude; +32 u32 packed latitude.
constexpr std::uint64_t PARKING_HEADER_BYTES = 8;
constexpr std::uint64_t PARKING_ENTRY_BYTES = 56;

// A corrupt airport ends its walk after this many sub-records.
constexpr std::uint32_t MAX_SUB_RECORDS = 5000;

constexpr double LAT_DEG_PER_UNIT = 3.3527612686157227e-07; // 180 / 2^29
constexpr double LON_DEG_PER_UNIT = 4.470348358154297e-07;  // 360 / (3 * 2^28)
constexpr double FEET_PER_METRE = 3.2808399;

double lf_bglLatitude(std::uint32_t packed)
{
    return 90.0 - packed * LAT_DEG_PER_UNIT;
}

double lf_bglLongitude(std::uint32_t packed)
{
    return packed * LON_DEG_PER_UNIT - 180.0;
}

bool lf_bglPositionInvalid(double latDeg, double lonDeg)
{
    return latDeg < -90.0 || latDeg > 90.0 || lonDeg < -180.0 || lonDeg > 180.0 ||
           (std::fabs(latDeg) <= 0.0001 && std::fabs(lonDeg) <= 0.0001);
}

std::string lf_hex(std::uint64_t offset)
{
    return fmt::format("0x{:X}", offset);
}

// The ident packs base-38 digits above bit 5, most significant first: 0 is a
// blank, 2-11 the digits 0-9, the others letters (12 = A). Only 4 characters
// without a blank make an airport code.
std::string lf_decodeIdentifierOrRegionCode(std::uint32_t packed, bool& valid)
{
    std::uint32_t value = packed >> 5;
    std::string text;
    do {
        const std::uint32_t digit = value % 38;
        char c = ' ';
        if (digit >= 2 && digit <= 11) {
            c = static_cast<char>(digit + 46);
        } else if (digit != 0) {
            c = static_cast<char>(digit + 53);
        }
        text.insert(text.begin(), c);
        value /= 38;
    } while (value != 0);
    valid = text.size() == 4 && text.find(' ') == std::string::npos;
    return text;
}

std::string lf_standNamePrefix(std::uint32_t nameCode)
{
    static const std::array<const char*, 12> PREFIXES = {"",   "r",   "p",  "np",  "ep", "sep",
                                                         "sp", "swp", "wp", "nwp", "g",  ""};
    if (nameCode < PREFIXES.size()) {
        return PREFIXES[nameCode];
    }
    return std::string(1, static_cast<char>(nameCode + 53));
}

// Where the bytes come from: the whole file in memory, or positioned reads of
// a file, so that a task holds only the airport data.
class BglSource {
public:
    virtual ~BglSource() = default;
    virtual std::uint64_t size() const = 0;
    // [offset, offset + length), which the caller has checked lies in the file.
    virtual std::span<const std::uint8_t> read(std::uint64_t offset, std::uint64_t length,
                                               std::vector<std::uint8_t>& buffer) = 0;
};

class MemorySource final : public BglSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    std::span<const std::uint8_t> read(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>&) override
    {
        return m_bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

class FileSource final : public BglSource {
public:
    FileSource(const std::filesystem::path& file, std::string name)
        : m_in(file, std::ios::binary), m_name(std::move(name))
    {
        if (m_in) {
            m_in.seekg(0, std::ios::end);
            const std::streamoff end = m_in.tellg();
            m_in.seekg(0, std::ios::beg);
            if (end >= 0 && m_in) {
                m_size = static_cast<std::uint64_t>(end);
                m_open = true;
                m_next = 0;
            }
        }
    }
    bool open() const { return m_open; }
    std::uint64_t size() const override { return m_size; }
    std::span<const std::uint8_t> read(std::uint64_t offset, std::uint64_t length,
                                       std::vector<std::uint8_t>& buffer) override
    {
        // Grown, never shrunk: a buffer kept from read to read is not filled
        // with zeros again each time.
        if (buffer.size() < length) {
            buffer.resize(static_cast<std::size_t>(length));
        }
        m_in.clear();
        // A read that goes on where the last one ended needs no seek, which
        // would drop the stream's buffer: the pre-check's header and section
        // table come in one read of the file.
        if (offset != m_next) {
            m_in.seekg(static_cast<std::streamoff>(offset));
        }
        m_next = UNKNOWN_POSITION;
        m_in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(length));
        if (!m_in || static_cast<std::uint64_t>(m_in.gcount()) != length) {
            throw BglFormatError(m_name, offset, fmt::format("{} bytes", length), "cannot be read from the file");
        }
        m_next = offset + length;
        return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length));
    }

private:
    static constexpr std::uint64_t UNKNOWN_POSITION = ~std::uint64_t{0};

    std::ifstream m_in;
    std::string m_name;
    std::uint64_t m_size = 0;
    std::uint64_t m_next = UNKNOWN_POSITION; // where the stream stands
    bool m_open = false;
};

// The header fields the reader looks at.
struct BglHeader {
    std::uint32_t magic = 0;
    std::uint32_t headerBytes = 0;
    std::uint32_t sectionCount = 0;
};

// The read buffer of the walks on one thread, kept from file to file: a pool
// thread then pages in its buffer once, not once per airport. One larger than
// this is given back after its walk.
constexpr std::size_t MAX_KEPT_BUFFER_BYTES = 16 * 1024 * 1024;

std::vector<std::uint8_t>& lf_threadReadBuffer()
{
    static thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

std::uint64_t lf_maxSections(std::uint64_t fileBytes)
{
    return fileBytes <= BGL_HEADER_BYTES ? 0 : (fileBytes - BGL_HEADER_BYTES) / SECTION_ENTRY_BYTES;
}

bool lf_precheck(BglSource& source)
{
    const std::uint64_t size = source.size();
    if (size <= BGL_HEADER_BYTES) {
        return false;
    }
    BglReadCount count;
    std::vector<std::uint8_t> buffer;
    const BglCursor header(source.read(0, BGL_HEADER_BYTES, buffer), "", 0, count);
    const std::uint32_t sections = header.u32(20, "section count");
    // The table must end before the file does, in 64-bit arithmetic: a count
    // near 2^32 / 20 would wrap in 32 bits and pass a tiny file.
    if (sections == 0 || sections > lf_maxSections(size) || BGL_HEADER_BYTES + SECTION_ENTRY_BYTES * sections >= size) {
        return false;
    }
    const std::uint64_t tableBytes = SECTION_ENTRY_BYTES * sections;
    const BglCursor table(source.read(BGL_HEADER_BYTES, tableBytes, buffer), "", BGL_HEADER_BYTES, count);
    for (std::uint64_t i = 0; i < sections; ++i) {
        if (table.u32(i * SECTION_ENTRY_BYTES, "section type") == AIRPORT_SECTION) {
            return true;
        }
    }
    return false;
}

bool lf_readAll(std::istream& in, std::uint8_t* into, std::size_t bytes)
{
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(bytes));
    return static_cast<std::size_t>(in.gcount()) == bytes;
}

// lf_precheck over a file read from its start, without asking for its size
// (three seeks, for each of thousands of files): the table ends before the
// file does when one more byte can be read after it.
bool lf_precheckStream(std::istream& in)
{
    BglReadCount count;
    std::array<std::uint8_t, BGL_HEADER_BYTES> header{};
    if (!lf_readAll(in, header.data(), header.size())) {
        return false;
    }
    const std::uint32_t sections = BglCursor(header, "", 0, count).u32(20, "section count");
    if (sections == 0) {
        return false;
    }
    // In pieces: the count is not checked against the size before the read.
    constexpr std::size_t PIECE_ENTRIES = 256;
    std::array<std::uint8_t, PIECE_ENTRIES * SECTION_ENTRY_BYTES> piece{};
    bool airport = false;
    std::uint64_t offset = BGL_HEADER_BYTES;
    for (std::uint64_t left = sections; left > 0;) {
        const auto entries = static_cast<std::size_t>(std::min<std::uint64_t>(left, PIECE_ENTRIES));
        const std::size_t bytes = entries * SECTION_ENTRY_BYTES;
        if (!lf_readAll(in, piece.data(), bytes)) {
            return false;
        }
        const BglCursor table(std::span<const std::uint8_t>(piece.data(), bytes), "", offset, count);
        for (std::size_t i = 0; i < entries && !airport; ++i) {
            airport = table.u32(i * SECTION_ENTRY_BYTES, "section type") == AIRPORT_SECTION;
        }
        left -= entries;
        offset += bytes;
    }
    std::uint8_t next = 0;
    return airport && lf_readAll(in, &next, 1);
}

// The subsection entries already walked, as runs of entries 16 bytes apart
// kept per offset modulo 16: sections that share a table, or whose tables
// overlap, walk each entry once, and the entries walked stay within the
// file's size however many sections point there.
class WalkedEntries {
public:
    // Calls visit(offset) for each entry of [first, first + 16 * count) not
    // walked before, in order.
    template <typename Visit>
    void forEachNew(std::uint64_t first, std::uint64_t count, Visit&& visit)
    {
        if (count == 0) {
            return;
        }
        std::map<std::uint64_t, std::uint64_t>& runs = m_runs[first % SUBSECTION_ENTRY_BYTES];
        const std::uint64_t end = first + SUBSECTION_ENTRY_BYTES * count;
        std::uint64_t runStart = first;
        std::uint64_t runEnd = end;
        std::uint64_t position = first;
        auto it = runs.upper_bound(first);
        if (it != runs.begin() && std::prev(it)->second >= first) {
            --it;
        }
        while (it != runs.end() && it->first <= end) {
            for (; position < it->first; position += SUBSECTION_ENTRY_BYTES) {
                visit(position);
            }
            position = std::max(position, it->second);
            runStart = std::min(runStart, it->first);
            runEnd = std::max(runEnd, it->second);
            it = runs.erase(it);
        }
        for (; position < end; position += SUBSECTION_ENTRY_BYTES) {
            visit(position);
        }
        runs[runStart] = runEnd;
    }

private:
    std::array<std::map<std::uint64_t, std::uint64_t>, SUBSECTION_ENTRY_BYTES> m_runs;
};

// The state of one airport while its record is read. It belongs to the task
// that reads the file: tasks on other files never share it.
struct AirportState {
    BglAirport airport;
    std::set<std::string> standNames;
    std::uint32_t helipadNumber = 1;
    std::vector<LatLon> helipadPositions;
};

class BglWalk {
public:
    BglWalk(BglSource& source, std::string fileName, bool msfs2020, AirportSink& airports, ReportSink& report,
            BglLayoutSink& layout, BglReadCount& count)
        : m_source(source), m_fileName(std::move(fileName)), m_msfs2020(msfs2020), m_airports(airports),
          m_report(report), m_layout(layout), m_count(count)
    {}
    ~BglWalk()
    {
        if (m_buffer.capacity() > MAX_KEPT_BUFFER_BYTES) {
            std::vector<std::uint8_t>().swap(m_buffer);
        }
    }
    BglWalk(const BglWalk&) = delete;
    BglWalk& operator=(const BglWalk&) = delete;

    void run();

private:
    BglCursor readPart(std::uint64_t offset, std::uint64_t length);
    void walkSection(const BglSectionEntry& section);
    // False when the file ends here (MSFS 2024's undecodable airport).
    bool walkSubsection(std::uint32_t section, std::uint64_t entryOffset);
    bool walkRecords(const BglCursor& records, std::uint32_t recordCount);
    void readAirport(const BglCursor& record);
    void countSubRecords(const BglCursor& record, BglAirportLayout& layout) const;
    void readSubRecords(const BglCursor& record, AirportState& state);
    void addHelipad(const BglCursor& subRecord, AirportState& state);
    void addParkingPositions(const BglCursor& subRecord, AirportState& state);
    void addParkingEntry(const BglCursor& entry, AirportState& state);

    BglSource& m_source;
    const std::string m_fileName;
    const bool m_msfs2020;
    AirportSink& m_airports;
    ReportSink& m_report;
    BglLayoutSink& m_layout;
    BglReadCount& m_count;
    std::vector<std::uint8_t>& m_buffer = lf_threadReadBuffer();
    WalkedEntries m_walkedEntries;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_walkedRanges;
    std::uint64_t m_walkedBytes = 0;
    std::set<std::uint64_t> m_airportsRead;
    bool m_ended = false;
};

BglCursor BglWalk::readPart(std::uint64_t offset, std::uint64_t length)
{
    return BglCursor(m_source.read(offset, length, m_buffer), m_fileName, offset, m_count);
}

void BglWalk::run()
{
    const std::uint64_t size = m_source.size();
    // Too short for a header and one section, or a header of another size:
    // not a file this reader knows, left alone without a word.
    if (size <= BGL_HEADER_BYTES) {
        return;
    }
    BglHeader header;
    {
        const BglCursor cursor = readPart(0, BGL_HEADER_BYTES);
        header.magic = cursor.u32(0, "magic");
        header.headerBytes = cursor.u32(4, "header size");
        header.sectionCount = cursor.u32(20, "section count");
    }
    m_layout.header(size, header.magic, header.headerBytes, header.sectionCount);
    if (header.headerBytes != BGL_HEADER_BYTES) {
        return;
    }
    if (header.sectionCount > lf_maxSections(size)) {
        throw BglFormatError(m_fileName, 20, "section count",
                             fmt::format("{} entries of 20 bytes from offset 56 pass the end of the file at {}",
                                         header.sectionCount, size));
    }
    std::vector<BglSectionEntry> sections;
    {
        const BglCursor table = readPart(BGL_HEADER_BYTES, SECTION_ENTRY_BYTES * header.sectionCount);
        for (std::uint32_t i = 0; i < header.sectionCount; ++i) {
            const std::uint64_t at = SECTION_ENTRY_BYTES * i;
            BglSectionEntry entry;
            entry.index = i;
            entry.entryOffset = BGL_HEADER_BYTES + at;
            entry.type = table.u32(at, "section type");
            entry.flags = table.u32(at + 4, "section flags");
            entry.subsectionCount = table.u32(at + 8, "subsection count");
            entry.tableOffset = table.u32(at + 12, "subsection table offset");
            entry.read = entry.type == AIRPORT_SECTION && (entry.flags & LONG_SUBSECTION_ENTRIES) == 0;
            sections.push_back(entry);
        }
    }
    for (const BglSectionEntry& section : sections) {
        m_layout.section(section);
    }
    for (const BglSectionEntry& section : sections) {
        if (section.read && !m_ended) {
            walkSection(section);
        }
    }
}

void BglWalk::walkSection(const BglSectionEntry& section)
{
    const std::uint64_t size = m_source.size();
    if (section.tableOffset > size || section.subsectionCount > (size - section.tableOffset) / SUBSECTION_ENTRY_BYTES) {
        throw BglFormatError(m_fileName, section.entryOffset + 8, "subsection count",
                             fmt::format("{} entries of 16 bytes from {} pass the end of the file at {}",
                                         section.subsectionCount, lf_hex(section.tableOffset), size));
    }
    m_walkedEntries.forEachNew(section.tableOffset, section.subsectionCount, [&](std::uint64_t entryOffset) {
        if (!m_ended && !walkSubsection(section.index, entryOffset)) {
            m_ended = true;
        }
    });
}

bool BglWalk::walkSubsection(std::uint32_t section, std::uint64_t entryOffset)
{
    BglSubsectionEntry entry;
    {
        const BglCursor cursor = readPart(entryOffset, SUBSECTION_ENTRY_BYTES);
        entry.section = section;
        entry.entryOffset = entryOffset;
        entry.recordCount = cursor.u32(4, "subsection record count");
        entry.recordOffset = cursor.u32(8, "subsection record offset");
        entry.sizeBytes = cursor.u32(12, "subsection size");
    }
    m_layout.subsection(entry);
    const std::uint64_t size = m_source.size();
    if (entry.recordOffset > size || entry.sizeBytes > size - entry.recordOffset) {
        throw BglFormatError(m_fileName, entryOffset + 12, "subsection size",
                             fmt::format("{} bytes from {} pass the end of the file at {}", entry.sizeBytes,
                                         lf_hex(entry.recordOffset), size));
    }
    // Several entries may name one run of records; it is read once. Runs that
    // merely overlap are read each, but never more than twice the file's bytes
    // in all, so a hostile table cannot make the work grow with its square.
    if (!m_walkedRanges.emplace(entry.recordOffset, entry.sizeBytes).second) {
        return true;
    }
    m_walkedBytes += entry.sizeBytes;
    if (m_walkedBytes > 2 * size) {
        throw BglFormatError(m_fileName, entryOffset + 8, "subsection record offset",
                             "the subsections overlap: their records add up to more than twice the file");
    }
    return walkRecords(readPart(entry.recordOffset, entry.sizeBytes), entry.recordCount);
}

bool BglWalk::walkRecords(const BglCursor& records, std::uint32_t recordCount)
{
    std::uint64_t position = 0;
    for (std::uint32_t k = 0; k < recordCount; ++k) {
        const std::uint64_t at = records.fileOffset() + position;
        if (!records.holds(position, RECORD_HEADER_BYTES)) {
            m_report.addLine(fmt::format("Record {} of {} at offset {} lies past the end of its subsection at {} in {}",
                                         k + 1, recordCount, lf_hex(at), lf_hex(records.fileOffset() + records.size()),
                                         m_fileName));
            return true;
        }
        const std::uint16_t id = records.u16(position, "record id");
        const std::uint32_t recordBytes = records.u32(position + 2, "record size");
        m_layout.record({at, id, recordBytes});
        if (recordBytes < RECORD_HEADER_BYTES) {
            if (id == AIRPORT_RECORD) {
                gf_logAlert(fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o2 = {}", at));
            }
            return true;
        }
        if (!records.holds(position, recordBytes)) {
            m_report.addLine(fmt::format("Record 0x{:04X} at offset {} ({} bytes) runs past the end of its subsection "
                                         "at {} in {}",
                                         id, lf_hex(at), recordBytes, lf_hex(records.fileOffset() + records.size()),
                                         m_fileName));
            return true;
        }
        if (!m_msfs2020 && id == UNDECODABLE_AIRPORT_RECORD) {
            m_airports.unrecognisedAirport();
            return false;
        }
        // Sections that share their records must not give one airport twice.
        if (id == AIRPORT_RECORD && m_airportsRead.insert(at).second) {
            readAirport(records.part(position, recordBytes, "airport record"));
        }
        position += recordBytes;
    }
    return true;
}

void BglWalk::readAirport(const BglCursor& record)
{
    if (record.size() < AIRPORT_FIXED_BYTES) {
        m_report.addLine(fmt::format("Airport record at offset {} is {} bytes long, too short for its fields "
                                     "(skipped) in {}",
                                     lf_hex(record.fileOffset()), record.size(), m_fileName));
        return;
    }
    bool valid = false;
    std::string ident = lf_decodeIdentifierOrRegionCode(record.u32(40, "airport ident"), valid);
    if (!valid) {
        return;
    }
    AirportState state;
    BglAirport& airport = state.airport;
    airport.file.icao = ident;
    airport.recordOffset = record.fileOffset();
    const std::int32_t elevationMm = record.i32(20, "airport elevation");
    const long long elevationFt = std::llround(elevationMm * FEET_PER_METRE / 1000.0);
    if (gf_apfAltitudeValid(static_cast<std::int32_t>(elevationFt))) {
        airport.file.altitude = static_cast<std::int32_t>(elevationFt);
    } else {
        airport.lines.push_back(fmt::format("Elevation of {} ({} mm, {} ft) outside {}..{} ft, taken as 0, at offset "
                                            "{} in {}",
                                            ident, elevationMm, elevationFt, MIN_AIRPORT_ALTITUDE_FT,
                                            MAX_AIRPORT_ALTITUDE_FT, lf_hex(record.fileOffset() + 20), m_fileName));
    }
    BglAirportLayout layout;
    layout.offset = record.fileOffset();
    layout.sizeBytes = static_cast<std::uint32_t>(record.size());
    layout.ident = ident;
    layout.elevationFt = airport.file.altitude;
    countSubRecords(record, layout);
    m_layout.airport(layout);
    readSubRecords(record, state);
    airport.helipads = state.helipadNumber - 1;
    m_airports.airportRead(std::move(airport));
}

// For the layout only: every sub-record up to the record's end or the first
// one that does not fit.
void BglWalk::countSubRecords(const BglCursor& record, BglAirportLayout& layout) const
{
    std::uint64_t position = AIRPORT_FIXED_BYTES;
    while (record.holds(position, RECORD_HEADER_BYTES)) {
        const std::uint16_t id = record.u16(position, "sub-record id");
        const std::uint32_t bytes = record.u32(position + 2, "sub-record size");
        if (bytes < RECORD_HEADER_BYTES || !record.holds(position, bytes)) {
            return;
        }
        ++layout.subRecords;
        if (id == PARKING_RECORD && layout.parkingOffset == 0 && bytes >= PARKING_HEADER_BYTES) {
            layout.parkingOffset = record.fileOffset() + position;
            layout.parkingEntries = record.u16(position + 6, "parking count");
        }
        position += bytes;
    }
}

void BglWalk::readSubRecords(const BglCursor& record, AirportState& state)
{
    const std::string& ident = state.airport.file.icao;
    std::uint64_t position = AIRPORT_FIXED_BYTES;
    for (std::uint32_t handled = 0; position < record.size(); ++handled) {
        const std::uint64_t at = record.fileOffset() + position;
        if (handled == MAX_SUB_RECORDS) {
            gf_logLine("   Error: Maximum loop iterations reached \u2014 possible corrupt SIA or malformed input.");
            return;
        }
        if (!record.holds(position, RECORD_HEADER_BYTES)) {
            state.airport.lines.push_back(fmt::format("Sub-record at offset {} lies past the end of airport {} at {} "
                                                      "in {}",
                                                      lf_hex(at), ident, lf_hex(record.fileOffset() + record.size()),
                                                      m_fileName));
            return;
        }
        const std::uint16_t id = record.u16(position, "sub-record id");
        const std::uint32_t bytes = record.u32(position + 2, "sub-record size");
        if (bytes < RECORD_HEADER_BYTES) {
            const std::string line = fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", at);
            if (id == HELIPAD_RECORD) {
                gf_logAlert(line);
            } else {
                gf_logLine(line);
            }
            return;
        }
        if (!record.holds(position, bytes)) {
            state.airport.lines.push_back(fmt::format("Sub-record 0x{:04X} at offset {} ({} bytes) runs past the end "
                                                      "of airport {} at {} in {}",
                                                      id, lf_hex(at), bytes, ident,
                                                      lf_hex(record.fileOffset() + record.size()), m_fileName));
            return;
        }
        const BglCursor subRecord = record.part(position, bytes, "sub-record");
        if (id == HELIPAD_RECORD) {
            addHelipad(subRecord, state);
        } else if (id == PARKING_RECORD) {
            // Only the first parking list of an airport is read.
            addParkingPositions(subRecord, state);
            return;
        }
        position += bytes;
    }
}

void BglWalk::addHelipad(const BglCursor& subRecord, AirportState& state)
{
    if (subRecord.size() < HELIPAD_BYTES) {
        state.airport.lines.push_back(fmt::format("Helipad at offset {} is {} bytes long, too short for its fields "
                                                  "(skipped) in {}",
                                                  lf_hex(subRecord.fileOffset()), subRecord.size(), m_fileName));
        return;
    }
    const float sizeMetres = subRecord.f32(28, "helipad size");
    const double latDeg = lf_bglLatitude(subRecord.u32(16, "helipad latitude"));
    const double lonDeg = lf_bglLongitude(subRecord.u32(12, "helipad longitude"));
    if (lf_bglPositionInvalid(latDeg, lonDeg)) {
        state.airport.lines.push_back(
            fmt::format("lat/lon helipad incorrect (skipped): {:.6f},{:.6f}", latDeg, lonDeg));
        return;
    }
    if (!std::isfinite(sizeMetres) || sizeMetres <= 0.0F) {
        state.airport.lines.push_back(fmt::format("Skipped helipad with size {:.1F} m at offset {} in {}", sizeMetres,
                                                  lf_hex(subRecord.fileOffset()), m_fileName));
        return;
    }
    for (const LatLon& taken : state.helipadPositions) {
        if (std::fabs(taken.lat - latDeg) < 1e-8 && std::fabs(taken.lon - lonDeg) < 1e-8) {
            state.airport.lines.push_back(fmt::format("double helipad {} (skipped) {:.6f},{:.6f}",
                                                      state.airport.file.airport_name, latDeg, lonDeg));
            return;
        }
    }
    state.helipadPositions.push_back({latDeg, lonDeg});
    ParkPos helipad;
    helipad.id = fmt::format("helipad{}", state.helipadNumber);
    helipad.lat = latDeg;
    helipad.lon = lonDeg;
    helipad.heading = 0.0;
    helipad.radius = sizeMetres * 0.5 / METRES_PER_NM;
    helipad.heli = 1;
    state.airport.file.stands.push_back(std::move(helipad));
    ++state.helipadNumber;
}

void BglWalk::addParkingPositions(const BglCursor& subRecord, AirportState& state)
{
    if (subRecord.size() < PARKING_HEADER_BYTES) {
        state.airport.lines.push_back(fmt::format("Parking list at offset {} is {} bytes long, too short for its count "
                                                  "in {}",
                                                  lf_hex(subRecord.fileOffset()), subRecord.size(), m_fileName));
        return;
    }
    const std::uint16_t entries = subRecord.u16(6, "parking count");
    std::uint64_t position = PARKING_HEADER_BYTES;
    for (std::uint32_t k = 0; k < entries; ++k) {
        const std::uint32_t airlineCodes =
            subRecord.holds(position, PARKING_ENTRY_BYTES) ? subRecord.u32(position, "parking entry flags") >> 24 : 0;
        const std::uint64_t entryBytes = PARKING_ENTRY_BYTES + 4ULL * airlineCodes;
        if (!subRecord.holds(position, entryBytes)) {
            state.airport.lines.push_back(fmt::format("Parking entry {} of {} at offset {} runs past the end of the "
                                                      "parking list at {} (the rest skipped) in {}",
                                                      k + 1, entries, lf_hex(subRecord.fileOffset() + position),
                                                      lf_hex(subRecord.fileOffset() + subRecord.size()), m_fileName));
            return;
        }
        addParkingEntry(subRecord.part(position, entryBytes, "parking entry"), state);
        position += entryBytes;
    }
}

void BglWalk::addParkingEntry(const BglCursor& entry, AirportState& state)
{
    const std::uint32_t flags = entry.u32(0, "parking entry flags");
    const std::uint32_t nameCode = flags & 0x3F;
    const std::uint32_t type = (flags >> 8) & 0xF;
    const std::uint32_t number = (flags >> 12) & 0xFFF;
    // The radius test comes first, so a fuel station of 0.5 m is reported.
    const float radiusMetres = entry.f32(4, "parking radius");
    if (!std::isfinite(radiusMetres) || radiusMetres <= 1.0F || radiusMetres >= 200.0F) {
        state.airport.lines.push_back(
            fmt::format("Skipped position with radius {:.1F} m in {}", radiusMetres, m_fileName));
        return;
    }
    const std::string name = lf_standNamePrefix(nameCode) + std::to_string(number);
    if (type == 0 || type == 12 || type == 13) {
        return;
    }
    const double latDeg = lf_bglLatitude(entry.u32(32, "parking latitude"));
    const double lonDeg = lf_bglLongitude(entry.u32(28, "parking longitude"));
    if (lf_bglPositionInvalid(latDeg, lonDeg)) {
        state.airport.lines.push_back(fmt::format("LatLon {:.6f},{:.6f} invalid (skipped)", latDeg, lonDeg));
        return;
    }
    const float headingDeg = entry.f32(8, "parking heading");
    if (!std::isfinite(headingDeg)) {
        state.airport.lines.push_back(fmt::format("Skipped position {} with heading {} at offset {} in {}", name,
                                                  headingDeg, lf_hex(entry.fileOffset()), m_fileName));
        return;
    }
    std::string unique = name;
    if (state.standNames.contains(unique)) {
        unique.clear();
        for (char suffix = 'a'; suffix <= 'j'; ++suffix) {
            if (!state.standNames.contains(name + suffix)) {
                unique = name + suffix;
                break;
            }
        }
        if (unique.empty()) {
            state.airport.lines.push_back(
                fmt::format("===> Warning: more than 10 duplicate IDs {} in {}", name, m_fileName));
            return;
        }
    }
    state.standNames.insert(unique);
    ParkPos stand;
    stand.id = std::move(unique);
    stand.lat = latDeg;
    stand.lon = lonDeg;
    stand.heading = headingDeg == 0.0F ? FULL_CIRCLE_RAD : headingDeg * DEG_TO_RAD;
    stand.radius = radiusMetres / METRES_PER_NM;
    stand.cargo = type == 5 ? 1 : 0;
    stand.ramp = (type == 0 || type > 7) && type != 14 ? 0 : 1;
    stand.heli = 0;
    state.airport.file.stands.push_back(std::move(stand));
}

} // namespace

bool bglHasAirportSection(std::span<const std::uint8_t> bytes)
{
    MemorySource source(bytes);
    return lf_precheck(source);
}

bool bglHasAirportSection(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    try {
        return lf_precheckStream(in);
    } catch (const BglFormatError&) {
        return false; // the file changed under us or could not be read
    }
}

void gf_walkBgl(std::span<const std::uint8_t> bytes, const std::string& fileName, bool msfs2020, AirportSink& airports,
                ReportSink& report, BglLayoutSink& layout, BglReadCount& count)
{
    MemorySource source(bytes);
    BglWalk(source, fileName, msfs2020, airports, report, layout, count).run();
}

void gf_walkBgl(const std::filesystem::path& file, bool msfs2020, AirportSink& airports, ReportSink& report,
                BglLayoutSink& layout, BglReadCount& count)
{
    const std::string fileName = gf_pathToUtf8(file);
    FileSource source(file, fileName);
    if (!source.open()) {
        throw std::runtime_error(fmt::format("{}: the file cannot be opened", fileName));
    }
    BglWalk(source, fileName, msfs2020, airports, report, layout, count).run();
}

void gf_readBglAirports(std::span<const std::uint8_t> bytes, const std::string& fileName, bool msfs2020,
                        AirportSink& airports, ReportSink& report)
{
    BglLayoutSink layout;
    BglReadCount count;
    gf_walkBgl(bytes, fileName, msfs2020, airports, report, layout, count);
}

void gf_readBglAirports(const std::filesystem::path& file, bool msfs2020, AirportSink& airports, ReportSink& report)
{
    BglLayoutSink layout;
    BglReadCount count;
    gf_walkBgl(file, msfs2020, airports, report, layout, count);
}
