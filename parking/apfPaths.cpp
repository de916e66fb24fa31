/*
 * Builds file names and learned-file paths out of airport codes, link texts and publisher names.
 * gf_learnedPathOf sends text that starts with "archive/" to one helper and any other path to a
 * second one. Both build a new path under g_learnedFolder from parts they have checked or reduced,
 * and lf_liesBelowLearnedFolder then tests the result once more. Refusal is reported as an empty
 * path, nullopt or false, so callers must test for it before they use a result. Only
 * readAirportLink reads a file; the other functions work on text and on the folder globals.
 */
#include "parking/apfPaths.h"

#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MIN_AIRPORT_CODE_CHARS = 3;
constexpr std::size_t MAX_AIRPORT_CODE_CHARS = 8;
// A link is one short archive path. Reading stops here whatever the file's
// size, and a longer first line is no link: cut, it could end at another ".xml".
constexpr std::size_t MAX_LINK_LINE_BYTES = 64 * 1024;
// Keeps airports/learned/thirdparty/<publisher>/<code>.xml well inside the
// path lengths Windows and common file systems allow.
constexpr std::size_t MAX_FOLDER_NAME_BYTES = 100;
constexpr std::string_view AIRPORT_XML_SUFFIX = ".xml";
constexpr std::string_view LINK_UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UNKNOWN_PUBLISHER_FOLDER = "unknown";
constexpr std::string_view ARCHIVE_ROOT = "archive";

bool lf_isControlByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Windows opens these names as devices, with any extension and trailing
// blanks, so they can never be files or folders of ours. The superscript
// digits count as digits there too.
bool lf_isWindowsDeviceName(std::string_view name)
{
    // Only the part before the first dot counts: "con.tar.xml" is tested as "con", and "NUL .xml"
    // as "NUL" once the blank is gone. Without a dot the whole name is tested.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    std::string head;
    for (const char c : stem) {
        head += gf_toUpper(c);
    }
    if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL") {
        return true;
    }
    if (!head.starts_with("COM") && !head.starts_with("LPT")) {
        return false;
    }
    // The prefix is three bytes, so the rest must be exactly one digit. "COM" alone leaves nothing
    // and "COM10" leaves two digits, so neither is a device name.
    const std::string_view number = std::string_view(head).substr(3);
    if (number.size() == 1) {
        return number[0] >= '0' && number[0] <= '9';
    }
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t lf_utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest value that needs a sequence of this length. The bytes C0 AF would decode to
    // 0x2F, a "/", but that lies below 0x80 and is refused, so no separator can hide in a longer
    // form.
    char32_t minimum = 0;
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1Fu;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0Fu;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read. The caller
    // must pass i below text.size(), or the subtraction wraps.
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each following byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and ends as
        // 0x20AC, which is above the three-byte minimum of 0x800.
        cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool lf_isValidUtf8Path(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = lf_utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Characters Windows refuses in a file name; "/" and "\" split paths anywhere.
bool lf_isForbiddenInName(char c)
{
    constexpr std::string_view FORBIDDEN = "<>:\"/\\|?*";
    return lf_isControlByte(c) || FORBIDDEN.find(c) != std::string_view::npos;
}

// Windows drops trailing dots and blanks itself, so "Acme." and "Acme" would otherwise be two
// names for one folder. A name made only of them ends up empty, which callers must handle.
void lf_dropTrailingDotsAndBlanks(std::string& name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
}

std::string lf_decodeEscapedBlanks(std::string_view text)
{
    constexpr std::string_view ESCAPED_BLANK = "%20";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Only this one escape is decoded, in a single pass. "%2F" stays as it is, so decoding
        // never creates a new separator, and "%2520" does not turn into a blank.
        if (text.substr(i, ESCAPED_BLANK.size()) == ESCAPED_BLANK) {
            out += ' ';
            i += ESCAPED_BLANK.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool lf_isAirportFileName(std::string_view name)
{
    // The suffix test comes first, so the subtraction cannot wrap on a short name. It is
    // case-sensitive: "KSEA.xml" passes with the code "KSEA", "KSEA.XML" does not.
    return name.ends_with(AIRPORT_XML_SUFFIX) &&
           gf_isUsableAirportCode(name.substr(0, name.size() - AIRPORT_XML_SUFFIX.size()));
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and a leading "/" gives an empty first part,
// which is how the link check notices them. There is at least one part even for empty text, so
// front() and back() may be used. The views point into the text, which must outlive them.
std::vector<std::string_view> lf_splitLinkParts(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) {
            return parts;
        }
        start = slash + 1;
    }
}

// The last check of every learned path: after normalisation it starts with
// airports/learned, goes at least one step further and never back up.
bool lf_liesBelowLearnedFolder(const fs::path& path)
{
    const fs::path normal = path.lexically_normal();
    // The learned path has to be relative, so g_learnedFolder must be relative too; with an
    // absolute one every path would be refused here.
    if (normal.has_root_path()) {
        return false;
    }
    auto it = normal.begin();
    // Whole path elements are compared, not characters, so a folder such as "learned2" does not
    // pass for "learned".
    for (const fs::path& part : g_learnedFolder) {
        if (it == normal.end() || *it != part) {
            return false;
        }
        ++it;
    }
    if (it == normal.end()) {
        return false;
    }
    for (; it != normal.end(); ++it) {
        if (it->empty() || *it == "." || *it == "..") {
            return false;
        }
    }
    return true;
}

// archive/<folders...>/<code>.xml below airports/learned, folder for folder.
fs::path lf_learnedPathOfArchive(std::string_view archivePath)
{
    // The link rule is checked on the raw text, before blanks are decoded. A part that only
    // becomes blank or dotted by decoding is caught later, by gf_publisherFolderName.
    if (!gf_isValidAirportLink(archivePath)) {
        return {};
    }
    const std::vector<std::string_view> parts = lf_splitLinkParts(archivePath);
    const std::string fileName = lf_decodeEscapedBlanks(parts.back());
    if (parts.size() < 2 || parts.front() != ARCHIVE_ROOT || !lf_isAirportFileName(fileName)) {
        return {};
    }
    fs::path learned = g_learnedFolder;
    // Skips the leading "archive" and the file name. For "archive/KSEA.xml" the loop does not run
    // and the file lands directly in the learned folder; a folder written "..%20" is reduced to
    // "unknown".
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        learned /= gf_pathFromUtf8(gf_publisherFolderName(lf_decodeEscapedBlanks(parts[i])));
    }
    return learned / fs::path(fileName);
}

// A local file directly in one of the user's airport folders.
fs::path lf_learnedPathOfLocal(const std::string& localPath, const std::string& publisher)
{
    if (!lf_isValidUtf8Path(localPath)) {
        return {};
    }
    const fs::path local = gf_pathFromUtf8(localPath);
    const fs::path folder = local.parent_path();
    const std::string fileName = gf_pathToUtf8(local.filename());
    if (!lf_isAirportFileName(fileName)) {
        return {};
    }
    // Folders are compared as spelled, without normalising, so a path with a detour through ".."
    // or a file in a subfolder matches none of them and gets no learned path.
    if (folder == g_simaddonFolder) {
        return g_learnedFolder / g_simaddonFolder.filename() / fs::path(fileName);
    }
    if (folder == g_thirdpartyFolder || folder == g_airportsFolder / "my_thirdparty2024") {
        return g_learnedThirdpartyFolder / gf_pathFromUtf8(gf_publisherFolderName(publisher)) / fs::path(fileName);
    }
    return {};
}

} // namespace

bool gf_isUsableAirportCode(std::string_view icao)
{
    if (icao.size() < MIN_AIRPORT_CODE_CHARS || icao.size() > MAX_AIRPORT_CODE_CHARS) {
        return false;
    }
    for (const char c : icao) {
        const char upper = gf_toUpper(c);
        if (!((upper >= 'A' && upper <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    // The character test alone would let "CON" or "LPT1" through, as both are made of allowed
    // characters and long enough.
    return !lf_isWindowsDeviceName(icao);
}

std::string gf_icaoXmlName(const std::string& icao)
{
    return icao + std::string(AIRPORT_XML_SUFFIX);
}

fs::path gf_icaoXmlPath(const std::string& icao)
{
    return gf_pathFromUtf8(gf_icaoXmlName(icao));
}

fs::path gf_icaoTxtPath(const std::string& icao)
{
    return gf_pathFromUtf8(icao + ".txt");
}

// Checks the form of the path only. That it starts with "archive" and ends in a usable file name
// is tested separately in lf_learnedPathOfArchive.
bool gf_isValidAirportLink(std::string_view link)
{
    for (const std::string_view part : lf_splitLinkParts(link)) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        for (const char c : part) {
            if (c == '\\' || c == ':' || lf_isControlByte(c)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<std::string> gf_parseAirportLink(std::string_view text)
{
    std::string_view line = text.substr(0, text.find('\n'));
    // Editors on Windows may start a UTF-8 file with a byte order mark.
    if (line.starts_with(LINK_UTF8_BOM)) {
        line.remove_prefix(LINK_UTF8_BOM.size());
    }
    while (!line.empty() && std::string_view(" \t\r\v\f").find(line.back()) != std::string_view::npos) {
        line.remove_suffix(1);
    }
    // A line holding ".xml" has the 4 characters a link needs.
    const std::size_t suffix = line.rfind(AIRPORT_XML_SUFFIX);
    if (suffix == std::string_view::npos) {
        return std::nullopt;
    }
    // Whatever follows the last suffix is dropped: "archive/stock/KSEA.xml old" gives
    // "archive/stock/KSEA.xml".
    std::string link(line.substr(0, suffix + AIRPORT_XML_SUFFIX.size()));
    if (!gf_isValidAirportLink(link)) {
        return std::nullopt;
    }
    return link;
}

bool readAirportLink(const fs::path& linkFile, std::string& out)
{
    std::string head;
    if (!gf_readFileHead(linkFile, MAX_LINK_LINE_BYTES, head)) {
        return false;
    }
    // Size alone does not refuse a file: once a line end is in the head, the first line is
    // complete and the rest does not matter.
    if (head.size() > MAX_LINK_LINE_BYTES && head.find('\n') == std::string::npos) {
        return false;
    }
    std::optional<std::string> link = gf_parseAirportLink(head);
    if (!link) {
        return false;
    }
    // Set only here, so `out` keeps its earlier value on every failure.
    out = std::move(*link);
    return true;
}

std::string gf_publisherFolderName(std::string_view publisher)
{
    std::string name;
    for (std::size_t i = 0; i < publisher.size();) {
        const std::size_t length = lf_utf8SequenceLength(publisher, i);
        const bool replaced = length == 0 || (length == 1 && lf_isForbiddenInName(publisher[i]));
        const std::string_view piece = replaced ? std::string_view("_") : publisher.substr(i, length);
        // Stops before a piece that would not fit, so a character is never split: at 99 bytes a
        // two-byte character ends the name there.
        if (name.size() + piece.size() > MAX_FOLDER_NAME_BYTES) {
            break;
        }
        name += piece;
        // An invalid byte advances by one, so each bad byte becomes its own "_" and decoding
        // resumes at the next byte.
        i += length == 0 ? 1 : length;
    }
    // Must come after the cut, which can leave a blank or dot at the end, and before the device
    // test. "Acme: Inc." becomes "Acme_ Inc".
    lf_dropTrailingDotsAndBlanks(name);
    if (name.empty() || name == "." || name == ".." || lf_isWindowsDeviceName(name)) {
        return std::string(UNKNOWN_PUBLISHER_FOLDER);
    }
    return name;
}

fs::path gf_learnedPathOf(const std::string& path, const std::string& publisher)
{
    if (path.empty()) {
        return {};
    }
    // The slash is part of the test, so a folder called "archives" counts as a local path.
    const bool archived = path.starts_with(std::string(ARCHIVE_ROOT) + "/");
    const fs::path learned = archived ? lf_learnedPathOfArchive(path) : lf_learnedPathOfLocal(path, publisher);
    if (learned.empty() || !lf_liesBelowLearnedFolder(learned)) {
        return {};
    }
    return learned;
}
