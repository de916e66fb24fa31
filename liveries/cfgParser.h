#pragma once
// Reads one aircraft.cfg's lines into the liveries it offers and the report
// entries it leaves. Pure: everything it reads comes in its arguments, so any
// number of files may be parsed at once and the result never depends on it.
#include "liveries/livery.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

struct ReferenceData;

struct CfgParseContext {
    const ReferenceData& data;
    // Titles that never become a livery (from the registration codes).
    const std::unordered_set<std::string>& dontUseTitles;
    bool suppressStub = true; // SUPPRESS_STUB at the scan's start
};

// folderIndex: 1..10, the scanned folder the file lies in. pathText: the
// file's path as UTF-8 text, as the reports show it. lines: the file's lines
// as UTF-8, without line ends.
CfgFileResult gf_parseAircraftCfg(std::uint32_t folderIndex, const std::string& pathText,
                                  const std::vector<std::string>& lines, const CfgParseContext& context);
// Whether a folder exists. The IVAO variant asks it for the texture folder of
// each livery; it may throw std::filesystem::filesystem_error.
using FolderProbe = std::function<bool(const std::filesystem::path&)>;
// The file system's answer: false for a missing path, a throw for any other
// failure of the status query.
bool gf_isExistingFolder(const std::filesystem::path& folder);

// The IVAO model library's variant: the type from the model folder's name,
// the airline from the title, and a texture folder required per livery.
CfgFileResult gf_parseIvaoAircraftCfg(std::uint32_t folderIndex, const std::string& pathText,
                                      const std::vector<std::string>& lines, const CfgParseContext& context,
                                      const FolderProbe& folderExists = gf_isExistingFolder);
// Whether a file of the walk is read with the IVAO variant.
bool gf_isIvaoPath(const std::string& pathText);
