#pragma once
// Reading text files of any character set as UTF-8 lines, writing files
// safely, folder helpers and the throttle of the scan tasks.
#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

enum class Charset : std::uint8_t {
    ANSI = 0,               // 8-bit text that is not valid UTF-8 (read as Windows-1252)
    Unicode = 1,            // UTF-16 LE, mark FF FE
    Unicode_big_endian = 2, // UTF-16 BE, mark FE FF
    UTF8_with_BOM = 3,      // mark EF BB BF
    UTF8_without_BOM = 4,   // valid UTF-8 (plain ASCII included)
    none_found = 5,         // unreadable, or fewer than 2 bytes
};
// "ANSI", "Unicode", ...; std::out_of_range for a value outside 0..5.
const std::string& gf_charsetName(Charset charset);

// Classifies a file by its first 1027 bytes.
Charset gf_detectCharset(const std::filesystem::path& path);
// The same for text already in memory (its first 1027 bytes decide).
Charset gf_detectCharsetOfBytes(std::string_view bytes);
// Appends the text's lines as gf_readTextFileLines does for a file's bytes;
// false when UTF-16 text does not convert or the class is none_found for two
// bytes or more. A conversion failure goes to error when given (nothing is
// shown or logged then: a caller on another thread keeps its log in order),
// else to the message line.
bool gf_decodeTextLines(Charset charset, std::string_view bytes, std::vector<std::string>& lines,
                        std::string* error = nullptr);
// Every byte of the file; false when it cannot be opened or read.
bool gf_readFileBytes(const std::filesystem::path& path, std::string& bytes);
// The file's first limit + 1 bytes at most, so that a caller tells a file
// larger than limit by bytes.size() > limit without reading it whole; false
// when it cannot be opened or read.
bool gf_readFileHead(const std::filesystem::path& path, std::size_t limit, std::string& bytes);
// Appends the file's lines as UTF-8 without line ends (CR LF or LF). ANSI
// text is converted from Windows-1252 only when the whole file is not valid
// UTF-8 (the class looks at the first bytes only). An
// existing file too short to classify reads as zero or one plain line.
// Throws std::runtime_error "file {} has unknown charset: {}" for an
// unreadable file classed none_found; false (with the message line told)
// when UTF-16 text does not convert, and when the file cannot be opened.
bool gf_readTextFileLines(Charset charset, const std::filesystem::path& path, std::vector<std::string>& lines);
// Appends every line of the stream, a trailing CR removed.
void gf_readStreamLines(std::istream& stream, std::vector<std::string>& lines);
// The file's lines without line ends; empty when it cannot be opened.
std::vector<std::string> gf_readLinesFromFile(const std::filesystem::path& path, std::size_t reserve);

// Copies a file over another, replacing it. (copy_options::overwrite_existing
// fails with libstdc++ on Windows, which takes any existing target for the
// source itself.)
bool gf_copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Writers replace the file only when the whole text was written: they write a
// temporary file beside it and rename that over the target.
bool gf_writeFileAtomically(const std::filesystem::path& path, std::string_view content);
// Tests make a step of gf_writeFileAtomically fail for the targets they
// choose: true from the fault fails that step as the file system would.
enum class AtomicWriteStep : std::uint8_t { WriteTemporary, Rename };
using AtomicWriteFault = bool (*)(AtomicWriteStep step, const std::filesystem::path& target);
void gf_setAtomicWriteFault(AtomicWriteFault fault); // nullptr: none
bool gf_writeLinesToFile(const std::vector<std::string>& lines, const std::filesystem::path& path);
bool gf_writeStringListToFile(const std::list<std::string>& lines, const std::filesystem::path& path);
bool gf_writeStringToFile(std::string_view text, const std::filesystem::path& path, bool lineEnd);
// Saves with a log line "'{}' saved" or "could not save to '{}'".
bool gf_saveXmlFile(const pugi::xml_document& document, const std::filesystem::path& path);
// Loads an XML file through a wide path on Windows.
pugi::xml_parse_result gf_loadXmlFile(pugi::xml_document& document, const std::filesystem::path& path);

// Removes everything inside the folder; a missing folder is only logged.
// Throws qrv::UserErrorException 5 on a file-system error.
void gf_cleanFolder(const std::filesystem::path& folder);
std::size_t gf_countFolderEntries(const std::filesystem::path& folder);
// Regular files "XXXX.xml" (4-byte name, extension in any case) in the folder.
std::vector<std::filesystem::path> gf_listXmlFiles(const std::filesystem::path& folder);
std::vector<std::filesystem::path> gf_listXmlFiles(); // in g_thirdpartyFolder

// Scan throttle: the launcher waits for a slot, increments g_runningWorkers
// and starts a task; every task releases its slot when it ends (WorkerSlot).
extern std::atomic<int> g_runningWorkers;
extern std::atomic<int> g_maxWorkers;
void gf_initWorkerSlots(); // limit := hardware threads (at least 1), count := 0
void gf_waitForWorkerSlot();
void gf_releaseWorkerSlot();

// Releases a task's slot on every exit, exceptions included.
class WorkerSlot {
public:
    WorkerSlot() = default;
    ~WorkerSlot() { gf_releaseWorkerSlot(); }
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;
};
