/*
 * Reads, decodes, writes and lists files, and limits how many tasks run at once. Text goes from
 * raw bytes through charset detection to UTF-8 lines, with UTF-16 and Windows-1252 converted on
 * the way. The line, string and XML writers all end in gf_writeFileAtomically, which fills a
 * temporary file and renames it over the target. File errors usually come back as false or an
 * empty list, but an unknown charset and a failed folder clean-up throw. The task slots are
 * separate: two atomic counters and a condition variable, set up by gf_initWorkerSlots before
 * tasks are counted.
 */
#include "core/fileUtil.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

std::atomic<int> g_runningWorkers{0};
std::atomic<int> g_maxWorkers{1};

namespace {

constexpr std::size_t CHARSET_PROBE_BYTES = 1027;

// Indexed by the numeric value of Charset, so the order must follow the enumerators.
const std::array<std::string, 6> CHARSET_NAMES{"ANSI",          "Unicode",          "Unicode_big_endian",
                                               "UTF8_with_BOM", "UTF8_without_BOM", "none_found"};

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls,
// as Windows itself does.
constexpr std::array<char16_t, 32> CP1252_HIGH{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Checks the form of each sequence: the lead byte gives the length, and the bytes after it must
// look like 10xxxxxx. C3 A9 passes as one two-byte character; E9 followed by a plain letter fails,
// which is how Windows-1252 text usually gives itself away. Empty input is valid.
bool lf_isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        if (lead < 0x80) {
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
        } else {
            return false;
        }
        // A character cut off at the end counts as invalid. The check also keeps the loop below
        // from reading past the text.
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string lf_cp1252ToUtf8(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Outside 0x80..0x9F a Windows-1252 byte equals its Unicode code point: 0xE9 is U+00E9,
        // while 0x80 takes the table's first entry, U+20AC.
        units += (b >= 0x80 && b <= 0x9F) ? CP1252_HIGH[b - 0x80] : static_cast<char16_t>(b);
    }
    return gf_utf16ToUtf8(units);
}

// Splits like getline on LF: no last empty line after a final LF. A CR before
// the LF is dropped.
template <class CharT, class Fn>
void lf_forEachLine(std::basic_string_view<CharT> text, Fn&& onLine)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(CharT('\n'), start);
        const bool last = end == std::basic_string_view<CharT>::npos;
        if (last) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == CharT('\r')) {
            line.remove_suffix(1);
        }
        onLine(line);
        // For an unterminated last line this lies past the end and stops the loop. "a\r\nb\n"
        // gives "a" and "b", "a\n\nb" keeps its empty middle line, and empty text gives no line.
        start = end + 1;
    }
}

std::u16string lf_decodeUtf16(std::string_view bytes, bool bigEndian)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Takes bytes in pairs and drops an odd one at the end. 41 00 is U+0041 in little-endian order
    // and U+4100 in big-endian order.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    }
    return units;
}

// error: where the conversion's failure goes; without it, to the message line.
bool lf_readUtf16Lines(std::string_view bytes, bool bigEndian, std::vector<std::string>& lines, std::string* error)
{
    // Skips the two-byte mark without looking at it, so the caller must pass at least two bytes.
    // Lines are converted one by one; those before a bad line stay in the list when the function
    // returns false.
    const std::u16string units = lf_decodeUtf16(bytes.substr(2), bigEndian);
    std::string failure;
    try {
        lf_forEachLine<char16_t>(units, [&](std::u16string_view line) { lines.push_back(gf_utf16ToUtf8(line)); });
        return true;
    } catch (const win32::Utf8ConversionException& e) {
        failure = fmt::format("conversion from error from utf16 to utf8, code: {}", e.errorCode());
    } catch (const std::runtime_error& e) {
        failure = fmt::format("conversion from error from utf16 to utf8: {}", e.what());
    }
    if (error != nullptr) {
        *error = std::move(failure);
    } else {
        gf_reportMessage(failure);
    }
    return false;
}

void lf_readNarrowLines(std::string_view bytes, bool ansi, std::vector<std::string>& lines)
{
    lf_forEachLine<char>(
        bytes, [&](std::string_view line) { lines.push_back(ansi ? lf_cp1252ToUtf8(line) : std::string(line)); });
}

// Gives each temporary file of this process its own number, so two threads writing the same target
// do not share one.
std::atomic<unsigned> g_tempCounter{0};
std::atomic<AtomicWriteFault> g_atomicWriteFault{nullptr};

bool lf_faultAt(AtomicWriteStep step, const std::filesystem::path& target)
{
    const AtomicWriteFault fault = g_atomicWriteFault.load();
    // With no fault function set, no step fails artificially.
    return fault != nullptr && fault(step, target);
}

std::filesystem::path lf_tempPathFor(const std::filesystem::path& path)
{
    std::filesystem::path temp = path;
    temp += fmt::format(".{}.tmp", g_tempCounter.fetch_add(1));
    return temp;
}

std::mutex g_slotMutex;
std::condition_variable g_slotFreed;

} // namespace

bool gf_readFileBytes(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Inserting an empty file sets the fail state of buffer, not of in. So an empty file still
    // succeeds, with empty bytes.
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    // Assigned after the last check, so a failed read leaves the caller's string as it was.
    bytes = std::move(buffer).str();
    return true;
}

bool gf_readFileHead(const std::filesystem::path& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // In pieces: the files are small, and a buffer of the whole bound would
    // be filled and paged in for each.
    constexpr std::size_t PIECE_BYTES = 16 * 1024;
    std::array<char, PIECE_BYTES> piece{};
    // Reads up to one byte more than the limit, so the caller can tell a longer file: with a limit
    // of 100, a result of 101 bytes means there is more than allowed.
    while (bytes.size() <= limit) {
        const std::size_t wanted = std::min(piece.size(), limit + 1 - bytes.size());
        in.read(piece.data(), static_cast<std::streamsize>(wanted));
        const auto got = static_cast<std::size_t>(in.gcount());
        bytes.append(piece.data(), got);
        // A short read means the end of the file or an error; the return value below tells them
        // apart.
        if (got < wanted) {
            break;
        }
    }
    return !in.bad();
}

const std::string& gf_charsetName(Charset charset)
{
    return CHARSET_NAMES.at(static_cast<std::size_t>(charset));
}

Charset gf_detectCharsetOfBytes(std::string_view bytes)
{
    bytes = bytes.substr(0, std::min(bytes.size(), CHARSET_PROBE_BYTES));
    if (bytes.size() < 2) {
        return Charset::none_found;
    }
    // The marks are tested before the content. The UTF-8 mark is itself valid UTF-8 and would
    // otherwise be reported as text without one, and FF or FE cannot start a UTF-8 character, so
    // UTF-16 would end up as ANSI.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return Charset::UTF8_with_BOM;
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return Charset::Unicode;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return Charset::Unicode_big_endian;
    }
    return lf_isValidUtf8(bytes) ? Charset::UTF8_without_BOM : Charset::ANSI;
}

Charset gf_detectCharset(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        gf_logLine(
            fmt::format("Cannot open file {} for character encoding. Win32 error: {}", gf_pathToUtf8(path), errno));
        return Charset::none_found;
    }
    std::array<char, CHARSET_PROBE_BYTES> buffer{};
    // A file shorter than the buffer sets the fail state, which is fine: gcount gives the real
    // length, and only a bad stream counts as an error.
    in.read(buffer.data(), buffer.size());
    const auto count = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
        return Charset::none_found;
    }
    return gf_detectCharsetOfBytes(std::string_view(buffer.data(), count));
}

bool gf_decodeTextLines(Charset charset, std::string_view bytes, std::vector<std::string>& lines, std::string* error)
{
    // Lines are appended to what the list already holds. False means a failed UTF-16 conversion or
    // an unclassified text of two bytes or more.
    switch (charset) {
    case Charset::Unicode:
    case Charset::Unicode_big_endian:
        // Too short to hold the mark that lf_readUtf16Lines skips; it succeeds without adding a
        // line.
        if (bytes.size() < 2) {
            return true;
        }
        return lf_readUtf16Lines(bytes, charset == Charset::Unicode_big_endian, lines, error);
    case Charset::UTF8_with_BOM:
        // The mark is removed only if present, so bytes that already lost it keep their first
        // characters.
        lf_readNarrowLines(bytes.substr(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0), false, lines);
        return true;
    case Charset::ANSI:
        // The class comes from the first 1027 bytes only: a UTF-8 character
        // cut at that edge looks like ANSI, but the whole text decides.
        lf_readNarrowLines(bytes, !lf_isValidUtf8(bytes), lines);
        return true;
    case Charset::UTF8_without_BOM: lf_readNarrowLines(bytes, false, lines); return true;
    case Charset::none_found:
        if (bytes.size() < 2) {
            // Too short to classify: empty, or one character.
            lf_readNarrowLines(bytes, !lf_isValidUtf8(bytes), lines);
            return true;
        }
        break;
    }
    return false;
}

bool gf_readTextFileLines(Charset charset, const std::filesystem::path& path, std::vector<std::string>& lines)
{
    std::string bytes;
    const bool readable = gf_readFileBytes(path, bytes);
    // Detection reports none_found for files of zero or one byte. They are still readable text, so
    // they are decoded here before the check below would throw.
    if (charset == Charset::none_found && readable && bytes.size() < 2) {
        return gf_decodeTextLines(charset, bytes, lines);
    }
    // Relies on none_found following the real charsets in the enumeration. It comes before the
    // readable check, so an unclassified file that cannot be read throws instead of returning
    // false.
    if (static_cast<int>(charset) > static_cast<int>(Charset::UTF8_without_BOM)) {
        throw std::runtime_error(
            fmt::format("file {} has unknown charset: {}", gf_pathToUtf8(path), gf_charsetName(charset)));
    }
    if (!readable) {
        return false;
    }
    return gf_decodeTextLines(charset, bytes, lines);
}

void gf_readStreamLines(std::istream& stream, std::vector<std::string>& lines)
{
    std::string line;
    while (std::getline(stream, line)) {
        // A stream opened in binary mode keeps the CR of a CR LF line end, so it is removed here.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
}

std::vector<std::string> gf_readLinesFromFile(const std::filesystem::path& path, std::size_t reserve)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives the same empty list as an empty one; callers cannot tell them
    // apart.
    if (!in) {
        return lines;
    }
    lines.reserve(reserve);
    gf_readStreamLines(in, lines);
    return lines;
}

bool gf_copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec)
{
    // Removing a file that does not exist is no error, so a first copy works too. When false is
    // returned, ec holds the error of the step that failed.
    std::filesystem::remove(to, ec);
    if (ec) {
        return false;
    }
    return std::filesystem::copy_file(from, to, ec);
}

bool gf_writeFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    if (lf_faultAt(AtomicWriteStep::WriteTemporary, path)) {
        return false;
    }
    // The temporary file lies in the target's folder, as a rename cannot replace a file across
    // volumes. Until the rename the old target stays untouched, so each failure path leaves it as
    // it was.
    const std::filesystem::path temp = lf_tempPathFor(path);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closed explicitly to flush, so that a write error shows in the stream state before the
        // rename. The destructor would swallow it.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    // The injected fault takes the place of the rename and then runs through the same clean-up as
    // a real error.
    if (lf_faultAt(AtomicWriteStep::Rename, path)) {
        ec = std::make_error_code(std::errc::io_error);
    } else {
        std::filesystem::rename(temp, path, ec);
    }
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    return true;
}

void gf_setAtomicWriteFault(AtomicWriteFault fault)
{
    g_atomicWriteFault.store(fault);
}

bool gf_writeLinesToFile(const std::vector<std::string>& lines, const std::filesystem::path& path)
{
    std::string content;
    // Every line gets an LF, the last one included, so reading the file back gives the same list.
    // An empty list writes an empty file.
    for (const auto& line : lines) {
        content += line;
        content += '\n';
    }
    return gf_writeFileAtomically(path, content);
}

bool gf_writeStringListToFile(const std::list<std::string>& lines, const std::filesystem::path& path)
{
    return gf_writeLinesToFile(std::vector<std::string>(lines.begin(), lines.end()), path);
}

bool gf_writeStringToFile(std::string_view text, const std::filesystem::path& path, bool lineEnd)
{
    std::string content(text);
    if (lineEnd) {
        content += '\n';
    }
    return gf_writeFileAtomically(path, content);
}

bool gf_saveXmlFile(const pugi::xml_document& document, const std::filesystem::path& path)
{
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    // The document is first turned into text in memory, so XML files get the same replace-or-keep
    // behaviour as the other writers.
    const bool saved = gf_writeFileAtomically(path, text.str());
    const std::string pathText = gf_pathToUtf8(path);
    gf_logLine(saved ? fmt::format("'{}' saved", pathText) : fmt::format("could not save to '{}'", pathText));
    return saved;
}

pugi::xml_parse_result gf_loadXmlFile(pugi::xml_document& document, const std::filesystem::path& path)
{
    std::string bytes;
    if (!gf_readFileBytes(path, bytes)) {
        // Any read failure, not just a missing file, is reported as file not found. The document
        // is emptied so that the caller does not go on with old content.
        document.reset();
        pugi::xml_parse_result result;
        result.status = pugi::status_file_not_found;
        return result;
    }
    // load_buffer works on its own copy, so the document does not depend on bytes after the
    // return.
    return document.load_buffer(bytes.data(), bytes.size());
}

void gf_cleanFolder(const std::filesystem::path& folder)
{
    gf_logLine(fmt::format("Cleaning folder: {}", gf_pathToUtf8(folder)));
    try {
        if (!std::filesystem::is_directory(folder)) {
            return;
        }
        // Empties the folder, subfolders included, but keeps the folder itself; a missing folder
        // is left missing. The first entry that cannot be removed ends the loop with user error 5,
        // and what was removed before stays removed.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::filesystem::remove_all(entry.path());
        }
    } catch (const std::filesystem::filesystem_error& e) {
        throw qrv::UserErrorException(5, fmt::format("Filesystem error: {}", e.what()));
    } catch (const std::exception& e) {
        throw qrv::UserErrorException(5, e.what());
    }
}

std::size_t gf_countFolderEntries(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return 0;
    }
    std::size_t count = 0;
    // Counts files and subfolders of the top level alone. An error ends the loop, and the entries
    // counted so far are returned.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        ++count;
    }
    return count;
}

std::vector<std::filesystem::path> gf_listXmlFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return files;
    }
    files.reserve(512);
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const auto& path = it->path();
        // The name must have exactly four UTF-8 bytes before the extension: EGLL.xml fits,
        // EGLL_2.xml with six does not. Folders with such a name are left out.
        if (it->is_regular_file(ec) && gf_equalsUppercased(".XML", gf_pathToUtf8(path.extension())) &&
            gf_pathToUtf8(path.stem()).size() == 4) {
            files.push_back(path);
        }
    }
    return files;
}

std::vector<std::filesystem::path> gf_listXmlFiles()
{
    return gf_listXmlFiles(g_thirdpartyFolder);
}

void gf_initWorkerSlots()
{
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1. The
    // reset of the running count below requires that no task holds a slot at this time.
    g_maxWorkers.store(std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    g_runningWorkers.store(0);
}

void gf_waitForWorkerSlot()
{
    std::unique_lock lock(g_slotMutex);
    // A limit below 1 would never let a task start.
    while (g_runningWorkers.load() >= std::max(1, g_maxWorkers.load())) {
        // The timed wait checks again after a millisecond even without a notification, which
        // covers a raised limit or a release that fell between check and wait. The function
        // returns without counting the caller in.
        g_slotFreed.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void gf_releaseWorkerSlot()
{
    // The count drops before the notification, so a woken thread already sees the free slot. Each
    // call must match one earlier increase of the count, or the limit would no longer hold.
    g_runningWorkers.fetch_sub(1);
    std::lock_guard lock(g_slotMutex);
    g_slotFreed.notify_all();
}
