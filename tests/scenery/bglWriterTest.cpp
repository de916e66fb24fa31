// The BGL writer at the byte level, its encoders, its damage, the make table
// and the fake installation. The reader's own tests read these files back.
#include "tools/bgltool/bglWriter.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tools/bgltool/bglTable.h"
#include "tools/bgltool/commands.h"
#include "tools/bgltool/fakeSim.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

using namespace bglwriter;
namespace fs = std::filesystem;

const fs::path DATA_DIR = BWX_DATA_DIR;

// Reads little-endian, highest byte first, so the bytes 01 02 92 19 give 0x19920201. The at() call
// throws for an offset past the end, which turns a wrong offset into a failed test and not a stray
// read.
std::uint32_t u32At(const BglBytes& bgl, std::uint64_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | bgl.bytes.at(at + static_cast<std::uint64_t>(i));
    }
    return v;
}

std::uint16_t u16At(const BglBytes& bgl, std::uint64_t at)
{
    return static_cast<std::uint16_t>(bgl.bytes.at(at) | (bgl.bytes.at(at + 1) << 8));
}

// Takes the four bytes as the bit pattern of a float, with no numeric conversion, so values the
// writer stored can be compared exactly.
float f32At(const BglBytes& bgl, std::uint64_t at)
{
    return std::bit_cast<float>(u32At(bgl, at));
}

// The conversions the reader applies, so the encoders can be held to them.
double latitudeOf(std::uint32_t u)
{
    // The factor is 180 / 2^29 and the field counts southwards: 0 is the north pole, 2^28 the
    // equator and 2^29 the south pole.
    return 90.0 - u * 3.3527612686157227e-07;
}

double longitudeOf(std::uint32_t u)
{
    // The factor is 360 / (3 * 2^28), counted eastwards from the date line: 0 is -180 degrees,
    // 402,653,184 is Greenwich and 805,306,368 is +180.
    return u * 4.470348358154297e-07 - 180.0;
}

// The text is a base-38 number above five low bits that are dropped here. Digit 0 is a space, 2 to
// 11 are '0' to '9' and 12 to 37 are 'A' to 'Z'. The last character comes out first, hence the
// insertion at the front. EGTK has the digits 16, 18, 31 and 22, which make 905,144. Leading
// spaces are leading zeros and can't be recovered.
std::string identOf(std::uint32_t packed)
{
    std::uint32_t v = packed >> 5;
    std::string text;
    do {
        const std::uint32_t digit = v % 38;
        text.insert(text.begin(), digit == 0    ? ' '
                                  : digit <= 11 ? static_cast<char>(digit + 46)
                                                : static_cast<char>(digit + 53));
        v /= 38;
    } while (v != 0);
    return text;
}

// A file that can't be opened gives an empty string. When two files are compared, one of them
// should be known to have contents, as the Oxford file is by its size.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small airport: a name, a helipad, two parking entries (one with airline
// codes), then a record of another section with a 16-bit size.
BglFile smallAirport()
{
    BglAirportRecord airport;
    airport.ident = "EGTK";
    airport.elevationMm = 73833;
    airport.latDeg = 51.836102;
    airport.lonDeg = -1.319512;
    airport.subRecords.emplace_back(BglName{"Oxford"});
    airport.subRecords.emplace_back(BglHelipad{51.834, -1.317, 12.0F});
    BglParkingList parking;
    // The values are name code, type, number, radius in metres, heading in degrees, latitude,
    // longitude, airline codes and an optional code count that overrides the true one. Latitude
    // comes first here, although the written entry stores longitude first.
    parking.entries.push_back({6, 3, 2, 12.0F, 91.7F, 51.830597, -1.314635, {}, std::nullopt});
    parking.entries.push_back({10, 5, 4095, 30.0F, 0.0F, 51.831, -1.315, {"SWR", "EDW"}, std::nullopt});
    airport.subRecords.emplace_back(parking);
    BglFile file;
    // A section takes its type, its flags, its subsections and, optionally, the index of a section
    // whose table it shares. The number after a subsection's records is the padding put before
    // them.
    file.sections.push_back({BGL_SECTION_AIRPORT, 1, {BglSubsection{{airport}, 0}}, std::nullopt});
    file.sections.push_back({0x25, 1, {BglSubsection{{BglRaw{0x000B, "abcdefgh", true}}, 0}}, std::nullopt});
    return file;
}

// Checks each offset twice where it can: once as a number worked out by hand and once through the
// named anchors that the writer returns with the bytes. Other tests rely on those anchors to find
// what they patch.
TEST(BglWriter, LaysOutHeaderSectionsSubsectionsAndRecords)
{
    const BglBytes bgl = gf_writeBgl(smallAirport());

    EXPECT_EQ(u32At(bgl, 0), 0x19920201u);
    EXPECT_EQ(u32At(bgl, 4), 56u);
    EXPECT_EQ(u32At(bgl, 20), 2u);

    // Section entries at 56 and 76, then the two 16-byte subsection entries.
    ASSERT_EQ(bgl.at("section0"), 56u);
    ASSERT_EQ(bgl.at("section1"), 76u);
    EXPECT_EQ(u32At(bgl, 56), 3u);
    EXPECT_EQ(u32At(bgl, 60), 1u);
    EXPECT_EQ(u32At(bgl, 64), 1u);  // subsections
    EXPECT_EQ(u32At(bgl, 68), 96u); // their table
    EXPECT_EQ(u32At(bgl, 72), 16u); // its size
    EXPECT_EQ(u32At(bgl, 76), 0x25u);
    // Offset 88 is the table field of the second section entry, 76 + 12. The first table has one
    // 16-byte entry at 96, so the second starts at 112 and the records at 128.
    EXPECT_EQ(u32At(bgl, 88), 112u);

    const std::uint64_t record = bgl.at("record0.0.0");
    EXPECT_EQ(record, 128u);
    EXPECT_EQ(u32At(bgl, 96 + 4), 1u);     // records
    EXPECT_EQ(u32At(bgl, 96 + 8), record); // first record
    const std::uint32_t airportBytes = u32At(bgl, record + 2);
    // With a single record in the subsection, the subsection's size and the record's own size must
    // agree.
    EXPECT_EQ(u32At(bgl, 96 + 12), airportBytes);

    // Airport: 68 fixed bytes, name 6 + 6, helipad 36, parking 8 + 56 + (56 + 8).
    EXPECT_EQ(u16At(bgl, record), 0x0056u);
    // The sum is 244. The last 64 belong to the second stand, whose two airline codes add four
    // bytes each to the fixed 56.
    EXPECT_EQ(airportBytes, 68u + 12u + 36u + 8u + 56u + 64u);
    EXPECT_EQ(static_cast<std::int32_t>(u32At(bgl, record + 20)), 73833);
    EXPECT_EQ(identOf(u32At(bgl, record + 40)), "EGTK");
    // Longitude is stored before latitude. One unit is less than 5e-7 degrees, so a tolerance of
    // 1e-6 allows for rounding and little more.
    EXPECT_NEAR(longitudeOf(u32At(bgl, record + 12)), -1.319512, 1e-6);
    EXPECT_NEAR(latitudeOf(u32At(bgl, record + 16)), 51.836102, 1e-6);

    const std::uint64_t name = bgl.at("sub0.0.0.0");
    EXPECT_EQ(name, record + 68);
    EXPECT_EQ(u16At(bgl, name), 0x0019u);
    EXPECT_EQ(u32At(bgl, name + 2), 12u);
    EXPECT_EQ(std::string(bgl.bytes.begin() + static_cast<std::ptrdiff_t>(name + 6),
                          bgl.bytes.begin() + static_cast<std::ptrdiff_t>(name + 12)),
              "Oxford");

    const std::uint64_t helipad = bgl.at("sub0.0.0.1");
    EXPECT_EQ(u16At(bgl, helipad), 0x0026u);
    EXPECT_EQ(u32At(bgl, helipad + 2), 36u);
    EXPECT_NEAR(longitudeOf(u32At(bgl, helipad + 12)), -1.317, 1e-6);
    EXPECT_NEAR(latitudeOf(u32At(bgl, helipad + 16)), 51.834, 1e-6);
    EXPECT_EQ(f32At(bgl, helipad + 28), 12.0F);

    const std::uint64_t parking = bgl.at("sub0.0.0.2");
    EXPECT_EQ(u16At(bgl, parking), 0x00E7u);
    EXPECT_EQ(u32At(bgl, parking + 2), 8u + 56u + 64u);
    EXPECT_EQ(u16At(bgl, parking + 6), 2u);
    const std::uint64_t first = bgl.at("entry0.0.0.2.0");
    EXPECT_EQ(first, parking + 8);
    // The first word packs four values: the name code from bit 0, the type from bit 8, the number
    // from bit 12 and the count of airline codes in the top byte. Here 0x06 + 0x300 + 0x2000 gives
    // 0x2306. The second entry below has 0x0A + 0x500 + 0xFFF000 + 0x02000000.
    EXPECT_EQ(u32At(bgl, first), 0x00002306u); // sp2, type 3, n 0
    EXPECT_EQ(f32At(bgl, first + 4), 12.0F);
    EXPECT_EQ(f32At(bgl, first + 8), 91.7F);
    EXPECT_NEAR(longitudeOf(u32At(bgl, first + 28)), -1.314635, 1e-6);
    EXPECT_NEAR(latitudeOf(u32At(bgl, first + 32)), 51.830597, 1e-6);
    const std::uint64_t second = bgl.at("entry0.0.0.2.1");
    EXPECT_EQ(second, first + 56);              // stride 56 + 4n
    EXPECT_EQ(u32At(bgl, second), 0x02FFF50Au); // g4095, cargo, n 2
    // Each code fills four bytes and is padded with a zero. The expected string needs its explicit
    // length of 8, as it would otherwise end at the first zero.
    EXPECT_EQ(std::string(bgl.bytes.begin() + static_cast<std::ptrdiff_t>(second + 56),
                          bgl.bytes.begin() + static_cast<std::ptrdiff_t>(second + 64)),
              std::string("SWR\0EDW\0", 8));

    // The airport record ends where the next section's record begins.
    const std::uint64_t other = bgl.at("record1.0.0");
    EXPECT_EQ(other, record + airportBytes);
    EXPECT_EQ(u16At(bgl, other), 0x000Bu);
    EXPECT_EQ(u16At(bgl, other + 2), 12u); // 16-bit size: 4 + 8
    EXPECT_EQ(u32At(bgl, 112 + 12), 12u);
    // Nothing follows the last record: 128 + 244 puts it at 372, and its 12 bytes bring the file
    // to 384.
    EXPECT_EQ(bgl.bytes.size(), other + 12);
    EXPECT_EQ(bgl.at("end"), bgl.bytes.size());
}

TEST(BglWriter, SectionShapes)
{
    BglFile file;
    BglSubsection one{{BglAirportRecord{}}, 0};
    file.sections.push_back({BGL_SECTION_AIRPORT, 1, {one, one}, std::nullopt});
    // This section has no subsections of its own. Its last value points to section 0, so its entry
    // repeats that section's count, table offset and table size, and the same records are
    // reachable through both.
    file.sections.push_back({BGL_SECTION_AIRPORT, 1, {}, 0}); // overlaps section 0
    file.sections.push_back({BGL_SECTION_AIRPORT, BGL_FLAG_LONG_ENTRIES | 1, {one}, std::nullopt});
    file.sections.push_back({0x2C, 1, {BglSubsection{{BglRaw{0x32, "xyz", false}}, 3}}, std::nullopt});
    const BglBytes bgl = gf_writeBgl(file);

    // Reads one field of a section entry: 8 is the subsection count, 12 the table offset and 16
    // the table size in bytes.
    const auto entry = [&](int i, int field) { return u32At(bgl, bgl.at("section" + std::to_string(i)) + field); };
    EXPECT_EQ(entry(0, 8), 2u);
    EXPECT_EQ(entry(0, 16), 32u);
    EXPECT_EQ(entry(1, 8), 2u);
    EXPECT_EQ(entry(1, 12), entry(0, 12));
    EXPECT_EQ(entry(1, 16), 32u);
    EXPECT_EQ(entry(2, 16), 20u); // bit 16: 20-byte entries
    EXPECT_EQ(bgl.at("subsection3.0") - bgl.at("subsection2.0"), 20u);
    EXPECT_EQ(bgl.at("subsection0.1") - bgl.at("subsection0.0"), 16u);

    // The tables and airport records in front all have lengths divisible by four, so the padding
    // of 3 alone decides the remainder.
    const std::uint64_t padded = bgl.at("record3.0.0");
    EXPECT_EQ(padded % 4, 3u) << "a record at an unaligned offset";
    EXPECT_EQ(u32At(bgl, bgl.at("subsection3.0") + 8), padded);
    // The size covers the two-byte id, the four-byte size field and the three bytes of payload.
    EXPECT_EQ(u32At(bgl, padded + 2), 9u);
    // An airport without sub-records is just its 68 fixed bytes, so the two records lie that far
    // apart.
    EXPECT_EQ(bgl.at("record0.1.0") - bgl.at("record0.0.0"), 68u);
}

TEST(BglWriter, PositionsRoundTripThroughTheReadersConversions)
{
    struct Case {
        const char* name;
        double latDeg;
        double lonDeg;
    };
    // The poles and the date line hit both ends of each scale. The last case is no real position
    // but still fits the 32-bit fields: the encoders must let it through, so that files with
    // impossible positions can be made.
    const Case cases[] = {
        {"Oxford record", 51.836102, -1.319512},
        {"Zurich", 47.458056, 8.548056},
        {"poles and date line", 90.0, -180.0},
        {"south pole, east", -90.0, 180.0},
        {"origin", 0.0, 0.0},
        {"south-west", -33.946111, -151.177222},
        {"beyond the ranges, for damage", -91.5, 181.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(latitudeOf(gf_encodeLatitude(c.latDeg)), c.latDeg, 1e-6);
        EXPECT_NEAR(longitudeOf(gf_encodeLongitude(c.lonDeg)), c.lonDeg, 1e-6);
    }
    // The real Oxford file's packed fields, to the unit.
    EXPECT_NEAR(static_cast<double>(gf_encodeLongitude(longitudeOf(0x17D2F5ED))), 0x17D2F5ED, 0.0);
    // Decoding may land a hair below the whole unit, so an encoder that cut off the fraction could
    // come out one too low. The exact comparison holds it to rounding.
    EXPECT_EQ(gf_encodeLatitude(latitudeOf(0x06C8E1A3)), 0x06C8E1A3u);

    // None of these has a field value. 2000 degrees of latitude lies north of the zero point, so
    // its unit count would be negative. The sign is flipped for longitude to get below its own
    // zero point at -180 in the same way.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 2000.0}) {
        EXPECT_THROW(gf_encodeLatitude(bad), std::invalid_argument) << bad;
        EXPECT_THROW(gf_encodeLongitude(-bad), std::invalid_argument) << bad;
    }
}

TEST(BglWriter, IdentsRoundTripIncludingTheOnesTheReaderRefuses)
{
    struct Case {
        const char* ident;
        const char* decoded;
    };
    // All but one decode to what went in. The leading space of " EGT" is a zero digit at the front
    // and adds nothing to the number, so it is lost.
    const Case cases[] = {
        {"EGTK", "EGTK"},   {"LSZH", "LSZH"}, {"K6Z9", "K6Z9"}, {"EGT", "EGT"},
        {"EGTKX", "EGTKX"}, {"EG H", "EG H"}, {" EGT", "EGT"},  {"0000", "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        const std::uint32_t packed = gf_encodeIdent(c.ident);
        // The encoder leaves the low five bits clear. The real file has a 1 there, which is why
        // both sides are shifted before they are compared below.
        EXPECT_EQ(packed & 0x1Fu, 0u);
        EXPECT_EQ(identOf(packed), c.decoded);
    }
    // The real Oxford ident, 0x01B9F701, up to its low five bits.
    EXPECT_EQ(gf_encodeIdent("EGTK") >> 5, 0x01B9F701u >> 5);
    // Empty, too long, lower case and a character with no digit. Five characters are the limit
    // because 38^5 is about 79 million and fits the 27 bits above the low five, while 38^6 does
    // not.
    for (const char* bad : {"", "EGTKXY", "egtk", "EG-K"}) {
        EXPECT_THROW(gf_encodeIdent(bad), std::invalid_argument) << bad;
    }
}

TEST(BglWriter, DamageDoesWhatItSays)
{
    // The undamaged file is written first, since its anchors give the offsets for the patches and
    // its bytes are the reference for the comparison.
    const BglBytes intact = gf_writeBgl(smallAirport());
    const std::uint64_t record = intact.at("record0.0.0");
    const std::uint64_t parking = intact.at("sub0.0.0.2");

    BglFile file = smallAirport();
    // The cut comes last in the list and falls behind all three patches, 22 bytes into the first
    // parking entry, so each patch can still be seen in the result.
    file.damage = {
        {BglDamage::Kind::PatchU32, 20, 0xFFFFFFFF},
        {BglDamage::Kind::PatchU16, parking + 6, 65535},
        {BglDamage::Kind::PatchU32, record + 2, 3},
        {BglDamage::Kind::Truncate, parking + 30, 0},
    };
    const BglBytes damaged = gf_writeBgl(file);
    ASSERT_EQ(damaged.bytes.size(), parking + 30);
    EXPECT_EQ(u32At(damaged, 20), 0xFFFFFFFFu);
    EXPECT_EQ(u16At(damaged, parking + 6), 65535u);
    EXPECT_EQ(u32At(damaged, record + 2), 3u);
    std::size_t changed = 0;
    // The loop runs over the shorter, damaged file; the intact one is longer, so both indexes stay
    // in range.
    for (std::size_t i = 0; i < damaged.bytes.size(); ++i) {
        changed += damaged.bytes[i] != intact.bytes[i] ? 1 : 0;
    }
    // Only bytes that really change are counted. The section count goes from 2 to 0xFFFFFFFF and
    // changes four, the record size goes from 244 to 3 and changes only its lowest, and the
    // parking count goes from 2 to 65535 and changes two.
    EXPECT_EQ(changed, 4u + 1u + 2u) << "only the patched bytes differ";

    BglBytes copy = intact;
    // A four-byte patch three bytes before the end would run one byte over. The next two try to
    // lengthen the file by truncation and to put 0x10000 into 16 bits. The comparison at the end
    // shows that a refused damage leaves the bytes untouched.
    EXPECT_THROW(gf_applyDamage(copy, {BglDamage::Kind::PatchU32, copy.bytes.size() - 3, 1}), std::invalid_argument);
    EXPECT_THROW(gf_applyDamage(copy, {BglDamage::Kind::Truncate, copy.bytes.size() + 1, 0}), std::invalid_argument);
    EXPECT_THROW(gf_applyDamage(copy, {BglDamage::Kind::PatchU16, 0, 0x10000}), std::invalid_argument);
    EXPECT_EQ(copy.bytes, intact.bytes);
}

TEST(BglWriter, DescribedDamageAndOddContent)
{
    BglAirportRecord airport;
    airport.ident = "EG H";
    // The name holds a control character, a broken UTF-8 sequence and 0xFF, and must reach the
    // file unchanged. The length is given so that the string is taken as five raw bytes.
    airport.subRecords.emplace_back(BglName{std::string("\x01Z\xC3\x28\xFF", 5)});
    BglParkingList parking;
    // Replaces only the count stored in the list; the entries and the list's size still follow
    // what is really there. The 255 in the entry below does the same for its airline codes.
    parking.countOverride = 65535;
    parking.entries.push_back({0, 2, 1, NAN, INFINITY, 51.0, -1.0, {}, std::uint8_t{255}});
    airport.subRecords.emplace_back(parking);
    BglFile file;
    file.sections.push_back({BGL_SECTION_AIRPORT, 1, {BglSubsection{{airport}, 1}}, std::nullopt});
    const BglBytes bgl = gf_writeBgl(file);

    const std::uint64_t record = bgl.at("record0.0.0");
    EXPECT_EQ(record % 4, 1u);
    EXPECT_EQ(identOf(u32At(bgl, record + 40)), "EG H");
    const std::uint64_t name = bgl.at("sub0.0.0.0");
    EXPECT_EQ(bgl.bytes[name + 6], 0x01);
    EXPECT_EQ(bgl.bytes[name + 9], 0x28);
    EXPECT_EQ(bgl.bytes[name + 10], 0xFF);
    const std::uint64_t list = bgl.at("sub0.0.0.1");
    EXPECT_EQ(u16At(bgl, list + 6), 65535u);
    // The size counts the 56 bytes that were written. A true count of 255 codes would have added
    // 1,020 more.
    EXPECT_EQ(u32At(bgl, list + 2), 8u + 56u) << "n = 255 without the codes behind it";
    const std::uint64_t entry = bgl.at("entry0.0.0.1.0");
    EXPECT_EQ(u32At(bgl, entry) >> 24, 255u);
    EXPECT_TRUE(std::isnan(f32At(bgl, entry + 4)));
    EXPECT_TRUE(std::isinf(f32At(bgl, entry + 8)));
}

TEST(BglWriter, RefusesWhatItCannotWrite)
{
    // Wraps one entry in an otherwise valid file, so that a refusal can only come from that entry.
    const auto withEntry = [](BglParking entry) {
        BglAirportRecord airport;
        airport.subRecords.emplace_back(BglParkingList{{std::move(entry)}, std::nullopt});
        BglFile file;
        file.sections.push_back({BGL_SECTION_AIRPORT, 1, {BglSubsection{{airport}, 0}}, std::nullopt});
        return file;
    };
    // Each of the four goes just one step too far: the name code has 6 bits and ends at 63, the
    // type has 4 and ends at 15, the number has 12 and ends at 4095, and an airline code has room
    // for four characters.
    BglParking code;
    code.nameCode = 64;
    BglParking type;
    type.type = 16;
    BglParking number;
    number.number = 4096;
    BglParking airline;
    airline.airlineCodes = {"ABCDE"};
    for (const BglParking& bad : {code, type, number, airline}) {
        EXPECT_THROW(gf_writeBgl(withEntry(bad)), std::invalid_argument);
    }
    // Section 0 names itself as the section to share. Only an earlier section has a table already
    // laid out, so the writer has to refuse.
    BglFile forward;
    forward.sections.push_back({BGL_SECTION_AIRPORT, 1, {}, 0});
    EXPECT_THROW(gf_writeBgl(forward), std::invalid_argument);
}

TEST(BglTable, DescribesTheSameFileAsTheStructs)
{
    // The table lists the same items in the same order as smallAirport(). Each line belongs to the
    // nearest suitable line above it, and a stand's values follow the order of the struct's
    // fields. Text after # is ignored.
    const std::string_view table = "# the small airport\n"
                                   "section 3\n"
                                   "subsection\n"
                                   "airport EGTK 73833 51.836102 -1.319512\n"
                                   "name Oxford\n"
                                   "helipad 51.834 -1.317 12   # a comment\n"
                                   "parking\n"
                                   "stand 6 3 2 12 91.7 51.830597 -1.314635\n"
                                   "stand 10 5 4095 30 0 51.831 -1.315 codes SWR,EDW\n"
                                   "section 0x25\n"
                                   "subsection\n"
                                   "record 0x0B 8 size16\n";
    BglFile file = smallAirport();
    // A record line gives only an id and a length, and its payload is written as zeros. The
    // struct's "abcdefgh" is replaced to match, or the byte comparison would fail.
    std::get<BglRaw>(file.sections[1].subsections[0].records[0]).payload = std::string(8, '\0');
    EXPECT_EQ(gf_bglFromTable(table, "small.txt").bytes, gf_writeBgl(file).bytes);

    // Damage lines name an anchor plus or minus an offset, so a table need not know absolute
    // positions. They follow the items they refer to.
    const BglBytes damaged = gf_bglFromTable(std::string(table) + "patch32 record0.0.0+2 0xFFFFFFFF\n"
                                                                  "patch16 sub0.0.0.2+6 65535\n"
                                                                  "truncate end-1\n",
                                             "small.txt");
    const BglBytes intact = gf_writeBgl(file);
    EXPECT_EQ(damaged.bytes.size(), intact.bytes.size() - 1);
    EXPECT_EQ(u32At(damaged, intact.at("record0.0.0") + 2), 0xFFFFFFFFu);
    EXPECT_EQ(u16At(damaged, intact.at("sub0.0.0.2") + 6), 65535u);
}

TEST(BglTable, ErrorsNameTheFileAndLine)
{
    struct Case {
        const char* name;
        const char* table;
        const char* start;
    };
    // The last column is only the start of the message, so its wording may go on freely. Lines are
    // counted from 1. In the case past the end, four bytes at end-2 would run two bytes over. The
    // bad ident is the one case whose expected text has the file name without a line.
    const Case cases[] = {
        {"unknown item", "section 3\nhangar 1\n", "t.txt:2: unknown item"},
        {"no section", "subsection\n", "t.txt:1: no section above"},
        {"stand without parking", "section 3\nsubsection\nairport EGTK 0 51 -1\nstand 1 2 3 10 0 51 -1\n",
         "t.txt:4: no parking sub-record above"},
        {"code out of its bits", "section 3\nsubsection\nairport EGTK 0 51 -1\nparking\nstand 64 2 3 10 0 51 -1\n",
         "t.txt:5: \"64\" is not a whole number from 0 to 63"},
        {"missing values", "section 3\nsubsection\nairport EGTK 0\n", "t.txt:3: airport needs more values"},
        {"unknown anchor", "section 3\npatch32 record9.0.0 1\n", "t.txt:2: no anchor \"record9.0.0\""},
        {"patch past the end", "section 3\npatch32 end-2 1\n", "t.txt:2: damage at offset"},
        {"bad ident", "section 3\nsubsection\nairport egtk 0 51 -1\n", "t.txt: ident \"egtk\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            gf_bglFromTable(c.table, "t.txt");
            // Reached only if the call returned without throwing. An exception of another type is
            // not caught here and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.start)) << e.what();
        }
    }
}

TEST(BglTool, MakeWritesTheFileAndSeedsWriteTheirFolder)
{
    const TempDir dir("bglwriter");
    {
        // Each stream is a temporary that closes at the end of its statement, so both tables are
        // complete on disk before the tool reads them.
        std::ofstream(dir / "t.txt") << "section 3\nsubsection\nairport EGTK 73833 51.8 -1.3\n";
        std::ofstream(dir / "bad.txt") << "section 3\nsubsection\nairport EGTK\n";
    }
    // The arguments are views into the words, which the lambda holds by value, so the strings
    // outlive the call. The output text is dropped; only the exit code and the error text are
    // handed back.
    const auto run = [&](std::vector<std::string> words, std::string& errText) {
        std::vector<std::string_view> args(words.begin(), words.end());
        std::ostringstream out;
        std::ostringstream err;
        const int code = gf_runBgltool(args, out, err);
        errText = err.str();
        return code;
    };
    std::string err;
    EXPECT_EQ(run({"make", gf_pathToUtf8(dir / "t.txt"), gf_pathToUtf8(dir / "out" / "t.bgl")}, err), 0) << err;
    // The size is one header, one section entry, one subsection entry and a bare airport record,
    // 160 bytes. The "out" folder did not exist before, so the tool must have made it.
    EXPECT_EQ(fileBytes(dir / "out" / "t.bgl").size(), 56u + 20u + 16u + 68u);
    EXPECT_EQ(run({"make", gf_pathToUtf8(dir / "bad.txt"), gf_pathToUtf8(dir / "bad.bgl")}, err), 1);
    EXPECT_NE(err.find("bad.txt:3: airport needs more values"), std::string::npos) << err;
    // A table with an error must not leave an output file behind. The exit code tells the cases
    // apart: 1 for a table that can't be used, 2 for a wrong option.
    EXPECT_FALSE(fs::exists(dir / "bad.bgl"));
    EXPECT_EQ(run({"fake-sim", "--sim", "2022"}, err), 2);
    EXPECT_NE(err.find("--sim 2022: not 2020 or 2024"), std::string::npos) << err;

    EXPECT_EQ(gf_writeBglSeeds(dir / "seeds"), 10);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "seeds")) {
        names.insert(entry.path().filename().string());
        // 56 bytes is the length of the header, the least that each seed has to contain.
        EXPECT_GE(entry.file_size(), 56u) << entry.path();
    }
    EXPECT_EQ(names.size(), 10u);
}

TEST(SyntheticZurich, MapsTheGroundNetworksStands)
{
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "airport");
        const BglFile file = gf_syntheticZurich(DATA_DIR, update);
        ASSERT_EQ(file.sections.size(), 2u);
        const auto& airport = std::get<BglAirportRecord>(file.sections[0].subsections.at(0).records.at(0));
        EXPECT_EQ(airport.ident, "LSZH");
        // The record keeps millimetres, while the expected value is in whole feet: 1,416 ft is
        // about 431.6 m.
        EXPECT_EQ(std::lround(airport.elevationMm * 3.2808399 / 1000.0), 1416);

        std::size_t helipads = 0;
        // Points into the file built for this round and stays valid until the round ends. While it
        // is null no parking list has been seen, which is how the loop checks that all helipads
        // come first.
        const BglParkingList* parking = nullptr;
        for (const BglSubRecord& sub : airport.subRecords) {
            if (const auto* helipad = std::get_if<BglHelipad>(&sub)) {
                EXPECT_EQ(parking, nullptr) << "a helipad after the parking list is never read";
                EXPECT_GT(helipad->sizeM, 0.0F);
                ++helipads;
            }
            if (const auto* list = std::get_if<BglParkingList>(&sub)) {
                parking = list;
            }
        }
        ASSERT_NE(parking, nullptr);
        EXPECT_EQ(helipads, 16u);
        // The full airport has 16 helipads and 148 parking entries; the update has one entry
        // fewer.
        EXPECT_EQ(helipads + parking->entries.size(), update ? 163u : 164u);

        std::map<int, int> types;
        std::map<std::uint16_t, int> bareNumbers;
        std::size_t withCodes = 0;
        for (const BglParking& p : parking->entries) {
            ++types[p.type];
            // Codes 0 and 11 both stand for a bare number without a letter. The others are
            // letters, with A at 12, so the upper limit of 12 + 22 = 34 is W.
            if (p.nameCode == 0 || p.nameCode == 11) {
                ++bareNumbers[p.number];
            } else {
                EXPECT_GE(p.nameCode, 12);
                EXPECT_LE(p.nameCode, 12 + ('W' - 'A'));
            }
            EXPECT_TRUE(p.radiusM > 1.0F && p.radiusM < 200.0F) << p.radiusM;
            EXPECT_TRUE(p.headingDeg >= 0.0F && p.headingDeg < 360.0F) << p.headingDeg;
            withCodes += p.airlineCodes.empty() ? 0 : 1;
        }
        // The three types account for the whole list: 51 + 13 + 84 = 148, or 147 in the update.
        EXPECT_EQ(types[2], update ? 50 : 51); // ga: GAEAST and GAWEST; the update drops the last
        EXPECT_EQ(types[5], 13);               // the T group: cargo
        EXPECT_EQ(types[9], 84);               // the other gates, not ramp stands
        // The record has no field for a letter behind the number, so 1 and 1a to 1e all become
        // number 1.
        EXPECT_EQ(bareNumbers[1], 6) << "1, 1a ... 1e";
        EXPECT_EQ(withCodes, 85u);

        // Every stand is kept: no name more than 11 times (g5, g5a ... g5j),
        // no two helipads at one position.
        std::map<std::pair<int, int>, int> names;
        for (const BglParking& p : parking->entries) {
            // Both bare codes give the same name, so they are counted as one prefix. Counted
            // apart, they could hide that a name occurs too often.
            const int prefix = p.nameCode == 11 ? 0 : p.nameCode; // both bare
            const int seen = ++names[std::make_pair(prefix, int{p.number})];
            EXPECT_LE(seen, 11) << int{p.nameCode} << " " << p.number;
        }
        std::set<std::pair<std::uint32_t, std::uint32_t>> helipadPlaces;
        for (const BglSubRecord& sub : airport.subRecords) {
            if (const auto* helipad = std::get_if<BglHelipad>(&sub)) {
                // Positions are compared in encoded units, since two that differ only by less than
                // a unit would be the same in the file. The second member is false if the pair was
                // already there.
                EXPECT_TRUE(
                    helipadPlaces.emplace(gf_encodeLatitude(helipad->latDeg), gf_encodeLongitude(helipad->lonDeg))
                        .second);
            }
        }
        EXPECT_NO_THROW(gf_writeBgl(file));
    }
}

TEST(FakeSim, LaysOutEachCandidateForBothSimulators)
{
    struct Case {
        const char* name;
        SimCandidate candidate;
        bool msfs2020;
        const char* userCfg; // below the profile; empty: the Steam packages folder
    };
    // Five candidates for each of the two simulators. The steam2 and boxed paths are the same for
    // both, so for these the path can't tell which simulator was laid out.
    const Case cases[] = {
        {"store 2020", SimCandidate::Store, true,
         "localappdata/Packages/Microsoft.FlightSimulator_8wekyb3d8bbwe/LocalCache/UserCfg.opt"},
        {"store 2024", SimCandidate::Store, false,
         "localappdata/Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/UserCfg.opt"},
        {"steam1 2020", SimCandidate::Steam1, true, "appdata/Microsoft Flight Simulator/UserCfg.opt"},
        {"steam1 2024", SimCandidate::Steam1, false, "appdata/Microsoft Flight Simulator 2024/UserCfg.opt"},
        {"steam2 2020", SimCandidate::Steam2, true,
         "localappdata/Packages/Microsoft.FlightDashboard_8wekyb3d8bbwe/LocalCache/UserCfg.opt"},
        {"steam2 2024", SimCandidate::Steam2, false,
         "localappdata/Packages/Microsoft.FlightDashboard_8wekyb3d8bbwe/LocalCache/UserCfg.opt"},
        {"boxed 2020", SimCandidate::Boxed, true, "localappdata/MSFSPackages/UserCfg.opt"},
        {"boxed 2024", SimCandidate::Boxed, false, "localappdata/MSFSPackages/UserCfg.opt"},
        {"steam packages 2020", SimCandidate::SteamPackages, true, ""},
        {"steam packages 2024", SimCandidate::SteamPackages, false, ""},
    };
    const std::string oxford = fileBytes(DATA_DIR / "bgl" / "benjwri-egtk" / "scenery" / "polygon.bgl");
    ASSERT_EQ(oxford.size(), 49339u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, because the count of UserCfg.opt files further down would
        // also find those of an earlier case.
        const TempDir dir("fakesim");
        FakeSimOptions options;
        options.msfs2020 = c.msfs2020;
        options.candidate = c.candidate;
        options.profile = dir / "profile";
        options.dataDir = DATA_DIR;
        const bool steamPackages = c.candidate == SimCandidate::SteamPackages;
        if (!steamPackages) {
            // The folder name has a non-ASCII letter, given as UTF-8 bytes, to carry it through
            // both the path and the config text. The text is a separate option and need not match
            // the real folder: it is expected in the file exactly as given.
            options.packageRoot = dir / gf_pathFromUtf8("MSFS Zo\xC3\xAB") / "Packages";
            options.installedPackagesPathText = "Z:\\tmp\\MSFS Zo\xC3\xAB\\Packages";
        }
        const FakeSim sim = gf_layFakeSim(options);

        EXPECT_TRUE(fs::is_directory(dir / "profile" / "appdata"));
        EXPECT_TRUE(fs::is_directory(dir / "profile" / "localappdata"));
        // This candidate has no config file to point to the packages, so the root is left unset in
        // the options and must come out below the profile's appdata folder.
        if (steamPackages) {
            EXPECT_TRUE(sim.userCfg.empty());
            EXPECT_EQ(sim.packageRoot,
                      dir / "profile" / "appdata" /
                          (c.msfs2020 ? "Microsoft Flight Simulator" : "Microsoft Flight Simulator 2024") / "Packages");
        } else {
            EXPECT_EQ(sim.packageRoot, options.packageRoot);
            EXPECT_EQ(sim.userCfg, dir / "profile" / c.userCfg);
            const std::string cfg = fileBytes(sim.userCfg);
            EXPECT_NE(cfg.find("\nInstalledPackagesPath \"Z:\\tmp\\MSFS Zo\xC3\xAB\\Packages\"\n"), std::string::npos)
                << cfg;
        }
        // Exactly one UserCfg.opt: the other candidates must stay missing.
        std::size_t userCfgs = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "profile")) {
            userCfgs += entry.path().filename() == "UserCfg.opt" ? 1 : 0;
        }
        EXPECT_EQ(userCfgs, steamPackages ? 0u : 1u);

        const fs::path root = sim.packageRoot;
        const char* official = c.msfs2020 ? "Official" : "Official2024";
        EXPECT_TRUE(fs::is_directory(root / "Community"));
        EXPECT_TRUE(fs::is_directory(root / official / "OneStore"));
        // The other simulator's folder must be absent, or the layout would fit both.
        EXPECT_FALSE(fs::exists(root / (c.msfs2020 ? "Official2024" : "Official")));
        const fs::path community = root / "Community";
        EXPECT_EQ(fileBytes(community / "benjwri-egtk" / "scenery" / "polygon.bgl"), oxford);
        EXPECT_TRUE(fs::exists(community / "benjwri-egtk" / "manifest.json"));
        const fs::path packages[] = {community / ZURICH_PACKAGE, community / ZURICH_UPDATE_PACKAGE,
                                     root / official / "OneStore" / ZURICH_OFFICIAL_PACKAGE};
        for (const fs::path& package : packages) {
            EXPECT_TRUE(fs::exists(package / "manifest.json")) << package;
            EXPECT_TRUE(fs::exists(package / "layout.json")) << package;
            // 148 * 56 is the size of the full parking list without airline codes. The update has
            // only 147 entries, but its helipads and codes lift it over the same limit.
            EXPECT_GT(fs::file_size(package / ZURICH_BGL), 148u * 56u) << package;
        }
        // The update's folder name must sort after the base package's. The comparison uses
        // std::string because the constants would otherwise be compared as pointers.
        EXPECT_LT(std::string(ZURICH_PACKAGE), std::string(ZURICH_UPDATE_PACKAGE));
        EXPECT_NE(std::string(ZURICH_OFFICIAL_PACKAGE).find("microsoft-airport"), std::string::npos);
        EXPECT_EQ(fileBytes(community / ZURICH_PACKAGE / ZURICH_BGL),
                  fileBytes(root / official / "OneStore" / ZURICH_OFFICIAL_PACKAGE / ZURICH_BGL));
        // Both files are made from the same network, and the one stand that the update drops makes
        // it smaller.
        EXPECT_LT(fs::file_size(community / ZURICH_UPDATE_PACKAGE / ZURICH_BGL),
                  fs::file_size(community / ZURICH_PACKAGE / ZURICH_BGL));
    }
}

// Contradicting options give invalid_argument and missing data gives runtime_error. The three
// calls share one folder, so the checks at the end cover them all: neither the profile nor the
// package root may exist after any of them.
TEST(FakeSim, RefusesContradictingOptionsAndMissingDataBeforeWritingAnything)
{
    const TempDir dir("fakesim");
    FakeSimOptions steam;
    steam.candidate = SimCandidate::SteamPackages;
    steam.profile = dir / "p";
    steam.packageRoot = dir / "root";
    steam.dataDir = DATA_DIR;
    EXPECT_THROW(gf_layFakeSim(steam), std::invalid_argument);
    FakeSimOptions boxed = steam;
    boxed.candidate = SimCandidate::Boxed;
    // The opposite contradiction: this candidate needs a package root, which SteamPackages must
    // not be given.
    boxed.packageRoot.clear();
    EXPECT_THROW(gf_layFakeSim(boxed), std::invalid_argument);
    boxed.packageRoot = dir / "root";
    // The options now agree with each other, so only the data folder is left as a reason to
    // refuse. It has to be checked before the first folder is made.
    boxed.dataDir = dir / "no-data";
    EXPECT_THROW(gf_layFakeSim(boxed), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "p"));
    EXPECT_FALSE(fs::exists(dir / "root"));
}

} // namespace
