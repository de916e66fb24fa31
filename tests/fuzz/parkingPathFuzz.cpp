// libFuzzer target: a link text or archive path and a publisher, split at
// the first newline, through the functions that turn them into paths. Stops
// when a learned path leaves airports/learned, when a link the rule forbids
// is accepted, or when a publisher's folder name could name another folder.
#include "parking/apfPaths.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

void lf_require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "path rule broken: %s\n", what);
        std::abort();
    }
}

// Whether the link rule forbids the text: an empty, "." or ".." part, a
// backslash, a colon or a control character.
bool lf_forbiddenLink(std::string_view link)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(link.find('/', start), link.size());
        const std::string_view part = link.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return true;
        }
        if (end == link.size()) {
            break;
        }
        start = end + 1;
    }
    for (const char c : link) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == ':' || u < 0x20 || u == 0x7f) {
            return true;
        }
    }
    return false;
}

// Lexically below airports/learned: relative, starting with those two
// folders, at least one more part, and no part that climbs or stays.
bool lf_belowLearned(const std::filesystem::path& path)
{
    if (path.has_root_name() || path.has_root_directory()) {
        return false;
    }
    std::size_t index = 0;
    for (const std::filesystem::path& part : path) {
        const std::string text = part.string();
        if (text.empty() || text == "." || text == ".." || text.find('\\') != std::string::npos) {
            return false;
        }
        if ((index == 0 && text != "airports") || (index == 1 && text != "learned")) {
            return false;
        }
        ++index;
    }
    return index >= 3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = std::min(input.find('\n'), input.size());
    const std::string pathText(input.substr(0, cut));
    const std::string publisher(cut < input.size() ? input.substr(cut + 1) : std::string_view{});

    const std::filesystem::path learned = gf_learnedPathOf(pathText, publisher);
    lf_require(learned.empty() || lf_belowLearned(learned), "learned path not below airports/learned");

    lf_require(!gf_isValidAirportLink(pathText) || !lf_forbiddenLink(pathText), "forbidden link accepted");
    if (const std::optional<std::string> link = gf_parseAirportLink(input)) {
        lf_require(!lf_forbiddenLink(*link), "link file gives a forbidden link");
    }

    const std::string folder = gf_publisherFolderName(publisher);
    lf_require(!folder.empty() && folder != "." && folder != ".." && folder.find_first_of("/\\:") == std::string::npos,
               "publisher folder name unsafe");
    return 0;
}
