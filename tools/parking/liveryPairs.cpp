/*
 * Collects airline and type pairs from aircraft.cfg text, for one text or for a whole folder tree.
 * The folder read first lists the matching files, then loads each and passes its text to
 * gf_addLiveryPairs, which adds to the pairs already gathered. Lines are handled as views into
 * that text and copied only when upper-cased. The first failure ends the folder read and sets
 * error, so callers check ok() before using the pairs.
 */
#include "tools/parking/liveryPairs.h"

#include "core/textConvert.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

namespace parkingtool {
namespace {

// Far above real files (a few kB); a larger one is no aircraft.cfg.
constexpr std::uintmax_t MAX_CFG_BYTES = 4 * 1024 * 1024;

// Takes off \r too, because lines are split at \n alone and Windows files leave it at the end.
std::string_view lf_trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Changes only a to z, so the result does not depend on the locale and other bytes stay as they
// are.
std::string lf_upper(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper;
}

bool lf_sameKey(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && lf_upper(a) == lf_upper(b);
}

// The value of a "key = value" line with this key, quotes and a trailing
// comment taken off; none for another line.
std::optional<std::string_view> lf_valueOf(std::string_view line, std::string_view key)
{
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || !lf_sameKey(lf_trimmed(line.substr(0, equals)), key)) {
        return std::nullopt;
    }
    std::string_view value = line.substr(equals + 1);
    if (const auto comment = value.find(';'); comment != std::string_view::npos) {
        value = value.substr(0, comment);
    }
    value = lf_trimmed(value);
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = lf_trimmed(value.substr(1, value.size() - 2));
    }
    // An empty value is still a value, unlike nullopt: "icao_airline =" reaches the caller as an
    // empty airline.
    return value;
}

} // namespace

void gf_addLiveryPairs(std::string_view cfgText, LiveryPairs& pairs)
{
    std::string type;
    // Airlines wait here until the end of the text, since the type line may come after them.
    std::vector<std::string> airlines;
    std::size_t start = 0;
    while (start < cfgText.size()) {
        // Without a final \n, find gives npos and min turns it into the end of the text.
        const std::size_t end = std::min(cfgText.find('\n', start), cfgText.size());
        const std::string_view line = cfgText.substr(start, end - start);
        start = end + 1;
        // The first type that is not empty wins.
        if (const auto designator = lf_valueOf(line, "icao_type_designator"); designator && type.empty()) {
            type = lf_upper(designator->substr(0, 4));
        } else if (const auto airline = lf_valueOf(line, "icao_airline")) {
            airlines.push_back(airline->empty() || *airline == "ZZZZ" ? std::string("ZZZ") : lf_upper(*airline));
        }
    }
    if (type.empty()) {
        return;
    }
    for (std::string& airline : airlines) {
        pairs.emplace(std::move(airline), type);
    }
}

LiveryPairsResult gf_readLiveryPairs(const std::filesystem::path& folder)
{
    LiveryPairsResult result;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        result.error = fmt::format("{}: not a folder", gf_pathToUtf8(folder));
        return result;
    }
    std::vector<std::filesystem::path> files;
    // Errors land in ec instead of being thrown; they end the walk and are reported after it.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && lf_upper(gf_pathToUtf8(it->path().filename())) == "AIRCRAFT.CFG") {
            files.push_back(it->path());
        }
    }
    if (ec) {
        result.error = fmt::format("{}: {}", gf_pathToUtf8(folder), ec.message());
        return result;
    }
    for (const std::filesystem::path& file : files) {
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        std::ifstream in(file, std::ios::binary);
        if (ec || size > MAX_CFG_BYTES || !in) {
            result.error = fmt::format("{}: could not be read", gf_pathToUtf8(file));
            return result;
        }
        const std::string text(std::istreambuf_iterator<char>(in), {});
        gf_addLiveryPairs(text, result.pairs);
        // Files without a type line count too.
        ++result.files;
    }
    return result;
}

} // namespace parkingtool
