// Native builds: XDG folders stand in for the Windows application-data folders.
#include "core/knownFolder.h"

#include <cstdlib>

namespace {
// The variable's value is taken whole and unchecked; homeRelative is joined only to HOME.
std::optional<std::filesystem::path> lf_fromEnv(const char* variable, const char* homeRelative)
{
    // Set but empty counts as unset: with XDG_CONFIG_HOME="" and HOME=/home/u the result is
    // /home/u/.config.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        return std::filesystem::path(value);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / homeRelative;
    }
    return std::nullopt;
}
} // namespace

std::optional<std::filesystem::path> knownFolder(int csidl) noexcept
{
    // Building a path allocates and can throw; escaping this noexcept function would end the
    // program.
    try {
        if (csidl == CSIDL_APPDATA_FOLDER) {
            return lf_fromEnv("XDG_CONFIG_HOME", ".config");
        }
        if (csidl == CSIDL_LOCAL_APPDATA_FOLDER) {
            return lf_fromEnv("XDG_DATA_HOME", ".local/share");
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}
