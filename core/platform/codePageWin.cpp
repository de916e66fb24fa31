// Windows: the ANSI code page of the system, as the simulator reads our paths.
#include "core/codePage.h"

#include "core/textConvert.h"

#include <windows.h>

#include <climits>

namespace {

bool lf_fitsInt(std::size_t size)
{
    return size <= static_cast<std::size_t>(INT_MAX);
}

} // namespace

unsigned gf_ansiCodePage() noexcept
{
    return GetACP();
}

std::optional<std::string> gf_pathToAnsi(const std::filesystem::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return std::string();
    }
    if (!lf_fitsInt(wide.size())) {
        return std::nullopt;
    }
    // A system set to UTF-8 takes every path; the check for a default
    // character is not allowed with it.
    if (GetACP() == CP_UTF8) {
        return gf_pathToUtf8(path);
    }
    const int units = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, nullptr, &usedDefault);
    if (bytes <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, text.data(), bytes, nullptr,
                            &usedDefault) != bytes ||
        usedDefault) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::filesystem::path> gf_pathFromAnsi(std::string_view text)
{
    if (text.empty()) {
        return std::filesystem::path();
    }
    if (!lf_fitsInt(text.size())) {
        return std::nullopt;
    }
    const int bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (units <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), bytes, wide.data(), units) != units) {
        return std::nullopt;
    }
    return std::filesystem::path(wide);
}

std::optional<std::filesystem::path> gf_shortPath(const std::filesystem::path& path)
{
    const std::wstring& wide = path.native();
    // The size asked for counts the terminating NUL; a path that changed in
    // between asks for more again.
    DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    for (int attempt = 0; attempt < 3 && size > 0; ++attempt) {
        std::wstring buffer(size, L'\0');
        const DWORD written = GetShortPathNameW(wide.c_str(), buffer.data(), size);
        if (written == 0) {
            return std::nullopt;
        }
        if (written < size) {
            buffer.resize(written);
            return std::filesystem::path(buffer);
        }
        size = written;
    }
    return std::nullopt;
}
