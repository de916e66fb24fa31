/*
 * Makes aircraft.cfg files as input for something that scans or parses them, with lists of the
 * sections and titles they hold. gf_runLiverygen picks one of three jobs: a random corpus, a demo
 * tree or fuzz seeds. For the corpus and the seeds, real files are rewritten by lf_makeCorpusFile,
 * damaged by lf_applyDefect where a defect is due, and only then encoded, so text stays UTF-8
 * until the last step. A FileInfo travels beside the text and becomes the manifest rows, so the
 * two must change together. One random engine and one registration counter serve a whole run,
 * which makes the order of draws part of the output.
 */
#include "tools/liverygen/liveryGen.h"

#include "core/fileUtil.h"
#include "core/textConvert.h"
#include "liveries/cfgReading.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace liverygen {
namespace {

namespace fs = std::filesystem;

// A uniform pick from n; the engine's raw output is the same everywhere.
std::size_t lf_pick(std::mt19937& rng, std::size_t n)
{
    // n must not be zero; the lists passed in are checked for emptiness when they are loaded. The
    // standard distribution classes may give different numbers on different libraries, so the
    // remainder is taken by hand: a raw 205 with n = 100 gives 5.
    return static_cast<std::size_t>(rng()) % n;
}

// Changes ASCII letters only and ignores the locale. Bytes of multi-byte UTF-8 characters stay as
// they are and the length does not change, so an offset found in the result also fits the original
// text.
std::string lf_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string lf_readFile(const fs::path& path)
{
    // Binary mode keeps line ends as they are on disk; text mode would turn CR LF into LF on
    // Windows.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot read {}", gf_pathToUtf8(path)));
    }
    std::ostringstream bytes;
    // An empty file makes this insertion set the fail bit on bytes, but str() still returns an
    // empty string, so an empty file is no error here.
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates the missing parent folders first, so callers can name a path deep in a new tree. A
// failed write throws, which ends the whole run instead of leaving a file out of step with the
// manifest.
void lf_writeFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    if (!gf_writeFileAtomically(path, bytes)) {
        throw std::runtime_error(fmt::format("cannot write {}", gf_pathToUtf8(path)));
    }
}

// Splits at LF only; a CR before it stays at the end of its line. A final LF does not add an empty
// line: "a\nb\n" and "a\nb" both give two lines, and empty text gives none.
std::vector<std::string> lf_splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size()) {
                lines.emplace_back(text.substr(start));
            }
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Ends each line with LF, the last one too, so text that lacked a final line end gains one after a
// split and a join.
std::string lf_joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// "key = value" as the files write it: the key in lower case, the raw value
// (after '=' and blanks, up to the last non-blank) and where the value starts.
struct KeyLine {
    std::string key;
    std::string value;
    // Byte offset into the line, used by lf_withValue to keep everything before it. It equals the
    // line's length when only blanks follow '='.
    std::size_t valueAt = 0;
};

// Walks the line once: blanks, key characters, blanks, '=', blanks, value. For title = "X" the key
// is title, valueAt is 8 and the value keeps its quotes. Comments, section headers and blank lines
// give nullopt because no key character comes first.
std::optional<KeyLine> lf_keyLine(std::string_view line)
{
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t keyStart = i;
    // The cast matters: isalnum has undefined behaviour for a negative char, which bytes above
    // 0x7F can be.
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) != 0 || line[i] == '_')) {
        ++i;
    }
    if (i == keyStart) {
        return std::nullopt;
    }
    KeyLine key{lf_lower(line.substr(keyStart, i - keyStart)), {}, 0};
    i = line.find_first_not_of(" \t", i);
    if (i == std::string_view::npos || line[i] != '=') {
        return std::nullopt;
    }
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string_view::npos) {
        // A key with nothing after '=' still counts as a key line, with an empty value, so that a
        // new value can be appended to it.
        key.valueAt = line.size();
        return key;
    }
    // CR is trimmed along with blanks here, so a value from a CR LF file does not end in CR. A
    // trailing comment is still part of the value.
    const auto last = line.find_last_not_of(" \t\r");
    key.valueAt = i;
    key.value = std::string(line.substr(i, last + 1 - i));
    return key;
}

// Returns what stands between the first two quotes and drops anything after the second: "A" ; note
// gives A. A value that does not start with a quote, or has no closing one, comes back whole.
std::string lf_unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"') {
        const auto close = value.find('"', 1);
        if (close != std::string_view::npos) {
            return std::string(value.substr(1, close - 1));
        }
    }
    return std::string(value);
}

// The number of a "[FLTSIM.N]" header, empty for any other line.
std::string lf_sectionNumber(std::string_view line)
{
    const auto lower = lf_lower(line);
    const auto start = lower.find_first_not_of(" \t");
    // The prefix is compared in lower case, so [FLTSIM.3] and [fltsim.3] both give 3. The part
    // before ']' is not checked for digits.
    if (start == std::string::npos || lower.compare(start, 8, "[fltsim.") != 0) {
        return {};
    }
    const auto close = lower.find(']', start);
    // A header with nothing between the dot and ']' yields an empty string too, which callers
    // treat as not being a FLTSIM section.
    return close == std::string::npos ? std::string{} : lower.substr(start + 8, close - start - 8);
}

bool lf_isSectionStart(std::string_view line)
{
    const auto start = line.find_first_not_of(" \t");
    return start != std::string_view::npos && line[start] == '[';
}

// Replaces the value of a key line, keeping its quoting.
std::string lf_withValue(std::string_view line, const KeyLine& key, std::string_view value)
{
    const bool quoted = !key.value.empty() && key.value.front() == '"';
    // Only the text up to valueAt is kept. Whatever followed the old value, such as a comment or a
    // CR, goes with it.
    std::string out(line.substr(0, key.valueAt));
    if (quoted) {
        out += '"';
        out += value;
        out += '"';
    } else {
        out += value;
    }
    return out;
}

// Decodes UTF-8 and throws with the byte position when a lead byte, a continuation byte or the
// length is wrong. gf_encodeText also calls it just for that check and drops the result.
std::vector<char32_t> lf_codePoints(std::string_view utf8)
{
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The top bits of the lead byte give the length: 110 means two bytes, 1110 three and 11110
        // four. A stray continuation byte matches none of them and gets 0, which throws below, as
        // does a character cut off by the end of the text.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) {
            throw std::invalid_argument(fmt::format("not UTF-8 at byte {}", i));
        }
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. C3 BC thus gives 3, then (3 << 6) | 0x3C = 0xFC, which is ü.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                throw std::invalid_argument(fmt::format("not UTF-8 at byte {}", i + k));
            }
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Puts a CR before each LF without looking at what stands before it, so the input is expected to
// use plain LF.
std::string lf_withCrlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Starts with the byte order mark, then writes the text with CR LF line ends, two bytes a unit in
// the chosen order. Bad UTF-8 throws from lf_codePoints.
std::string lf_utf16(std::string_view utf8, bool bigEndian)
{
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    const auto unit = [&](std::uint16_t u) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (const char32_t c : lf_codePoints(lf_withCrlf(utf8))) {
        if (c >= 0x10000) {
            // Characters above U+FFFF need a surrogate pair. U+1F600 leaves v = 0xF600, whose
            // upper ten bits give 0xD83D and lower ten bits 0xDE00.
            const char32_t v = c - 0x10000;
            unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

// The comment line that puts a two-byte character across byte 1027, after the
// first line; the text unchanged when its first line is too long for that.
std::string lf_across1027(std::string_view utf8)
{
    const auto firstEnd = utf8.find('\n');
    // The comment starts at firstEnd + 1 and needs its ';' and at least one dash before offset
    // 1026. Without this check the unsigned dash count below could wrap round to a huge number.
    if (firstEnd == std::string_view::npos || firstEnd + 2 >= 1026) {
        return std::string(utf8);
    }
    const std::size_t commentAt = firstEnd + 1;
    std::string out(utf8.substr(0, commentAt));
    out += ';';
    // Fills the text up to exactly 1026 bytes. With [VERSION] as the first line, commentAt is 10,
    // so ';' and 1015 dashes follow, and the next character starts at offset 1026, counted from 0.
    // A reader that takes 1027 bytes then gets only half of it.
    out.append(1026 - commentAt - 1, '-');
    out += "\xC3\xA9\n"; // é at bytes 1026 and 1027
    out += utf8.substr(commentAt);
    return out;
}

// ---------------------------------------------------------------- inputs

struct RealFile {
    std::string relative; // below data/liveries, '/' separated
    std::string folder;   // the aircraft.cfg's folder name
    std::string text;
};

std::vector<RealFile> lf_realFiles(const fs::path& dataDir)
{
    const fs::path root = dataDir / "liveries";
    std::vector<RealFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().filename() == "aircraft.cfg") {
            const auto relative = entry.path().lexically_relative(root).generic_u8string();
            files.push_back({std::string(relative.begin(), relative.end()),
                             gf_pathToUtf8(entry.path().parent_path().filename()), lf_readFile(entry.path())});
        }
    }
    // Directory iteration has no fixed order, and the corpus picks files by index. Sorting by
    // relative path makes the same data folder give the same output on each machine.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.relative < b.relative; });
    // Callers index this list modulo its size and use its first entry, so an empty result has to
    // stop here.
    if (files.empty()) {
        throw std::runtime_error(fmt::format("no aircraft.cfg below {}", gf_pathToUtf8(root)));
    }
    return files;
}

// The first column of a CSV file with a header line.
std::vector<std::string> lf_firstColumn(const fs::path& path)
{
    std::vector<std::string> values;
    const auto lines = lf_splitLines(lf_readFile(path));
    // Starts at 1 to skip the header line. Columns are cut at the first comma with no regard to
    // quotes, which suits plain codes.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string value = lines[i].substr(0, lines[i].find(','));
        // A line without a comma is taken whole, so its CR from a CR LF file has to go here.
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        if (!value.empty()) {
            values.push_back(std::move(value));
        }
    }
    // lf_pick divides by the number of entries, so an empty list is refused here and not at the
    // first pick.
    if (values.empty()) {
        throw std::runtime_error(fmt::format("no rows in {}", gf_pathToUtf8(path)));
    }
    return values;
}

std::vector<std::string> lf_airlineCodes(const fs::path& dataDir)
{
    return lf_firstColumn(dataDir / "refdata" / "public" / "openflights-airlines.csv");
}

std::vector<std::string> lf_typeCodes(const fs::path& dataDir)
{
    return lf_firstColumn(dataDir / "refdata" / "public" / "faa-acd-2023-09-07.csv");
}

// ---------------------------------------------------------------- one file

struct SectionInfo {
    // Kept as text, since it goes into the manifest just as the header spells it.
    std::string number;
    std::string title;
    std::string airline;
};

struct FileInfo {
    std::vector<SectionInfo> sections;
    std::string designator;
    std::string baseType;
    // A designator given in the file wins over the type derived from its base_container. Both
    // empty means that the type is unknown, and the manifest column stays blank.
    std::string type() const { return designator.empty() ? baseType : designator; }
};

// Reads what a file gives, without changing it.
FileInfo lf_describe(const std::vector<std::string>& lines)
{
    FileInfo info;
    bool inSection = false;
    for (const auto& line : lines) {
        if (lf_isSectionStart(line)) {
            const auto number = lf_sectionNumber(line);
            // A header of another kind ends the section, so a title or airline below it is not
            // credited to the FLTSIM section before it. The designator and the base are accepted
            // wherever they stand.
            inSection = !number.empty();
            if (inSection) {
                info.sections.push_back({number, {}, {}});
            }
            continue;
        }
        const auto key = lf_keyLine(line);
        if (!key) {
            continue;
        }
        // For each key below, the first non-empty value wins and later ones are ignored. A title
        // that is empty at first can therefore still be filled by a second title line of the same
        // section.
        const auto value = lf_unquoted(key->value);
        if (key->key == "icao_type_designator" && info.designator.empty()) {
            info.designator = value;
        } else if (key->key == "base_container" && info.baseType.empty() && value.size() > 3) {
            // Skips the three characters of the "..\" prefix, so ..\Asobo_CJ4 is looked up as
            // Asobo_CJ4. The size check above keeps substr from running on a shorter value.
            info.baseType = gf_stockModelType(value.substr(3));
        } else if (inSection && key->key == "title" && info.sections.back().title.empty()) {
            info.sections.back().title = value;
        } else if (inSection && key->key == "icao_airline" && info.sections.back().airline.empty()) {
            info.sections.back().airline = value;
        }
    }
    return info;
}

// Exactly three ASCII capitals. lf_makeCorpusFile uses it to leave empty or unusual airline values
// of the real files untouched.
bool lf_isAirlineCode(std::string_view value)
{
    return value.size() == 3 && std::all_of(value.begin(), value.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Writes the last width base-36 digits, filled with zeros on the left: 37 with width 5 gives
// 00011. Larger values lose their high digits, so results repeat after 36^width.
std::string lf_base36(std::uint64_t value, std::size_t width)
{
    constexpr std::string_view DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out(width, '0');
    for (std::size_t i = width; i-- > 0;) {
        out[i] = DIGITS[value % 36];
        value /= 36;
    }
    return out;
}

// Title endings: ASCII and not; the cp1252 one fits that code page.
constexpr std::string_view LATIN_ENDING = " Z\xC3\xBCrich \xC3\x89"
                                          "dition";
// Picked by index + section number modulo 5. The two empty entries keep two titles in five plain
// ASCII. The order is part of the output: moving an entry changes the titles of a given seed.
constexpr std::string_view TITLE_ENDINGS[] = {"", "", LATIN_ENDING, " \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                                              " \xE6\x9D\xB1\xE4\xBA\xAC"};

// The inputs that are loaded once per run and then only read. None of the three lists is empty,
// because their loaders throw in that case.
struct Tables {
    std::vector<RealFile> real;
    std::vector<std::string> airlines;
    std::vector<std::string> types;
};

struct MadeFile {
    std::string text; // UTF-8, LF
    FileInfo info;
};

// A real file with new titles, airlines, types, registrations and a stock base.
MadeFile lf_makeCorpusFile(const RealFile& real, std::size_t index, Encoding encoding, const Tables& tables,
                           std::mt19937& rng, std::uint64_t& registrationSerial)
{
    // Lines are edited in place and those that match no rule below are kept, so the result has the
    // layout and the oddities of the real file.
    auto lines = lf_splitLines(real.text);
    std::string sectionNumber;
    for (auto& line : lines) {
        if (lf_isSectionStart(line)) {
            sectionNumber = lf_sectionNumber(line);
            continue;
        }
        const auto key = lf_keyLine(line);
        if (!key) {
            continue;
        }
        const auto value = lf_unquoted(key->value);
        if (key->key == "title" && !sectionNumber.empty()) {
            // A cp1252 file can hold only Latin-1 characters, so it always gets the Latin ending.
            // The Cyrillic and Japanese ones would make gf_encodeText throw.
            const bool latin = encoding == Encoding::Cp1252 || encoding == Encoding::Utf8Across1027;
            std::size_t number = 0;
            for (const char c : sectionNumber) {
                // Reads the section number as decimal; a character that is no digit counts as 0.
                // Index 7 with section 12 gives (7 + 12) % 5 = 4, the last ending.
                number = number * 10 + static_cast<std::size_t>(c >= '0' && c <= '9' ? c - '0' : 0);
            }
            const std::size_t ending = (index + number) % std::size(TITLE_ENDINGS);
            // The file index and the section number together keep titles apart across the corpus:
            // file 7, section 2 reads 00007-2.
            const auto title = fmt::format("Liverygen {} {:05d}-{}{}", real.folder, index, sectionNumber,
                                           latin ? LATIN_ENDING : TITLE_ENDINGS[ending]);
            // Each replacement below that calls lf_pick takes one number from the engine. Adding,
            // removing or reordering such a call shifts the later picks and so changes the output
            // for a given seed.
            line = lf_withValue(line, *key, title);
        } else if (key->key == "icao_airline" && lf_isAirlineCode(value)) {
            line = lf_withValue(line, *key, tables.airlines[lf_pick(rng, tables.airlines.size())]);
        } else if (key->key == "icao_type_designator") {
            // Unlike the airline, this is replaced whatever the old value was, even if it was
            // empty.
            line = lf_withValue(line, *key, tables.types[lf_pick(rng, tables.types.size())]);
        } else if (key->key == "base_container" && value.size() > 3 && gf_stockModelType(value.substr(3)).empty()) {
            // Reached only for a base that the stock table does not know, because
            // gf_stockModelType gave an empty type. Known bases stay as they are.
            const auto& stock = gf_stockModels()[lf_pick(rng, gf_stockModels().size())];
            line = lf_withValue(line, *key, fmt::format("..\\{}", stock.first));
        } else if (key->key == "atc_id" && value.size() >= 5) {
            // The serial runs on across all files of the run, so registrations do not repeat until
            // 36^5, about 60 million, have been used. Values shorter than five bytes are left
            // alone.
            line = lf_withValue(line, *key, "BX-" + lf_base36(registrationSerial++, 5));
        }
    }
    // The description is read back from the edited lines and not collected along the way, so it
    // follows the same first-value rule as for any other file.
    MadeFile made{lf_joinLines(lines), lf_describe(lines)};
    return made;
}

// The index of the line holding the first section's title.
std::optional<std::size_t> lf_firstTitleLine(const std::vector<std::string>& lines)
{
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lf_isSectionStart(lines[i])) {
            inSection = !lf_sectionNumber(lines[i]).empty();
            continue;
        }
        const auto key = lf_keyLine(lines[i]);
        // Only a title inside a FLTSIM section counts; one in another section is passed over.
        if (inSection && key && key->key == "title") {
            return i;
        }
    }
    return std::nullopt;
}

// Stands in for the lone surrogate while the text is still UTF-8. It takes one UTF-16 unit, so
// lf_encodeWithDefect can swap it without moving any other byte.
constexpr std::string_view SURROGATE_MARK = "\xEE\x80\x80"; // U+E000, replaced after encoding

// Damages the text and adjusts made.info where the expected reading changes. Must run before
// encoding and before the rows are written. A file without a section title is left as it is,
// except for EmptyFile, which needs no title.
void lf_applyDefect(MadeFile& made, Defect defect)
{
    auto lines = lf_splitLines(made.text);
    const auto titleAt = lf_firstTitleLine(lines);
    if (defect == Defect::EmptyFile) {
        made.text.clear();
        // With no sections left, lf_addRows writes a single row with blank section fields for this
        // file.
        made.info.sections.clear();
        return;
    }
    if (!titleAt) {
        return;
    }
    // Dereferencing is fine here: lf_firstTitleLine only returns a line that lf_keyLine could
    // parse.
    const auto key = *lf_keyLine(lines[*titleAt]);
    const auto title = lf_unquoted(key.value);
    switch (defect) {
    case Defect::DuplicateKeys:
        // The extra lines go straight after the title, so the original title remains the first one
        // in its section and the duplicate comes second.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*titleAt) + 1,
                     {fmt::format("title=\"{} duplicate\"", title), "icao_airline=\"ZZZ\"", "atc_id=\"BX-DUPLI\"",
                      "icao_airline=\"DLH\""});
        break;
    case Defect::Header10001:
        lines.emplace_back("[FLTSIM.10001]");
        lines.push_back(fmt::format("title=\"{} 10001\"", title));
        lines.emplace_back("icao_airline=\"SWR\"");
        // The added section is valid content and not just noise, so it is also recorded and its
        // title goes into the installed list.
        made.info.sections.push_back({"10001", title + " 10001", "SWR"});
        break;
    case Defect::LongTitle: {
        std::string longTitle = "Liverygen long title ";
        // Fills the title up to exactly 100,000 bytes: 21 of fixed text and 99,979 times L.
        longTitle.append(100'000 - longTitle.size(), 'L');
        lines[*titleAt] = lf_withValue(lines[*titleAt], key, longTitle);
        // The empty title keeps the long one out of the manifest and makes lf_install skip the
        // section.
        made.info.sections.front().title.clear();
        break;
    }
    case Defect::BrokenSurrogate:
        // Only the text gets the mark; made.info keeps the title without it.
        lines[*titleAt] = lf_withValue(lines[*titleAt], key, std::string(SURROGATE_MARK) + title);
        break;
    // Written without quotes, so the title ends at the note and not at a quote. The note holds
    // quotes of its own, which a reader looking for the first quoted text would take by mistake.
    // The recorded title stays the bare one.
    case Defect::TrailingComment: lines[*titleAt] = fmt::format("title = {} ; a note, \"not the title\"", title); break;
    case Defect::None:
    case Defect::EmptyFile: break;
    }
    made.text = lf_joinLines(lines);
}

// Encodes the text and then makes the one change that has to be done on bytes. BrokenSurrogate
// needs UTF-16LE, which both callers choose for it; the byte pair searched for below is specific
// to that order.
std::string lf_encodeWithDefect(const MadeFile& made, Encoding encoding, Defect defect)
{
    std::string bytes = gf_encodeText(made.text, encoding);
    if (defect == Defect::BrokenSurrogate) {
        // U+E000 is 00 E0 in UTF-16LE: becomes a high surrogate with no low one after it.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            // Starts after the two-byte mark and steps by whole units, so a match cannot straddle
            // two characters. 00 E0 becomes 00 D8, the unit 0xD800, and the title's first
            // character follows it. Only the first match is changed.
            if (bytes[i] == '\x00' && bytes[i + 1] == '\xE0') {
                bytes[i + 1] = '\xD8';
                break;
            }
        }
    }
    return bytes;
}

// ---------------------------------------------------------------- trees

void lf_addRows(TreeResult& result, const std::string& file, Encoding encoding, Defect defect, const FileInfo& info)
{
    // A file without sections still gets one row, so the manifest names every file written.
    // gf_writeDemoTree relies on this when it counts back over the rows just added.
    if (info.sections.empty()) {
        result.rows.push_back({file,
                               std::string(gf_encodingName(encoding)),
                               std::string(gf_defectName(defect)),
                               {},
                               {},
                               {},
                               info.type()});
    }
    for (const auto& section : info.sections) {
        result.rows.push_back({file, std::string(gf_encodingName(encoding)), std::string(gf_defectName(defect)),
                               section.number, section.title, section.airline, info.type()});
    }
}

// Writes both lists beside the Community folder, in the order in which the rows and titles were
// added. Call it after the last file, since each call writes the lists anew.
void lf_writeLists(const fs::path& out, TreeResult& result)
{
    std::string manifest = "file\tencoding\tdefect\tsection\ttitle\tairline\ttype\n";
    for (const auto& row : result.rows) {
        manifest += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", row.file, row.encoding, row.defect, row.section,
                                row.title, row.airline, row.type);
    }
    lf_writeFile(out / MANIFEST_FILE, manifest);
    std::string installed;
    for (const auto& title : result.installedTitles) {
        installed += title;
        installed += '\n';
    }
    lf_writeFile(out / INSTALLED_TITLES_FILE, installed);
}

// Titles once each, in written order.
void lf_install(TreeResult& result, std::unordered_set<std::string>& seen, const FileInfo& info)
{
    for (const auto& section : info.sections) {
        // seen belongs to the caller and lives for the whole tree, so a title that comes back in a
        // later file is dropped too. Empty titles are never listed.
        if (!section.title.empty() && seen.insert(section.title).second) {
            result.installedTitles.push_back(section.title);
        }
    }
}

void lf_freshTree(const fs::path& out)
{
    // Files of an earlier, larger run would otherwise stay in the tree without a manifest row.
    // Only Community is removed; other content of the output folder is kept.
    fs::remove_all(out / "Community");
    fs::create_directories(out / "Community");
}

// Spends exactly one draw. The limits are running totals, so the shares in percent are 55, 9, 9,
// 8, 7, 6 and 6: a roll of 63 is Utf8Bom, 64 is Utf8Crlf.
Encoding lf_corpusEncoding(std::mt19937& rng)
{
    const auto roll = lf_pick(rng, 100);
    if (roll < 55) {
        return Encoding::Utf8;
    }
    if (roll < 64) {
        return Encoding::Utf8Bom;
    }
    if (roll < 73) {
        return Encoding::Utf8Crlf;
    }
    if (roll < 81) {
        return Encoding::Utf16Le;
    }
    if (roll < 88) {
        return Encoding::Utf16Be;
    }
    if (roll < 94) {
        return Encoding::Cp1252;
    }
    return Encoding::Utf8Across1027;
}

// Used in this order by lf_corpusDefect and gone through once by gf_writeFuzzSeeds.
constexpr Defect DEFECT_CYCLE[] = {Defect::DuplicateKeys,   Defect::Header10001, Defect::LongTitle,
                                   Defect::BrokenSurrogate, Defect::EmptyFile,   Defect::TrailingComment};

// One file in a hundred is damaged, by position and not by chance: file 37 gets DuplicateKeys, 137
// Header10001, 537 TrailingComment and 637 DuplicateKeys again. A corpus of 37 files or fewer has
// none.
Defect lf_corpusDefect(std::size_t index)
{
    if (index % 100 != 37) {
        return Defect::None;
    }
    return DEFECT_CYCLE[(index / 100) % std::size(DEFECT_CYCLE)];
}

std::string lf_corpusPackage(std::size_t index)
{
    // A hundred files share a package, so each full package holds exactly one damaged file. Files
    // 300 to 399 go to package 003, the first with a non-ASCII name.
    const std::size_t package = index / 100;
    constexpr std::string_view ENDINGS[] = {"",
                                            "",
                                            "",
                                            "-Z\xC3\xBCrich",
                                            "",
                                            "",
                                            "-\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                                            "",
                                            "",
                                            "-\xE6\x9D\xB1\xE4\xBA\xAC"};
    return fmt::format("liverygen-{:03d}{}", package, ENDINGS[package % std::size(ENDINGS)]);
}

// A hand-written livery section file.
struct HandLivery {
    std::string_view folder;
    std::string_view title;
    std::string_view airline;
    std::string_view type;
};

// The Zurich flights the rule set cannot serve get one livery each.
constexpr HandLivery ZURICH_LIVERIES[] = {
    {"B738_Corendon_T\xC3\xBCrkiye", "Boeing 737-800 Corendon Airlines", "CAI", "B738"},
    {"B738_Enter_Air_\xC5\x81\xC3\xB3\x64\xC5\xBA", "Boeing 737-800 Enter Air", "ENT", "B738"},
    {"B77W_Schlepp_Z\xC3\xBCrich", "Boeing 777-300ER Private", "ZZZZ", "B77W"},
    {"A343_Swiss_Z\xC3\xBCrich", "Airbus A340-300 Swiss", "SWR", "A343"},
    {"A333_Air_Canada_Montr\xC3\xA9\x61l", "Airbus A330-300 Air Canada", "ACA", "A333"},
    {"E195_Austrian_\xC3\x96sterreich", "Embraer E195 Austrian", "AUA", "E195"},
    {"A320_Lufthansa_K\xC3\xB6ln", "Airbus A320 Lufthansa", "DLH", "A320"},
};

std::string lf_handFile(const HandLivery& livery)
{
    // The file states its type directly and has no base_container, so lf_describe takes the type
    // from the designator.
    return fmt::format("[VERSION]\nmajor = 1\nminor = 0\n\n[GENERAL]\nicao_type_designator = \"{}\"\n\n"
                       "[FLTSIM.0]\ntitle = \"{}\"\nicao_airline = \"{}\"\natc_parking_types = \"GATE,RAMP\"\n",
                       livery.type, livery.title, livery.airline);
}

// The package of each rule-set base, and its folder there.
struct BasePlace {
    std::string_view base;
    std::string_view package;
    std::string_view folder;
};
constexpr BasePlace BASE_PLACES[] = {
    {"Asobo_A320_NEO", "aig-aitraffic-oci-beta", "Asobo_A320_NEO"},
    {"Asobo_B787_10", "aig-aitraffic-oci-beta", "Asobo_B787_10"},
    {"Asobo_CJ4", "aig-aitraffic-oci-beta", "Asobo_CJ4_\xE5\x8C\x97\xE4\xBA\xAC"},
    {"Asobo_Longitude", "aig-aitraffic-oci-beta", "Asobo_Longitude"},
    {"Asobo_B747_8i", "fsltl-traffic-base", "Asobo_B747_8i"},
    {"Asobo_TBM930", "fsltl-traffic-base", "Asobo_TBM930_\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"},
    {"Asobo_208B_GRAND_CARAVAN_EX", "fsltl-traffic-base", "Asobo_208B_GRAND_CARAVAN_EX"},
    {"Aerosoft_CRJ_700", "fsltl-traffic-base", "Aerosoft_CRJ_700"},
};

// The XML attribute name="value" of a rule line; empty when absent.
std::string lf_attribute(std::string_view line, std::string_view name)
{
    // The leading space makes sure that a whole attribute name is matched: asking for Name does
    // not find ModelName.
    const auto key = fmt::format(" {}=\"", name);
    const auto at = line.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    const auto start = at + key.size();
    const auto end = line.find('"', start);
    return end == std::string_view::npos ? std::string{} : std::string(line.substr(start, end - start));
}

// Returns the text between the markers without the spaces around it: <!-- BASE: Asobo_CJ4 -->
// gives BASE: Asobo_CJ4. Both markers must be on the same line; otherwise the result is empty.
std::string lf_commentBody(std::string_view line)
{
    const auto start = line.find("<!--");
    const auto end = line.find("-->");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) {
        return {};
    }
    std::string body(line.substr(start + 4, end - start - 4));
    const auto first = body.find_first_not_of(' ');
    const auto last = body.find_last_not_of(' ');
    return first == std::string::npos ? std::string{} : body.substr(first, last + 1 - first);
}

} // namespace

// These names go into the manifest and into the file names of the fuzz seeds, so changing one
// changes the output.
std::string_view gf_encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return "utf8";
    case Encoding::Utf8Bom: return "utf8-bom";
    case Encoding::Utf8Crlf: return "utf8-crlf";
    case Encoding::Utf16Le: return "utf16le";
    case Encoding::Utf16Be: return "utf16be";
    case Encoding::Cp1252: return "cp1252";
    case Encoding::Utf8Across1027: return "utf8-across-1027";
    }
    return "?";
}

// The names fill the manifest's defect column and the names of the damaged fuzz seeds. The demo
// tree adds one more, decoy, that has no enum value.
std::string_view gf_defectName(Defect defect)
{
    switch (defect) {
    case Defect::None: return "none";
    case Defect::DuplicateKeys: return "duplicate-keys";
    case Defect::Header10001: return "header-10001";
    case Defect::LongTitle: return "long-title";
    case Defect::BrokenSurrogate: return "broken-surrogate";
    case Defect::EmptyFile: return "empty-file";
    case Defect::TrailingComment: return "trailing-comment";
    }
    return "?";
}

// Takes valid UTF-8 with LF line ends and returns the bytes to store. Each encoding checks the
// input through lf_codePoints, so bad UTF-8 throws instead of reaching a file. Cp1252 and
// Utf8Across1027 may also add a comment line after the first line.
std::string gf_encodeText(std::string_view utf8, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: lf_codePoints(utf8); return std::string(utf8);
    case Encoding::Utf8Bom: lf_codePoints(utf8); return "\xEF\xBB\xBF" + std::string(utf8);
    case Encoding::Utf8Crlf: lf_codePoints(utf8); return lf_withCrlf(utf8);
    case Encoding::Utf16Le: return lf_utf16(utf8, false);
    case Encoding::Utf16Be: return lf_utf16(utf8, true);
    case Encoding::Cp1252: {
        // Charset detection reads the first 1027 bytes: an accented comment
        // line at the top makes the file tell itself from UTF-8 there.
        std::string text(utf8);
        const auto firstEnd = text.find('\n');
        text.insert(firstEnd == std::string::npos ? text.size() : firstEnd + 1,
                    "; cp1252: Z\xC3\xBCrich \xC3\xA9t\xC3\xA9\n");
        std::string out;
        for (const char32_t c : lf_codePoints(lf_withCrlf(text))) {
            // Above 0x9F and below 0x100 a cp1252 byte equals its code point, so a plain cast
            // does. From 0x80 to 0x9F the two differ, so those are refused along with anything
            // beyond Latin-1, for text kept from the real file as well.
            if (c >= 0x100 || (c >= 0x80 && c < 0xA0)) {
                throw std::invalid_argument(fmt::format("U+{:04X} is not in cp1252's Latin-1 range", unsigned(c)));
            }
            out += static_cast<char>(c);
        }
        return out;
    }
    case Encoding::Utf8Across1027: lf_codePoints(utf8); return lf_across1027(utf8);
    }
    throw std::invalid_argument("unknown encoding");
}

// For each index: choose defect and encoding, build the text, damage it, write it, then record it.
// Real files are used in turn, so with three of them file 7 comes from the second. The result
// depends only on the data folder, the count and the seed.
TreeResult gf_writeCorpus(const fs::path& dataDir, const fs::path& out, std::size_t count, std::uint32_t seed)
{
    const Tables tables{lf_realFiles(dataDir), lf_airlineCodes(dataDir), lf_typeCodes(dataDir)};
    std::mt19937 rng(seed);
    std::uint64_t registrationSerial = 0;
    TreeResult result;
    std::unordered_set<std::string> seen;
    lf_freshTree(out);
    for (std::size_t index = 0; index < count; ++index) {
        const RealFile& real = tables.real[index % tables.real.size()];
        const Defect defect = lf_corpusDefect(index);
        // Drawn even when the defect overrides it below, so each file spends this draw and a
        // defect does not shift the random numbers that follow.
        Encoding encoding = lf_corpusEncoding(rng);
        if (defect == Defect::BrokenSurrogate) {
            // Settled before the text is made, because the encoding also decides the title ending.
            encoding = Encoding::Utf16Le;
        } else if (defect == Defect::EmptyFile) {
            // Plain UTF-8 adds no byte order mark, so the file really has zero bytes.
            encoding = Encoding::Utf8;
        }
        MadeFile made = lf_makeCorpusFile(real, index, encoding, tables, rng, registrationSerial);
        // Has to come before the rows and the title list, since it can change made.info.
        lf_applyDefect(made, defect);
        const std::string relative = fmt::format("Community/{}/SimObjects/Airplanes/{}-{:05d}/aircraft.cfg",
                                                 lf_corpusPackage(index), real.folder, index);
        lf_writeFile(out / gf_pathFromUtf8(relative), lf_encodeWithDefect(made, encoding, defect));
        lf_addRows(result, relative, encoding, defect, made.info);
        lf_install(result, seen, made.info);
        ++result.files;
    }
    lf_writeLists(out, result);
    return result;
}

// Goes through the rule file line by line and collects each model title once, with its base and
// the callsign prefixes that use it. Comments carry the structure: they say which base and which
// part of the file the following rules belong to.
std::vector<RuleSetLivery> gf_ruleSetLiveries(const fs::path& dataDir)
{
    const auto airlines = lf_airlineCodes(dataDir);
    const std::set<std::string> airlineSet(airlines.begin(), airlines.end());
    struct Seen {
        std::string base;
        bool inDefaults = false;
        std::vector<std::string> prefixes;
    };
    // Keeps the titles in the order in which they first appear, which the map would lose by
    // sorting them.
    std::vector<std::string> order;
    std::map<std::string, Seen> titles;
    bool inDefaults = false;
    std::string base;
    for (const auto& line : lf_splitLines(lf_readFile(dataDir / "model-matching" / "MatchMakingRulesUI.vmr"))) {
        const auto comment = lf_commentBody(line);
        if (comment == "DEFAULTS") {
            inDefaults = true;
        } else if (comment == "PER ICAO RULES") {
            inDefaults = false;
        } else if (comment.starts_with("BASE:")) {
            base = comment.substr(5);
            // Drops the blanks after the colon. If nothing else is there, find_first_not_of gives
            // npos and erase clears the whole string.
            base.erase(0, base.find_first_not_of(' '));
        }
        if (line.find("<ModelMatchRule ") == std::string::npos) {
            continue;
        }
        const auto prefix = lf_attribute(line, "CallsignPrefix");
        const auto names = lf_attribute(line, "ModelName");
        std::size_t start = 0;
        // ModelName can list several titles separated by //, so A//B gives A and B. Setting start
        // two past the end of the string ends the loop after the last piece. Empty pieces are
        // skipped.
        while (start <= names.size()) {
            auto end = names.find("//", start);
            if (end == std::string::npos) {
                end = names.size();
            }
            const auto title = names.substr(start, end - start);
            start = end + 2;
            if (title.empty()) {
                continue;
            }
            // The first appearance fixes the base and whether the title is a default. When the
            // title comes up again, only a new prefix is added.
            auto [it, added] = titles.try_emplace(title, Seen{base, inDefaults, {}});
            if (added) {
                order.push_back(title);
            }
            if (!prefix.empty() && std::find(it->second.prefixes.begin(), it->second.prefixes.end(), prefix) ==
                                       it->second.prefixes.end()) {
                it->second.prefixes.push_back(prefix);
            }
        }
    }
    std::vector<RuleSetLivery> liveries;
    for (const auto& title : order) {
        const Seen& seen = titles.at(title);
        // ZZZZ stays for titles first seen among the defaults and for those that no prefix uses.
        std::string airline = "ZZZZ";
        if (!seen.inDefaults && !seen.prefixes.empty()) {
            const auto code = std::find_if(seen.prefixes.begin(), seen.prefixes.end(),
                                           [&](const auto& p) { return airlineSet.contains(p); });
            // The first prefix that is in the airline table wins, and failing that the first
            // prefix of all. With XYZ and SWR, where only SWR is in the table, the result is SWR.
            airline = code != seen.prefixes.end() ? *code : seen.prefixes.front();
        }
        // The type depends on the base alone, so liveries with the same base have the same type.
        // gf_writeDemoTree builds on this when it writes one designator per file.
        std::string type = gf_stockModelType(seen.base);
        if (type.empty() && seen.base == "Aerosoft_CRJ_700") {
            type = "CRJ7";
        }
        liveries.push_back({title, seen.base, airline, type});
    }
    return liveries;
}

// Draws no random numbers: the tree follows from the data folder and the fixed tables above. Its
// titles are installed in the order of the writes, with repeats dropped.
TreeResult gf_writeDemoTree(const fs::path& dataDir, const fs::path& out)
{
    TreeResult result;
    std::unordered_set<std::string> seen;
    lf_freshTree(out);
    // Describes each file by reading its own text back, so the rows need no separate upkeep. A
    // non-empty defect name keeps the titles out of the installed list and is put on the rows just
    // added.
    const auto write = [&](const std::string& relative, const std::string& text, std::string_view defect) {
        lf_writeFile(out / gf_pathFromUtf8(relative), text);
        const auto info = lf_describe(lf_splitLines(text));
        lf_addRows(result, relative, Encoding::Utf8, Defect::None, info);
        if (defect.empty()) {
            lf_install(result, seen, info);
        } else {
            for (auto it =
                     result.rows.end() - static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, info.sections.size()));
                 it != result.rows.end(); ++it) {
                it->defect = defect;
            }
        }
        ++result.files;
    };

    // The rule set: one file per base, one section per title.
    std::map<std::string, std::vector<RuleSetLivery>> byBase;
    // byBase is sorted by name; this list keeps the order of the rule file, which sets the order
    // of the files in the manifest.
    std::vector<std::string> baseOrder;
    for (auto& livery : gf_ruleSetLiveries(dataDir)) {
        if (!byBase.contains(livery.base)) {
            baseOrder.push_back(livery.base);
        }
        // The lookup by livery.base is done before push_back moves the livery away, so the key is
        // still intact.
        byBase[livery.base].push_back(std::move(livery));
    }
    for (const auto& base : baseOrder) {
        const auto place = std::find_if(std::begin(BASE_PLACES), std::end(BASE_PLACES),
                                        [&](const BasePlace& p) { return p.base == base; });
        // A base without an entry in BASE_PLACES still gets a file, in this default package and in
        // a folder named after the base.
        const std::string package(place != std::end(BASE_PLACES) ? place->package : "aig-aitraffic-oci-beta");
        const std::string folder(place != std::end(BASE_PLACES) ? place->folder : std::string_view(base));
        std::string text =
            fmt::format("[VERSION]\nmajor = 1\nminor = 0\n\n[VARIATION]\nbase_container = \"..\\{}\"\n", base);
        const auto& liveries = byBase.at(base);
        // A stock base gives the type through base_container. Any other base needs the designator
        // written out, or lf_describe would find no type.
        if (gf_stockModelType(base).empty()) {
            text += fmt::format("\n[GENERAL]\nicao_type_designator = \"{}\"\n", liveries.front().type);
        }
        // Sections are numbered from 0 without gaps, in the order of the rule file.
        for (std::size_t i = 0; i < liveries.size(); ++i) {
            text += fmt::format("\n[FLTSIM.{}]\ntitle = \"{}\"\nicao_airline = \"{}\"\n"
                                "atc_parking_types = \"GATE,RAMP\"\n",
                                i, liveries[i].title, liveries[i].airline);
        }
        write(fmt::format("Community/{}/SimObjects/Airplanes/{}/aircraft.cfg", package, folder), text, {});
    }

    // The real files, unchanged.
    for (const auto& real : lf_realFiles(dataDir)) {
        write(fmt::format("Community/justflight-aircraft-traffic-fleet/SimObjects/Airplanes/{}/aircraft.cfg",
                          real.folder),
              real.text, {});
    }

    // What the rule set cannot give the Zurich flights.
    for (const auto& livery : ZURICH_LIVERIES) {
        write(fmt::format("Community/user-aitraffic/SimObjects/Airplanes/{}/aircraft.cfg", livery.folder),
              lf_handFile(livery), {});
    }

    // A converted package that the scan must pass over.
    write("Community/_CVT_aig-aitraffic-oci-beta/SimObjects/Airplanes/Asobo_A320_NEO/aircraft.cfg",
          lf_handFile({"", "Airbus A320 Neo Converted Decoy", "SWR", "A20N"}), "decoy");

    lf_writeLists(out, result);
    return result;
}

// Writes each real file once per entry of ALL_ENCODINGS, then one file per defect made from the
// first real file. The files go straight into out, which is not emptied first, and no manifest is
// written. Returns the number of files written.
std::size_t gf_writeFuzzSeeds(const fs::path& dataDir, const fs::path& out, std::uint32_t seed)
{
    const Tables tables{lf_realFiles(dataDir), lf_airlineCodes(dataDir), lf_typeCodes(dataDir)};
    std::mt19937 rng(seed);
    std::uint64_t registrationSerial = 0;
    fs::create_directories(out);
    std::size_t written = 0;
    for (std::size_t i = 0; i < tables.real.size(); ++i) {
        for (const Encoding encoding : ALL_ENCODINGS) {
            // Used undamaged, so gf_encodeText is enough here. The index is the file's place in
            // the sorted list, which also gives the number in its name.
            const MadeFile made = lf_makeCorpusFile(tables.real[i], i, encoding, tables, rng, registrationSerial);
            lf_writeFile(out / fmt::format("real{:02d}-{}.cfg", i, gf_encodingName(encoding)),
                         gf_encodeText(made.text, encoding));
            ++written;
        }
    }
    for (const Defect defect : DEFECT_CYCLE) {
        if (defect == Defect::LongTitle) {
            continue; // a long line is left to the fuzzer's own inputs: it would dominate the corpus
        }
        // UTF-16LE is the one encoding in which lf_encodeWithDefect can plant the lone surrogate.
        // The other defects show in plain UTF-8.
        const Encoding encoding = defect == Defect::BrokenSurrogate ? Encoding::Utf16Le : Encoding::Utf8;
        MadeFile made = lf_makeCorpusFile(tables.real[0], 0, encoding, tables, rng, registrationSerial);
        lf_applyDefect(made, defect);
        lf_writeFile(out / fmt::format("defect-{}.cfg", gf_defectName(defect)),
                     lf_encodeWithDefect(made, encoding, defect));
        ++written;
    }
    return written;
}

// Options may stand before, between or after the words, and the last one given counts. Returns 0
// on success or help, 1 when something throws, with the message on err, and 2 with the usage text
// when the words fit no command.
int gf_runLiverygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    constexpr std::string_view USAGE =
        "Usage: liverygen [--data DIR] [--seed N] corpus OUT COUNT | demo OUT | fuzzseeds OUT\n"
        "  corpus     COUNT aircraft.cfg files (the benchmark takes 30000) below OUT/Community\n"
        "  demo       the demo Community tree below OUT/Community\n"
        "  fuzzseeds  the aircraft.cfg parser's seed inputs into OUT\n"
        "Beside Community/: liveries-manifest.tsv (one row per section written) and\n"
        "installed-titles.txt (one title a line). --data is the project's data/ folder\n"
        "(default \"data\"); --seed N (default 1) fixes every byte written.\n";
    fs::path dataDir = "data";
    std::uint32_t seed = 1;
    std::vector<std::string> words;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--help" || args[i] == "-h") {
                out << USAGE;
                return 0;
            }
            if (args[i] == "--data" || args[i] == "--seed") {
                // Checked before the index moves on, so that an option at the very end gives a
                // clear message and no read past the list.
                if (i + 1 == args.size()) {
                    throw std::invalid_argument(args[i] + ": a value is missing");
                }
                if (args[i] == "--data") {
                    dataDir = gf_pathFromUtf8(args[++i]);
                } else {
                    const auto& text = args[++i];
                    std::size_t used = 0;
                    const unsigned long value = std::stoul(text, &used);
                    // stoul stops at the first character that is no digit, so comparing used with
                    // the length refuses 12x. The upper limit matters where unsigned long has 64
                    // bits, because the cast below would cut the value. Text with no number at all
                    // throws from stoul itself.
                    if (used != text.size() || value > 0xFFFFFFFFUL) {
                        throw std::invalid_argument("--seed " + text + ": not a whole number");
                    }
                    seed = static_cast<std::uint32_t>(value);
                }
                continue;
            }
            words.push_back(args[i]);
        }
        if (words.size() == 3 && words[0] == "corpus") {
            std::size_t used = 0;
            const unsigned long count = std::stoul(words[2], &used);
            // Zero is refused along with anything above a million; as with the seed, trailing
            // characters are an error.
            if (used != words[2].size() || count == 0 || count > 1'000'000) {
                throw std::invalid_argument("COUNT " + words[2] + ": not a number from 1 to 1000000");
            }
            const auto result = gf_writeCorpus(dataDir, gf_pathFromUtf8(words[1]), count, seed);
            out << fmt::format("liverygen: {} files, {} sections, {} installed titles in {}\n", result.files,
                               result.rows.size(), result.installedTitles.size(), words[1]);
            return 0;
        }
        if (words.size() == 2 && words[0] == "demo") {
            const auto result = gf_writeDemoTree(dataDir, gf_pathFromUtf8(words[1]));
            out << fmt::format("liverygen: demo tree of {} files, {} installed titles in {}\n", result.files,
                               result.installedTitles.size(), words[1]);
            return 0;
        }
        if (words.size() == 2 && words[0] == "fuzzseeds") {
            const auto written = gf_writeFuzzSeeds(dataDir, gf_pathFromUtf8(words[1]), seed);
            out << fmt::format("liverygen: {} seed files in {}\n", written, words[1]);
            return 0;
        }
        // Reached when no command matched, which includes a known command with the wrong number of
        // words.
        err << USAGE;
        return 2;
    } catch (const std::exception& e) {
        // Missing data, bad UTF-8, a failed write and a wrong option value all arrive here as
        // exceptions. Files written before the failure stay on disk.
        err << "liverygen: " << e.what() << "\n";
        return 1;
    }
}

} // namespace liverygen
