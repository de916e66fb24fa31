#include "refdata/updater.h"

#include "core/download.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "refdata/streamCrypt.h"

#include <fmt/format.h>
#include <gsl/util>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

const fs::path g_dbaseEncName{"dbase.enc"};
const fs::path g_aigRegcodesEncName{"AIG-regcodes.enc"};
const fs::path g_airportsEncName{"airports.enc"};

// Built from literals, not from g_inputFolder: that lives in another file,
// whose globals need not exist yet while these are made.
const fs::path g_dbaseEnc{fs::path("input") / g_dbaseEncName};
const fs::path g_dbaseXml{fs::path("input") / "dbase.xml"};
const fs::path g_airportsEnc{fs::path("input") / g_airportsEncName};
const fs::path g_airportsXml{fs::path("input") / "airports.xml"};
const fs::path g_installerFile{"install_new_version.exe"};
const fs::path g_simaddonZip{"my_simaddon2024.zip"};

namespace {

const fs::path VERSIONS_FILE{"versions.json"};
constexpr std::string_view SIMADDON_KEY = "simaddon";
constexpr zip_uint64_t MAX_LINK_FILE_BYTES = 1024 * 1024; // a link file is a few kB

// One encrypted package: where it lies, which versions.json member and which
// parameter hold its version, and the top-level element its reader needs.
struct DataPackage {
    std::string_view key;
    StringParameter& version;
    const fs::path& fileName;
    const fs::path& encPath;
    const char* rootElement;
};

// In the order the packages are checked.
std::array<DataPackage, 3> lf_dataPackages()
{
    return {{{"airports", AIRPORTS_VERSION, g_airportsEncName, g_airportsEnc, "airports"},
             {"aig", AIG_VERSION, g_aigRegcodesEncName, g_aigRegcodesEnc, "AIG-regcodes"},
             {"dbase", DBASE_VERSION, g_dbaseEncName, g_dbaseEnc, "aircrafts"}}};
}

void lf_logUpdated(std::string_view key, const VersionData& version)
{
    gf_logLine(fmt::format("{} updated to {}", key, version.toString()));
}

void lf_logUpToDate(std::string_view key)
{
    gf_logLine(fmt::format("{} version up-to-date", key));
}

void lf_logNotFound(std::string_view key)
{
    gf_logAlert(fmt::format("{} version not found", key));
}

void lf_removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

fs::path lf_withSuffix(const fs::path& path, std::string_view suffix)
{
    fs::path result = path;
    result += gf_pathFromUtf8(suffix);
    return result;
}

// --- versions.json -------------------------------------------------------

// A version number must be a whole number in 0..INT32_MAX: a negative one
// would wrap around and look newer than anything.
std::uint32_t lf_versionNumber(const nlohmann::json& object, const char* name, std::string_view key)
{
    const auto member = object.find(name);
    if (member == object.end()) {
        throw std::runtime_error(fmt::format("\"{}\" has no \"{}\"", key, name));
    }
    if (!member->is_number_integer() || member->get<std::int64_t>() < 0 ||
        member->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
        throw std::runtime_error(fmt::format("\"{}\" has an invalid \"{}\": {}", key, name, member->dump()));
    }
    return static_cast<std::uint32_t>(member->get<std::int64_t>());
}

// The server's version of a package; none when the file does not list it.
// Throws std::runtime_error when the listed version is malformed.
std::optional<VersionData> lf_serverVersion(const nlohmann::json& root, std::string_view key)
{
    if (!root.is_object()) {
        return std::nullopt;
    }
    const auto member = root.find(std::string(key));
    if (member == root.end()) {
        return std::nullopt;
    }
    if (!member->is_object()) {
        throw std::runtime_error(fmt::format("\"{}\" is not an object", key));
    }
    return VersionData{lf_versionNumber(*member, "major", key), lf_versionNumber(*member, "minor", key),
                       lf_versionNumber(*member, "patch", key)};
}

// Reads and removes versions.json. None (after a warning) when it cannot be
// read or is no JSON: a bad file on the server must not stop the program.
std::optional<nlohmann::json> lf_takeVersionsFile()
{
    std::string text;
    {
        std::ifstream in(VERSIONS_FILE, std::ios::binary);
        if (!in) {
            gf_logAlert("Cannot open versions.json");
            lf_removeQuietly(VERSIONS_FILE);
            return std::nullopt;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    fs::remove(VERSIONS_FILE, ec);
    if (ec) {
        throw fs::filesystem_error("remove", VERSIONS_FILE, ec);
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        gf_logAlert(fmt::format("versions.json not usable: {}", e.what()));
        return std::nullopt;
    }
}

// --- encrypted packages --------------------------------------------------

// Decrypts the download into a plain file beside it and loads that as its
// reader will; the plain file never outlives the check. The reason on failure.
std::optional<std::string> lf_checkContent(const fs::path& encrypted, const DataPackage& package)
{
    const fs::path plain = lf_withSuffix(encrypted, ".xml");
    const auto removePlain = gsl::finally([&plain] { lf_removeQuietly(plain); });
    if (!gf_streamDecrypt(encrypted, plain)) {
        return "not a valid data file";
    }
    pugi::xml_document document;
    if (const pugi::xml_parse_result loaded = gf_loadXmlFile(document, plain); !loaded) {
        return fmt::format("not loaded because of {}", loaded.description());
    }
    if (!document.child(package.rootElement)) {
        return fmt::format("no <{}> element", package.rootElement);
    }
    return std::nullopt;
}

// Downloads beside the installed file and renames over it only when the
// content checked out. The reason on failure.
std::optional<std::string> lf_installPackage(const DataPackage& package)
{
    const fs::path fresh = lf_withSuffix(package.encPath, ".new");
    const auto removeFresh = gsl::finally([&fresh] { lf_removeQuietly(fresh); });
    if (!gf_downloadDataFile(package.fileName, fresh)) {
        return "download failed";
    }
    if (auto failure = lf_checkContent(fresh, package)) {
        return failure;
    }
    std::error_code ec;
    fs::rename(fresh, package.encPath, ec);
    if (ec) {
        return fmt::format("could not replace {}: {}", gf_pathToUtf8(package.encPath), ec.message());
    }
    return std::nullopt;
}

void lf_updatePackage(const DataPackage& package, const VersionData& serverVersion)
{
    const VersionData installed{package.version.value()};
    if (!(serverVersion > installed) && fs::exists(package.encPath)) {
        lf_logUpToDate(package.key);
        return;
    }
    if (const auto failure = lf_installPackage(package)) {
        gf_logAlert(fmt::format("{} not updated, the installed file stays: {}", package.key, *failure));
        return;
    }
    package.version.set(serverVersion.toString());
    gf_saveStringParameter(package.version);
    lf_logUpdated(package.key, serverVersion);
}

// --- the zip of airport link files ----------------------------------------

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The file name without folders and without its last extension.
std::string lf_entryStem(std::string_view name)
{
    const std::size_t slash = name.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (base == "." || base == "..") {
        return std::string(base);
    }
    if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    return std::string(base);
}

// Windows opens these names as devices, whatever the extension.
bool lf_isDeviceName(std::string_view stem)
{
    std::string head(stem.substr(0, stem.find('.')));
    for (char& c : head) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL") {
        return true;
    }
    return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) && head[3] >= '0' && head[3] <= '9';
}

// Why an entry name is refused; empty when the name is fine. A package from
// the maker holds flat, plain names, so anything that points elsewhere (up,
// absolute, a drive or an NTFS stream) or cannot be a plain file name is
// taken for a broken or forged package.
std::string lf_entryNameFault(std::string_view name, std::string_view stem)
{
    if (name.starts_with('/') || name.starts_with('\\')) {
        return "absolute name";
    }
    if (name.find(':') != std::string_view::npos) {
        return "drive or stream name";
    }
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") {
            return "name leads out of the folder";
        }
        start = end + 1;
    }
    const bool plain = !stem.empty() && stem.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "abcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_.-") == std::string_view::npos;
    if (!plain || stem == "." || stem == "..") {
        return "not a plain file name";
    }
    if (lf_isDeviceName(stem)) {
        return "device name";
    }
    return {};
}

// Reads the whole entry, refusing one that is longer than its directory said.
bool lf_readEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, std::string& content)
{
    const std::unique_ptr<zip_file_t, ZipFileClose> file{zip_fopen_index(archive, index, 0)};
    if (!file) {
        return false;
    }
    content.resize(static_cast<std::size_t>(size));
    zip_uint64_t total = 0;
    while (total < size) {
        const zip_int64_t got = zip_fread(file.get(), content.data() + total, size - total);
        if (got <= 0) {
            return false;
        }
        total += static_cast<zip_uint64_t>(got);
    }
    // Reading on to the end also makes libzip check the entry's CRC.
    char extra = 0;
    return zip_fread(file.get(), &extra, 1) == 0;
}

bool lf_writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return static_cast<bool>(out);
}

std::string lf_lowerAscii(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

// Writes every file entry of the archive into the folder as <stem>.txt. The
// number written, or none when any entry failed (each failure is logged).
std::optional<std::size_t> lf_extractLinkFiles(zip_t* archive, const fs::path& folder)
{
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    std::set<std::string> stems; // lower case: NTFS would merge EGLL and egll
    std::size_t written = 0;
    bool complete = true;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0) {
            gf_logAlert(fmt::format("Zip entry {} unreadable", i));
            complete = false;
            continue;
        }
        const std::string_view name{stat.name};
        if (name.ends_with('/')) {
            continue; // a folder
        }
        const std::string stem = lf_entryStem(name);
        std::string fault = lf_entryNameFault(name, stem);
        if (fault.empty() && !stems.insert(lf_lowerAscii(stem)).second) {
            fault = "a second file of that name";
        }
        if (fault.empty() && stat.size > MAX_LINK_FILE_BYTES) {
            fault = fmt::format("{} bytes, more than a link file can be", stat.size);
        }
        std::string content;
        if (fault.empty() && !lf_readEntry(archive, index, stat.size, content)) {
            fault = "content unreadable";
        }
        if (!fault.empty()) {
            gf_logAlert(fmt::format("Zip entry '{}' refused: {}", name, fault));
            complete = false;
            continue;
        }
        const fs::path target = folder / gf_pathFromUtf8(stem + ".txt");
        if (!lf_writeFile(target, content)) {
            gf_logAlert(fmt::format("Failed to write file: {}", gf_pathToUtf8(target)));
            complete = false;
            continue;
        }
        ++written;
    }
    if (!complete) {
        return std::nullopt;
    }
    return written;
}

// Puts the fresh folder in the place of the installed one; the installed one
// goes back when the fresh one cannot take its place.
bool lf_swapFolder(const fs::path& fresh, const fs::path& installed)
{
    const fs::path old = lf_withSuffix(installed, ".old");
    lf_removeQuietly(old);
    std::error_code statusError; // also set when there is none
    const bool hadOne = fs::exists(fs::symlink_status(installed, statusError));
    std::error_code ec;
    if (hadOne) {
        fs::rename(installed, old, ec);
    }
    if (!ec) {
        fs::rename(fresh, installed, ec);
        if (ec && hadOne) {
            std::error_code ignored;
            fs::rename(old, installed, ignored);
        }
    }
    if (ec) {
        gf_logAlert(fmt::format("Could not replace {}: {}", gf_pathToUtf8(installed), ec.message()));
        return false;
    }
    lf_removeQuietly(old);
    return true;
}

// Unpacks the downloaded zip into a fresh folder beside airports/my_simaddon
// and swaps it in only when every entry was written: a broken package leaves
// the installed link files as they were.
bool lf_unpackSimaddon()
{
    const fs::path fresh = lf_withSuffix(g_simaddonFolder, ".new");
    lf_removeQuietly(fresh); // left over from an interrupted run
    const auto removeFresh = gsl::finally([&fresh] { lf_removeQuietly(fresh); });
    std::error_code ec;
    fs::create_directories(fresh, ec);
    if (ec) {
        gf_logAlert(fmt::format("Could not create directory {}: {}", gf_pathToUtf8(fresh), ec.message()));
        return false;
    }
    // zip_open takes a narrow name; this one is relative and plain ASCII, so
    // the working folder's own name never passes through a code page.
    const std::string zipName = gf_pathToUtf8(g_simaddonZip);
    int openError = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive{zip_open(zipName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError)};
    if (!archive) {
        gf_logAlert(fmt::format("Could not open {}", zipName));
        return false;
    }
    const std::optional<std::size_t> written = lf_extractLinkFiles(archive.get(), fresh);
    archive.reset();
    if (!written || *written == 0) {
        gf_logAlert(fmt::format("{} not installed, {} stays as it was", zipName, gf_pathToUtf8(g_simaddonFolder)));
        return false;
    }
    if (!lf_swapFolder(fresh, g_simaddonFolder)) {
        return false;
    }
    gf_reportMessage(fmt::format("{} unzipped {} files", zipName, *written));
    return true;
}

void lf_removeDownloadedZip() noexcept
{
    std::error_code ec;
    fs::remove(g_simaddonZip, ec);
    if (ec) {
        gf_logAlert(fmt::format("Warning: could not remove downloaded zip: {}", ec.message()));
    }
}

void lf_checkSimaddon(const std::optional<VersionData>& serverVersion)
{
    if (!serverVersion) {
        lf_logNotFound(SIMADDON_KEY);
        return;
    }
    if (installSimaddonPackage(*serverVersion)) {
        lf_logUpdated(SIMADDON_KEY, *serverVersion);
    } else {
        lf_logUpToDate(SIMADDON_KEY);
    }
}

} // namespace

bool installSimaddonPackage(const VersionData& serverVersion)
{
    const auto removeZip = gsl::finally(&lf_removeDownloadedZip);
    const VersionData installed{MYSIMADDON24_VERSION.value()};
    if (!(serverVersion > installed) && !simaddonFolderMissing()) {
        return false;
    }
    const std::string address = fmt::format("{}mysimaddon24/{}", gf_downloadBase(), gf_pathToUtf8(g_simaddonZip));
    {
        CurlHandle handle;
        if (!gf_downloadFile(handle, address, g_simaddonZip, true)) {
            gf_logAlert(fmt::format("Downloading '{}' failed !", address));
            return false;
        }
    }
    if (!lf_unpackSimaddon()) {
        return false;
    }
    MYSIMADDON24_VERSION.set(serverVersion.toString());
    gf_saveStringParameter(MYSIMADDON24_VERSION);
    return true;
}

bool simaddonFolderMissing()
{
    std::error_code ec;
    const fs::file_status status = fs::status(g_simaddonFolder, ec);
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    if (ec) {
        throw fs::filesystem_error("status", g_simaddonFolder, ec);
    }
    if (status.type() != fs::file_type::directory) {
        return true;
    }
    const bool empty = fs::is_empty(g_simaddonFolder, ec);
    if (ec) {
        throw fs::filesystem_error("is_empty", g_simaddonFolder, ec);
    }
    return empty;
}

std::string gf_simDownloadUrl(bool force2020)
{
    return gf_downloadBase() + (force2020 || g_msfs2020.load() ? "MSFS/" : "MSFS2024/");
}

void gf_checkDataVersions()
{
    {
        CurlHandle handle;
        if (!gf_downloadFile(handle, gf_downloadBase() + "versions.json", VERSIONS_FILE, false)) {
            gf_logAlert("Downloading version info from my web site failed!");
            return;
        }
    }
    const std::optional<nlohmann::json> root = lf_takeVersionsFile();
    if (!root) {
        return;
    }
    // Every listed version is read before anything is installed: a file with
    // one malformed entry is trusted for none.
    const bool withSimaddon = !g_msfs2020.load();
    const auto packages = lf_dataPackages();
    std::optional<VersionData> simaddonVersion;
    std::array<std::optional<VersionData>, std::tuple_size_v<decltype(packages)>> packageVersions;
    try {
        if (withSimaddon) {
            simaddonVersion = lf_serverVersion(*root, SIMADDON_KEY);
        }
        for (std::size_t i = 0; i < packages.size(); ++i) {
            packageVersions[i] = lf_serverVersion(*root, packages[i].key);
        }
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("versions.json not usable: {}", e.what()));
        return;
    }
    if (withSimaddon) {
        lf_checkSimaddon(simaddonVersion);
    }
    for (std::size_t i = 0; i < packages.size(); ++i) {
        if (packageVersions[i]) {
            lf_updatePackage(packages[i], *packageVersions[i]);
        } else {
            lf_logNotFound(packages[i].key);
        }
    }
}
