#pragma once
// Who published the scenery a BGL file belongs to: the simulator's own
// add-on airports ("simaddon"), a publisher of the reference data's table, or
// "unknown"; from the file's path first, then from the package's manifest.json.
#include "scenery/sceneryTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct ReferenceData;

struct PublisherInfo {
    std::string publisher = "unknown";
    std::string manufacturer; // of the manifest, when one was read
    std::string creator;
    std::string title;
};

struct ManifestInfo {
    std::string manufacturer;
    std::string creator;
    std::string title;
};

// scanRoot is the Official or Community folder the walk started from: the
// path is matched below it, and the search for a manifest stops there. An
// empty root matches the whole path.
PublisherInfo findPublisher(const ReferenceData& data, const std::filesystem::path& bglFile,
                            const std::filesystem::path& scanRoot, ReportSink& report);
// Never throws: an error becomes a report line and no manifest.
std::optional<ManifestInfo> gf_searchManifest(const std::filesystem::path& file, const std::filesystem::path& scanRoot,
                                              ReportSink& report);

// The folder's own manifest.json (exact name, regular file), else an empty
// path. File-system errors throw.
std::filesystem::path findManifest(const std::filesystem::path& folder);
// Nothing when the file is empty or cannot be opened, or holds a JSON value
// that is not an object. Throws on a JSON error, a key of the wrong type or a
// file larger than a manifest can be.
std::optional<ManifestInfo> readManifest(const std::filesystem::path& manifest);
// The same for the file's bytes: its lines joined, then parsed.
std::optional<ManifestInfo> gf_parseManifestText(std::string_view bytes);
// The key's text; empty when it is missing, null, {} or []; any other value
// that is not a text throws.
std::string jsonStringValue(const nlohmann::json& object, const std::string& key);
