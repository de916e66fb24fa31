/*
 * Reads version numbers from dotted text or a JSON object and prints them again. The constructor
 * tries the dotted form first and treats everything else as JSON; both ways hold each number to
 * the int32 range. The helpers report bad numbers by throwing, and the constructor catches and
 * logs that.
 */
#include "core/version.h"

#include "core/log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <regex>
#include <stdexcept>

// This goes through the parsing constructor at start-up, so static initialisers in other source
// files must not rely on it.
const VersionData g_programVersion{"11.3.0"};

namespace {

// Longer texts are no version; the limit also keeps the regex away from
// inputs long enough to exhaust its recursion.
constexpr std::size_t MAX_VERSION_TEXT = 64;

std::uint32_t lf_parseGroup(const std::string& digits)
{
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The pattern lets only digits through, so what fails here is a number above 2147483647.
    if (ec != std::errc{} || end != digits.data() + digits.size()) {
        throw std::runtime_error("parse error in version string");
    }
    return static_cast<std::uint32_t>(value);
}

// JSON numbers must be whole, non-negative and fit an int32: -1 would
// otherwise wrap to 4294967295 and look newer than anything.
std::uint32_t lf_jsonField(const nlohmann::json& object, const char* key)
{
    const auto& value = object.at(key);
    // The type is tested first because get() throws its own error for a text or an object.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
        value.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
        throw std::runtime_error(fmt::format("invalid version number '{}' for \"{}\"", value.dump(), key));
    }
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
}

} // namespace

VersionData::VersionData(std::string_view text)
{
    // Empty text means 0.0.0 and is not logged.
    if (text.empty()) {
        return;
    }
    try {
        if (text.size() > MAX_VERSION_TEXT) {
            throw std::runtime_error(fmt::format("version text of {} characters is too long", text.size()));
        }
        static const std::regex pattern("(\\d+).(\\d+).(\\d+)", std::regex::ECMAScript);
        const std::string copy(text);
        std::smatch match;
        // The whole text must match; a remainder such as "11.3.0b" sends it to the JSON parser,
        // which throws.
        if (std::regex_match(copy, match, pattern)) {
            major = lf_parseGroup(match[1].str());
            minor = lf_parseGroup(match[2].str());
            patch = lf_parseGroup(match[3].str());
            return;
        }
        const auto json = nlohmann::json::parse(copy);
        if (json.is_object()) {
            if (json.contains("major")) {
                major = lf_jsonField(json, "major");
            }
            if (json.contains("minor")) {
                minor = lf_jsonField(json, "minor");
            }
            if (json.contains("patch")) {
                patch = lf_jsonField(json, "patch");
            }
        }
    } catch (const std::exception& e) {
        // Fields already assigned stay: {"major":2,"minor":-1} ends as 2.0.0.
        gf_logLine(fmt::format("{} exception: {}", "VersionData", e.what()));
    }
}

std::string VersionData::toString() const
{
    return fmt::format("{}.{}.{}", major, minor, patch);
}
