/*
 * Turns a CSV of recorded flight points into a time-ordered replay list, moves chosen flights in
 * time, and renders a point as one comma-separated record. Loading reads the whole file and hands
 * its text to the parser, which checks the header, converts the rows strictly and rebases the
 * times of each flight to that flight's earliest point. Shifting edits such a list in place and
 * sorts it again, so offsets end up ascending. Bad input is reported by exceptions.
 */
#include "tools/rtstandin/replay.h"

#include "tools/toolsupport/csvRow.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace rtstandin {
namespace {

// Columns of the converted CSV (tools/trajectories/convert.py), in order.
constexpr std::array<std::string_view, 16> COLUMNS = {
    "flight",    "time_ms",  "lat",    "lon",  "alt_ft",       "gs_kt",  "track_deg",   "vrate_fpm",
    "on_ground", "callsign", "icao24", "type", "registration", "origin", "destination", "category"};
// These values index both COLUMNS and the split fields, so a new column must go at the same
// position here and in the array.
enum Column : std::size_t {
    FLIGHT,
    TIME_MS,
    LAT,
    LON,
    ALT_FT,
    GS_KT,
    TRACK_DEG,
    VRATE_FPM,
    ON_GROUND,
    CALLSIGN,
    ICAO24,
    TYPE,
    REGISTRATION,
    ORIGIN,
    DESTINATION,
    CATEGORY
};

// Where a row went wrong, for the error text.
struct RowPlace {
    // A view, not a copy: the name must outlive the place.
    std::string_view fileName;
    std::size_t lineNumber;
};

[[noreturn]] void lf_rowError(const RowPlace& place, std::string_view what)
{
    throw std::runtime_error(fmt::format("{}:{}: {}", place.fileName, place.lineNumber, what));
}

double lf_number(const RowPlace& place, std::string_view column, std::string_view text)
{
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end check refuses "12.5ft"
    // instead of reading 12.5. It also accepts "inf" and "nan", which isfinite turns away.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        lf_rowError(place, fmt::format("{} is not a number: \"{}\"", column, text));
    }
    return value;
}

// A value too large for T is an error, not a wrapped number. Base 16 takes bare digits: "0x4b"
// stops at the x and is refused.
template <typename T>
T lf_integer(const RowPlace& place, std::string_view column, std::string_view text, int base)
{
    T value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        lf_rowError(place, fmt::format("{} is not a whole number: \"{}\"", column, text));
    }
    return value;
}

struct ParsedRow {
    std::string flight;
    std::int64_t timeMs = 0;
    ReplayPoint point;
};

ParsedRow lf_parseRow(const RowPlace& place, std::string_view line)
{
    const auto fields = toolsupport::gf_splitCsvLine(line);
    // The fields are indexed by Column below, so the count must be settled first.
    if (fields.size() != COLUMNS.size()) {
        lf_rowError(place, fmt::format("{} fields, {} expected", fields.size(), COLUMNS.size()));
    }
    ParsedRow row;
    row.flight = fields[FLIGHT];
    row.timeMs = lf_integer<std::int64_t>(place, COLUMNS[TIME_MS], fields[TIME_MS], 10);
    auto& p = row.point;
    p.flight = row.flight;
    p.recordedMs = row.timeMs;
    p.latDeg = lf_number(place, COLUMNS[LAT], fields[LAT]);
    p.lonDeg = lf_number(place, COLUMNS[LON], fields[LON]);
    // Read before the altitude, because on the ground the altitude text is never parsed and may be
    // empty.
    const bool onGround = lf_integer<int>(place, COLUMNS[ON_GROUND], fields[ON_GROUND], 10) != 0;
    p.onGround = onGround;
    p.altFt = onGround ? 0.0 : lf_number(place, COLUMNS[ALT_FT], fields[ALT_FT]);
    p.gsKt = lf_number(place, COLUMNS[GS_KT], fields[GS_KT]);
    // The track may be empty; gf_formatRecord then writes its substitutes for a missing one.
    if (!fields[TRACK_DEG].empty()) {
        p.trackDeg = lf_number(place, COLUMNS[TRACK_DEG], fields[TRACK_DEG]);
    }
    p.vsFpm = lf_number(place, COLUMNS[VRATE_FPM], fields[VRATE_FPM]);
    // Hexadecimal in the CSV, decimal in the record: "4b1805" becomes 4921349.
    p.icaoAddress = lf_integer<std::uint32_t>(place, COLUMNS[ICAO24], fields[ICAO24], 16);
    p.callsign = fields[CALLSIGN];
    p.type = fields[TYPE];
    p.registration = fields[REGISTRATION];
    p.origin = fields[ORIGIN];
    p.destination = fields[DESTINATION];
    p.category = fields[CATEGORY];
    return row;
}

// The result points into the argument or at a literal, so copy it while the argument still lives.
std::string_view lf_orNull(const std::string& text)
{
    return text.empty() ? std::string_view("null") : std::string_view(text);
}

} // namespace

std::vector<ReplayPoint> gf_parseReplay(std::string_view csvText, std::string_view fileName)
{
    std::vector<ParsedRow> rows;
    toolsupport::gf_forEachLine(csvText, [&](std::string_view line, std::size_t lineNumber) {
        const RowPlace place{fileName, lineNumber};
        // Fields are found by position alone, so the header must match in names and order. Later
        // blank lines are skipped.
        if (lineNumber == 1) {
            if (toolsupport::gf_splitCsvLine(line) != std::vector<std::string_view>(COLUMNS.begin(), COLUMNS.end())) {
                lf_rowError(place, fmt::format("the header is not {}", fmt::join(COLUMNS, ",")));
            }
        } else if (!line.empty()) {
            rows.push_back(lf_parseRow(place, line));
        }
    });
    // Empty text is an error, while a header without rows gives an empty list.
    if (csvText.empty()) {
        lf_rowError({fileName, 1}, "the file is empty");
    }

    // Each flight starts at its own first point, so that all of them start together.
    std::map<std::string, std::int64_t> firstMs;
    for (const auto& row : rows) {
        // Rows need not be in time order: times 5000, 3000 and 9000 give a first time of 3000 and
        // offsets 2000, 0 and 6000.
        auto [it, added] = firstMs.try_emplace(row.flight, row.timeMs);
        it->second = std::min(it->second, row.timeMs);
    }
    std::vector<ReplayPoint> points;
    points.reserve(rows.size());
    for (auto& row : rows) {
        row.point.offsetMs = row.timeMs - firstMs[row.flight];
        points.push_back(std::move(row.point));
    }
    // Stable, so points with equal offsets keep their file order.
    std::stable_sort(points.begin(), points.end(),
                     [](const ReplayPoint& a, const ReplayPoint& b) { return a.offsetMs < b.offsetMs; });
    return points;
}

std::vector<ReplayPoint> gf_loadReplay(const std::filesystem::path& csvPath)
{
    std::ifstream in(csvPath, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open {}", csvPath.string()));
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return gf_parseReplay(text, csvPath.string());
}

void gf_shiftFlights(std::vector<ReplayPoint>& points, const std::vector<FlightShift>& shifts)
{
    for (const auto& shift : shifts) {
        // Either name matches, so flights sharing a callsign move together.
        const auto named = [&](const ReplayPoint& p) { return p.flight == shift.flight || p.callsign == shift.flight; };
        if (std::none_of(points.begin(), points.end(), named)) {
            throw std::invalid_argument(fmt::format("no flight {} in the replay", shift.flight));
        }
        // Rounds to the nearest millisecond: 0.0017 s gives 2, not 1.
        const auto shiftMs = static_cast<std::int64_t>(std::llround(shift.seconds * 1000.0));
        for (auto& point : points) {
            if (named(point)) {
                point.offsetMs += shiftMs;
            }
        }
    }
    // Dropped only after all shifts are summed, since a later shift of the same flight may bring a
    // point back. After -1.5 s, offset 1000 becomes -500 and goes; 2000 becomes 500 and stays.
    std::erase_if(points, [](const ReplayPoint& p) { return p.offsetMs < 0; });
    std::stable_sort(points.begin(), points.end(),
                     [](const ReplayPoint& a, const ReplayPoint& b) { return a.offsetMs < b.offsetMs; });
}

std::string gf_formatRecord(const ReplayPoint& p, double unixSeconds)
{
    // Fields not set below stay empty but still get their commas, which keeps the others at their
    // positions.
    std::array<std::string, RECORD_FIELDS> f;
    // The program reads field 1 as decimal digits: the ICAO address as a number.
    f[1] = fmt::format("{}", p.icaoAddress);
    f[2] = fmt::format("{:.6f}", p.latDeg);
    f[3] = fmt::format("{:.6f}", p.lonDeg);
    f[4] = fmt::format("{:.0f}", p.altFt);
    f[5] = fmt::format("{:.0f}", p.vsFpm);
    f[7] = p.trackDeg ? fmt::format("{:.1f}", *p.trackDeg) : "";
    f[8] = fmt::format("{:.1f}", p.gsKt);
    f[9] = lf_orNull(p.callsign);
    f[10] = lf_orNull(p.type);
    f[11] = lf_orNull(p.registration);
    f[12] = lf_orNull(p.origin);
    f[13] = lf_orNull(p.destination);
    // The time comes from the caller, not from the recorded time of the point.
    f[14] = fmt::format("{:.3f}", unixSeconds);
    f[17] = "adsb_icao"; // makes the program read the true heading of field 25
    f[20] = "-1";        // no true airspeed: the program estimates one
    f[23] = "-1";        // no roll angle
    f[25] = p.trackDeg ? fmt::format("{:.1f}", *p.trackDeg) : "-1"; // heading unknown: track stands in
    f[28] = lf_orNull(p.category);
    return fmt::format("{}", fmt::join(f, ","));
}

} // namespace rtstandin
