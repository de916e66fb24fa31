// The reader's rules on small files built byte by byte here: the parking
// filters and names, helipads, elevations, the sections it skips or reads
// once, the MSFS 2024 record, and the faults it reports and walks past.
#include "scenery/bglReader.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// The expected stand radii are in nautical miles while the fixtures give metres: 12 m becomes 12 /
// 1852, about 0.00648.
constexpr double NM_PER_METRE_HERE = 1.0 / 1852.0;
constexpr double TWO_PI_HERE = 6.283185307179586;
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();
const std::string FIXTURE_NAME = "fixture.bgl";

// Little-endian bytes, appended.
struct FixtureBytes {
    // Writes the low byte first, so 0x0056 becomes 56 00. Like the other appenders it returns the
    // object, which lets a builder chain fields in the order they lie in the file.
    FixtureBytes& u16(std::uint16_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    FixtureBytes& u32(std::uint32_t v)
    {
        for (int k = 0; k < 4; ++k) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        }
        return *this;
    }
    // Copies the bit pattern instead of converting the value, so NaN and infinity reach the reader
    // as they are.
    FixtureBytes& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    FixtureBytes& zeros(std::size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    FixtureBytes& add(const std::vector<std::uint8_t>& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // Overwrites four bytes in place and never grows the buffer, so at + 3 must already lie inside
    // it. The tests use it to spoil a size, count or offset after a well-formed fixture has been
    // built, without moving what follows.
    void put32(std::size_t at, std::uint32_t v)
    {
        for (int k = 0; k < 4; ++k) {
            bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
        }
    }
    // The only data member, so FixtureBytes{vector} starts from a copy of an existing fixture.
    // Patching that copy leaves the source vector as it was.
    std::vector<std::uint8_t> bytes;
};

// Packs an ident as base-38 digits, first character highest: a blank is 0, '0' to '9' are 2 to 11,
// 'A' to 'Z' are 12 to 37. The result is shifted left by 5. LSZH gives digits 23, 30, 37, 19, so
// 1306801, stored as 41817632. Five characters still fit in 32 bits after the shift; a sixth can
// overflow.
std::uint32_t lf_fixtureIdent(const std::string& code)
{
    std::uint32_t value = 0;
    for (const char c : code) {
        value = value * 38 + static_cast<std::uint32_t>(c >= 'A' ? c - 53 : c == ' ' ? 0 : c - 46);
    }
    return value << 5;
}

// Latitude is counted in steps down from the north pole, with 2^29 steps to 180 degrees. 47.0 is
// 43 degrees down, step 128252496, and the equator is exactly 2^28. Rounding costs at most half a
// step, about 1.7e-7 degrees, which is why the tests compare within 1e-6.
std::uint32_t lf_fixtureLat(double latDeg)
{
    return static_cast<std::uint32_t>(std::llround((90.0 - latDeg) / 3.3527612686157227e-07));
}

// Longitude is counted eastwards from -180 in steps of 360 / (3 * 2^28) degrees. Longitude 0 is
// exactly 402653184, so the 0,0 cases carry no rounding error.
std::uint32_t lf_fixtureLon(double lonDeg)
{
    return static_cast<std::uint32_t>(std::llround((lonDeg + 180.0) / 4.470348358154297e-07));
}

// The size field counts its own 6-byte header as well as the body: a body of 2 bytes gives a size
// of 8. Body offsets in the other builders therefore start at +6 of the record.
std::vector<std::uint8_t> lf_fixtureRecord(std::uint16_t id, const std::vector<std::uint8_t>& body)
{
    FixtureBytes r;
    r.u16(id).u32(static_cast<std::uint32_t>(6 + body.size())).add(body);
    return r.bytes;
}

// With the header counted, the longitude lies at +12, the latitude at +16 and the size at +28, for
// a record of 32 bytes.
std::vector<std::uint8_t> lf_fixtureHelipad(double latDeg, double lonDeg, float sizeMetres)
{
    FixtureBytes body; // from +6
    body.zeros(6).u32(lf_fixtureLon(lonDeg)).u32(lf_fixtureLat(latDeg)).zeros(8).f32(sizeMetres);
    return lf_fixtureRecord(0x0026, body.bytes);
}

// The defaults describe an entry that passes the filters and is named g5, so a test needs to
// change only the field it is about.
struct FixtureEntry {
    std::uint32_t nameCode = 10;
    std::uint32_t type = 2;
    std::uint32_t number = 5;
    float radiusMetres = 12.0F;
    float headingDeg = 90.0F;
    double latDeg = 47.0;
    double lonDeg = 8.0;
    std::uint32_t airlineCodes = 0;
};

// The count field normally equals the number of entries. Passing count makes the two disagree, as
// the test of a count beyond the list needs. Entries start at +8 and take 56 bytes plus 4 for each
// airline code.
std::vector<std::uint8_t> lf_fixtureParking(const std::vector<FixtureEntry>& entries,
                                            std::optional<std::uint16_t> count = {})
{
    FixtureBytes body; // from +6
    body.u16(count.value_or(static_cast<std::uint16_t>(entries.size())));
    for (const FixtureEntry& e : entries) {
        // One word holds four fields: name code in bits 0 to 7, type in 8 to 11, number in 12 to
        // 23, airline code count in 24 to 31. The default entry packs to 0x0000520A. The fields
        // are not masked, so a number above 4095 would spill into the airline code count.
        body.u32(e.nameCode | (e.type << 8) | (e.number << 12) | (e.airlineCodes << 24))
            .f32(e.radiusMetres)
            .f32(e.headingDeg)
            .zeros(16)
            .u32(lf_fixtureLon(e.lonDeg))
            .u32(lf_fixtureLat(e.latDeg))
            .zeros(20);
        // The codes only lengthen the entry: with three of them the next one starts 68 bytes on
        // instead of 56.
        for (std::uint32_t k = 0; k < e.airlineCodes; ++k) {
            body.u32(0x4C58); // never read
        }
    }
    return lf_fixtureRecord(0x00E7, body.bytes);
}

// Elevation lies at +20, the ident at +40, and the sub-records follow the fixed part at +68. A
// negative elevation keeps its two's complement bits through the cast. The record size covers the
// sub-records too.
std::vector<std::uint8_t> lf_fixtureAirport(const std::string& ident, std::int32_t elevationMm,
                                            const std::vector<std::vector<std::uint8_t>>& subRecords)
{
    FixtureBytes body; // from +6
    body.zeros(14).u32(static_cast<std::uint32_t>(elevationMm)).zeros(16).u32(lf_fixtureIdent(ident)).zeros(24);
    for (const auto& sub : subRecords) {
        body.add(sub);
    }
    return lf_fixtureRecord(0x0056, body.bytes);
}

struct FixtureSubsection {
    std::vector<std::vector<std::uint8_t>> records;
};

// The defaults are those of a section the reader takes airports from: type 3, with bit 16 of the
// flags clear.
struct FixtureSection {
    std::uint32_t type = 3;
    std::uint32_t flags = 1;
    std::vector<FixtureSubsection> subsections;
};

// Header, section table, the subsection tables, then the records, after pad
// bytes that put them at odd offsets when asked.
std::vector<std::uint8_t> lf_fixtureFile(const std::vector<FixtureSection>& sections, std::size_t pad = 0)
{
    // Offsets are worked out before the data they point to is written, so tables and records are
    // collected in separate buffers and joined at the end.
    FixtureBytes file;
    // The header is 56 bytes long, with the section count at offset 20. Tests that patch the file
    // rely on both numbers.
    file.u32(0x19920201).u32(56).zeros(12).u32(static_cast<std::uint32_t>(sections.size())).zeros(32);
    std::size_t subsectionCount = 0;
    for (const FixtureSection& s : sections) {
        subsectionCount += s.subsections.size();
    }
    // A section entry takes 20 bytes and a subsection entry 16. With one section holding one
    // subsection, the subsection table starts at 76 and the records at 92, plus pad.
    std::size_t table = 56 + 20 * sections.size();
    std::size_t data = table + 16 * subsectionCount + pad;
    FixtureBytes tables;
    FixtureBytes records;
    for (const FixtureSection& s : sections) {
        // Field offsets within a section entry: type +0, flags +4, subsection count +8, table
        // offset +12, table size +16.
        file.u32(s.type).u32(s.flags).u32(static_cast<std::uint32_t>(s.subsections.size()));
        file.u32(static_cast<std::uint32_t>(table)).u32(static_cast<std::uint32_t>(16 * s.subsections.size()));
        table += 16 * s.subsections.size();
        for (const FixtureSubsection& sub : s.subsections) {
            std::size_t bytes = 0;
            for (const auto& r : sub.records) {
                records.add(r);
                bytes += r.size();
            }
            // Field offsets within a subsection entry: record count +4, data offset +8, data size
            // +12. The data size is the sum over whole records, headers included.
            tables.u32(0).u32(static_cast<std::uint32_t>(sub.records.size()));
            tables.u32(static_cast<std::uint32_t>(data)).u32(static_cast<std::uint32_t>(bytes));
            data += bytes;
        }
    }
    // The order must match the offsets computed above: subsection tables straight after the
    // section table, then the padding, then the records. Any other order would leave the stored
    // offsets pointing at the wrong bytes.
    file.add(tables.bytes).zeros(pad).add(records.bytes);
    return file.bytes;
}

// Wraps the given sub-records in a single LSZH airport, so a test on parking, helipads or
// elevation can look at airports[0] alone.
std::vector<std::uint8_t> lf_oneAirportFile(const std::vector<std::vector<std::uint8_t>>& subRecords,
                                            std::int32_t elevationMm = 0)
{
    return lf_fixtureFile({{3, 1, {{{lf_fixtureAirport("LSZH", elevationMm, subRecords)}}}}});
}

// Stands in for both sinks and keeps what arrives. Lines about an airport's content come inside
// its BglAirport, while lines passed to addLine are kept in the recorder's own list; the tests
// check the two separately.
struct FixtureRecorder final : AirportSink, ReportSink {
    void airportRead(BglAirport&& airport) override { airports.push_back(std::move(airport)); }
    void unrecognisedAirport() override { ++unrecognised; }
    void addLine(std::string line) override { lines.push_back(std::move(line)); }
    std::vector<BglAirport> airports;
    int unrecognised = 0;
    std::vector<std::string> lines;
};

// The recorder is passed twice, once as each sink. An exception from the reader goes through to
// the test, so this suits fixtures that are expected to be read to a normal end.
FixtureRecorder lf_readFixture(const std::vector<std::uint8_t>& bytes, bool msfs2020 = true)
{
    FixtureRecorder seen;
    gf_readBglAirports(bytes, FIXTURE_NAME, msfs2020, seen, seen);
    return seen;
}

// Each case is read from a file of its own, so no name or position from one entry can affect the
// next. A case says whether the entry becomes a stand, under which name and flags, and which
// report line it causes.
TEST(BglReader, ParkingEntriesAreFilteredAndNamedOneByOne)
{
    struct Case {
        const char* name;
        FixtureEntry entry;
        const char* standId; // "" when dropped
        const char* line;    // the report line, "" for none
        // The flags are compared only when a stand is kept; dropped cases leave them at their
        // defaults.
        std::uint8_t ramp = 1;
        std::uint8_t cargo = 0;
    };
    FixtureEntry e;
    // Takes the entry by value, so each case changes a fresh copy of the default entry and no
    // change carries over to the next case.
    const auto with = [](FixtureEntry entry, auto change) {
        change(entry);
        return entry;
    };
    const std::vector<Case> cases = {
        {"radius 1.0 is too small", with(e, [](auto& x) { x.radiusMetres = 1.0F; }), "",
         "Skipped position with radius 1.0 m in fixture.bgl"},
        {"radius 1.01 is kept", with(e, [](auto& x) { x.radiusMetres = 1.01F; }), "g5", ""},
        {"radius 199.99 is kept", with(e, [](auto& x) { x.radiusMetres = 199.99F; }), "g5", ""},
        {"radius 200 is too large", with(e, [](auto& x) { x.radiusMetres = 200.0F; }), "",
         "Skipped position with radius 200.0 m in fixture.bgl"},
        {"radius NaN", with(e, [](auto& x) { x.radiusMetres = NAN_F; }), "",
         "Skipped position with radius NAN m in fixture.bgl"},
        {"radius inf", with(e, [](auto& x) { x.radiusMetres = INF_F; }), "",
         "Skipped position with radius INF m in fixture.bgl"},
        {"type 0 dropped", with(e, [](auto& x) { x.type = 0; }), "", ""},
        {"type 5 is cargo", with(e, [](auto& x) { x.type = 5; }), "g5", "", 1, 1},
        {"type 8 is no ramp", with(e, [](auto& x) { x.type = 8; }), "g5", "", 0},
        {"type 12 dropped", with(e, [](auto& x) { x.type = 12; }), "", ""},
        {"type 13 dropped", with(e, [](auto& x) { x.type = 13; }), "", ""},
        {"type 14 is a ramp", with(e, [](auto& x) { x.type = 14; }), "g5", ""},
        {"type 15 is no ramp", with(e, [](auto& x) { x.type = 15; }), "g5", "", 0},
        // The radius comes before the type: a fuel station of 0.5 m is reported.
        {"fuel station of 0.5 m",
         with(e,
              [](auto& x) {
                  x.type = 12;
                  x.radiusMetres = 0.5F;
              }),
         "", "Skipped position with radius 0.5 m in fixture.bgl"},
        {"heading NaN", with(e, [](auto& x) { x.headingDeg = NAN_F; }), "",
         "Skipped position g5 with heading nan at offset"},
        {"position at 0,0", with(e, [](auto& x) { x.latDeg = x.lonDeg = 0.0; }), "",
         "LatLon 0.000000,0.000000 invalid (skipped)"},
        {"name code 0 is a bare number", with(e, [](auto& x) { x.nameCode = 0; }), "5", ""},
        {"name code 1", with(e, [](auto& x) { x.nameCode = 1; }), "r5", ""},
        {"name code 2", with(e, [](auto& x) { x.nameCode = 2; }), "p5", ""},
        {"name code 3", with(e, [](auto& x) { x.nameCode = 3; }), "np5", ""},
        {"name code 7", with(e, [](auto& x) { x.nameCode = 7; }), "swp5", ""},
        {"name code 11 is a bare number", with(e, [](auto& x) { x.nameCode = 11; }), "5", ""},
        {"name code 12 is A", with(e, [](auto& x) { x.nameCode = 12; }), "A5", ""},
        {"name code 37 is Z, number 4095",
         with(e,
              [](auto& x) {
                  // 4095 is the largest number the 12-bit field holds. Code 37 is the last letter:
                  // letters start at 12 for A, and 37 - 12 = 25 steps on is Z.
                  x.nameCode = 37;
                  x.number = 4095;
              }),
         "Z4095", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FixtureRecorder seen = lf_readFixture(lf_oneAirportFile({lf_fixtureParking({c.entry})}));
        // The airport itself is delivered even when its only parking entry was dropped.
        ASSERT_EQ(seen.airports.size(), 1u);
        const BglAirport& airport = seen.airports[0];
        if (*c.standId == '\0') {
            EXPECT_TRUE(airport.file.stands.empty());
        } else {
            ASSERT_EQ(airport.file.stands.size(), 1u);
            const ParkPos& stand = airport.file.stands[0];
            EXPECT_EQ(stand.id, c.standId);
            EXPECT_EQ(stand.ramp, c.ramp);
            EXPECT_EQ(stand.cargo, c.cargo);
            EXPECT_EQ(stand.heli, 0);
            EXPECT_NEAR(stand.radius, c.entry.radiusMetres * NM_PER_METRE_HERE, 1e-12);
            EXPECT_NEAR(stand.lat, 47.0, 1e-6);
            EXPECT_NEAR(stand.lon, 8.0, 1e-6);
            // The reader turns degrees into radians: 90 degrees is a quarter circle, about 1.5708.
            EXPECT_NEAR(stand.heading, TWO_PI_HERE / 4, 1e-9);
        }
        if (*c.line == '\0') {
            EXPECT_TRUE(airport.lines.empty()) << airport.lines.front();
        } else {
            ASSERT_EQ(airport.lines.size(), 1u);
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test. It lets a case leave out the text that follows, such as the offset after "at
            // offset".
            EXPECT_EQ(airport.lines[0].rfind(c.line, 0), 0u) << airport.lines[0];
        }
        // A dropped parking entry is reported with its airport and not at file level.
        EXPECT_TRUE(seen.lines.empty());
    }
}

// Eleven stands can share a name: the plain one and ten with suffixes a to j. One more is dropped
// with a single warning, and a different number is not affected.
TEST(BglReader, DuplicateNamesTakeTenSuffixesThenAreDroppedAndHeadingZeroIsFullCircle)
{
    // Entries 0 to 10 are the first eleven g5 and entry 11 becomes g6. The copy added last is then
    // one g5 too many, and comes after g6 to show that the count goes on across other names.
    std::vector<FixtureEntry> entries(12);
    entries[0].headingDeg = 0.0F;
    entries[11].number = 6;
    entries.push_back(entries[0]); // the twelfth g5

    const FixtureRecorder seen = lf_readFixture(lf_oneAirportFile({lf_fixtureParking(entries)}));
    ASSERT_EQ(seen.airports.size(), 1u);
    std::vector<std::string> names;
    for (const ParkPos& stand : seen.airports[0].file.stands) {
        names.push_back(stand.id);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"g5", "g5a", "g5b", "g5c", "g5d", "g5e", "g5f", "g5g", "g5h", "g5i",
                                               "g5j", "g6"}));
    // A heading of 0 degrees is stored as a full circle, not as 0. The comparison is exact, so the
    // reader has to give this very value.
    EXPECT_EQ(seen.airports[0].file.stands[0].heading, TWO_PI_HERE);
    EXPECT_EQ(seen.airports[0].lines,
              std::vector<std::string>{"===> Warning: more than 10 duplicate IDs g5 in fixture.bgl"});
}

// Seven helipads go into LSZH and two come out. The second is a double because it has the position
// of the first, although its size differs; the next three fail on size and the sixth on its
// position.
TEST(BglReader, HelipadsAreNumberedPerAirportAndDoublesAndBadSizesSkipped)
{
    const auto airport = [](const std::string& ident, const std::vector<std::vector<std::uint8_t>>& subs) {
        return lf_fixtureAirport(ident, 0, subs);
    };
    const std::vector<std::uint8_t> bytes =
        lf_fixtureFile({{3,
                         1,
                         {{{airport("LSZH", {lf_fixtureHelipad(47.0, 8.0, 20.0F), lf_fixtureHelipad(47.0, 8.0, 30.0F),
                                             lf_fixtureHelipad(47.1, 8.0, NAN_F), lf_fixtureHelipad(47.1, 8.0, 0.0F),
                                             lf_fixtureHelipad(47.1, 8.0, -4.0F), lf_fixtureHelipad(0.0, 0.0, 10.0F),
                                             lf_fixtureHelipad(47.2, 8.1, 12.0F)}),
                            airport("LSGG", {lf_fixtureHelipad(46.2, 6.1, 8.0F)})}}}}});
    const FixtureRecorder seen = lf_readFixture(bytes);
    ASSERT_EQ(seen.airports.size(), 2u);
    const BglAirport& zurich = seen.airports[0];
    ASSERT_EQ(zurich.file.stands.size(), 2u);
    // Skipped helipads use up no number: the seventh record becomes helipad2, not helipad7.
    EXPECT_EQ(zurich.helipads, 2u);
    EXPECT_EQ(zurich.file.stands[0].id, "helipad1");
    EXPECT_EQ(zurich.file.stands[1].id, "helipad2");
    EXPECT_NEAR(zurich.file.stands[1].lat, 47.2, 1e-6);
    // The record's size is a diameter: 20 m gives a radius of 10 m.
    EXPECT_NEAR(zurich.file.stands[0].radius, 10.0 * NM_PER_METRE_HERE, 1e-12);
    // Helipads have heading 0.0, unlike a parking entry of heading 0, which gets a full circle.
    EXPECT_EQ(zurich.file.stands[0].heading, 0.0);
    EXPECT_EQ(zurich.file.stands[0].heli, 1);
    EXPECT_EQ(zurich.file.stands[0].ramp, 0);
    EXPECT_EQ(zurich.file.stands[0].cargo, 0);
    // One line for each skipped helipad, in the order of the records.
    ASSERT_EQ(zurich.lines.size(), 5u);
    EXPECT_EQ(zurich.lines[0], "double helipad  (skipped) 47.000000,8.000000");
    EXPECT_EQ(zurich.lines[1].rfind("Skipped helipad with size NAN m at offset 0x", 0), 0u) << zurich.lines[1];
    EXPECT_EQ(zurich.lines[2].rfind("Skipped helipad with size 0.0 m", 0), 0u) << zurich.lines[2];
    EXPECT_EQ(zurich.lines[3].rfind("Skipped helipad with size -4.0 m", 0), 0u) << zurich.lines[3];
    EXPECT_EQ(zurich.lines[4], "lat/lon helipad incorrect (skipped): 0.000000,0.000000");
    // The next airport starts its own numbering.
    ASSERT_EQ(seen.airports[1].file.stands.size(), 1u);
    EXPECT_EQ(seen.airports[1].file.stands[0].id, "helipad1");
}

// Millimetres are divided by 304.8 and rounded to the nearest foot: 3200000 is 10498.69, so 10499,
// and -3353 gives -11. The edges -1500 and 15000 ft are accepted. 200 mm beyond an edge, about
// 0.66 ft, the altitude becomes 0 and a line is added, yet the airport is still delivered.
TEST(BglReader, ElevationRoundsToFeetAndOutsideTheLoadableBandIsReportedAsZero)
{
    struct Case {
        std::int32_t millimetres;
        std::int32_t feet;
        bool reported;
    };
    for (const Case& c : {Case{-3353, -11, false}, Case{3'200'000, 10'499, false}, Case{73'833, 242, false},
                          Case{-457'200, -1'500, false}, Case{4'572'000, 15'000, false}, Case{-457'400, 0, true},
                          Case{4'572'200, 0, true}, Case{INT32_MIN, 0, true}}) {
        SCOPED_TRACE(c.millimetres);
        const FixtureRecorder seen = lf_readFixture(lf_oneAirportFile({}, c.millimetres));
        ASSERT_EQ(seen.airports.size(), 1u);
        EXPECT_EQ(seen.airports[0].file.altitude, c.feet);
        EXPECT_EQ(seen.airports[0].lines.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // The report has to give the raw millimetres, since the altitude kept is 0 and no
            // longer shows what the file said.
            EXPECT_NE(seen.airports[0].lines[0].find(fmt::format("({} mm,", c.millimetres)), std::string::npos);
            EXPECT_NE(seen.airports[0].lines[0].find("offset 0x"), std::string::npos);
        }
    }
}

// The second list would give g6 if it were read. The helipad between the lists shows that they
// need not be adjacent for the second to be ignored.
TEST(BglReader, OnlyTheFirstParkingListIsRead)
{
    FixtureEntry second;
    second.number = 6;
    const FixtureRecorder seen = lf_readFixture(lf_oneAirportFile(
        {lf_fixtureParking({FixtureEntry{}}), lf_fixtureHelipad(47.0, 8.0, 10.0F), lf_fixtureParking({second})}));
    ASSERT_EQ(seen.airports.size(), 1u);
    // The helipad lies at 47.0, 8.0, the position of stand g5, and adds no stand either, so g5 is
    // alone.
    ASSERT_EQ(seen.airports[0].file.stands.size(), 1u);
    EXPECT_EQ(seen.airports[0].file.stands[0].id, "g5");
}

// The cases compare the idents in the order of delivery, joined with blanks, so an airport that is
// read twice, missed or out of order changes the string.
TEST(BglReader, SectionsAreReadOnceEachWhenTheyMayBeRead)
{
    const auto airport = [](const std::string& ident) {
        return lf_fixtureAirport(ident, 0, {lf_fixtureParking({{}})});
    };
    const auto idents = [](const FixtureRecorder& seen) {
        std::string all;
        for (const BglAirport& a : seen.airports) {
            all += a.file.icao + " ";
        }
        return all;
    };
    {
        SCOPED_TRACE("bit 16 of the flags skips an airport section");
        const std::vector<std::uint8_t> bytes = lf_fixtureFile({{3, 0x10001, {{{airport("LSZH")}}}}});
        // The pre-check still answers true here, although the reader then delivers nothing: a true
        // answer does not promise an airport.
        EXPECT_TRUE(bglHasAirportSection(bytes));
        EXPECT_EQ(idents(lf_readFixture(bytes)), "");
    }
    {
        SCOPED_TRACE("two subsections give both airports; other sections are not read");
        const std::vector<std::uint8_t> bytes =
            lf_fixtureFile({{0x25, 1, {{{lf_fixtureRecord(0x0056, std::vector<std::uint8_t>(62, 0))}}}},
                            {3, 1, {{{airport("LSZH")}}, {{airport("LSGG"), lf_fixtureRecord(0x0033, {1, 2})}}}}});
        EXPECT_EQ(idents(lf_readFixture(bytes)), "LSZH LSGG ");
    }
    {
        SCOPED_TRACE("sections that share one subsection table read its airport once");
        std::vector<std::uint8_t> bytes =
            lf_fixtureFile({{3, 1, {{{airport("LSZH")}}}}, {3, 1, {{{airport("LSGG")}}}}, {3, 1, {}}});
        // The subsection tables start at 56 + 60 = 116: the entry for LSZH at 116, the one for
        // LSGG at 132. After the patches the first two sections both lead to LSZH, and only the
        // third reaches LSGG. Its table size field stays 0, so it is the count that has to decide
        // how many entries are read.
        FixtureBytes patched{bytes};
        patched.put32(56 + 20 + 12, 56 + 60); // the second names the first's table
        patched.put32(56 + 40 + 8, 2);        // the third names both tables
        patched.put32(56 + 40 + 12, 56 + 60);
        EXPECT_EQ(idents(lf_readFixture(patched.bytes)), "LSZH LSGG ");
    }
    {
        SCOPED_TRACE("two subsections whose records overlap read the airport once");
        const std::vector<std::uint8_t> zurich = airport("LSZH");
        std::vector<std::uint8_t> bytes = lf_fixtureFile({{3, 1, {{{zurich}}, {{lf_fixtureRecord(0x0033, {1, 2})}}}}});
        FixtureBytes patched{bytes};
        // The second subsection's entry is at 92. It is changed to start at 108, where the first
        // one's records start, and to cover both records: the airport and the 8-byte record behind
        // it. Only the part not yet read may add anything.
        const std::size_t secondEntry = 56 + 20 + 16;
        patched.put32(secondEntry + 4, 2);
        patched.put32(secondEntry + 8, 56 + 20 + 32);
        patched.put32(secondEntry + 12, static_cast<std::uint32_t>(zurich.size() + 8));
        EXPECT_EQ(idents(lf_readFixture(patched.bytes)), "LSZH ");
    }
    {
        SCOPED_TRACE("an airport record at an odd offset");
        // With one section and one subsection the records would start at 92. Three bytes of
        // padding move them to 95, so the reader's 16-bit and 32-bit fields are not aligned.
        EXPECT_EQ(idents(lf_readFixture(lf_fixtureFile({{3, 1, {{{airport("LSZH")}}}}}, 3))), "LSZH ");
    }
    {
        SCOPED_TRACE("idents of 3 or 5 characters, or with a blank, are no airports");
        // K9AZ shows that a digit is allowed in a four-character ident, and that the refused
        // records before it do not stop the walk.
        EXPECT_EQ(idents(lf_readFixture(lf_fixtureFile(
                      {{3, 1, {{{airport("EGT"), airport("EGTKX"), airport("EG K"), airport("K9AZ")}}}}}))),
                  "K9AZ ");
    }
}

// The record 0x0113 stands between two airports, with a further section behind it. In 2020 mode it
// is passed over and three airports arrive. In 2024 mode it ends the whole file, not just its
// subsection: LSZH, read before it, is kept, LSGG and LFSB are not reached, and the sink is told
// once.
TEST(BglReader, TheMsfs2024RecordEndsTheFileOnlyIn2024Mode)
{
    const auto airport = [](const std::string& ident) { return lf_fixtureAirport(ident, 0, {}); };
    const std::vector<std::uint8_t> bytes =
        lf_fixtureFile({{3, 1, {{{airport("LSZH"), lf_fixtureRecord(0x0113, {0, 0}), airport("LSGG")}}}},
                        {3, 1, {{{airport("LFSB")}}}}});
    const FixtureRecorder in2020 = lf_readFixture(bytes, true);
    EXPECT_EQ(in2020.airports.size(), 3u);
    EXPECT_EQ(in2020.unrecognised, 0);
    const FixtureRecorder in2024 = lf_readFixture(bytes, false);
    ASSERT_EQ(in2024.airports.size(), 1u);
    EXPECT_EQ(in2024.airports[0].file.icao, "LSZH");
    EXPECT_EQ(in2024.unrecognised, 1);
}

// The faults differ in how far they reach. A short helipad costs only itself, a sub-record past
// the end costs the rest of its airport, and an entry beyond the list leaves the entries before
// it. None of them throws.
TEST(BglReader, FaultsInsideAnAirportAreReportedWithFileAndOffsetAndTheRestKept)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t stands;
        const char* airportLine; // "" for none
        const char* fileLine;
    };
    // Three codes make this entry 68 bytes long. A reader that stepped by a fixed 56 would find
    // the second entry in the wrong place.
    FixtureEntry withCodes;
    withCodes.airlineCodes = 3;
    FixtureEntry next;
    next.number = 6;
    // The record is 20 bytes long and its size field says so, but the helipad's size would be at
    // +28. As the stated length is right, the parking list behind it can still be found.
    std::vector<std::uint8_t> shortHelipad = lf_fixtureRecord(0x0026, std::vector<std::uint8_t>(14, 0));
    std::vector<std::uint8_t> crossing = lf_fixtureRecord(0x0019, std::vector<std::uint8_t>(4, 0));
    FixtureBytes crossingBytes{crossing};
    // The size field at +2 now claims 4096 bytes for a record of 10. The next sub-record can't be
    // located from it, so the parking list behind it is lost and only the helipad before it
    // counts.
    crossingBytes.put32(2, 0x1000);
    std::vector<std::uint8_t> overCounted = lf_fixtureParking({FixtureEntry{}, next}, 3);
    // 36 bytes in all, so the record ends before the ident at +40.
    std::vector<std::uint8_t> tooShortAirport = lf_fixtureRecord(0x0056, std::vector<std::uint8_t>(30, 0));
    FixtureBytes recordPastEnd{lf_fixtureRecord(0x0033, {1, 2})};
    // Claims 100 bytes where the subsection holds 8.
    recordPastEnd.put32(2, 100);
    const std::vector<Case> cases = {
        {"airline codes set the stride", lf_oneAirportFile({lf_fixtureParking({withCodes, next})}), 2, "", ""},
        {"a parking count beyond the list", lf_oneAirportFile({overCounted}), 2, "Parking entry 3 of 3 at offset 0x",
         ""},
        {"a helipad too short for its fields", lf_oneAirportFile({shortHelipad, lf_fixtureParking({{}})}), 1,
         "Helipad at offset 0x", ""},
        {"a sub-record past the airport's end",
         lf_oneAirportFile({lf_fixtureHelipad(47.0, 8.0, 10.0F), crossingBytes.bytes, lf_fixtureParking({{}})}), 1,
         "Sub-record 0x0019 at offset 0x", ""},
        {"an airport record too short for its fields", lf_fixtureFile({{3, 1, {{{tooShortAirport}}}}}), 0, "",
         "Airport record at offset 0x"},
        {"a record past its subsection's end", lf_fixtureFile({{3, 1, {{{recordPastEnd.bytes}}}}}), 0, "",
         "Record 0x0033 at offset 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FixtureRecorder seen = lf_readFixture(c.bytes);
        std::vector<std::string> airportLines;
        // Stands and lines are summed over the airports delivered, so a case that delivers none
        // simply compares with 0 and an empty list.
        std::size_t stands = 0;
        for (const BglAirport& a : seen.airports) {
            stands += a.file.stands.size();
            airportLines.insert(airportLines.end(), a.lines.begin(), a.lines.end());
        }
        EXPECT_EQ(stands, c.stands);
        // Runs the same check on the airport's lines and on the file's, so a fault reported in the
        // wrong place fails twice.
        for (const auto& [expected, lines] :
             {std::pair{c.airportLine, airportLines}, std::pair{c.fileLine, seen.lines}}) {
            if (*expected == '\0') {
                EXPECT_TRUE(lines.empty()) << lines.front();
            } else {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
                EXPECT_NE(lines[0].find(" in fixture.bgl"), std::string::npos) << lines[0];
            }
        }
    }
}

// A section table too long for the file is an error for the whole file: the pre-check answers
// false and the reader throws, giving the offset and name of the count field.
TEST(BglReader, HugeSectionCountsFailThePrecheckAndTheReaderNamesTheField)
{
    // Both counts give a small table end if count * 20 is worked out in 32 bits. 0x0CCCCCCD * 20
    // is 2^32 + 4, which wraps to 4, so the table would seem to end at 60, inside the 61 bytes.
    // 0xFFFFFFFF wraps to -20 and an end of 36. The sum therefore needs a wider type.
    for (const std::uint32_t count : {0x0CCCCCCDu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        FixtureBytes file;
        // The word after the header is 3, the type of an airport section, so a wrapped size would
        // also let the pre-check find an airport.
        file.u32(0x19920201).u32(56).zeros(12).u32(count).zeros(32).u32(3).zeros(1); // 61 bytes
        EXPECT_FALSE(bglHasAirportSection(file.bytes));
        FixtureRecorder seen;
        try {
            gf_readBglAirports(file.bytes, FIXTURE_NAME, true, seen, seen);
            ADD_FAILURE() << "no error";
        } catch (const BglFormatError& e) {
            EXPECT_EQ(e.offset(), 20u);
            EXPECT_EQ(e.field(), "section count");
            EXPECT_EQ(std::string(e.what()).rfind("fixture.bgl: offset 20 (0x14): section count: ", 0), 0u) << e.what();
        }
    }
}

// The parking list is sub-record 5001, behind 5000 empty ones of 6 bytes, and is not reached. The
// airport is still delivered, without stands, and the stop is logged once.
TEST(BglReader, TheSubRecordLimitEndsTheAirportWithItsLogLine)
{
    testFiles::LogCapture log("bwx-bglreader");
    std::vector<std::vector<std::uint8_t>> subs(5000, lf_fixtureRecord(0x0033, {}));
    subs.push_back(lf_fixtureParking({{}}));
    const FixtureRecorder seen = lf_readFixture(lf_oneAirportFile(subs));
    ASSERT_EQ(seen.airports.size(), 1u);
    EXPECT_TRUE(seen.airports[0].file.stands.empty());
    EXPECT_EQ(log.linesContaining("   Error: Maximum loop iterations reached \xE2\x80\x94 possible corrupt SIA or "
                                  "malformed input.")
                  .size(),
              1u);
}

} // namespace

TEST(BglReader, ManyOverlappingSubsectionsKeepTheWorkWithinTheFileSize)
{
    // 500 subsections, each naming a slightly different run over the same
    // 200 small records: read each in full and the work grows with the square.
    constexpr std::uint32_t SUBSECTIONS = 500;
    constexpr std::uint32_t RECORDS = 200;
    // The records start at 56 + 20 + 8000 = 8076 and take 1200 bytes, so the file has 9276 bytes
    // and the bound checked at the end is 18552 reads. Visiting 200 records for each of 500
    // subsections would be 100000.
    const std::uint32_t data = 56 + 20 + 16 * SUBSECTIONS;
    FixtureBytes file;
    file.u32(0x19920201).u32(56).zeros(12).u32(1).zeros(32);
    file.u32(3).u32(1).u32(SUBSECTIONS).u32(56 + 20).u32(16 * SUBSECTIONS);
    for (std::uint32_t k = 0; k < SUBSECTIONS; ++k) {
        // The start and the record count stay the same while the size shrinks from 1200 to 701
        // bytes. No two runs are equal, so a check for identical runs alone would not catch the
        // overlap.
        file.u32(0).u32(RECORDS).u32(data).u32(6 * RECORDS - k);
    }
    for (std::uint32_t k = 0; k < RECORDS; ++k) {
        file.u16(0x0033).u32(6);
    }
    FixtureRecorder seen;
    BglLayoutSink layout;
    // Declared outside the try block because it is read after the exception: the bound has to hold
    // for the work done up to the error.
    BglReadCount count;
    try {
        gf_walkBgl(file.bytes, FIXTURE_NAME, true, seen, seen, layout, count);
        ADD_FAILURE() << "no error";
    } catch (const BglFormatError& e) {
        EXPECT_EQ(e.field(), "subsection record offset") << e.what();
    }
    EXPECT_LE(count.reads, 2 * file.bytes.size());
}

// The walk's pre-check streams the file without asking for its size: at
// each boundary of the size and the section table it answers as the check
// over the same bytes in memory does.
TEST(BglReader, ThePrecheckOfAFileAnswersAsTheOneInMemory)
{
    namespace fs = std::filesystem;
    // A header, then count section entries of the given type; airportAt
    // makes one entry an airport section.
    const auto fixture = [](std::uint32_t count, std::size_t entries, std::size_t airportAt, std::size_t tail) {
        FixtureBytes file;
        file.u32(0x19920201).u32(56).zeros(12).u32(count).zeros(32);
        for (std::size_t i = 0; i < entries; ++i) {
            file.u32(i == airportAt ? 3 : 0x25).zeros(16);
        }
        return file.zeros(tail).bytes;
    };
    // The largest size_t, which the entry index never reaches, so no entry becomes an airport
    // section.
    constexpr std::size_t NONE = ~std::size_t{0};
    const std::vector<std::uint8_t> header = fixture(1, 0, NONE, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool expected;
    };
    // The size limits go by bytes: 76 bytes hold the header and one entry and are refused, 77
    // pass, so something must follow the table. "no sections" has an airport entry that the count
    // of 0 leaves out. Entry 299 of 300 starts at byte 6036, far behind the header. In the last
    // case the first entry is an airport, but the table can't fit.
    const Case cases[] = {
        {"empty", {}, false},
        {"header cut short", {header.begin(), header.end() - 1}, false},
        {"header only", header, false},
        {"no sections", fixture(0, 1, 0, 8), false},
        {"table ends with the file", fixture(1, 1, 0, 0), false},
        {"one byte after the table", fixture(1, 1, 0, 1), true},
        {"no airport section", fixture(2, 2, NONE, 40), false},
        {"airport in the second piece", fixture(300, 300, 299, 1), true},
        {"count beyond the file", fixture(0xFFFFFFFFu, 1, 0, 64), false},
    };
    TempDir dir("bwx-precheck");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "case.bgl";
        testFiles::writeFile(file, std::string(c.bytes.begin(), c.bytes.end()));
        // The argument type picks the overload: a span is checked in memory, a path is streamed
        // from disk. Both are held against the same expected value, so a difference between them
        // shows which one is wrong.
        EXPECT_EQ(bglHasAirportSection(std::span<const std::uint8_t>(c.bytes)), c.expected);
        EXPECT_EQ(bglHasAirportSection(file), c.expected);
    }
}
