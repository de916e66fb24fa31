/*
 * Lays a BglFile out as bytes in one forward pass and goes back to fill in what was not known yet.
 * The order is header, section entries, subsection tables, then records; each table offset, record
 * offset and size is first written as zero and patched once the part it describes exists. All
 * helpers append to one byte vector through ByteSink, and the places of the parts are noted in a
 * map of anchors, used here for patching and by callers to aim damage. Damage comes last, so that
 * it hits a finished file.
 */
#include "tools/bgltool/bglWriter.h"

#include "core/fileUtil.h"
#include "core/textConvert.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace bglwriter {
namespace {

constexpr double LAT_DEG_PER_UNIT = 180.0 / 536870912.0;         // 180 / 2^29
constexpr double LON_DEG_PER_UNIT = 360.0 / (3.0 * 268435456.0); // 360 / (3 * 2^28)
// A blank takes digit 0, 0-9 take 2 to 11 and A-Z take 12 to 37, which needs base 38; digit 1 is
// never produced.
constexpr std::uint32_t IDENT_BASE = 38;
constexpr std::uint32_t IDENT_SHIFT = 5;
constexpr std::size_t IDENT_MAX_CHARS = 5;

// Rounds to the nearest unit. valueDeg and what serve only the error text.
std::uint32_t lf_packedUnits(double units, double valueDeg, const char* what)
{
    // nan compares false with both bounds, so it needs the isfinite test. From 4294967295.5 on,
    // rounding would give 2^32, which no longer fits 32 bits.
    if (!std::isfinite(units) || units < -0.5 || units >= 4294967295.5) {
        throw std::invalid_argument(fmt::format("{} {} does not fit a packed position", what, valueDeg));
    }
    return static_cast<std::uint32_t>(std::llround(units));
}

std::uint32_t lf_identDigit(char c, std::string_view ident)
{
    if (c == ' ') {
        return 0;
    }
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint32_t>(c - '0') + 2;
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<std::uint32_t>(c - 'A') + 12;
    }
    throw std::invalid_argument(fmt::format("ident \"{}\": only 0-9, A-Z and blanks can be packed", ident));
}

// Appends little-endian values and patches sizes once they are known.
class ByteSink {
public:
    // A reference, so the vector belongs to the caller and must outlive the sink. Positions are
    // kept as offsets because appending may move the memory.
    std::vector<std::uint8_t>& bytes;

    std::uint64_t size() const { return bytes.size(); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    // Low byte first, and u32 does the same with its halves: 0x12345678 is stored as 78 56 34 12.
    void u16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    // Copies the bit pattern, so nan and infinity reach the file as such.
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void zeros(std::uint64_t count) { bytes.insert(bytes.end(), count, 0); }
    void text(std::string_view t) { bytes.insert(bytes.end(), t.begin(), t.end()); }
    // Overwrites bytes already written and never grows the vector; at() throws std::out_of_range
    // for a place beyond the end.
    void putU16(std::uint64_t at, std::uint16_t v)
    {
        bytes.at(at) = static_cast<std::uint8_t>(v);
        bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    void putU32(std::uint64_t at, std::uint32_t v)
    {
        putU16(at, static_cast<std::uint16_t>(v));
        putU16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }
};

// Serves both single records and all the records of a subsection; the limit is that of the 32-bit
// size fields.
std::uint32_t lf_bytesSince(const ByteSink& out, std::uint64_t start)
{
    const std::uint64_t n = out.size() - start;
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("a record is larger than 4 GiB");
    }
    return static_cast<std::uint32_t>(n);
}

// u16 id, u32 size patched by finish(); the body is written in between.
struct RecordFrame {
    ByteSink& out;
    std::uint64_t start;

    RecordFrame(ByteSink& sink, std::uint16_t id) : out(sink), start(sink.size())
    {
        out.u16(id);
        out.u32(0);
    }
    // The size counts from the id, so it includes the 6 header bytes: an empty name gives 6.
    // Nothing calls this on its own, and a frame left unfinished keeps size 0. Inner frames must
    // be finished before the outer one, whose size covers them.
    void finish() { out.putU32(start + 2, lf_bytesSince(out, start)); }
};

void lf_writeRaw(ByteSink& out, const BglRaw& raw)
{
    if (raw.size16) {
        // The short header is 4 bytes, a u16 id and a u16 size that counts itself, which leaves at
        // most 65531 bytes of payload.
        const std::size_t size = 4 + raw.payload.size();
        if (size > std::numeric_limits<std::uint16_t>::max()) {
            throw std::invalid_argument(
                fmt::format("record 0x{:04X}: {} bytes do not fit a 16-bit size", raw.id, size));
        }
        out.u16(raw.id);
        out.u16(static_cast<std::uint16_t>(size));
        out.text(raw.payload);
        return;
    }
    RecordFrame frame(out, raw.id);
    out.text(raw.payload);
    frame.finish();
}

void lf_writeHelipad(ByteSink& out, const BglHelipad& helipad)
{
    RecordFrame frame(out, BGL_SUB_HELIPAD);
    // The +N marks in these writers count from the record's id: 6 header bytes and these 6 zeros
    // bring the longitude to +12. Changing a run of zeros shifts every field after it.
    out.zeros(6);
    out.u32(gf_encodeLongitude(helipad.lonDeg)); // +12
    out.u32(gf_encodeLatitude(helipad.latDeg));  // +16
    out.zeros(8);
    out.f32(helipad.sizeM); // +28
    out.zeros(BGL_HELIPAD_BYTES - 32);
    frame.finish();
}

std::uint32_t lf_parkingFlags(const BglParking& p)
{
    // lf_stand keeps to the same limits, but a BglParking can also be filled in directly, and a
    // value too large would spill into the neighbouring bits.
    if (p.nameCode > 63 || p.type > 15 || p.number > 4095) {
        throw std::invalid_argument(fmt::format("parking entry: name code {} (0-63), type {} (0-15) or number {} "
                                                "(0-4095) does not fit its bits",
                                                p.nameCode, p.type, p.number));
    }
    if (p.airlineCodes.size() > 255) {
        throw std::invalid_argument("parking entry: more than 255 airline codes");
    }
    // A given count replaces the number of codes, which are still all written after the entry.
    const std::uint32_t n = p.codeCountN ? *p.codeCountN : static_cast<std::uint32_t>(p.airlineCodes.size());
    // Name code 1, type 2, number 3 and two airline codes give 0x02003201.
    return std::uint32_t{p.nameCode} | (std::uint32_t{p.type} << 8) | (std::uint32_t{p.number} << 12) | (n << 24);
}

void lf_writeParkingEntry(ByteSink& out, const BglParking& p)
{
    out.u32(lf_parkingFlags(p));
    out.f32(p.radiusM);    // +4
    out.f32(p.headingDeg); // +8
    out.zeros(16);
    out.u32(gf_encodeLongitude(p.lonDeg)); // +28
    out.u32(gf_encodeLatitude(p.latDeg));  // +32
    out.zeros(BGL_PARKING_ENTRY_BYTES - 36);
    // Each code takes exactly 4 bytes, filled up with zeros, so entries differ in length and the
    // next one starts after 4 bytes for each code.
    for (const std::string& code : p.airlineCodes) { // +56
        if (code.empty() || code.size() > 4) {
            throw std::invalid_argument(fmt::format("airline code \"{}\" is not 1-4 characters", code));
        }
        out.text(code);
        out.zeros(4 - code.size());
    }
}

struct RecordPlace {
    std::size_t section;
    std::size_t subsection;
    std::size_t record;
};

void lf_writeAirport(ByteSink& out, const BglAirportRecord& airport, const RecordPlace& at,
                     std::map<std::string, std::uint64_t>& anchors)
{
    RecordFrame frame(out, BGL_RECORD_AIRPORT);
    out.zeros(6);
    out.u32(gf_encodeLongitude(airport.lonDeg));              // +12
    out.u32(gf_encodeLatitude(airport.latDeg));               // +16
    // The cast keeps the two's complement bits, so -1000 mm is written as 0xFFFFFC18.
    out.u32(static_cast<std::uint32_t>(airport.elevationMm)); // +20
    out.zeros(16);
    out.u32(airport.packedIdent ? *airport.packedIdent : gf_encodeIdent(airport.ident)); // +40
    out.zeros(BGL_AIRPORT_FIXED_BYTES - 44);
    for (std::size_t m = 0; m < airport.subRecords.size(); ++m) {
        const std::string where = fmt::format("{}.{}.{}.{}", at.section, at.subsection, at.record, m);
        // Noted before anything of the sub-record is written, so the anchor points at its id. m
        // counts sub-records of all kinds together.
        anchors["sub" + where] = out.size();
        const BglSubRecord& sub = airport.subRecords[m];
        if (const auto* name = std::get_if<BglName>(&sub)) {
            RecordFrame nameFrame(out, BGL_SUB_NAME);
            out.text(name->bytes);
            nameFrame.finish();
        } else if (const auto* helipad = std::get_if<BglHelipad>(&sub)) {
            lf_writeHelipad(out, *helipad);
        } else if (const auto* parking = std::get_if<BglParkingList>(&sub)) {
            // The limit matters only when the count comes from the list itself; with an override
            // the list may have any length.
            if (!parking->countOverride && parking->entries.size() > std::numeric_limits<std::uint16_t>::max()) {
                throw std::invalid_argument("a parking list of more than 65535 entries");
            }
            RecordFrame parkingFrame(out, BGL_SUB_PARKING);
            out.u16(parking->countOverride ? *parking->countOverride
                                           : static_cast<std::uint16_t>(parking->entries.size())); // +6
            for (std::size_t e = 0; e < parking->entries.size(); ++e) {
                // The 6-byte header and the u16 count put entry 0 at +8 of the parking sub-record.
                anchors[fmt::format("entry{}.{}", where, e)] = out.size();
                lf_writeParkingEntry(out, parking->entries[e]);
            }
            parkingFrame.finish();
        } else {
            lf_writeRaw(out, std::get<BglRaw>(sub));
        }
    }
    frame.finish();
}

void lf_writeSubsectionRecords(ByteSink& out, const BglSubsection& subsection, std::size_t i, std::size_t j,
                               std::map<std::string, std::uint64_t>& anchors)
{
    for (std::size_t k = 0; k < subsection.records.size(); ++k) {
        anchors[fmt::format("record{}.{}.{}", i, j, k)] = out.size();
        if (const auto* airport = std::get_if<BglAirportRecord>(&subsection.records[k])) {
            lf_writeAirport(out, *airport, {i, j, k}, anchors);
        } else {
            lf_writeRaw(out, std::get<BglRaw>(subsection.records[k]));
        }
    }
}

// The flag of the section that owns the table decides. For a section that shares, callers pass the
// owner, whatever flags the sharing section writes in its own entry.
std::uint32_t lf_entryBytes(const BglSection& section)
{
    return (section.flags & BGL_FLAG_LONG_ENTRIES) != 0 ? BGL_LONG_SUBSECTION_ENTRY_BYTES : BGL_SUBSECTION_ENTRY_BYTES;
}

// Also used for counts, which share the 32-bit limit. 4294967295 is the largest value that passes.
std::uint32_t lf_narrowOffset(std::uint64_t offset)
{
    if (offset > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("the file would be larger than 4 GiB");
    }
    return static_cast<std::uint32_t>(offset);
}

} // namespace

std::uint32_t gf_encodeLatitude(double latDeg)
{
    // Counts down from the north pole: 90 gives 0, the equator 268435456 and -90 gives 536870912.
    // Only the fit in 32 bits is checked, so 91 is refused while -100 is not.
    return lf_packedUnits((90.0 - latDeg) / LAT_DEG_PER_UNIT, latDeg, "latitude");
}

std::uint32_t gf_encodeLongitude(double lonDeg)
{
    // Counts up from -180, which gives 0; longitude 0 gives 402653184.
    return lf_packedUnits((lonDeg + 180.0) / LON_DEG_PER_UNIT, lonDeg, "longitude");
}

std::uint32_t gf_encodeIdent(std::string_view ident)
{
    if (ident.empty() || ident.size() > IDENT_MAX_CHARS) {
        throw std::invalid_argument(fmt::format("ident \"{}\" is not 1 to {} characters", ident, IDENT_MAX_CHARS));
    }
    std::uint64_t value = 0;
    for (const char c : ident) {
        // The first character is the most significant digit. "A1" gives 12 * 38 + 3 = 459, and the
        // shift by 5 below makes that 14688.
        value = value * IDENT_BASE + lf_identDigit(c, ident);
    }
    // 38^5 fits in the 27 bits left above the shift.
    return static_cast<std::uint32_t>(value << IDENT_SHIFT);
}

std::uint64_t BglBytes::at(const std::string& anchor) const
{
    const auto found = anchors.find(anchor);
    if (found == anchors.end()) {
        // std::invalid_argument rather than the map's own exception, since that is the type
        // gf_bglFromTable catches to add the line number.
        throw std::invalid_argument(fmt::format("no anchor \"{}\" in the file written", anchor));
    }
    return found->second;
}

void gf_applyDamage(BglBytes& bgl, const BglDamage& damage)
{
    std::vector<std::uint8_t>& bytes = bgl.bytes;
    // A truncation has width 0, so it may name the exact end of the bytes, which changes nothing.
    // A patch must fit whole: in 100 bytes the last place for a u16 is 98.
    const std::uint64_t width = damage.kind == BglDamage::Kind::PatchU16   ? 2
                                : damage.kind == BglDamage::Kind::PatchU32 ? 4
                                                                           : 0;
    if (damage.offset + width > bytes.size()) {
        throw std::invalid_argument(
            fmt::format("damage at offset {} lies past the end of the {} bytes", damage.offset, bytes.size()));
    }
    ByteSink out{bytes};
    switch (damage.kind) {
    // The check above keeps the offset within the size, so this only ever shortens. The anchors
    // are left as they were and may then point past the end.
    case BglDamage::Kind::Truncate: bytes.resize(static_cast<std::size_t>(damage.offset)); break;
    case BglDamage::Kind::PatchU16:
        if (damage.value > std::numeric_limits<std::uint16_t>::max()) {
            throw std::invalid_argument(fmt::format("a u16 patch cannot hold {}", damage.value));
        }
        out.putU16(damage.offset, static_cast<std::uint16_t>(damage.value));
        break;
    case BglDamage::Kind::PatchU32: out.putU32(damage.offset, damage.value); break;
    }
}

BglBytes gf_writeBgl(const BglFile& file)
{
    BglBytes result;
    ByteSink out{result.bytes};
    const std::size_t sectionCount = file.sections.size();

    out.u32(BGL_MAGIC);
    out.u32(BGL_HEADER_BYTES);
    // Magic, header size and these 12 zeros bring the section count to +20.
    out.zeros(12);
    out.u32(lf_narrowOffset(sectionCount)); // +20
    out.zeros(BGL_HEADER_BYTES - 24);

    // Section entries first; their table offsets are patched below.
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const BglSection& section = file.sections[i];
        // Allowing only earlier sections rules out loops. Each link is checked in its own round,
        // so all links further down the chain have already passed when the walk below follows
        // them.
        if (section.sameSubsectionsAs && *section.sameSubsectionsAs >= i) {
            throw std::invalid_argument(
                fmt::format("section {} can only share the subsections of an earlier section", i));
        }
        const BglSection* ownerOf = &section;
        while (ownerOf->sameSubsectionsAs) { // each step goes to an earlier section
            ownerOf = &file.sections[*ownerOf->sameSubsectionsAs];
        }
        const BglSection& owner = *ownerOf;
        // Count and table size come from the owner, because a sharing section's own subsections
        // are never written.
        const auto count = lf_narrowOffset(owner.subsections.size());
        result.anchors[fmt::format("section{}", i)] = out.size();
        out.u32(section.type);
        out.u32(section.flags);
        out.u32(count);
        // Place of the table offset, +12 in the 20-byte entry. It is patched once the tables have
        // been laid out.
        out.u32(0);
        out.u32(lf_narrowOffset(std::uint64_t{count} * lf_entryBytes(owner)));
    }

    std::vector<std::uint64_t> tableOffsets(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const BglSection& section = file.sections[i];
        if (section.sameSubsectionsAs) {
            // The section shared with has a lower index, so its offset is already final, also
            // along a chain such as 2 to 1 to 0.
            tableOffsets[i] = tableOffsets[*section.sameSubsectionsAs];
        } else {
            tableOffsets[i] = out.size();
            for (std::size_t j = 0; j < section.subsections.size(); ++j) {
                // Only owners get subsection and record anchors: if section 1 shares with section
                // 0, there is no "subsection1.0".
                result.anchors[fmt::format("subsection{}.{}", i, j)] = out.size();
                out.zeros(lf_entryBytes(section));
            }
        }
        out.putU32(result.anchors.at(fmt::format("section{}", i)) + 12, lf_narrowOffset(tableOffsets[i]));
    }

    for (std::size_t i = 0; i < sectionCount; ++i) {
        const BglSection& section = file.sections[i];
        if (section.sameSubsectionsAs) {
            // The owner writes the records; doing it here as well would store them twice.
            continue;
        }
        for (std::size_t j = 0; j < section.subsections.size(); ++j) {
            const BglSubsection& subsection = section.subsections[j];
            out.zeros(subsection.padBytes);
            // Taken after the padding, so the zero bytes count neither in the record offset nor in
            // the size patched below.
            const std::uint64_t first = out.size();
            lf_writeSubsectionRecords(out, subsection, i, j, result.anchors);
            const std::uint64_t entry = result.anchors.at(fmt::format("subsection{}.{}", i, j));
            // Record count, offset and total size go to +4, +8 and +12 of the entry; its first
            // four bytes, and whatever a long entry has beyond 16, stay zero.
            out.putU32(entry + 4, lf_narrowOffset(subsection.records.size()));
            out.putU32(entry + 8, lf_narrowOffset(first));
            out.putU32(entry + 12, lf_bytesSince(out, first));
        }
    }
    result.anchors["end"] = out.size();
    // Called only for its exception: the last record may have pushed the size past 4 GiB even
    // though every offset before it fitted.
    lf_narrowOffset(out.size());

    // Applied in list order, so a patch after a truncation must fit the shortened bytes.
    // gf_bglFromTable leaves this list empty and applies its own damage afterwards.
    for (const BglDamage& damage : file.damage) {
        gf_applyDamage(result, damage);
    }
    return result;
}

void gf_writeBglFile(const BglFile& file, const std::filesystem::path& path)
{
    // Built in memory before the disk is touched, so a BglFile that is refused leaves no folder or
    // file behind.
    const BglBytes bgl = gf_writeBgl(file);
    std::error_code ec;
    if (path.has_parent_path()) {
        // The error code is not looked at, because a folder that could not be made shows up as a
        // failed write below.
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    // The length is passed explicitly, since the content is full of zero bytes. The view borrows
    // from bgl, which has to live until the write is done.
    const std::string_view content(reinterpret_cast<const char*>(bgl.bytes.data()), bgl.bytes.size());
    if (!gf_writeFileAtomically(path, content)) {
        throw std::runtime_error(fmt::format("{}: cannot be written", gf_pathToUtf8(path)));
    }
}

} // namespace bglwriter
