// The reader on the real Oxford scenery (data/bgl/benjwri-egtk), whose
// contents were worked out by hand from the bytes, and the same file cut and
// damaged field by field: every case ends in a result or in one error that
// names the file and the offset, and the work stays within the file's size.
#include "scenery/bglReader.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tools/bgltool/bglDump.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path OXFORD_SCENERY = std::filesystem::path(BWX_BGL_DATA_DIR) / "benjwri-egtk" / "scenery";
const std::filesystem::path POLYGON_BGL = OXFORD_SCENERY / "polygon.bgl";
const std::filesystem::path AIRPORT_BGL = OXFORD_SCENERY / "AIRPORT.BGL";
// The reader gives a stand's radius in nautical miles and its heading in radians. These two
// factors turn them back into the metres and degrees of the hand-worked rows: a 12 m stand arrives
// as about 0.00648 and prints as 12.0.
constexpr double METRES_PER_NM_HERE = 1852.0;
constexpr double DEG_PER_RAD_HERE = 57.29577951308232;

// Binary mode keeps the bytes as they are on disk. A path that can't be opened gives an empty
// vector and no error, so a test that builds on the contents has to assert the size first.
std::vector<std::uint8_t> lf_oxfordBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything the reader hands on, in order.
struct OxfordRecorder final : AirportSink, ReportSink, BglLayoutSink {
    void airportRead(BglAirport&& airport) override { airports.push_back(std::move(airport)); }
    void unrecognisedAirport() override { ++unrecognised; }
    void addLine(std::string line) override { lines.push_back(std::move(line)); }
    void header(std::uint64_t, std::uint32_t m, std::uint32_t h, std::uint32_t n) override
    {
        magic = m;
        headerBytes = h;
        sectionCount = n;
    }
    void section(const BglSectionEntry& s) override { sections.push_back(s); }
    void subsection(const BglSubsectionEntry& s) override { subsections.push_back(s); }
    void record(const BglRecordHeader& r) override { records.push_back(r); }
    void airport(const BglAirportLayout& a) override { layouts.push_back(a); }

    std::vector<BglAirport> airports;
    int unrecognised = 0;
    std::vector<std::string> lines;
    std::uint32_t magic = 0;
    std::uint32_t headerBytes = 0;
    std::uint32_t sectionCount = 0;
    std::vector<BglSectionEntry> sections;
    std::vector<BglSubsectionEntry> subsections;
    std::vector<BglRecordHeader> records;
    std::vector<BglAirportLayout> layouts;
};

// One walk over bytes: the error it ended in, if any, and the fields it read.
struct OxfordWalk {
    // Keeps whatever was handed on before an error, so a test can check that a failed walk gave
    // out no airport.
    OxfordRecorder seen;
    std::optional<BglFormatError> error;
    std::uint64_t reads = 0;
};

// One recorder plays all three sinks, which puts everything from a walk in one place. Only
// BglFormatError is caught: any other exception leaves this function and fails the calling test,
// and so the reader is held to one kind of error. The counter is declared outside the try block,
// so a walk that failed still reports its reads.
OxfordWalk lf_walkOxford(std::span<const std::uint8_t> bytes, const std::string& name)
{
    OxfordWalk walk;
    BglReadCount count;
    try {
        gf_walkBgl(bytes, name, true, walk.seen, walk.seen, walk.seen, count);
    } catch (const BglFormatError& e) {
        walk.error = e;
    }
    walk.reads = count.reads;
    return walk;
}

// Fixed decimals let a whole stand be compared as one string, with no tolerance per field. Six
// decimals of a degree are about 0.11 m of latitude, far less than the smallest stand radius
// checked here, 6 m.
std::string lf_standRow(const ParkPos& stand)
{
    return fmt::format("{} {:.6f} {:.6f} {:.1f} {:.1f}", stand.id, stand.lat, stand.lon,
                       stand.heading * DEG_PER_RAD_HERE, stand.radius * METRES_PER_NM_HERE);
}

// The ranges add up to 9 + 9 + 7 + 25 + 5 + 5 + 20 = 80 names, the number of stands expected. Note
// that np runs from 2 to 10, not from 1.
std::set<std::string> lf_oxfordStandNames()
{
    std::set<std::string> names;
    const auto add = [&](const char* prefix, int first, int last) {
        for (int k = first; k <= last; ++k) {
            names.insert(prefix + std::to_string(k));
        }
    };
    add("ep", 1, 9);
    add("np", 2, 10);
    add("nwp", 1, 7);
    add("p", 1, 25);
    add("sep", 1, 5);
    add("sp", 1, 5);
    add("wp", 1, 20);
    return names;
}

// A failed ASSERT here leaves only this helper, and the calling test goes on. The first one guards
// the access to airports[0]. The checks use nothing from the layout sink, so they also suit a
// recorder filled by gf_readBglAirports.
void lf_expectOxfordAirport(const OxfordRecorder& seen)
{
    ASSERT_EQ(seen.airports.size(), 1u);
    const BglAirport& egtk = seen.airports[0];
    EXPECT_EQ(egtk.file.icao, "EGTK");
    EXPECT_EQ(egtk.file.altitude, 242);
    // The tables in front fix this offset: 56 header bytes, five section entries of 20 and five
    // subsection entries of 16 make 236, which is 0xEC.
    EXPECT_EQ(egtk.recordOffset, 0xECu);
    EXPECT_EQ(egtk.helipads, 0u);
    // The nine entries of types 12 and 13 go without a word.
    EXPECT_TRUE(egtk.lines.empty()) << egtk.lines.front();
    EXPECT_TRUE(seen.lines.empty());
    // The parking list has 89 entries; without the nine that are left out, 80 stands remain.
    ASSERT_EQ(egtk.file.stands.size(), 80u);
    std::set<std::string> names;
    for (const ParkPos& stand : egtk.file.stands) {
        names.insert(stand.id);
        EXPECT_EQ(stand.ramp, 1) << stand.id;
        EXPECT_EQ(stand.cargo, 0) << stand.id;
        EXPECT_EQ(stand.heli, 0) << stand.id;
    }
    // A set drops duplicates, so 80 stands that give exactly these 80 names also prove that no
    // name was handed out twice.
    EXPECT_EQ(names, lf_oxfordStandNames());
    EXPECT_EQ(lf_standRow(egtk.file.stands.front()), "sp2 51.830597 -1.314635 91.7 12.0");
    // The rows go into a set because the samples below are looked up by content. Only the first
    // stand is held to its place in the file.
    const std::set<std::string> rows = [&] {
        std::set<std::string> all;
        for (const ParkPos& stand : egtk.file.stands) {
            all.insert(lf_standRow(stand));
        }
        return all;
    }();
    for (const char* row : {"p1 51.835540 -1.316942 317.1 6.0", "nwp1 51.834308 -1.316310 319.2 32.0",
                            "wp20 51.832948 -1.317514 267.2 6.0", "np10 51.832339 -1.314294 343.5 6.0"}) {
        EXPECT_TRUE(rows.contains(row)) << row;
    }
}

TEST(BglRealFile, OxfordAirportStandsAndLayoutAsWorkedOutByHand)
{
    const std::vector<std::uint8_t> bytes = lf_oxfordBytes(POLYGON_BGL);
    // The offsets and counts below were worked out for exactly this file. The size check stops the
    // test at once if the data was replaced or could not be read.
    ASSERT_EQ(bytes.size(), 49'339u);
    const OxfordWalk walk = lf_walkOxford(bytes, "polygon.bgl");
    ASSERT_FALSE(walk.error) << walk.error->what();
    const OxfordRecorder& seen = walk.seen;

    EXPECT_EQ(seen.magic, 0x19920201u);
    EXPECT_EQ(seen.headerBytes, 56u);
    struct Section {
        std::uint32_t type, flags, subsections;
        std::uint64_t table;
    };
    // Columns are type, flags, subsection count and table offset. The tables start right after the
    // section entries, at 56 + 5 * 20 = 0x9C, and each holds one 16-byte entry, so the offsets
    // rise by 0x10.
    const std::vector<Section> sections = {
        {0x03, 0x1, 1, 0x9C}, {0x2C, 0x1, 1, 0xAC}, {0x25, 0x1, 1, 0xBC}, {0x27, 0x3, 1, 0xCC}, {0x2E, 0x6, 1, 0xDC}};
    ASSERT_EQ(seen.sections.size(), sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.sections[i].type, sections[i].type);
        EXPECT_EQ(seen.sections[i].flags, sections[i].flags);
        EXPECT_EQ(seen.sections[i].subsectionCount, sections[i].subsections);
        EXPECT_EQ(seen.sections[i].tableOffset, sections[i].table);
        // Only section 0 has type 0x03, the airport type, so the walk must list the other four and
        // not enter them.
        EXPECT_EQ(seen.sections[i].read, i == 0);
    }
    // Only the airport section's subsection and its one record are read.
    ASSERT_EQ(seen.subsections.size(), 1u);
    EXPECT_EQ(seen.subsections[0].recordCount, 1u);
    EXPECT_EQ(seen.subsections[0].recordOffset, 0xECu);
    EXPECT_EQ(seen.subsections[0].sizeBytes, 42'720u);
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(seen.records[0].id, 0x0056);
    // The record is as long as its subsection, so it fills it and no second record can follow.
    EXPECT_EQ(seen.records[0].sizeBytes, 42'720u);
    ASSERT_EQ(seen.layouts.size(), 1u);
    EXPECT_EQ(seen.layouts[0].subRecords, 316u);
    EXPECT_EQ(seen.layouts[0].parkingOffset, 0xE94u);
    EXPECT_EQ(seen.layouts[0].parkingEntries, 89u);

    lf_expectOxfordAirport(seen);
    EXPECT_EQ(seen.unrecognised, 0);
    // The walk has to jump from record to record by the stored sizes. For 49,339 bytes the limit
    // is 6,167 reads, which a byte-by-byte scan would break.
    EXPECT_LE(walk.reads, bytes.size() / 8);
}

TEST(BglRealFile, FileReadsAndPrecheckAgreeWithTheBytes)
{
    OxfordRecorder fromFile;
    // This route opens the file itself and has no layout sink, so the recorder serves twice and
    // its section, record and layout fields stay empty.
    gf_readBglAirports(POLYGON_BGL, false, fromFile, fromFile);
    lf_expectOxfordAirport(fromFile);

    EXPECT_TRUE(bglHasAirportSection(POLYGON_BGL));
    EXPECT_TRUE(bglHasAirportSection(lf_oxfordBytes(POLYGON_BGL)));
    // "airport" in the name and ".BGL", but its one section is of type 0x65.
    EXPECT_FALSE(bglHasAirportSection(AIRPORT_BGL));
    EXPECT_FALSE(bglHasAirportSection(lf_oxfordBytes(AIRPORT_BGL)));
    // The precheck answers false for a file that does not exist; an exception would fail the test.
    EXPECT_FALSE(bglHasAirportSection(OXFORD_SCENERY / "missing.bgl"));

    // A file without an airport section is a normal result: no airport, no report line and no
    // exception.
    OxfordRecorder none;
    gf_readBglAirports(AIRPORT_BGL, false, none, none);
    EXPECT_TRUE(none.airports.empty());
    EXPECT_TRUE(none.lines.empty());
}

// Holds for a walk that succeeded as well as for one that failed, so callers need not know which
// to expect. A file shorter than the 56-byte header may be reported at a header field it doesn't
// reach, hence the lower limit of 56. The read limit grows with the file and not with the counts
// stored in it; the extra 64 leaves room for very short files.
void lf_expectBoundedEnd(const OxfordWalk& walk, const std::string& name, std::uint64_t fileBytes)
{
    if (walk.error) {
        EXPECT_EQ(walk.error->file(), name);
        EXPECT_LT(walk.error->offset(), std::max<std::uint64_t>(fileBytes, 56));
        EXPECT_NE(std::string(walk.error->what()).find(name + ": offset "), std::string::npos) << walk.error->what();
        EXPECT_FALSE(walk.error->field().empty());
    }
    EXPECT_LE(walk.reads, 2 * fileBytes + 64);
}

TEST(BglRealFile, EveryCutEndsInAResultOrOneErrorNamingFileAndOffset)
{
    const std::vector<std::uint8_t> whole = lf_oxfordBytes(POLYGON_BGL);
    // The end is 236 + 42,720 = 42,956. Cuts from there on must give the full airport, and cuts
    // from 57 to 42,955 must fail without handing one out. For 56 bytes or fewer only the bounded
    // end is checked.
    constexpr std::size_t AIRPORT_DATA_END = 0xEC + 42'720;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const OxfordWalk walk = lf_walkOxford(std::span(whole).first(cut), "cut.bgl");
        lf_expectBoundedEnd(walk, "cut.bgl", cut);
        if (cut >= AIRPORT_DATA_END) {
            // Nothing past the airport data is read.
            ASSERT_FALSE(walk.error) << walk.error->what();
            lf_expectOxfordAirport(walk.seen);
        } else if (cut > 56) {
            ASSERT_TRUE(walk.error);
            EXPECT_TRUE(walk.seen.airports.empty());
        }
        // Stops at the first bad cut, since one fault would otherwise repeat itself through
        // thousands of lengths.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

TEST(BglRealFile, EveryDamagedFieldEndsInAResultOrOneErrorNamingFileAndOffset)
{
    const std::vector<std::uint8_t> whole = lf_oxfordBytes(POLYGON_BGL);
    struct Field {
        const char* name;
        std::size_t offset;
        int width;
    };
    std::vector<Field> fields = {{"header size", 4, 4}, {"section count", 20, 4}};
    for (std::size_t i = 0; i < 5; ++i) {
        // Section entries are 20 bytes and start behind the header, so the last one, i = 4, is at
        // 136 or 0x88. The subsection entries further down are 16 bytes from 0x9C, which puts
        // their last at 0xDC.
        const std::size_t entry = 56 + 20 * i;
        fields.push_back({"section type", entry, 4});
        fields.push_back({"section flags", entry + 4, 4});
        fields.push_back({"subsection count", entry + 8, 4});
        fields.push_back({"subsection table offset", entry + 12, 4});
        fields.push_back({"subsection table size", entry + 16, 4});
        const std::size_t subsection = 0x9C + 16 * i;
        fields.push_back({"subsection record count", subsection + 4, 4});
        fields.push_back({"subsection record offset", subsection + 8, 4});
        fields.push_back({"subsection size", subsection + 12, 4});
    }
    fields.push_back({"airport record size", 0xEC + 2, 4});
    // The first sub-record follows the 68 fixed bytes of the airport record: 0xEC + 68 = 0x130. As
    // in the record itself, the size comes after a two-byte id.
    fields.push_back({"first sub-record size", 0x130 + 2, 4});
    fields.push_back({"parking list size", 0xE94 + 2, 4});
    fields.push_back({"parking count", 0xE94 + 6, 2});
    fields.push_back({"first parking entry flags", 0xE94 + 8, 4});
    // The parking list is 8 + 89 * 56 = 4,992 bytes long, so this is the size field of its
    // neighbour.
    fields.push_back({"sub-record after the parking list size", 0xE94 + 4992 + 2, 4});

    // Builds the little-endian value from its highest byte down, so one loop serves the two-byte
    // and the four-byte fields.
    const auto valueAt = [&](std::size_t offset, int width) {
        std::uint32_t value = 0;
        for (int k = width - 1; k >= 0; --k) {
            value = (value << 8) | whole[offset + static_cast<std::size_t>(k)];
        }
        return value;
    };
    for (const Field& field : fields) {
        const std::uint32_t original = valueAt(field.offset, field.width);
        const std::uint32_t fileBytes = static_cast<std::uint32_t>(whole.size());
        // The values lie around zero, the true value and the file size, with two very large ones.
        // 0x0CCCCCCD times a 20-byte entry is 2^32 + 4, so a product kept in 32 bits would wrap to
        // 4. In a two-byte field only the low 16 bits are written, though the trace shows the
        // whole value.
        for (const std::uint32_t value :
             {0u, 1u, 2u, 3u, original - 1, original + 1, fileBytes - 1, fileBytes + 1, 0x0CCCCCCDu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(fmt::format("{} at 0x{:X} = 0x{:X}", field.name, field.offset, value));
            // A fresh copy for each value keeps the damage to one field at a time.
            std::vector<std::uint8_t> bytes = whole;
            for (int k = 0; k < field.width; ++k) {
                bytes[field.offset + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
            }
            const OxfordWalk walk = lf_walkOxford(bytes, "damaged.bgl");
            lf_expectBoundedEnd(walk, "damaged.bgl", bytes.size());
            // Writing 3 over another section's type makes it look like an airport section too, and
            // still no more than one airport may come out.
            EXPECT_LE(walk.seen.airports.size(), 1u);
        }
    }
}

TEST(BglRealFile, DumpShowsSectionsAirportAndStandsOrOneError)
{
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(gf_dumpBgl(POLYGON_BGL, out, err), 0);
    EXPECT_EQ(err.str(), "");
    const std::string text = out.str();
    for (const char* line :
         {"section 0 at 0x38: type 0x03, flags 0x1, 1 subsection, table at 0x9C\n",
          "section 1 at 0x4C: type 0x2C, flags 0x1, 1 subsection, table at 0xAC\n",
          "section 2 at 0x60: type 0x25, flags 0x1, 1 subsection, table at 0xBC\n",
          "section 3 at 0x74: type 0x27, flags 0x3, 1 subsection, table at 0xCC\n",
          "section 4 at 0x88: type 0x2E, flags 0x6, 1 subsection, table at 0xDC\n",
          "airport at 0xEC: 42720 bytes, EGTK, 242 ft, 316 sub-records, parking at 0xE94 with 89 entries\n",
          "EGTK: 80 stands, of which 0 helipads\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // Stand rows are indented by six spaces. The search takes the first such run, so no line above
    // the stands may contain one.
    const std::size_t firstStand = text.find("      ");
    ASSERT_NE(firstStand, std::string::npos);
    EXPECT_EQ(text.substr(firstStand, text.find('\n', firstStand) - firstStand),
              "      sp2 51.830597 -1.314635 91.7 deg 12.0 m ramp");
    // That is 90 lines: five sections, 80 stands and five single lines, among them the airport and
    // its summary.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 5 + 1 + 1 + 1 + 1 + 80);

    std::ostringstream noAirportOut;
    EXPECT_EQ(gf_dumpBgl(AIRPORT_BGL, noAirportOut, err), 0);
    EXPECT_NE(noAirportOut.str().find("no airport section\n"), std::string::npos) << noAirportOut.str();

    TempDir dir("bwx-bgldump");
    const std::vector<std::uint8_t> whole = lf_oxfordBytes(POLYGON_BGL);
    // 30,000 bytes end inside the airport data, which runs to 42,956, while the tables in front
    // stay whole.
    testFiles::writeFile(dir / "cut.bgl", std::string_view(reinterpret_cast<const char*>(whole.data()), 30'000));
    std::ostringstream cutOut;
    std::ostringstream cutErr;
    EXPECT_EQ(gf_dumpBgl(dir / "cut.bgl", cutOut, cutErr), 1);
    const std::string error = cutErr.str();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    // The error comes at the subsection's size, before the record is opened: the entry is at 0x9C
    // and its size field 12 bytes on, at 168.
    EXPECT_NE(error.find("cut.bgl: offset 168 (0xA8): subsection size: "), std::string::npos) << error;
}

} // namespace
