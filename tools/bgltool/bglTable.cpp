/*
 * Reads a text table line by line into a BglFile, has gf_writeBgl lay it out, and then damages the
 * resulting bytes. Each line is split into words by TableLine, and lf_readLine hangs the item on
 * the last section, subsection, record or sub-record held in TableState, so the order of lines is
 * the structure of the file. Damage lines are only collected while reading, because their anchors
 * have no offset until the bytes are written. Errors are std::invalid_argument, given the file
 * name and, where one line is to blame, its number.
 */
#include "tools/bgltool/bglTable.h"

#include "tools/toolsupport/csvRow.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace bglwriter {
namespace {

// Damage as the table states it. It becomes a BglDamage only after layout, when the anchor can be
// looked up and added to offset. offset is signed because "end-4" counts backwards from its
// anchor. value stays 0 for a truncation.
struct TableDamage {
    BglDamage::Kind kind;
    std::string anchor; // empty: offset is absolute
    std::int64_t offset = 0;
    std::uint32_t value = 0;
};

// One line being read: its words and where it stands, for the error texts.
class TableLine {
public:
    // The words are views into text, and the file name is a view too, so a TableLine must not
    // outlive the strings it was built from.
    TableLine(std::string_view fileName, std::size_t number, std::string_view text)
        : m_fileName(fileName), m_number(number)
    {
        std::size_t start = 0;
        while (start < text.size()) {
            // The min turns "nothing found" into the end of the text, so the last word needs no
            // blank after it. In a run of blanks end equals start and no word is stored: "a  b"
            // gives two words, not three.
            const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
            if (end > start) {
                m_words.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
    }

    [[noreturn]] void fail(std::string_view why) const
    {
        throw std::invalid_argument(fmt::format("{}:{}: {}", m_fileName, m_number, why));
    }
    std::size_t size() const { return m_words.size(); }
    // The error names the first word, so the line must have at least one. gf_bglFromTable drops
    // lines without words before anything calls this.
    std::string_view word(std::size_t i) const
    {
        if (i >= m_words.size()) {
            fail(fmt::format("{} needs more values (see the usage)", m_words.front()));
        }
        return m_words[i];
    }

    // Takes decimal or 0x hex. A leading zero does not mean octal: "010" is ten.
    std::uint64_t whole(std::size_t i, std::uint64_t max) const
    {
        std::string_view text = word(i);
        int base = 10;
        if (text.starts_with("0x") || text.starts_with("0X")) {
            // std::from_chars does not take a 0x prefix even in base 16, so it is removed here. A
            // bare "0x" leaves an empty text, which the check below rejects.
            text.remove_prefix(2);
            base = 16;
        }
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
        // The end test rejects trailing characters as in "12abc", and ec covers both no digits and
        // more than 64 bits. A minus sign is no digit for an unsigned value, so "-1" fails too.
        // The message uses word(i) to show the prefix as typed.
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max) {
            fail(fmt::format("\"{}\" is not a whole number from 0 to {}", word(i), max));
        }
        return value;
    }
    template <typename T>
    T whole(std::size_t i) const
    {
        // The limit is the largest value of T, so the cast cannot lose bits: whole<std::uint8_t>
        // accepts 255 and fails on 256.
        return static_cast<T>(whole(i, std::numeric_limits<T>::max()));
    }
    // Decimal only, unlike whole(): "0x10" stops at the x and fails. A minus sign is accepted, as
    // an elevation below sea level needs.
    std::int32_t signedWhole(std::size_t i) const
    {
        std::int32_t value = 0;
        const std::string_view text = word(i);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
            fail(fmt::format("\"{}\" is not a 32-bit whole number", text));
        }
        return value;
    }
    // Any float, nan and inf included: damage needs them.
    double real(std::size_t i) const
    {
        const std::string_view text = word(i);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A number beyond the range of a double, such as 1e400, sets ec and is refused, while the
        // word "inf" is accepted.
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
            fail(fmt::format("\"{}\" is not a number", text));
        }
        return value;
    }
    // "key value" pairs after the fixed words.
    template <typename OnKey>
    void options(std::size_t first, OnKey&& onKey) const
    {
        // onKey gets i by reference and steps it onto the value with ++i; the loop then steps to
        // the next key. For "section 3 flags 1 same 0", first is 2: "flags" at 2 takes its value
        // at 3, and the loop goes on with "same" at 4. A key without a value leaves i alone, and
        // returning false makes the line fail.
        for (std::size_t i = first; i < m_words.size(); ++i) {
            if (!onKey(m_words[i], i)) {
                fail(fmt::format("unknown option \"{}\"", m_words[i]));
            }
        }
    }

private:
    std::string_view m_fileName;
    std::size_t m_number;
    std::vector<std::string_view> m_words;
};

// "\x00" gives byte 0; any other character stands for itself.
std::string lf_unescape(std::string_view text, const TableLine& line)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash not followed by x is kept as it is. To write the two characters \x
        // themselves, use \x5Cx.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
            unsigned value = 0;
            const auto [end, ec] =
                std::from_chars(text.data() + i + 2, text.data() + std::min(i + 4, text.size()), value, 16);
            // The upper end is clipped to the text so that from_chars never reads past it; the
            // last test then refuses an escape cut short, such as "\x4" at the end.
            if (ec != std::errc{} || end != text.data() + std::min(i + 4, text.size()) || i + 4 > text.size()) {
                line.fail("\\x needs two hex digits");
            }
            bytes.push_back(static_cast<char>(value));
            // Three here and one from the loop skip the four characters of the escape, so "A\x20B"
            // becomes A, a blank and B.
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// "record0.0.0+2" -> ("record0.0.0", 2); "100" -> ("", 100).
TableDamage lf_damageAt(const TableLine& line, BglDamage::Kind kind)
{
    TableDamage damage{kind, {}, 0, 0};
    const std::string_view at = line.word(1);
    // A first digit decides for an absolute offset, so an anchor name can never start with one.
    // Absolute offsets may be hex; the number after an anchor is decimal only.
    if (!at.empty() && at.front() >= '0' && at.front() <= '9') {
        damage.offset = static_cast<std::int64_t>(line.whole(1, std::numeric_limits<std::uint32_t>::max()));
    } else {
        // Without a sign the whole word is the anchor and the offset stays 0. "end-4" splits into
        // "end" and -4.
        const std::size_t sign = std::min(at.find_first_of("+-"), at.size());
        damage.anchor = std::string(at.substr(0, sign));
        if (sign < at.size()) {
            std::int64_t delta = 0;
            const std::string_view digits = at.substr(sign + 1);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), delta);
            if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
                line.fail(fmt::format("\"{}\" is not ANCHOR+N or ANCHOR-N", at));
            }
            damage.offset = at[sign] == '-' ? -delta : delta;
        }
    }
    // Only the patches read a value, each limited to the width it will overwrite; a truncation has
    // none.
    if (kind == BglDamage::Kind::PatchU16) {
        damage.value = line.whole<std::uint16_t>(2);
    } else if (kind == BglDamage::Kind::PatchU32) {
        damage.value = line.whole<std::uint32_t>(2);
    }
    return damage;
}

// What the lines below add to.
struct TableState {
    BglFile file;
    std::vector<TableDamage> damage;

    // These four return the newest item at their level, each going through the one above it, so
    // the error names the outermost level that is missing. The references point into vectors and
    // hold only until the next item is added there.
    BglSection& section(const TableLine& line)
    {
        if (file.sections.empty()) {
            line.fail("no section above");
        }
        return file.sections.back();
    }
    BglSubsection& subsection(const TableLine& line)
    {
        BglSection& s = section(line);
        if (s.subsections.empty()) {
            line.fail("no subsection above");
        }
        return s.subsections.back();
    }
    BglAirportRecord& airport(const TableLine& line)
    {
        BglSubsection& s = subsection(line);
        // Only the very last record counts. After a "record" line, a "name" or "parking" line
        // fails even if an airport stands further up.
        if (s.records.empty() || !std::holds_alternative<BglAirportRecord>(s.records.back())) {
            line.fail("no airport record above");
        }
        return std::get<BglAirportRecord>(s.records.back());
    }
    BglParkingList& parking(const TableLine& line)
    {
        BglAirportRecord& a = airport(line);
        // The same holds one level down: a helipad or filler after the parking line closes the
        // list, and a later "stand" fails.
        if (a.subRecords.empty() || !std::holds_alternative<BglParkingList>(a.subRecords.back())) {
            line.fail("no parking sub-record above");
        }
        return std::get<BglParkingList>(a.subRecords.back());
    }
};

BglParking lf_stand(const TableLine& line)
{
    BglParking stand;
    // The limits are those of the bit fields in the entry's flags word: 6 bits for the name code,
    // 4 for the type and 12 for the number.
    stand.nameCode = static_cast<std::uint8_t>(line.whole(1, 63));
    stand.type = static_cast<std::uint8_t>(line.whole(2, 15));
    stand.number = static_cast<std::uint16_t>(line.whole(3, 4095));
    stand.radiusM = static_cast<float>(line.real(4));
    stand.headingDeg = static_cast<float>(line.real(5));
    stand.latDeg = line.real(6);
    stand.lonDeg = line.real(7);
    line.options(8, [&](std::string_view key, std::size_t& i) {
        if (key == "codes") {
            const std::string_view list = line.word(++i);
            for (const std::string_view code : toolsupport::gf_splitCsvLine(list)) {
                // The codes are appended, so a second "codes" adds to the first. Their length is
                // not checked here but when the entry is written.
                stand.airlineCodes.emplace_back(code);
            }
        } else if (key == "n") {
            // Overrides the count written in the entry without changing the codes, so the two can
            // be made to disagree.
            stand.codeCountN = line.whole<std::uint8_t>(++i);
        } else {
            return false;
        }
        return true;
    });
    return stand;
}

// Each item is read in full, options included, before it is attached to its parent, so a bad value
// is reported ahead of a missing parent.
void lf_readLine(std::string_view text, const TableLine& line, TableState& state)
{
    const std::string_view item = line.word(0);
    if (item == "section") {
        BglSection section;
        section.type = line.whole<std::uint32_t>(1);
        line.options(2, [&](std::string_view key, std::size_t& i) {
            if (key == "flags") {
                section.flags = line.whole<std::uint32_t>(++i);
            } else if (key == "same") {
                section.sameSubsectionsAs = static_cast<std::size_t>(line.whole<std::uint32_t>(++i));
            } else {
                return false;
            }
            return true;
        });
        state.file.sections.push_back(std::move(section));
    } else if (item == "subsection") {
        BglSubsection subsection;
        line.options(1, [&](std::string_view key, std::size_t& i) {
            if (key != "pad") {
                return false;
            }
            subsection.padBytes = line.whole<std::uint32_t>(++i);
            return true;
        });
        state.section(line).subsections.push_back(std::move(subsection));
    } else if (item == "airport") {
        BglAirportRecord airport;
        airport.ident = lf_unescape(line.word(1), line); // "EG\x20H" holds a blank
        airport.elevationMm = line.signedWhole(2);
        airport.latDeg = line.real(3);
        airport.lonDeg = line.real(4);
        line.options(5, [&](std::string_view key, std::size_t& i) {
            if (key != "packed") {
                return false;
            }
            // With this set the writer takes the value as it is and never encodes the ident, so an
            // ident that gf_encodeIdent would refuse can still stand on the line.
            airport.packedIdent = line.whole<std::uint32_t>(++i);
            return true;
        });
        state.subsection(line).records.emplace_back(std::move(airport));
    } else if (item == "name") {
        // Taken from the raw line and not from the words, because the split would lose runs of
        // blanks. Exactly one separator after the keyword is dropped: "name A  B" keeps both inner
        // blanks, and a bare "name" gives an empty name.
        const std::size_t start = text.find("name") + 4;
        const std::string_view rest = start < text.size() ? text.substr(start + 1) : std::string_view{};
        state.airport(line).subRecords.emplace_back(BglName{lf_unescape(rest, line)});
    } else if (item == "helipad") {
        state.airport(line).subRecords.emplace_back(
            BglHelipad{line.real(1), line.real(2), static_cast<float>(line.real(3))});
    } else if (item == "parking") {
        BglParkingList parking;
        line.options(1, [&](std::string_view key, std::size_t& i) {
            if (key != "count") {
                return false;
            }
            parking.countOverride = line.whole<std::uint16_t>(++i);
            return true;
        });
        state.airport(line).subRecords.emplace_back(std::move(parking));
    } else if (item == "stand") {
        state.parking(line).entries.push_back(lf_stand(line));
    } else if (item == "filler") {
        // The payload is zero bytes, at most 1 << 24 of them (16 MiB); a larger number is refused
        // before memory is taken for it.
        state.airport(line).subRecords.emplace_back(
            BglRaw{line.whole<std::uint16_t>(1), std::string(line.whole(2, 1u << 24), '\0'), false});
    } else if (item == "record") {
        BglRaw raw{line.whole<std::uint16_t>(1), std::string(line.whole(2, 1u << 24), '\0'), false};
        line.options(3, [&](std::string_view key, std::size_t&) {
            // The comparison serves as both the setting and the answer: any other key gives false
            // and the line fails as an unknown option.
            raw.size16 = key == "size16";
            return raw.size16;
        });
        state.subsection(line).records.emplace_back(std::move(raw));
    } else if (item == "truncate") {
        state.damage.push_back(lf_damageAt(line, BglDamage::Kind::Truncate));
    } else if (item == "patch16") {
        state.damage.push_back(lf_damageAt(line, BglDamage::Kind::PatchU16));
    } else if (item == "patch32") {
        state.damage.push_back(lf_damageAt(line, BglDamage::Kind::PatchU32));
    } else {
        line.fail(fmt::format("unknown item \"{}\"", item));
    }
}

} // namespace

BglBytes gf_bglFromTable(std::string_view text, std::string_view fileName)
{
    TableState state;
    // Runs parallel to state.damage: entry d holds the table line that damage d came from. It
    // works because one line adds at most one damage.
    std::vector<std::size_t> damageLines;
    toolsupport::gf_forEachLine(text, [&](std::string_view lineText, std::size_t number) {
        const std::size_t hash = lineText.find('#');
        // A name may hold "#": only a comment outside a name line is cut.
        const bool isName = lineText.find_first_not_of(" \t") != std::string_view::npos &&
                            lineText.substr(lineText.find_first_not_of(" \t")).starts_with("name ");
        if (!isName && hash != std::string_view::npos) {
            lineText = lineText.substr(0, hash);
        }
        const TableLine line(fileName, number, lineText);
        // A line that is blank, or was only a comment, ends here, before anything asks for its
        // first word.
        if (line.size() == 0) {
            return;
        }
        const std::size_t before = state.damage.size();
        lf_readLine(lineText, line, state);
        if (state.damage.size() > before) {
            damageLines.push_back(number);
        }
    });

    // What the writer refuses may concern the file as a whole, so only the file name is put in
    // front, without a line number.
    BglBytes bgl = [&] {
        try {
            return gf_writeBgl(state.file);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(fmt::format("{}: {}", fileName, e.what()));
        }
    }();
    // Damage is applied in table order and each step sees the bytes left by the one before.
    // Anchors keep the offsets of the undamaged layout, so after "truncate end-10" a "patch16
    // end-4" lies past the end and fails.
    for (std::size_t d = 0; d < state.damage.size(); ++d) {
        const TableDamage& damage = state.damage[d];
        try {
            // With record0.0.0 at 96, "record0.0.0+2" gives 98, where the record's size field
            // starts.
            const std::int64_t base = damage.anchor.empty() ? 0 : static_cast<std::int64_t>(bgl.at(damage.anchor));
            const std::int64_t offset = base + damage.offset;
            // Must come before the cast: -1 would become the largest 64-bit number, and adding a
            // patch width of 2 would wrap it round to 1.
            if (offset < 0) {
                throw std::invalid_argument(fmt::format("offset {} lies before the file", offset));
            }
            gf_applyDamage(bgl, {damage.kind, static_cast<std::uint64_t>(offset), damage.value});
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(fmt::format("{}:{}: {}", fileName, damageLines[d], e.what()));
        }
    }
    return bgl;
}

} // namespace bglwriter
