/*
 * Turns a failed or empty folder lookup into a logged alert and an empty path, so callers test the
 * result with empty() instead of catching an exception.
 */
#include "core/knownFolder.h"

#include "core/log.h"

std::filesystem::path gf_appDataPath()
{
    auto folder = knownFolder(CSIDL_APPDATA_FOLDER);
    if (!folder || folder->empty()) {
        gf_logAlert("Could not find the AppData path");
        return {};
    }
    return *folder;
}

std::filesystem::path gf_localAppDataPath()
{
    auto folder = knownFolder(CSIDL_LOCAL_APPDATA_FOLDER);
    if (!folder || folder->empty()) {
        gf_logAlert("Could not find the a Local Appdata path");
        return {};
    }
    return *folder;
}
