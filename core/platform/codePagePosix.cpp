// Native builds: the system's text is UTF-8 and there are no short names.
#include "core/codePage.h"

#include "core/errors.h"
#include "core/textConvert.h"

unsigned gf_ansiCodePage() noexcept
{
    return UTF8_CODE_PAGE;
}

std::optional<std::string> gf_pathToAnsi(const std::filesystem::path& path)
{
    return gf_pathToUtf8(path);
}

std::optional<std::filesystem::path> gf_pathFromAnsi(std::string_view text)
{
    try {
        gf_utf8ToUtf16(text); // only to check it
    } catch (const win32::Utf8ConversionException&) {
        return std::nullopt;
    }
    return gf_pathFromUtf8(text);
}

std::optional<std::filesystem::path> gf_shortPath(const std::filesystem::path&)
{
    return std::nullopt;
}
