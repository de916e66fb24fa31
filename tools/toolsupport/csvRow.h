#pragma once
// Reading the rows of the tools' plain CSV files, with errors that name the
// file, the line and the column.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace toolsupport {

// Splits a line at every comma; the tools' files quote nothing.
inline std::vector<std::string_view> gf_splitCsvLine(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// Calls visit(line, lineNumber) for every line of the text, counting from 1,
// with the line's CR dropped; nothing for an empty text.
template <typename Visit>
void gf_forEachLine(std::string_view text, Visit&& visit)
{
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        visit(line, ++lineNumber);
    }
}

struct CsvRow {
    std::string_view fileName;
    std::size_t lineNumber;

    [[noreturn]] void fail(std::string_view what) const
    {
        throw std::runtime_error(fmt::format("{}:{}: {}", fileName, lineNumber, what));
    }
    // The whole text as a number; a float must be finite.
    template <typename T>
    T number(std::string_view column, std::string_view text) const
    {
        T value{};
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        bool ok = !text.empty() && ec == std::errc{} && end == text.data() + text.size();
        if constexpr (std::is_floating_point_v<T>) {
            ok = ok && std::isfinite(value);
        }
        if (!ok) {
            fail(fmt::format("{} is not a number: \"{}\"", column, text));
        }
        return value;
    }
};

} // namespace toolsupport
