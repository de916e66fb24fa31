#include "scenery/publisher.h"

#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"
#include "refdata/referenceData.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Real manifests are a few kilobytes; a larger file is not read at all.
constexpr std::size_t MAX_MANIFEST_BYTES = 1024 * 1024;
constexpr std::size_t MANIFEST_LINES_RESERVED = 48;
const std::string LOOKUP_UNKNOWN = "unknown";
const std::string LOOKUP_SIMADDON = "simaddon";

// The simulator's own add-on airports carry these in their package names.
const char* const SIMADDON_NAME_PARTS[] = {"microsoft-airport", "asobo-airport"};

// A folder's path in one form for comparing: normalised, with no trailing
// separator.
fs::path lf_comparableFolder(const fs::path& folder)
{
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// The part of the file's path below the root; nothing when the root is empty
// or the file does not lie below it.
std::optional<fs::path> lf_partBelowScanRoot(const fs::path& file, const fs::path& root)
{
    if (root.empty()) {
        return std::nullopt;
    }
    const fs::path normalFile = file.lexically_normal();
    const fs::path normalRoot = lf_comparableFolder(root);
    auto part = normalFile.begin();
    for (const fs::path& rootPart : normalRoot) {
        if (part == normalFile.end() || *part != rootPart) {
            return std::nullopt;
        }
        ++part;
    }
    fs::path below;
    for (; part != normalFile.end(); ++part) {
        below /= *part;
    }
    if (below.empty()) {
        return std::nullopt;
    }
    return below;
}

// What the name rules read: only the part of the path the packages made, so
// a publisher's name in the user's own folders matches nothing.
std::string lf_publisherMatchText(const fs::path& bglFile, const fs::path& scanRoot)
{
    const std::optional<fs::path> below = lf_partBelowScanRoot(bglFile, scanRoot);
    return gf_pathToUtf8(below ? *below : bglFile);
}

bool lf_namesSimaddonPackage(std::string text)
{
    for (char& c : text) {
        c = gf_toLower(c);
    }
    for (const char* part : SIMADDON_NAME_PARTS) {
        if (text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The package folder's manifest, looked for one folder below it: Community,
// the package folder and the next folder of the path (the whole path when it
// is shorter). An empty path when the path holds no Community folder.
fs::path lf_communityPackageCandidate(const fs::path& file)
{
    fs::path candidate;
    int partsAfterCommunity = -1;
    for (const fs::path& part : file) {
        candidate /= part;
        if (partsAfterCommunity < 0) {
            if (part == g_communityName) {
                partsAfterCommunity = 0;
            }
        } else if (++partsAfterCommunity == 2) {
            break;
        }
    }
    return partsAfterCommunity < 0 ? fs::path() : candidate;
}

std::optional<ManifestInfo> lf_searchManifestSteps(const fs::path& file, const fs::path& scanRoot, ReportSink& report)
{
    // 1. The package folder of a Community path: a manifest found here is
    //    the answer, even one that holds nothing.
    if (const std::string text = gf_pathToUtf8(file); text.size() > 8 && text.find("Community") != std::string::npos) {
        if (const fs::path candidate = lf_communityPackageCandidate(file);
            !candidate.empty() && fs::exists(candidate)) {
            if (const fs::path manifest = findManifest(candidate); !manifest.empty()) {
                report.addLine(gf_pathToUtf8(manifest) + " found");
                return readManifest(manifest);
            }
        }
    }
    // 2. Upward from the file's folder, passing over manifests that hold
    //    nothing, up to the scan root when the file lies below it.
    const std::optional<fs::path> stopAt =
        lf_partBelowScanRoot(file, scanRoot) ? std::optional<fs::path>(lf_comparableFolder(scanRoot)) : std::nullopt;
    fs::path folder = file.parent_path();
    while (!folder.empty()) {
        if (const fs::path manifest = findManifest(folder); !manifest.empty()) {
            report.addLine(gf_pathToUtf8(manifest) + " found");
            if (std::optional<ManifestInfo> info = readManifest(manifest)) {
                return info;
            }
        }
        if (stopAt && lf_comparableFolder(folder) == *stopAt) {
            break;
        }
        fs::path parent = folder.parent_path();
        if (parent == folder) {
            break; // the root of the drive
        }
        folder = std::move(parent);
    }
    return std::nullopt;
}

} // namespace

std::string jsonStringValue(const nlohmann::json& object, const std::string& key)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        return {};
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    if (found->is_null() || ((found->is_object() || found->is_array()) && found->empty())) {
        return {};
    }
    throw std::runtime_error(fmt::format("manifest key \"{}\" is of type {}, not a text", key, found->type_name()));
}

std::optional<ManifestInfo> gf_parseManifestText(std::string_view bytes)
{
    // The lines joined with nothing between them: a line end inside a text
    // is lost, as in the simulator's own reading.
    std::vector<std::string> lines;
    lines.reserve(MANIFEST_LINES_RESERVED);
    std::istringstream stream{std::string(bytes)};
    gf_readStreamLines(stream, lines);
    if (lines.empty()) {
        return std::nullopt;
    }
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
    }
    const nlohmann::json value = nlohmann::json::parse(joined);
    if (!value.is_object()) {
        return std::nullopt;
    }
    return ManifestInfo{jsonStringValue(value, "manufacturer"), jsonStringValue(value, "creator"),
                        jsonStringValue(value, "title")};
}

std::optional<ManifestInfo> readManifest(const fs::path& manifest)
{
    std::string bytes;
    if (!gf_readFileHead(manifest, MAX_MANIFEST_BYTES, bytes)) {
        return std::nullopt;
    }
    if (bytes.size() > MAX_MANIFEST_BYTES) {
        throw std::runtime_error(
            fmt::format("{} is larger than {} bytes, not read", gf_pathToUtf8(manifest), MAX_MANIFEST_BYTES));
    }
    return gf_parseManifestText(bytes);
}

fs::path findManifest(const fs::path& folder)
{
    if (!fs::is_directory(folder)) {
        return {};
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // Exact case, as the simulator writes it: Manifest.json is not one.
        if (entry.path().filename() == fs::path("manifest.json") && entry.is_regular_file()) {
            return entry.path();
        }
    }
    return {};
}

std::optional<ManifestInfo> gf_searchManifest(const fs::path& file, const fs::path& scanRoot, ReportSink& report)
{
    try {
        return lf_searchManifestSteps(file, scanRoot, report);
    } catch (const fs::filesystem_error& e) {
        // Its own text may carry the path in another code page.
        report.addLine(
            fmt::format("exception in gf_searchManifest: {}: {}", e.code().message(), gf_pathToUtf8(e.path1())));
    } catch (const std::exception& e) {
        report.addLine(fmt::format("exception in gf_searchManifest: {}", e.what()));
    }
    return std::nullopt;
}

PublisherInfo findPublisher(const ReferenceData& data, const fs::path& bglFile, const fs::path& scanRoot,
                            ReportSink& report)
{
    PublisherInfo info;
    const std::string fullPath = gf_pathToUtf8(bglFile);
    report.addLine("\nTry find publisher in: " + fullPath);
    const std::string text = lf_publisherMatchText(bglFile, scanRoot);

    if (lf_namesSimaddonPackage(text)) {
        report.addLine("from filename => publisher " + LOOKUP_SIMADDON);
        info.publisher = LOOKUP_SIMADDON;
        return info;
    }
    if (std::string publisher = gf_publisherByKeyword(data, text); publisher != LOOKUP_UNKNOWN) {
        report.addLine(fmt::format("publisher '{}' found", publisher));
        info.publisher = std::move(publisher);
        return info;
    }

    std::optional<ManifestInfo> manifest = gf_searchManifest(bglFile, scanRoot, report);
    if (!manifest) {
        report.addLine("===> No publisher found");
        return info;
    }
    info.manufacturer = std::move(manifest->manufacturer);
    info.creator = std::move(manifest->creator);
    info.title = std::move(manifest->title);
    if (!info.manufacturer.empty()) {
        if (std::string publisher = gf_publisherByKeyword(data, info.manufacturer); publisher != LOOKUP_UNKNOWN) {
            report.addLine(
                fmt::format("from manifest.json: manufacturer '{}' => publisher '{}'", info.manufacturer, publisher));
            info.publisher = std::move(publisher);
            return info;
        }
    }
    if (!info.creator.empty()) {
        if (std::string publisher = gf_publisherByKeyword(data, info.creator); publisher != LOOKUP_UNKNOWN) {
            report.addLine(fmt::format("from manifest.json: creator '{}' => publisher '{}'", info.creator, publisher));
            info.publisher = std::move(publisher);
            return info;
        }
    }
    report.addLine(fmt::format("no valid info found in manifest about publisher, manufacturer:'{}', creator:'{}' {}",
                               info.manufacturer, info.creator, fullPath));
    return info;
}
