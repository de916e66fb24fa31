#include "tools/datapkg/dataPackage.h"

#include "core/fileUtil.h"
#include "core/textConvert.h"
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
#include <utility>

const std::vector<std::string> g_packageKeys{"dbase", "airports", "aig", "simaddon"};

namespace {

const char* const USAGE = "usage: datapkg encrypt <plain.xml> <out.enc>\n"
                          "       datapkg versions <versions.json> <package>=<major.minor.patch>...\n"
                          "       datapkg zip <folder> <out.zip>\n"
                          "packages: dbase, airports, aig, simaddon\n";

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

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
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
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

struct SourceRelease {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using UniqueSource = std::unique_ptr<zip_source_t, SourceRelease>;

// Discards an archive that was not closed successfully.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using UniqueArchive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct ZipEntry {
    std::string name;    // UTF-8 file name
    std::string content; // must live until the archive is closed
};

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
    UniqueSource buffer{zip_source_buffer_create(nullptr, 0, 0, &error)};
    if (!buffer) {
        throw lf_zipError("zip_source_buffer_create", error);
    }
    UniqueArchive archive{zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error)};
    if (!archive) {
        throw lf_zipError("zip_open_from_source", error);
    }
    // The open archive owns one reference; this one keeps the buffer for
    // reading the result after zip_close.
    zip_source_keep(buffer.get());

    for (const auto& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive.get(), entry.content.data(), entry.content.size(), 0);
        if (data == nullptr) {
            throw std::runtime_error(fmt::format("zip_source_buffer {}: {}", entry.name, zip_strerror(archive.get())));
        }
        if (zip_file_add(archive.get(), entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
            throw std::runtime_error(fmt::format("zip_file_add {}: {}", entry.name, zip_strerror(archive.get())));
        }
    }
    if (zip_close(archive.get()) < 0) {
        throw std::runtime_error(fmt::format("zip_close: {}", zip_strerror(archive.get())));
    }
    archive.release(); // closed and freed by zip_close

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.get(), &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(buffer.get()) < 0) {
        throw std::runtime_error(
            fmt::format("reading the archive: {}", zip_error_strerror(zip_source_error(buffer.get()))));
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), stat.size);
    zip_source_close(buffer.get());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        throw std::runtime_error("reading the archive: short read");
    }
    return bytes;
}

std::map<std::string, VersionData> lf_parseVersionArguments(const std::vector<std::string>& args)
{
    std::map<std::string, VersionData> versions;
    for (const auto& arg : args) {
        const auto equals = arg.find('=');
        const std::string key = arg.substr(0, equals);
        if (equals == std::string::npos ||
            std::find(g_packageKeys.begin(), g_packageKeys.end(), key) == g_packageKeys.end()) {
            throw std::invalid_argument(fmt::format("'{}' is not <package>=<version> for a known package", arg));
        }
        if (!versions.emplace(key, gf_parsePackageVersion(std::string_view(arg).substr(equals + 1))).second) {
            throw std::invalid_argument(fmt::format("package '{}' given twice", key));
        }
    }
    return versions;
}

// One command; std::invalid_argument marks a usage error.
void lf_runCommand(const std::vector<std::string>& args)
{
    const std::string& command = args.front();
    if (command == "encrypt" && args.size() == 3) {
        gf_encryptPackage(gf_pathFromUtf8(args[1]), gf_pathFromUtf8(args[2]));
    } else if (command == "versions" && args.size() >= 3) {
        const auto versions = lf_parseVersionArguments({args.begin() + 2, args.end()});
        gf_writeVersionsFile(gf_pathFromUtf8(args[1]), versions);
    } else if (command == "zip" && args.size() == 3) {
        gf_zipFolder(gf_pathFromUtf8(args[1]), gf_pathFromUtf8(args[2]));
    } else {
        throw std::invalid_argument(fmt::format("unknown command or wrong number of arguments: '{}'", command));
    }
}

} // namespace

VersionData gf_parsePackageVersion(std::string_view text)
{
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
    if (std::filesystem::equivalent(plainXml, encrypted, ec)) {
        throw std::runtime_error(fmt::format("{} would overwrite its own input", gf_pathToUtf8(encrypted)));
    }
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
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, version] : versions) {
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

int gf_runDatapkg(const std::vector<std::string>& args, std::ostream& err)
{
    if (args.empty()) {
        err << USAGE;
        return EXIT_USAGE;
    }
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
