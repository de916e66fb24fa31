#pragma once
// Names and places of airport parking files: the file names of an airport
// code, link files that name an archived file, and the learned file that
// belongs to an airport file. Codes, publishers and link texts come from
// downloaded or user files, so everything that turns them into a path keeps
// the result inside the airports folder or gives no path at all.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whether a code may name a file: 3 to 8 ASCII letters, digits or "-", and
// not a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, any case).
bool gf_isUsableAirportCode(std::string_view icao);

// "<icao>.xml" and "<icao>.txt", the code as given (the server's paths are
// case-sensitive). They build names only: callers check the code with
// gf_isUsableAirportCode before they touch a file.
std::string gf_icaoXmlName(const std::string& icao);
std::filesystem::path gf_icaoXmlPath(const std::string& icao);
std::filesystem::path gf_icaoTxtPath(const std::string& icao);

// Whether an archive path taken from a link may be used: false when a
// "/"-separated part is empty, "." or "..", or holds a backslash, a colon or
// a control character.
bool gf_isValidAirportLink(std::string_view link);

// The link of a link file's text: its first line, trailing white space
// removed, cut after the last ".xml" (leading blanks stay). None when that
// line is shorter than 4 characters, has no ".xml" or breaks the link rule.
std::optional<std::string> gf_parseAirportLink(std::string_view text);

// Reads a link file; true and `out` set when the file holds a valid link.
// A missing or unreadable file, or one without a valid link, gives false.
bool readAirportLink(const std::filesystem::path& linkFile, std::string& out);

// A publisher reduced to one folder name that is safe on every file system:
// characters a file name cannot hold (and bytes that are not UTF-8) become
// "_", the name is cut to 100 bytes, trailing dots and blanks go, and an
// empty name, ".", ".." or a device name becomes "unknown".
std::string gf_publisherFolderName(std::string_view publisher);

// The learned file of an airport file, for the load and the save alike:
//   archive/stock/X.xml              -> airports/learned/stock/X.xml
//   archive/simaddon/X.xml           -> airports/learned/simaddon/X.xml
//   archive/thirdparty/P%20Q/X.xml   -> airports/learned/thirdparty/P Q/X.xml
//   airports/my_simaddon/X.xml       -> airports/learned/my_simaddon/X.xml
//   airports/my_thirdparty/X.xml     -> airports/learned/thirdparty/<publisher>/X.xml
//   airports/my_thirdparty2024/X.xml -> airports/learned/thirdparty/<publisher>/X.xml
// Archive paths keep their folders, each reduced like a publisher, and ignore
// `publisher`. The path is empty for any other path, an invalid link, or a
// file name that is not "<usable code>.xml"; otherwise it lies below
// airports/learned.
std::filesystem::path gf_learnedPathOf(const std::string& path, const std::string& publisher);
