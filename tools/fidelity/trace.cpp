/*
 * Turns the trace's CSV text into TraceFrames. Each line is split into exactly as many strings as
 * the header has columns, and only for a frame row are the position fields then converted. The
 * first bad row ends the whole read with an exception that carries the file name and line number,
 * so a caller gets all frames or none.
 */
#include "tools/fidelity/trace.h"

#include "tools/toolsupport/csvRow.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fidelity {
namespace {

// In the order of TRACE_HEADER, and unscoped so that the names index the fields directly. A new
// column means changing the header, this list and COLUMN_COUNT together.
enum TraceColumn : std::size_t {
    TIME,
    KIND,
    OBJECT_ID,
    TAIL,
    LAT,
    LON,
    ALT,
    GROUND_ALT,
    AGL,
    ON_GROUND,
    HEADING,
    PITCH,
    BANK,
    TITLE,
    NAME,
    VALUE
};
constexpr std::size_t COLUMN_COUNT = 16;

struct TraceRowReader : toolsupport::CsvRow {
    bool flag(std::string_view text) const
    {
        if (text == "1" || text == "true") {
            return true;
        }
        if (text == "0" || text == "false") {
            return false;
        }
        // fail throws, so no return follows. Other spellings, such as "True" or an empty field,
        // end here too.
        fail(fmt::format("on_ground is not 0 or 1: \"{}\"", text));
    }
};

// Splits one CSV line; a quoted field may hold commas and doubled quotes.
std::array<std::string, COLUMN_COUNT> lf_fields(const TraceRowReader& row, std::string_view line)
{
    std::array<std::string, COLUMN_COUNT> fields;
    std::size_t count = 0;
    std::size_t i = 0;
    while (true) {
        // Tested before the field is stored, so a 17th one fails here instead of running past the
        // array. Too few are found after the loop.
        if (count == COLUMN_COUNT) {
            row.fail(fmt::format("not {} fields", COLUMN_COUNT));
        }
        std::string& field = fields[count++];
        // A quote counts only as the first character of a field; further in, it is ordinary text.
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size()) {
                    row.fail("a quoted field does not end");
                }
                // Two quotes stand for one and the field goes on; a single one closes it. So
                // "a""b" gives a"b.
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        } else {
            // Without another comma find gives npos, which min turns into the end of the line.
            const auto comma = std::min(line.find(',', i), line.size());
            field.assign(line.substr(i, comma - i));
            i = comma;
        }
        if (i >= line.size()) {
            break;
        }
        if (line[i] != ',') {
            row.fail("a quoted field is followed by more text");
        }
        // After a comma at the very end, i equals the line's length and the next round adds an
        // empty last field, so a row may end in an empty value.
        ++i;
    }
    if (count != COLUMN_COUNT) {
        row.fail(fmt::format("not {} fields", COLUMN_COUNT));
    }
    return fields;
}

} // namespace

std::vector<TraceFrame> gf_parseTrace(std::string_view text, std::string_view fileName,
                                      std::set<std::uint32_t>* created)
{
    std::vector<TraceFrame> frames;
    toolsupport::gf_forEachLine(text, [&](std::string_view line, std::size_t lineNumber) {
        const TraceRowReader row{{fileName, lineNumber}};
        if (lineNumber == 1) {
            if (line != TRACE_HEADER) {
                row.fail(fmt::format("the header is not {}", TRACE_HEADER));
            }
            return;
        }
        if (line.empty()) {
            return;
        }
        const auto f = lf_fields(row, line);
        // The id of a create row is read only when the caller wants it, so a malformed one is an
        // error only then.
        if (f[KIND] == "create" && created != nullptr) {
            created->insert(row.number<std::uint32_t>("object_id", f[OBJECT_ID]));
        }
        // Rows of other kinds have been split by now, so they too must have the full number of
        // fields.
        if (f[KIND] != "frame") {
            return;
        }
        TraceFrame frame;
        frame.timeS = row.number<double>("time_s", f[TIME]);
        frame.objectId = row.number<std::uint32_t>("object_id", f[OBJECT_ID]);
        frame.tail = f[TAIL];
        frame.position = {row.number<double>("lat_deg", f[LAT]), row.number<double>("lon_deg", f[LON])};
        frame.altFt = row.number<double>("alt_ft", f[ALT]);
        frame.groundAltFt = row.number<double>("ground_ft", f[GROUND_ALT]);
        frame.aglFt = row.number<double>("agl_ft", f[AGL]);
        frame.onGround = row.flag(f[ON_GROUND]);
        frame.headingDeg = row.number<double>("heading_deg", f[HEADING]);
        frame.pitchDeg = row.number<double>("pitch_deg", f[PITCH]);
        frame.bankDeg = row.number<double>("bank_deg", f[BANK]);
        frames.push_back(std::move(frame));
    });
    // Refused separately, as there may be no line on which to test the header. A header alone is
    // valid and gives no frames.
    if (text.empty()) {
        TraceRowReader{{fileName, 1}}.fail("the file is empty");
    }
    return frames;
}

std::string gf_readTextFile(const std::filesystem::path& path)
{
    // Binary keeps the bytes as they are, line ends included; the stands and learned files are
    // read through here too.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open {}", path.string()));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<TraceFrame> gf_loadTrace(const std::filesystem::path& path, std::set<std::uint32_t>* created)
{
    return gf_parseTrace(gf_readTextFile(path), path.string(), created);
}

} // namespace fidelity
