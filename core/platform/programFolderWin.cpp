// Windows: the loader's name of the program's file. The path is built from
// the wide name directly, so a folder such as C:\Users\Zoë stays intact.
#include "core/programFolder.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace {
// The longest path Windows has (with the \\?\ prefix), in UTF-16 units.
constexpr std::size_t MAX_LONG_PATH_UNITS = 32768;
} // namespace

std::optional<std::filesystem::path> gf_executableFolder() noexcept
{
    try {
        std::wstring name(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
            if (length == 0) {
                return std::nullopt;
            }
            // A name that filled the buffer was cut short.
            if (length < name.size()) {
                name.resize(length);
                break;
            }
            if (name.size() >= MAX_LONG_PATH_UNITS) {
                return std::nullopt;
            }
            name.resize(name.size() * 2);
        }
        const std::filesystem::path file(name);
        if (!file.is_absolute()) {
            return std::nullopt;
        }
        return file.parent_path();
    } catch (...) {
        return std::nullopt;
    }
}
