#pragma once
// Writes compiled scenery (BGL) files from a description, for the tests, the
// fuzz seeds, the benchmark and `bgltool make`. It lays out only what the
// program's reader reads, and it can damage what it wrote on purpose, so the
// reader's tests can say which field was wrong.
//
// Layout written (byte offsets, little-endian):
//
//   0    header, 56 bytes: +0 magic 0x19920201, +4 header size 56,
//        +20 section count N; every other byte 0
//   56   section table, N entries of 20 bytes: +0 type, +4 flags,
//        +8 subsection count, +12 offset of the section's subsection
//        table, +16 size of that table (16 or, with flag bit 16, 20 bytes
//        per subsection)
//   ...  the subsection tables, section by section: +0 0, +4 record count,
//        +8 offset of the first record, +12 bytes of records (a 20-byte
//        entry adds 4 zero bytes)
//   ...  the records, subsection by subsection, each after its padding
//
// A record starts with u16 id and u32 size (header included); a record with
// a 16-bit size has u16 id, u16 size. An airport record (0x0056) holds its
// sub-records from +68; they share the record header's form.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bglwriter {

constexpr std::uint32_t BGL_MAGIC = 0x19920201;
constexpr std::uint32_t BGL_HEADER_BYTES = 56;
constexpr std::uint32_t BGL_SECTION_ENTRY_BYTES = 20;
constexpr std::uint32_t BGL_SUBSECTION_ENTRY_BYTES = 16;
constexpr std::uint32_t BGL_LONG_SUBSECTION_ENTRY_BYTES = 20;
constexpr std::uint32_t BGL_SECTION_AIRPORT = 3;
constexpr std::uint32_t BGL_FLAG_LONG_ENTRIES = 0x10000; // 20-byte subsection entries

constexpr std::uint16_t BGL_RECORD_AIRPORT = 0x0056;
constexpr std::uint16_t BGL_RECORD_AIRPORT_2024 = 0x0113; // an airport in the 2024 form
constexpr std::uint16_t BGL_SUB_NAME = 0x0019;
constexpr std::uint16_t BGL_SUB_HELIPAD = 0x0026;
constexpr std::uint16_t BGL_SUB_PARKING = 0x00E7;

constexpr std::uint32_t BGL_AIRPORT_FIXED_BYTES = 68; // sub-records start here
constexpr std::uint32_t BGL_HELIPAD_BYTES = 36;
constexpr std::uint32_t BGL_PARKING_HEADER_BYTES = 8; // entries start here
constexpr std::uint32_t BGL_PARKING_ENTRY_BYTES = 56; // without its airline codes

// Packed positions: latitude 90 - u * 180 / 2^29, longitude
// u * 360 / (3 * 2^28) - 180 degrees, rounded to the nearest unit. Any
// value whose unit count fits in 32 bits is taken, so a test can write a
// latitude below -90 or a longitude above 180; anything else throws
// std::invalid_argument.
std::uint32_t gf_encodeLatitude(double latDeg);
std::uint32_t gf_encodeLongitude(double lonDeg);
// An ident of up to 5 characters of 0-9, A-Z or blank: each character a base
// 38 digit (blank 0, "0"-"9" 2-11, "A"-"Z" 12-37), most significant first,
// the number shifted left by 5. A leading blank is lost in the number, so
// " EGT" reads back as "EGT". Throws std::invalid_argument otherwise.
std::uint32_t gf_encodeIdent(std::string_view ident);

// One parking entry of a 0x00E7 sub-record, 56 + 4n bytes:
//   +0  u32 bits 0-5 name code, 8-11 type, 12-23 number, 24-31 n
//   +4  f32 radius in metres       +8  f32 heading in degrees (true)
//   +28 u32 longitude              +32 u32 latitude
//   +56 n airline codes of 4 bytes, ASCII, padded with zero bytes
// The reader steps over the codes by the stride 56 + 4n and never reads
// them, so their place inside the entry is not checked by it; the writer
// puts them after the fixed 56 bytes.
struct BglParking {
    std::uint8_t nameCode = 0; // 0-63: 0-11 prefixes, 12-37 the letters A-Z
    std::uint8_t type = 0;     // 0-15
    std::uint16_t number = 0;  // 0-4095
    float radiusM = 10.0F;
    float headingDeg = 90.0F;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    std::vector<std::string> airlineCodes;  // 1-4 characters each
    std::optional<std::uint8_t> codeCountN; // n written instead of the number of codes
};

struct BglParkingList {
    std::vector<BglParking> entries;
    std::optional<std::uint16_t> countOverride; // the count at +6 instead of the entries'
};

// Helipad, 36 bytes: +12 longitude, +16 latitude, +28 f32 size in metres.
struct BglHelipad {
    double latDeg = 0.0;
    double lonDeg = 0.0;
    float sizeM = 10.0F;
};

// The airport's name: the raw bytes after the 6-byte header, no terminator.
struct BglName {
    std::string bytes;
};

// Any other record or sub-record: payload bytes after its header. With
// size16 the header is u16 id, u16 size (4 bytes).
struct BglRaw {
    std::uint16_t id = 0;
    std::string payload;
    bool size16 = false;
};

using BglSubRecord = std::variant<BglName, BglHelipad, BglParkingList, BglRaw>;

// Airport record 0x0056: +12 longitude, +16 latitude, +20 i32 elevation in
// millimetres, +40 packed ident, sub-records from +68.
struct BglAirportRecord {
    std::string ident = "ZZZZ";
    std::optional<std::uint32_t> packedIdent; // written instead of the ident's
    std::int32_t elevationMm = 0;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    std::vector<BglSubRecord> subRecords;
};

using BglRecord = std::variant<BglAirportRecord, BglRaw>;

struct BglSubsection {
    std::vector<BglRecord> records;
    std::uint32_t padBytes = 0; // zero bytes before the first record: 1-3 misalign it
};

struct BglSection {
    std::uint32_t type = BGL_SECTION_AIRPORT;
    std::uint32_t flags = 1;
    std::vector<BglSubsection> subsections;
    // This entry points at the subsection table of an earlier section (its
    // index), and subsections is ignored: two entries, one airport.
    std::optional<std::size_t> sameSubsectionsAs;
};

// Damage done to the bytes once they are laid out, in the order given.
struct BglDamage {
    enum class Kind { Truncate, PatchU16, PatchU32 };
    Kind kind = Kind::Truncate;
    std::uint64_t offset = 0;
    std::uint32_t value = 0;
};

struct BglFile {
    std::vector<BglSection> sections;
    std::vector<BglDamage> damage;
};

// The bytes and where things went. Anchors name offsets: "section<i>" and
// "subsection<i>.<j>" (their table entries), "record<i>.<j>.<k>" (k-th record
// of that subsection), "sub<i>.<j>.<k>.<m>" (m-th sub-record of that
// airport), "entry<i>.<j>.<k>.<m>.<e>" (e-th parking entry of that
// sub-record), and "end" (the size before any damage).
struct BglBytes {
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::uint64_t> anchors;

    // The anchor's offset; throws std::invalid_argument naming it when absent.
    std::uint64_t at(const std::string& anchor) const;
};

// Lays the file out and applies its damage. Throws std::invalid_argument
// for a description it cannot write (a code out of its bits, a reference to
// a section that does not come earlier, a patch past the end).
BglBytes gf_writeBgl(const BglFile& file);
void gf_applyDamage(BglBytes& bgl, const BglDamage& damage);

// gf_writeBgl into a file, creating its folder; throws std::runtime_error
// naming the path when it cannot be written.
void gf_writeBglFile(const BglFile& file, const std::filesystem::path& path);

} // namespace bglwriter
