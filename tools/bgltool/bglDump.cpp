/*
 * Walks a BGL file once and turns what the reader reports into lines of text on one stream. One
 * printer object fills all three sink roles, so layout, airports and reports come out interleaved
 * in the order the reader calls it. While printing, it also remembers whether a header came and
 * how many sections of type 3 followed. gf_dumpBgl asks for these two only after a walk that threw
 * nothing, to explain a listing that would otherwise just stop.
 */
#include "tools/bgltool/bglDump.h"

#include "core/geodesy.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "scenery/bglReader.h"

#include <fmt/format.h>

#include <exception>
#include <ostream>

namespace {

// Prints each thing as the reader meets it, so that a malformed file shows
// how far the reader came before its error.
class DumpPrinter final : public BglLayoutSink, public AirportSink, public ReportSink {
public:
    explicit DumpPrinter(std::ostream& out) : m_out(out) {}

    void header(std::uint64_t fileBytes, std::uint32_t magic, std::uint32_t headerBytes,
                std::uint32_t sectionCount) override
    {
        m_header = true;
        m_out << fmt::format("{} bytes, magic 0x{:08X}, header {} bytes, {} section{}\n", fileBytes, magic, headerBytes,
                             sectionCount, gf_pluralSuffixSize(sectionCount));
        // Another size is only remarked on, nothing is thrown here. m_header is already set by
        // then, so gf_dumpBgl does not call such a file too short.
        if (headerBytes != 56) {
            m_out << "a header of another size than 56 bytes: not a file the reader takes\n";
        }
    }
    void section(const BglSectionEntry& s) override
    {
        // Counted even when s.read is false, so a file whose type 3 sections were all left unread
        // does not end with "no airport section".
        m_airportSections += s.type == 3 ? 1 : 0;
        m_out << fmt::format("section {} at 0x{:X}: type 0x{:02X}, flags 0x{:X}, {} subsection{}, table at 0x{:X}{}\n",
                             s.index, s.entryOffset, s.type, s.flags, s.subsectionCount,
                             gf_pluralSuffixSize(s.subsectionCount), s.tableOffset,
                             s.type == 3 && !s.read ? " (20-byte subsection entries: not read)" : "");
    }
    void subsection(const BglSubsectionEntry& s) override
    {
        m_out << fmt::format("  subsection at 0x{:X} of section {}: {} record{} at 0x{:X}, {} bytes\n", s.entryOffset,
                             s.section, s.recordCount, gf_pluralSuffixSize(s.recordCount), s.recordOffset, s.sizeBytes);
    }
    void record(const BglRecordHeader& r) override
    {
        m_out << fmt::format("    record at 0x{:X}: id 0x{:04X}, {} bytes\n", r.offset, r.id, r.sizeBytes);
    }
    void airport(const BglAirportLayout& a) override
    {
        m_out << fmt::format("    airport at 0x{:X}: {} bytes, {}, {} ft, {} sub-record{}", a.offset, a.sizeBytes,
                             a.ident, a.elevationFt, a.subRecords, gf_pluralSuffixSize(a.subRecords));
        // An offset of 0 leaves the parking part out, which is why the newline is written
        // separately below.
        if (a.parkingOffset != 0) {
            m_out << fmt::format(", parking at 0x{:X} with {} {}", a.parkingOffset, a.parkingEntries,
                                 a.parkingEntries == 1 ? "entry" : "entries");
        }
        m_out << "\n";
    }
    void airportRead(BglAirport&& airport) override
    {
        m_out << fmt::format("    {}: {} stand{}, of which {} helipad{}\n", airport.file.icao,
                             airport.file.stands.size(), gf_pluralSuffixSize(airport.file.stands.size()),
                             airport.helipads, gf_pluralSuffixSize(airport.helipads));
        for (const ParkPos& stand : airport.file.stands) {
            // Heading is held in radians and radius in nautical miles, so both are converted for
            // print: a radius of 0.01 shows as 18.5 m.
            m_out << fmt::format("      {} {:.6f} {:.6f} {:.1f} deg {:.1f} m{}{}{}\n", stand.id, stand.lat, stand.lon,
                                 stand.heading * RAD_TO_DEG, stand.radius * METRES_PER_NM, stand.ramp ? " ramp" : "",
                                 stand.cargo ? " cargo" : "", stand.heli ? " heli" : "");
        }
        for (const std::string& line : airport.lines) {
            m_out << "      report: " << line << "\n";
        }
    }
    void unrecognisedAirport() override { m_out << "    MSFS 2024 airport record 0x0113: the file ends here\n"; }
    void addLine(std::string line) override { m_out << "    report: " << line << "\n"; }

    bool headerSeen() const { return m_header; }
    int airportSections() const { return m_airportSections; }

private:
    std::ostream& m_out;
    bool m_header = false;
    int m_airportSections = 0;
};

} // namespace

int gf_dumpBgl(const std::filesystem::path& file, std::ostream& out, std::ostream& err)
{
    // No newline here: the header line, or the note about a file that is too short, continues this
    // one.
    out << gf_pathToUtf8(file) << ": ";
    DumpPrinter printer(out);
    BglReadCount count;
    try {
        gf_walkBgl(file, true, printer, printer, printer, count);
    } catch (const std::exception& e) {
        // Flushing first keeps the partial listing ahead of the error text when both streams end
        // up on the same terminal.
        out.flush();
        err << "error: " << e.what() << "\n";
        return 1;
    }
    // Both notes are findings, not errors, and still lead to a return of 0; only an exception
    // gives 1.
    if (!printer.headerSeen()) {
        out << "too short for a header and a section table\n";
    } else if (printer.airportSections() == 0) {
        out << "no airport section\n";
    }
    return 0;
}
