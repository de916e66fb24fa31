// libFuzzer target: the input is the user's park-airport list file. The list
// is read against a small reference list, its first entry written back, and
// the list read again. Besides sanitizer reports it stops when the entries
// read differ from the lines a plain reading of the format accepts, when the
// read's result disagrees with the unknown codes in the file, or when the
// rewrite loses or changes a line it should have kept.
#include "tests/support/tempDir.h"
#include "tests/traffic/support/engineFixture.h"

#include "core/log.h"
#include "core/parameters.h"
#include "traffic/parkAirports.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Entry = std::pair<std::string, std::string>; // code, reserved stand

void lf_require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "park airport list breaks: %s\n", what);
        std::abort();
    }
}

// The lines as a line-by-line read sees them: split at LF, one CR before it
// dropped, no line after a final LF.
std::vector<std::string> lf_fileLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string_view lf_trimmed(std::string_view text)
{
    constexpr std::string_view BLANKS = " \t\r\n";
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

// A line's code and stand when it has one or two fields; none for a blank
// line or more than two fields.
std::optional<Entry> lf_lineFields(std::string_view line)
{
    if (lf_trimmed(line).empty() || std::count(line.begin(), line.end(), ',') > 1) {
        return std::nullopt;
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
        return Entry{std::string(lf_trimmed(line)), {}};
    }
    return Entry{std::string(lf_trimmed(line.substr(0, comma))), std::string(lf_trimmed(line.substr(comma + 1)))};
}

struct Expected {
    std::vector<Entry> entries;
    bool allKnown = true;
};

// What the file format says the list holds: the first line of each known
// code, in file order.
Expected lf_expectedEntries(const std::vector<std::string>& lines, const std::set<std::string>& known)
{
    Expected out;
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        std::optional<Entry> entry = lf_lineFields(line);
        if (!entry) {
            continue;
        }
        if (!known.contains(entry->first)) {
            out.allKnown = false;
            continue;
        }
        if (seen.insert(entry->first).second) {
            out.entries.push_back(std::move(*entry));
        }
    }
    return out;
}

std::vector<Entry> lf_entries(const TrafficEngine& engine)
{
    std::vector<Entry> out;
    for (const ParkAirport& airport : engine.nearbyAirports) {
        out.emplace_back(airport.icao, airport.reservedStand);
    }
    return out;
}

std::string lf_readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Harness {
public:
    Harness()
    {
        LOG.set(true); // the log is not open: the lines are formatted and dropped
        f.referenceData.airports = {
            Airport{"EGTK", "OXF", 51.8369, -1.3200, 270.0},
            Airport{"LSMD", "", 47.3986, 8.6482, 1470.0},
            Airport{"LSZH", "ZRH", 47.4647, 8.5492, 1416.0},
        };
        for (const Airport& airport : f.referenceData.airports) {
            m_known.insert(airport.code);
        }
        fs::create_directories(m_root / "airports");
    }

    void run(std::string_view input)
    {
        // Only while the input runs: the fuzzer's own paths may be relative.
        ScopedWorkingFolder working{m_root.path()};
        const fs::path list = m_root / g_parkAirportsFile;
        {
            std::ofstream out(list, std::ios::binary | std::ios::trunc);
            out.write(input.data(), static_cast<std::streamsize>(input.size()));
        }
        const std::vector<std::string> lines = lf_fileLines(input);
        const Expected expected = lf_expectedEntries(lines, m_known);
        lf_require(gf_readMyParkAirports(f.engine) == expected.allKnown, "the result misjudges the codes");
        lf_require(lf_entries(f.engine) == expected.entries, "the entries are not the valid lines");
        if (expected.entries.empty()) {
            return;
        }

        gf_addParkAirport(f.engine);
        const std::string written = lf_readAll(list);
        const Entry& first = expected.entries.front();
        const std::string firstLine = first.second.empty() ? first.first : first.first + "," + first.second;
        // The first line of the code gives way to the entry's line; every
        // other line stays as it was, sorted, without exact repeats.
        std::vector<std::string> kept = lines;
        const auto own = std::find_if(kept.begin(), kept.end(), [&](const std::string& line) {
            const std::size_t comma = line.find(',');
            return lf_trimmed(std::string_view(line).substr(0, comma)) == first.first;
        });
        lf_require(own != kept.end(), "the first entry's line is missing");
        *own = firstLine;
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        std::string keptText;
        for (const std::string& line : kept) {
            keptText += line + '\n';
        }
        // Compared as bytes: a kept line that ends in CR reads back without it.
        lf_require(written == keptText, "the rewrite changed the lines");

        // Read again: the valid lines of the rewritten file, with the same codes.
        const Expected again = lf_expectedEntries(lf_fileLines(written), m_known);
        lf_require(gf_readMyParkAirports(f.engine) == again.allKnown, "the result misjudges the rewritten codes");
        lf_require(lf_entries(f.engine) == again.entries, "the entries are not the rewritten valid lines");
        std::set<std::string> codesBefore;
        std::set<std::string> codesAfter;
        for (const Entry& entry : expected.entries) {
            codesBefore.insert(entry.first);
        }
        for (const Entry& entry : again.entries) {
            codesAfter.insert(entry.first);
        }
        lf_require(codesBefore == codesAfter, "the rewrite lost or added an airport");
    }

private:
    TempDir m_root{"bwx-fuzz-park-airports"};
    EngineFixture f;
    std::set<std::string> m_known;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    harness.run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
