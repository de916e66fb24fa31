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
