/*
 * Runs four maker-side commands: encrypting an XML data file, writing versions.json, zipping a
 * folder, and placing an airport file in the downloads tree. gf_runDatapkg hands the arguments to
 * lf_runCommand, which picks the command by name and argument count and calls the matching gf_
 * function. Those functions check their input first and write last, so a refused input leaves the
 * output path as it was. Errors travel as exceptions whose type decides the exit code:
 * std::invalid_argument means the arguments were wrong, another std::exception means the work
 * itself failed.
 */
#include "tools/datapkg/dataPackage.h"

#include "core/fileUtil.h"
#include "core/textConvert.h"
#include "parking/apfFormat.h"
#include "parking/apfLimits.h"
#include "parking/apfPaths.h"
#include "refdata/dataKey.h"
#include "refdata/streamCrypt.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <utility>

// The extern declaration in the header gives this const vector external linkage; a namespace-scope
// const would otherwise be private to this file. Both lf_parseVersionArguments and
// gf_writeVersionsFile look names up here, while USAGE repeats the list as plain text, so a new
// package has to be added in both places.
const std::vector<std::string> g_packageKeys{"dbase", "airports", "aig", "simaddon"};

namespace {

const char* const USAGE = "usage: datapkg encrypt <plain.xml> <out.enc>\n"
                          "       datapkg versions <versions.json> <package>=<major.minor.patch>...\n"
                          "       datapkg zip <folder> <out.zip>\n"
                          "       datapkg archive <downloads folder> <MSFS|MSFS2024> <archive/...> <airport.xml>\n"
                          "packages: dbase, airports, aig, simaddon\n";

// gf_runDatapkg maps exceptions to these: std::invalid_argument gives EXIT_USAGE, other exceptions
// give EXIT_FAILED.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Parses one of the three numbers; text is the whole version and serves the error message. The
// value is read as signed 32-bit, so 2147483647 passes and 2147483648 is out of range, although
// the result is returned unsigned.
std::uint32_t lf_versionNumber(std::string_view digits, std::string_view text)
{
    std::int32_t value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, ec] = std::from_chars(digits.data(), end, value);
    // from_chars would take a leading '-'; a version number has none.
    if (digits.empty() || digits.front() == '-' || ec != std::errc{} || stop != end) {
        throw std::invalid_argument(fmt::format("'{}' is no version (major.minor.patch, each 0 to {})", text,
                                                std::numeric_limits<std::int32_t>::max()));
    }
    return static_cast<std::uint32_t>(value);
}

std::string lf_readWholeFile(const std::filesystem::path& path)
{
    // Binary mode keeps line ends as they are on disk; text mode on Windows would turn CRLF into
    // LF, and the zipped or archived copy would differ from its source.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open {}", gf_pathToUtf8(path)));
    }
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error(fmt::format("cannot read {}", gf_pathToUtf8(path)));
    }
    return content;
}

// The regular files directly in the folder, by name, so that the archive
// does not depend on the order of the directory listing.
std::vector<std::filesystem::path> lf_regularFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        throw std::runtime_error(fmt::format("cannot list {}: {}", gf_pathToUtf8(folder), ec.message()));
    }
    std::vector<std::filesystem::path> files;
    // When increment fails it sets ec and becomes the end iterator, so the loop stops as if the
    // listing were complete. The test of ec after the loop tells the two apart; without it a
    // partial list would be zipped.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // False for a sub-folder, and also when the type cannot be read, so such entries are left
        // out.
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        throw std::runtime_error(fmt::format("cannot list {}: {}", gf_pathToUtf8(folder), ec.message()));
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return files;
}

// Drops one reference to the source; libzip frees the buffer when the last one is gone.
// lf_zipInMemory relies on this count, since the archive and its own pointer each hold one.
struct SourceRelease {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using UniqueSource = std::unique_ptr<zip_source_t, SourceRelease>;

// Discards an archive that was not closed successfully.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using UniqueArchive = std::unique_ptr<zip_t, ArchiveDiscard>;

// gf_zipFolder fills the vector completely before lf_zipInMemory takes pointers into content, so
// no reallocation can move the strings afterwards.
struct ZipEntry {
    std::string name;    // UTF-8 file name
    std::string content; // must live until the archive is closed
};

// Builds the exception for the caller to throw. The message is copied into result before
// zip_error_fini, because the text from zip_error_strerror belongs to the error object.
std::runtime_error lf_zipError(std::string_view operation, zip_error_t& error)
{
    std::runtime_error result(fmt::format("{}: {}", operation, zip_error_strerror(&error)));
    zip_error_fini(&error);
    return result;
}

// Builds the archive in memory: libzip then never sees a file name, and the
// file is written through std::filesystem (wide paths on Windows).
std::string lf_zipInMemory(const std::vector<ZipEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // Starts without data; libzip grows the buffer while zip_close writes the archive into it.
    UniqueSource buffer{zip_source_buffer_create(nullptr, 0, 0, &error)};
    if (!buffer) {
        throw lf_zipError("zip_source_buffer_create", error);
    }
    // ZIP_TRUNCATE starts a new archive instead of reading the still empty buffer as an existing
    // one. On failure the source stays with buffer, which frees it. Because archive is declared
    // after buffer, a later exception discards the archive first and releases the buffer second.
    UniqueArchive archive{zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error)};
    if (!archive) {
        throw lf_zipError("zip_open_from_source", error);
    }
    // The open archive owns one reference; this one keeps the buffer for
    // reading the result after zip_close.
    zip_source_keep(buffer.get());

    for (const auto& entry : entries) {
        // The last argument, 0, tells libzip not to free the data. It keeps the pointer and reads
        // through it in zip_close, so entries must outlive that call. An empty file gives size 0
        // and still becomes an entry.
        zip_source_t* data = zip_source_buffer(archive.get(), entry.content.data(), entry.content.size(), 0);
        if (data == nullptr) {
            throw std::runtime_error(fmt::format("zip_source_buffer {}: {}", entry.name, zip_strerror(archive.get())));
        }
        // On success the archive takes over data; on failure it does not, hence the explicit
        // zip_source_free. The flag marks the name as UTF-8, the form gf_zipFolder supplies.
        if (zip_file_add(archive.get(), entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
            throw std::runtime_error(fmt::format("zip_file_add {}: {}", entry.name, zip_strerror(archive.get())));
        }
    }
    // The entries are read and written into buffer here. On failure the archive stays open and
    // UniqueArchive discards it. On success it is already freed, so release must follow, or
    // zip_discard would free it a second time.
    if (zip_close(archive.get()) < 0) {
        throw std::runtime_error(fmt::format("zip_close: {}", zip_strerror(archive.get())));
    }
    archive.release(); // closed and freed by zip_close

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size field has a meaning only when ZIP_STAT_SIZE is set in valid. The source must also
    // be opened before it can be read.
    if (zip_source_stat(buffer.get(), &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(buffer.get()) < 0) {
        throw std::runtime_error(
            fmt::format("reading the archive: {}", zip_error_strerror(zip_source_error(buffer.get()))));
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), stat.size);
    zip_source_close(buffer.get());
    // A shorter count would leave zero bytes at the end of bytes and so a damaged zip; anything
    // but the full size is refused.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        throw std::runtime_error("reading the archive: short read");
    }
    return bytes;
}

constexpr std::string_view ARCHIVE_PREFIX = "archive/";
constexpr std::string_view ESCAPED_BLANK = "%20";
constexpr std::string_view AIRPORT_FILE_SUFFIX = ".xml";

// One part of an archive path as the folder or file on the server holds it:
// %20 is a blank. A raw blank, or a % that starts another escape, would not
// reach that folder through the address.
std::string lf_archivePart(std::string_view part, std::string_view archivePath)
{
    // For "Some%20Publisher" the match at index 4 adds one blank and moves i by 2, and the loop's
    // ++i steps past the third character. "%2F" reaches the throw, so decoding cannot bring in a
    // slash that the link check did not see.
    std::string decoded;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part.substr(i, ESCAPED_BLANK.size()) == ESCAPED_BLANK) {
            decoded += ' ';
            i += ESCAPED_BLANK.size() - 1;
        } else if (part[i] == '%' || part[i] == ' ') {
            throw std::invalid_argument(
                fmt::format("'{}': a blank is written %20, and no other % escape is taken", archivePath));
        } else {
            decoded += part[i];
        }
    }
    return decoded;
}

// Turns sim and link into the path to write: MSFS with "archive/stock/LSZH.xml" gives
// <downloads>/MSFS/archive/stock/LSZH.xml. Refusals are std::invalid_argument, so they end as
// usage errors.
std::filesystem::path lf_archiveTarget(const std::filesystem::path& downloads, std::string_view sim,
                                       std::string_view archivePath)
{
    if (sim != "MSFS" && sim != "MSFS2024") {
        throw std::invalid_argument(fmt::format("'{}' is not MSFS or MSFS2024", sim));
    }
    if (!archivePath.starts_with(ARCHIVE_PREFIX) || !gf_isValidAirportLink(archivePath)) {
        throw std::invalid_argument(fmt::format("'{}' is not an airport link below {} (no empty, '.' or '..' "
                                                "part, no backslash, colon or control character)",
                                                archivePath, ARCHIVE_PREFIX));
    }
    std::filesystem::path target = downloads / gf_pathFromUtf8(sim);
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = archivePath.find('/', from);
        // For the last part slash is npos; npos - from is still more than what remains, and substr
        // cuts it at the end of the text.
        const std::string part = lf_archivePart(archivePath.substr(from, slash - from), archivePath);
        if (slash == std::string_view::npos) {
            // "LSZH.xml" gives 8 - 4 = 4 characters, "LSZH". For a part shorter than the suffix
            // the unsigned subtraction wraps and substr yields the whole part; ends_with then
            // fails first, so that text is not judged as a code.
            const std::string_view code = std::string_view(part).substr(0, part.size() - AIRPORT_FILE_SUFFIX.size());
            if (!part.ends_with(AIRPORT_FILE_SUFFIX) || !gf_isUsableAirportCode(code)) {
                throw std::invalid_argument(fmt::format("'{}' does not end in <airport code>.xml", archivePath));
            }
            return target / gf_pathFromUtf8(part);
        }
        // If gf_publisherFolderName would change the name, the link is refused rather than the
        // folder renamed, since a renamed folder would no longer match the link. Names such as
        // "CON", "Pub." and "Pub " end here.
        if (gf_publisherFolderName(part) != part) {
            throw std::invalid_argument(
                fmt::format("'{}': folder '{}' is not a name every file system takes", archivePath, part));
        }
        target /= gf_pathFromUtf8(part);
        from = slash + 1;
    }
}

// Why the program would not load the file, or "" when it would: it parses
// within the limits, has a parameters block with an altitude and a
// parkpositions block, no id twice, and at least one stand the reader takes.
std::string lf_airportFileProblem(std::string_view bytes, const std::string& label)
{
    pugi::xml_document document;
    if (std::string problem = gf_parseAirportDocument(document, bytes, label); !problem.empty()) {
        return problem;
    }
    if (!document.child("parameters")) {
        return "it has no parameters block";
    }
    const ApfValue<std::int32_t> altitude = gf_readApfInt(document, "altitude");
    if (!altitude.found || !gf_apfAltitudeValid(altitude.value)) {
        return fmt::format("it has no altitude from {} to {} ft", MIN_AIRPORT_ALTITUDE_FT, MAX_AIRPORT_ALTITUDE_FT);
    }
    const pugi::xml_node positions = document.child("parkpositions");
    if (!positions) {
        return "it has no parkpositions block";
    }
    // Default-constructed reference data is enough, because the check asks whether the reader adds
    // a stand, not what the stand holds.
    const ReferenceData noData;
    ApfReadContext context{noData, label};
    std::vector<ParkPos> stands;
    std::unordered_set<std::string> ids;
    for (const pugi::xml_node parkpos : positions.children("parkpos")) {
        // A missing id attribute reads as an empty string, so two stands without an id count as a
        // duplicate. The id is recorded before the stand is read, so a stand the reader rejects
        // still occupies its id.
        const std::string id = parkpos.attribute("id").value();
        if (!ids.insert(id).second) {
            return fmt::format("stand id '{}' is given twice", id);
        }
        readParkpos(stands, parkpos, id, 1, context);
    }
    if (stands.empty()) {
        return "it has no stand the program can read";
    }
    return {};
}

std::map<std::string, VersionData> lf_parseVersionArguments(const std::vector<std::string>& args)
{
    std::map<std::string, VersionData> versions;
    for (const auto& arg : args) {
        const auto equals = arg.find('=');
        // Without "=" the key is the whole argument. "dbase" alone would then match a known
        // package, so the npos test below is needed; it also guards equals + 1, which would wrap
        // to 0.
        const std::string key = arg.substr(0, equals);
        if (equals == std::string::npos ||
            std::find(g_packageKeys.begin(), g_packageKeys.end(), key) == g_packageKeys.end()) {
            throw std::invalid_argument(fmt::format("'{}' is not <package>=<version> for a known package", arg));
        }
        // emplace returns false for a repeated key and keeps the first value; treating that as an
        // error avoids silently picking one of two versions.
        if (!versions.emplace(key, gf_parsePackageVersion(std::string_view(arg).substr(equals + 1))).second) {
            throw std::invalid_argument(fmt::format("package '{}' given twice", key));
        }
    }
    return versions;
}

// One command; std::invalid_argument marks a usage error.
void lf_runCommand(const std::vector<std::string>& args)
{
    // front needs a non-empty list; gf_runDatapkg has already returned when there are no
    // arguments.
    const std::string& command = args.front();
    if (command == "encrypt" && args.size() == 3) {
        gf_encryptPackage(gf_pathFromUtf8(args[1]), gf_pathFromUtf8(args[2]));
    } else if (command == "versions" && args.size() >= 3) {
        // Skips the command and the file name. At least three arguments means at least one
        // package, so this path does not write an empty versions.json.
        const auto versions = lf_parseVersionArguments({args.begin() + 2, args.end()});
        gf_writeVersionsFile(gf_pathFromUtf8(args[1]), versions);
    } else if (command == "zip" && args.size() == 3) {
        gf_zipFolder(gf_pathFromUtf8(args[1]), gf_pathFromUtf8(args[2]));
    } else if (command == "archive" && args.size() == 5) {
        gf_archiveAirportFile(gf_pathFromUtf8(args[1]), args[2], args[3], gf_pathFromUtf8(args[4]));
    } else {
        throw std::invalid_argument(fmt::format("unknown command or wrong number of arguments: '{}'", command));
    }
}

} // namespace

VersionData gf_parsePackageVersion(std::string_view text)
{
    // Splits at the first two points: "1.10.0" has them at 1 and 4, giving "1", "10" and "0". With
    // no point at all, second takes over npos, because first + 1 would wrap to 0. A third point
    // stays in the last piece, where lf_versionNumber refuses it.
    const auto first = text.find('.');
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) {
        throw std::invalid_argument(fmt::format("'{}' is no version (major.minor.patch)", text));
    }
    return VersionData{lf_versionNumber(text.substr(0, first), text),
                       lf_versionNumber(text.substr(first + 1, second - first - 1), text),
                       lf_versionNumber(text.substr(second + 1), text)};
}

void gf_encryptPackage(const std::filesystem::path& plainXml, const std::filesystem::path& encrypted)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(plainXml, ec)) {
        throw std::runtime_error(fmt::format("{} is not a file", gf_pathToUtf8(plainXml)));
    }
    // Compares the files and not their spelling, so a second path to the same file is caught too.
    // When the output does not exist yet, equivalent returns false and the work goes on.
    if (std::filesystem::equivalent(plainXml, encrypted, ec)) {
        throw std::runtime_error(fmt::format("{} would overwrite its own input", gf_pathToUtf8(encrypted)));
    }
    // Parsed just to prove that the file loads; the document is not used afterwards, and
    // encryptStream works from the file itself.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = gf_loadXmlFile(document, plainXml);
    if (!parsed) {
        throw std::runtime_error(fmt::format("{} is not valid XML: {} at byte {}", gf_pathToUtf8(plainXml),
                                             parsed.description(), parsed.offset));
    }
    encryptStream(g_dataKey, plainXml, encrypted);
}

void gf_writeVersionsFile(const std::filesystem::path& path, const std::map<std::string, VersionData>& versions)
{
    // A default json value is null, so an empty map would be written as null; starting from an
    // object gives {}.
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, version] : versions) {
        // Checked here as well, because a caller can pass a map that did not come through
        // lf_parseVersionArguments. The throw comes before the write, so an existing file stays as
        // it was.
        if (std::find(g_packageKeys.begin(), g_packageKeys.end(), key) == g_packageKeys.end()) {
            throw std::invalid_argument(fmt::format("unknown package '{}'", key));
        }
        root[key] = {{"major", version.major}, {"minor", version.minor}, {"patch", version.patch}};
    }
    if (!gf_writeFileAtomically(path, root.dump(2) + "\n")) {
        throw std::runtime_error(fmt::format("cannot write {}", gf_pathToUtf8(path)));
    }
}

void gf_zipFolder(const std::filesystem::path& folder, const std::filesystem::path& zipPath)
{
    std::vector<ZipEntry> entries;
    for (const auto& file : lf_regularFiles(folder)) {
        entries.push_back({gf_pathToUtf8(file.filename()), lf_readWholeFile(file)});
    }
    if (entries.empty()) {
        throw std::runtime_error(fmt::format("{} holds no files", gf_pathToUtf8(folder)));
    }
    if (!gf_writeFileAtomically(zipPath, lf_zipInMemory(entries))) {
        throw std::runtime_error(fmt::format("cannot write {}", gf_pathToUtf8(zipPath)));
    }
}

void gf_archiveAirportFile(const std::filesystem::path& downloads, std::string_view sim, std::string_view archivePath,
                           const std::filesystem::path& airportFile)
{
    // Worked out first, so a wrong sim or link is reported as a usage error before the airport
    // file is looked at.
    const std::filesystem::path target = lf_archiveTarget(downloads, sim, archivePath);
    const std::string label = gf_pathToUtf8(airportFile);
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(airportFile, ec);
    if (ec) {
        throw std::runtime_error(fmt::format("{}: {}", label, ec.message()));
    }
    // Tested before reading, so an oversized file is not pulled into memory first.
    if (bytes > MAX_APF_FILE_BYTES) {
        throw std::runtime_error(fmt::format("{}: larger than {} bytes", label, MAX_APF_FILE_BYTES));
    }
    // The bytes checked are the bytes written.
    const std::string content = lf_readWholeFile(airportFile);
    if (const std::string problem = lf_airportFileProblem(content, label); !problem.empty()) {
        throw std::runtime_error(fmt::format("{} is not an airport file the program reads: {}", label, problem));
    }
    // Comes after the checks, so a refused file leaves no new folders behind. Folders that already
    // exist are no error.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        throw std::runtime_error(fmt::format("cannot make {}: {}", gf_pathToUtf8(target.parent_path()), ec.message()));
    }
    if (!gf_writeFileAtomically(target, content)) {
        throw std::runtime_error(fmt::format("cannot write {}", gf_pathToUtf8(target)));
    }
}

int gf_runDatapkg(const std::vector<std::string>& args, std::ostream& err)
{
    if (args.empty()) {
        err << USAGE;
        return EXIT_USAGE;
    }
    // std::invalid_argument derives from std::exception, so its handler must come first; in the
    // other order usage errors would return EXIT_FAILED and print no usage text.
    try {
        lf_runCommand(args);
        return EXIT_DONE;
    } catch (const std::invalid_argument& e) {
        err << "datapkg: " << e.what() << "\n" << USAGE;
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        err << "datapkg " << args.front() << ": " << e.what() << "\n";
        return EXIT_FAILED;
    }
}
