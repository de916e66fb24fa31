// Windows: the shell's folder lookup. The path is built from the wide result
// directly, so a profile such as C:\Users\Zoë stays intact.
#include "core/knownFolder.h"

#include <windows.h>
#include <shlobj.h>

std::optional<std::filesystem::path> knownFolder(int csidl) noexcept
{
    try {
        wchar_t buffer[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
            return std::nullopt;
        }
        return std::filesystem::path(buffer);
    } catch (...) {
        return std::nullopt;
    }
}
