#pragma once
// The user's application-data folders. The Windows build asks the shell; the
// native build stands in with XDG folders so that tests can run.
#include <filesystem>
#include <optional>

constexpr int CSIDL_APPDATA_FOLDER = 26;       // roaming
constexpr int CSIDL_LOCAL_APPDATA_FOLDER = 28; // local

// Empty when the lookup fails; never throws.
std::optional<std::filesystem::path> knownFolder(int csidl) noexcept;
// Log an alert and give the empty path when the folder is unknown.
std::filesystem::path gf_appDataPath();
std::filesystem::path gf_localAppDataPath();
