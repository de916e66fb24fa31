#pragma once
// Version numbers of the program and of its data packages.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

struct VersionData {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    VersionData() = default;
    constexpr VersionData(std::uint32_t ma, std::uint32_t mi, std::uint32_t pa) : major(ma), minor(mi), patch(pa) {}
    // Parses "11.3.0" (any one character between the numbers) or a JSON object
    // {"major":..,"minor":..,"patch":..}. Never throws: a failure is logged and
    // leaves the fields set so far (0.0.0 at worst).
    explicit VersionData(std::string_view text);

    std::string toString() const;
    // Lexicographic on major, minor, patch.
    auto operator<=>(const VersionData&) const = default;
};

// The program's name, in messages and log lines.
constexpr const char* PRODUCT_NAME = "Brindlewax";
// The program's own version.
extern const VersionData g_programVersion;
