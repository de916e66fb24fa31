// libFuzzer target: the texts the scenery scan reads from outside, with no
// file system. Every input goes through both readers: as a manifest.json's
// bytes (lines joined, JSON, the three texts) and as UserCfg.opt's lines
// (the package path's value, the UTF-8 check and the path). Stops when a
// text read from a manifest is not UTF-8, or when a path is made from bytes
// that are not UTF-8 or does not give its text back.
#include "core/fileUtil.h"
#include "core/textConvert.h"
#include "scenery/install.h"
#include "scenery/publisher.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

void lf_require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "scenery text rule broken: %s\n", what);
        std::abort();
    }
}

bool lf_isUtf8(std::string_view text)
{
    try {
        (void)gf_utf8ToUtf16(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    try {
        if (const std::optional<ManifestInfo> info = gf_parseManifestText(input)) {
            lf_require(lf_isUtf8(info->manufacturer) && lf_isUtf8(info->creator) && lf_isUtf8(info->title),
                       "manifest text not UTF-8");
        }
    } catch (const std::exception&) {
        // A manifest that is not one: the lookup reports it and goes on.
    }

    std::vector<std::string> lines;
    std::istringstream stream{std::string(input)};
    gf_readStreamLines(stream, lines);
    if (const std::optional<std::string> value = gf_installedPackagesValue(lines)) {
        const std::filesystem::path path = gf_checkedPathFromUtf8(*value, "fuzz");
        const bool utf8 = lf_isUtf8(*value);
        lf_require(path.empty() || utf8, "path made from bytes that are not UTF-8");
        lf_require(path.empty() == (value->empty() || !utf8), "valid text gave no path");
        lf_require(path.empty() || gf_pathToUtf8(path) == *value, "path does not give its text back");
    }
    return 0;
}
