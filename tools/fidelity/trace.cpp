#include "trace.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fidelity {
namespace {

enum Column : std::size_t { TIME, OBJECT_ID, TAIL, LAT, LON, ALT, GROUND_ALT, AGL, ON_GROUND, HEADING, PITCH, BANK };
constexpr std::size_t COLUMN_COUNT = 12;

struct RowReader {
    std::string_view fileName;
    std::size_t lineNumber;

    [[noreturn]] void fail(std::string_view what) const
    {
        throw std::runtime_error(fmt::format("{}:{}: {}", fileName, lineNumber, what));
    }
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
    bool flag(std::string_view text) const
    {
        if (text == "1" || text == "true") {
            return true;
        }
        if (text == "0" || text == "false") {
            return false;
        }
        fail(fmt::format("onGround is not 0 or 1: \"{}\"", text));
    }
};

std::array<std::string_view, COLUMN_COUNT> lf_fields(const RowReader& row, std::string_view line)
{
    std::array<std::string_view, COLUMN_COUNT> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
        const auto comma = line.find(',', start);
        if ((comma == std::string_view::npos) != (i + 1 == COLUMN_COUNT)) {
            row.fail(fmt::format("not {} fields", COLUMN_COUNT));
        }
        fields[i] = line.substr(start, comma - start);
        start = comma + 1;
    }
    return fields;
}

} // namespace

std::vector<TraceFrame> gf_parseTrace(std::string_view text, std::string_view fileName)
{
    std::vector<TraceFrame> frames;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const RowReader row{fileName, lineNumber};
        if (lineNumber == 1) {
            if (line != TRACE_HEADER) {
                row.fail(fmt::format("the header is not {}", TRACE_HEADER));
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        const auto f = lf_fields(row, line);
        TraceFrame frame;
        frame.timeS = row.number<double>("time", f[TIME]);
        frame.objectId = row.number<std::uint32_t>("objectId", f[OBJECT_ID]);
        frame.tail = f[TAIL];
        frame.position = {row.number<double>("lat", f[LAT]), row.number<double>("lon", f[LON])};
        frame.altFt = row.number<double>("alt", f[ALT]);
        frame.groundAltFt = row.number<double>("groundAlt", f[GROUND_ALT]);
        frame.aglFt = row.number<double>("agl", f[AGL]);
        frame.onGround = row.flag(f[ON_GROUND]);
        frame.headingDeg = row.number<double>("heading", f[HEADING]);
        frame.pitchDeg = row.number<double>("pitch", f[PITCH]);
        frame.bankDeg = row.number<double>("bank", f[BANK]);
        frames.push_back(std::move(frame));
    }
    if (lineNumber == 0) {
        RowReader{fileName, 1}.fail("the file is empty");
    }
    return frames;
}

std::string gf_readTextFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open {}", path.string()));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<TraceFrame> gf_loadTrace(const std::filesystem::path& path)
{
    return gf_parseTrace(gf_readTextFile(path), path.string());
}

} // namespace fidelity
