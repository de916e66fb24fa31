#pragma once
// A tool's command line, read one option at a time. Every error is a
// std::invalid_argument naming the option and, where there is one, the value.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace toolsupport {

// The whole text as a T: a whole number, or a finite floating-point one;
// nothing for anything else (a sign an unsigned T cannot take, "nan", "1x").
template <typename T>
std::optional<T> gf_fromText(std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return value;
}

class ArgReader {
public:
    explicit ArgReader(std::span<const std::string_view> args) : m_args(args) {}

    // Steps to the next option; false when none is left.
    bool next();
    std::string_view option() const { return m_option; }
    // The argument after the option; throws "OPTION: a value is missing".
    std::string_view value();
    // value() as a port, 1 to 65535.
    std::uint16_t port();
    // value() as a T (see gf_fromText) that `fits` accepts; otherwise throws
    // "OPTION VALUE: why".
    template <typename T, typename Fits>
    T number(Fits fits, std::string_view why)
    {
        const auto text = value();
        const auto parsed = gf_fromText<T>(text);
        if (!parsed || !fits(*parsed)) {
            bad(text, why);
        }
        return *parsed;
    }

    // Throws "OPTION VALUE: why".
    [[noreturn]] void bad(std::string_view value, std::string_view why) const;
    // Throws "unknown option OPTION (see --help)".
    [[noreturn]] void unknown() const;

private:
    std::span<const std::string_view> m_args;
    std::size_t m_next = 0;
    std::string_view m_option;
};

} // namespace toolsupport
