/*
 * Turns the track points of recorded flights into reference rows (touchdown, lift-off, stop and,
 * on request, the stand nearest the stop) and writes and reads them as a CSV table.
 * gf_deriveReferences splits the points by flight and hands each flight to gf_deriveReference.
 * gf_addStopStands works on rows that already have their stops and finds their flights again by
 * name, so it needs the same points and must run before formatting. gf_formatReferences and
 * gf_parseReferences share the column names below, which keeps the two directions in step.
 * gf_recordedPushBack stands apart from the table and works on one flight's records directly.
 */
#include "tools/fidelity/reference.h"

#include "tools/fidelity/stands.h"
#include "tools/rtstandin/recording.h"
#include "tools/toolsupport/csvRow.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <charconv>
#include <stdexcept>

namespace fidelity {
namespace {

// The order is part of the file format: the header is written from this array, the parser compares
// against it, and both the Column values and the order of fields in gf_formatReferences must
// follow it.
constexpr std::array<std::string_view, 12> COLUMNS = {"flight",     "touchdown_ms", "touchdown_lat", "touchdown_lon",
                                                      "liftoff_ms", "liftoff_lat",  "liftoff_lon",   "stop_ms",
                                                      "stop_lat",   "stop_lon",     "stop_kind",     "stop_until_ms"};
// After them when the table names stands.
constexpr std::array<std::string_view, 2> STAND_COLUMNS = {"stop_stand", "stop_stand_m"};
// Indexes into a split row. The values up to STOP_UNTIL_MS also index COLUMNS. STOP_STAND is 12,
// the size of COLUMNS, so it and STOP_STAND_M exist in a row only when the table has the stand
// columns, whose names are looked up in STAND_COLUMNS from 0.
enum Column : std::size_t {
    FLIGHT,
    TOUCHDOWN_MS,
    TOUCHDOWN_LAT,
    TOUCHDOWN_LON,
    LIFTOFF_MS,
    LIFTOFF_LAT,
    LIFTOFF_LON,
    STOP_MS,
    STOP_LAT,
    STOP_LON,
    STOP_KIND,
    STOP_UNTIL_MS,
    STOP_STAND,
    STOP_STAND_M
};

// Wraps text into comment lines of at most COMMENT_COLUMNS characters.
constexpr std::size_t COMMENT_COLUMNS = 80;

// Breaks at spaces only, so a single word longer than the limit still gets a line of its own,
// unbroken. Each line starts with "#", which is what makes gf_parseReferences skip it.
std::string lf_commentLines(std::string_view text)
{
    std::string lines;
    std::string line = "#";
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto word = text.substr(start, end - start);
        // The 1 is the space before the word: a line of 75 characters takes a word of 4 (80) but
        // not one of 5 (81). The first test keeps a bare "#" from being written out when the first
        // word alone is too long.
        if (line.size() > 1 && line.size() + 1 + word.size() > COMMENT_COLUMNS) {
            lines += line + "\n";
            line = "#";
        }
        line += " ";
        line += word;
        start = end + 1;
    }
    // The loop writes a line out only when the next word does not fit, so the last one is still
    // pending here.
    return lines + line + "\n";
}

// The rules, from the constants they follow, so that the table says how it was made.
std::string lf_rules(const ReferenceSource& source)
{
    const std::string field =
        source.airportsName.empty()
            ? fmt::format("the field at {:.0f} ft", source.fieldFt)
            : fmt::format(
                  "each flight's field from {}: its destination (for the lift-off its origin), else the nearest "
                  "listed airport within {:.0f} nm of its last (for the lift-off its first) on-ground record, else "
                  "{:.0f} ft",
                  source.airportsName, rtstandin::FIELD_RADIUS_NM, source.fieldFt);
    // The arguments fill the placeholders by position, so a constant used in two sentences is
    // passed twice and a change of wording must keep the order. The stand sentence is joined on
    // before wrapping, so the whole text flows as one paragraph.
    return lf_commentLines(
        fmt::format(
            "Recorded touchdown, lift-off and stop of each flight of {}, made by \"fidelity reference\" with {}. "
            "Touchdown: the first on-ground record after the final approach (at least {} airborne records, the last "
            "below field + {:.0f} ft and at most {:.0f} ft, two altitude steps, above the first of them) that is "
            "followed by at least {:.0f} s on the ground. Lift-off: the first airborne record of the first climb (at "
            "least {} airborne records right after an on-ground one, the first below field + {:.0f} ft, the last not "
            "below the first) that is followed by at least {:.0f} s in the air; when the records from it on stay at or "
            "below "
            "its altitude for {:.0f} s or more, the aircraft still rolls (a transponder that reports airborne from a "
            "speed on) and the lift-off is the first record above it. The wheels left between the record before the "
            "lift-off, the last on the runway, and it: the checker measures the simulated lift-off to that stretch of "
            "the track. Stop: from the touchdown (or the start), "
            "the first record that begins a stand of "
            "{:.0f} s or more after the aircraft has moved (stand: records within {:.0f} m of its first, an on-ground "
            "one, "
            "those on the ground reporting at most {:.0f} kt), kind \"still\", until the stand's last record; else the "
            "last record when the recording ends on the ground, kind \"end\"; else none. Times are Unix milliseconds "
            "as "
            "recorded.",
            source.recordingName, field, rtstandin::RUNWAY_RUN_POINTS, rtstandin::APPROACH_CEILING_FT,
            rtstandin::FLARE_RISE_FT, rtstandin::SETTLED_S, rtstandin::RUNWAY_RUN_POINTS,
            rtstandin::APPROACH_CEILING_FT, rtstandin::SETTLED_S, rtstandin::SETTLED_S, STOP_STILL_S, STILL_RADIUS_M,
            STILL_SPEED_KT) +
        (source.standsName.empty()
             ? std::string()
             : fmt::format(" Stop stand: for a flight with a stop that touched down or whose recording "
                           "ends on the ground, the stand of {} nearest its stop within {:.0f} m (heli "
                           "stands for rotorcraft, category {}, only), and its distance in metres.",
                           source.standsName, STOP_STAND_LIMIT_M, ROTORCRAFT_CATEGORY)));
}

LatLonDeg lf_pointPosition(const ReplayPoint& p)
{
    return {p.latDeg, p.lonDeg};
}

// Negative when to was recorded before from. The cast comes before the division to keep fractions:
// 1500 ms gives 1.5 s.
double lf_seconds(const ReplayPoint& from, const ReplayPoint& to)
{
    return static_cast<double>(to.recordedMs - from.recordedMs) / 1000.0;
}

struct RowReader : toolsupport::CsvRow {
    // Only three empty fields mean that there is no moment. If just one or two are empty, all
    // three still go through number, under their own column names, rather than being taken as
    // absent.
    std::optional<RecordedMoment> moment(const std::vector<std::string_view>& f, Column ms, Column lat,
                                         Column lon) const
    {
        if (f[ms].empty() && f[lat].empty() && f[lon].empty()) {
            return std::nullopt;
        }
        return RecordedMoment{number<std::int64_t>(COLUMNS[ms], f[ms]),
                              {number<double>(COLUMNS[lat], f[lat]), number<double>(COLUMNS[lon], f[lon])}};
    }
};

// The reverse of RowReader::moment. A missing moment gives three empty strings rather than none,
// so that a joined row keeps its number of columns. Six decimals of a degree are about 0.11 m of
// latitude, so positions read back are rounded to that.
std::array<std::string, 3> lf_momentFields(const std::optional<RecordedMoment>& moment)
{
    if (!moment) {
        return {};
    }
    return {fmt::format("{}", moment->recordedMs), fmt::format("{:.6f}", moment->position.latDeg),
            fmt::format("{:.6f}", moment->position.lonDeg)};
}

// An airborne record passes at any speed, so a stray airborne report does not end a stand. The
// callers therefore test onGround themselves for the record that starts one, and limit the
// distance separately.
bool lf_standing(const ReplayPoint& p)
{
    return !p.onGround || p.gsKt <= STILL_SPEED_KT;
}

// Still periods of at least minS that may hold jumps (see gf_recordedPushBack).
std::vector<StillPeriod> lf_standsWithJumps(std::span<const ReplayPoint> flight, double minS)
{
    std::vector<StillPeriod> stands;
    std::size_t first = 0;
    while (first < flight.size()) {
        if (!flight[first].onGround || !lf_standing(flight[first])) {
            ++first;
            continue;
        }
        // Distances are taken from the stand's first record and not from the previous one, so slow
        // creeping cannot carry a stand along with the aircraft.
        const LatLonDeg anchor = lf_pointPosition(flight[first]);
        const auto distanceM = [&](std::size_t i) { return gf_distanceM(anchor, lf_pointPosition(flight[i])); };
        std::size_t last = first;
        std::size_t i = first + 1;
        while (i < flight.size()) {
            if (distanceM(i) <= STILL_RADIUS_M) {
                // A record inside the radius but too fast neither ends the stand nor extends it:
                // last stays on the latest standing record, and the scan goes on.
                last = lf_standing(flight[i]) ? i : last;
                ++i;
                continue;
            }
            // Record i is outside the radius. Look ahead for a return: the records skipped must
            // stay within STAND_JUMP_M of the anchor and within STAND_JUMP_S of record i.
            std::size_t back = i;
            while (back < flight.size() && distanceM(back) > STILL_RADIUS_M && distanceM(back) <= STAND_JUMP_M &&
                   lf_seconds(flight[i], flight[back]) <= STAND_JUMP_S) {
                ++back;
            }
            // The stand ends if the flight ran out, if the track went too far or stayed away too
            // long, or if the record that is back inside came too late. The size test must come
            // first, as the others read flight[back].
            if (back == flight.size() || distanceM(back) > STILL_RADIUS_M ||
                lf_seconds(flight[i], flight[back]) > STAND_JUMP_S) {
                break;
            }
            // The record at back is inside the radius, so the next round takes it as part of the
            // stand and the scan always moves forward.
            i = back;
        }
        // An accepted stand is left behind whole, so stands never overlap. After one that is too
        // short only a single record is dropped, because a later record may be the anchor of a
        // long enough stand.
        if (lf_seconds(flight[first], flight[last]) >= minS) {
            stands.push_back({first, last});
            first = last + 1;
        } else {
            ++first;
        }
    }
    return stands;
}

} // namespace

// Looks for a move from the stand where the recording begins to a second, long enough stand
// nearby. The indexes in the result count from the start of flight. There is no result when the
// flight is empty or begins airborne, when no stand is found at the start, when the aircraft rolls
// beyond PUSH_BACK_REACH_M first, or when no later stand lasts long enough.
std::optional<RecordedPushBack> gf_recordedPushBack(std::span<const ReplayPoint> flight)
{
    if (flight.empty() || !flight.front().onGround) {
        return std::nullopt;
    }
    const LatLonDeg start = lf_pointPosition(flight.front());
    std::optional<StillPeriod> left;
    for (const auto& stand : lf_standsWithJumps(flight, STILL_STAND_S)) {
        if (gf_distanceM(start, lf_pointPosition(flight[stand.first])) <= STAND_JUMP_M) {
            // Later stands near the start replace earlier ones, so the move is measured from the
            // last time the aircraft stood there.
            left = stand;
            continue;
        }
        // The first stand found is already away from the start, so there is nothing to measure a
        // push-back from.
        if (!left) {
            return std::nullopt;
        }
        const LatLonDeg from = lf_pointPosition(flight[left->first]);
        // Checked before the length of the stand, so a pause beyond the reach also ends the
        // search. Airborne records are left out here and in the step measurement below.
        for (std::size_t i = left->last; i <= stand.first; ++i) {
            if (flight[i].onGround && gf_distanceM(from, lf_pointPosition(flight[i])) > PUSH_BACK_REACH_M) {
                return std::nullopt;
            }
        }
        // left is kept over a pause, so the next stand is again checked along the whole track
        // since the start stand.
        if (lf_seconds(flight[stand.first], flight[stand.last]) < PUSH_BACK_STAND_S) {
            continue; // a pause
        }
        RecordedPushBack pushBack{left->last, stand.first, stand.last, 0.0};
        const ReplayPoint* previous = nullptr;
        for (std::size_t i = left->last; i <= stand.first; ++i) {
            if (!flight[i].onGround) {
                continue;
            }
            // Steps run between neighbouring on-ground records, from the last one of the start
            // stand to the first one of the new stand. A step across skipped airborne records
            // counts as one.
            if (previous != nullptr) {
                pushBack.largestStepM = std::max(
                    pushBack.largestStepM, gf_distanceM(lf_pointPosition(*previous), lf_pointPosition(flight[i])));
            }
            previous = &flight[i];
        }
        return pushBack;
    }
    return std::nullopt;
}

// Stricter than lf_standsWithJumps: the first record that moves too fast or lies outside the
// radius ends the period. The length runs from first to last record, so with records 10 s apart a
// minS of 60 needs seven of them. Periods come in order and do not overlap.
std::vector<StillPeriod> gf_stillPeriods(std::span<const ReplayPoint> flight, double minS)
{
    std::vector<StillPeriod> periods;
    std::size_t first = 0;
    while (first < flight.size()) {
        const auto standing = [&flight](std::size_t i) { return lf_standing(flight[i]); };
        if (!flight[first].onGround || !standing(first)) {
            ++first;
            continue;
        }
        std::size_t last = first;
        while (last + 1 < flight.size() && standing(last + 1) &&
               gf_distanceM(lf_pointPosition(flight[first]), lf_pointPosition(flight[last + 1])) <= STILL_RADIUS_M) {
            ++last;
        }
        if (lf_seconds(flight[first], flight[last]) >= minS) {
            periods.push_back({first, last});
            first = last + 1;
        } else {
            ++first;
        }
    }
    return periods;
}

// The touchdown is judged by the arrival field's elevation and the lift-off by the departure
// field's. The touchdown must be found first, as the search for the stop starts there, or at the
// first record without one. An empty flight gives a row with only its name.
FlightReference gf_deriveReference(const std::string& name, std::span<const ReplayPoint> flight,
                                   const rtstandin::FlightFields& fields)
{
    FlightReference reference;
    reference.flight = name;
    if (flight.empty()) {
        return reference;
    }
    const double fieldFt = fields.arrival.elevationFt;
    std::size_t from = 0;
    if (const auto touchdown = rtstandin::gf_recordedTouchdown(flight, fieldFt)) {
        reference.touchdown = RecordedMoment{flight[*touchdown].recordedMs, lf_pointPosition(flight[*touchdown])};
        from = *touchdown;
    } else {
        reference.whyNoTouchdown = rtstandin::gf_whyNoTouchdown(flight, fieldFt);
    }
    if (const auto liftOff = rtstandin::gf_recordedLiftOff(flight, fields.departure.elevationFt)) {
        reference.liftOff = RecordedMoment{flight[*liftOff].recordedMs, lf_pointPosition(flight[*liftOff])};
    }
    // A stand that starts where the scan starts is where the aircraft waited
    // before moving, not where it stopped.
    for (const auto& period : gf_stillPeriods(flight.subspan(from), STOP_STILL_S)) {
        if (period.first > 0) {
            // Period indexes count from the start of the subspan, so from is added back: with a
            // touchdown at record 40, a period starting at 5 begins at record 45 of the flight.
            const auto& start = flight[from + period.first];
            reference.stop = RecordedMoment{start.recordedMs, lf_pointPosition(start)};
            reference.stopKind = StopKind::Still;
            reference.stopUntilMs = flight[from + period.last].recordedMs;
            // The first such period wins, and returning here keeps the end of the recording from
            // replacing it.
            return reference;
        }
    }
    // Reached only without a still period. The stop begins and ends at the same record, so its
    // duration is zero.
    if (flight.back().onGround) {
        reference.stop = RecordedMoment{flight.back().recordedMs, lf_pointPosition(flight.back())};
        reference.stopKind = StopKind::End;
        reference.stopUntilMs = flight.back().recordedMs;
    }
    return reference;
}

FlightReference gf_deriveReference(const std::string& name, std::span<const ReplayPoint> flight, double fieldFt)
{
    return gf_deriveReference(name, flight, rtstandin::gf_oneField(fieldFt));
}

std::vector<FlightReference> gf_deriveReferences(const std::vector<ReplayPoint>& points,
                                                 std::span<const rtstandin::ListedAirport> airports, double fallbackFt)
{
    std::vector<FlightReference> references;
    for (const auto& [name, flight] : rtstandin::gf_flightsOf(points)) {
        references.push_back(
            gf_deriveReference(name, flight, rtstandin::gf_flightFields(flight, airports, fallbackFt)));
    }
    return references;
}

// With an empty airport list, fieldFt goes in as the fallback elevation for each flight.
std::vector<FlightReference> gf_deriveReferences(const std::vector<ReplayPoint>& points, double fieldFt)
{
    return gf_deriveReferences(points, {}, fieldFt);
}

void gf_addStopStands(std::vector<FlightReference>& references, const std::vector<ReplayPoint>& points,
                      const std::vector<ParkPos>& stands)
{
    const auto flights = rtstandin::gf_flightsOf(points);
    for (auto& reference : references) {
        // Old results are cleared before any test, so calling this again with other stands leaves
        // nothing stale on rows that are skipped.
        reference.stopStand.clear();
        reference.stopStandDistM.reset();
        const auto it = flights.find(reference.flight);
        // The order matters: it->second may be read only once the flight is known to be found, and
        // front() and back() below need at least one record.
        if (!reference.stop || it == flights.end() || it->second.empty()) {
            continue;
        }
        const auto& flight = it->second;
        if (!reference.touchdown && !flight.back().onGround) {
            continue; // a departure that stopped on its way out
        }
        const bool rotorcraft = flight.front().category == ROTORCRAFT_CATEGORY;
        if (const auto* stand = gf_nearestStand(stands, reference.stop->position, STOP_STAND_LIMIT_M, rotorcraft)) {
            reference.stopStand = stand->id;
            reference.stopStandDistM = gf_distanceM(reference.stop->position, gf_standPosition(*stand));
        }
    }
}

std::string gf_formatReferences(const std::vector<FlightReference>& references, const ReferenceSource& source)
{
    // The name in source decides on the stand columns, not the rows: stands already added to the
    // references are left out of the text if standsName is empty.
    const bool withStands = !source.standsName.empty();
    std::string text = lf_rules(source);
    text += fmt::format("{}{}\n", fmt::join(COLUMNS, ","),
                        withStands ? "," + fmt::format("{}", fmt::join(STAND_COLUMNS, ",")) : "");
    for (const auto& r : references) {
        const auto touchdown = lf_momentFields(r.touchdown);
        const auto liftOff = lf_momentFields(r.liftOff);
        const auto stop = lf_momentFields(r.stop);
        // stopKind holds a value even without a stop, so kind and until are blanked here to match
        // the empty stop fields.
        const std::string kind = !r.stop ? "" : r.stopKind == StopKind::Still ? "still" : "end";
        const std::string until = r.stop ? fmt::format("{}", r.stopUntilMs) : "";
        // Each join adds two commas to the five written here, so a row has 11 commas and 12 fields
        // even if only the flight is known. The stand fields bring it to 14.
        text += fmt::format("{},{},{},{},{},{}", r.flight, fmt::join(touchdown, ","), fmt::join(liftOff, ","),
                            fmt::join(stop, ","), kind, until);
        if (withStands) {
            text += fmt::format(",{},{}", r.stopStand,
                                r.stopStandDistM ? fmt::format("{:.1f}", *r.stopStandDistM) : std::string());
        }
        text += '\n';
    }
    return text;
}

// The first line that is neither empty nor a comment must be the header, and it settles how many
// fields each later row needs. The code after each check relies on fail not returning, since it
// goes on to index the fields.
std::vector<FlightReference> gf_parseReferences(std::string_view text, std::string_view fileName)
{
    std::vector<FlightReference> references;
    bool headerSeen = false;
    std::size_t columns = COLUMNS.size();
    // Kept for the error about a missing header, which then names the last line read, or 0 if
    // there was none.
    std::size_t lastLine = 0;
    toolsupport::gf_forEachLine(text, [&](std::string_view line, std::size_t lineNumber) {
        lastLine = lineNumber;
        if (line.empty() || line.front() == '#') {
            return;
        }
        const RowReader row{{fileName, lineNumber}};
        const auto fields = toolsupport::gf_splitCsvLine(line);
        if (!headerSeen) {
            std::vector<std::string_view> header(COLUMNS.begin(), COLUMNS.end());
            // Only a header of exactly 14 fields is compared with the long form. Any other count
            // is held against the 12 basic columns, so one with just one stand column is refused.
            if (fields.size() == COLUMNS.size() + STAND_COLUMNS.size()) {
                header.insert(header.end(), STAND_COLUMNS.begin(), STAND_COLUMNS.end());
            }
            if (fields != header) {
                row.fail(fmt::format("the header is not {} (with or without ,{})", fmt::join(COLUMNS, ","),
                                     fmt::join(STAND_COLUMNS, ",")));
            }
            columns = header.size();
            headerSeen = true;
            return;
        }
        if (fields.size() != columns) {
            row.fail(fmt::format("{} fields, {} expected", fields.size(), columns));
        }
        FlightReference r;
        r.flight = fields[FLIGHT];
        r.touchdown = row.moment(fields, TOUCHDOWN_MS, TOUCHDOWN_LAT, TOUCHDOWN_LON);
        r.liftOff = row.moment(fields, LIFTOFF_MS, LIFTOFF_LAT, LIFTOFF_LON);
        r.stop = row.moment(fields, STOP_MS, STOP_LAT, STOP_LON);
        // Without a stop, the kind and the end time are not looked at, and r keeps its defaults
        // for them.
        if (r.stop) {
            if (fields[STOP_KIND] == "still") {
                r.stopKind = StopKind::Still;
            } else if (fields[STOP_KIND] == "end") {
                r.stopKind = StopKind::End;
            } else {
                row.fail(fmt::format("stop_kind is not still or end: \"{}\"", fields[STOP_KIND]));
            }
            r.stopUntilMs = row.number<std::int64_t>(COLUMNS[STOP_UNTIL_MS], fields[STOP_UNTIL_MS]);
        }
        // Tells the two table forms apart: 12 > 12 is false for the short one and 14 > 12 true for
        // the long one. Without this test the stand indexes would run past the end of a short row.
        if (columns > STOP_STAND) {
            r.stopStand = fields[STOP_STAND];
            // A stand and its distance belong together, so a row with only one of them is refused
            // before the distance is read.
            if (r.stopStand.empty() != fields[STOP_STAND_M].empty()) {
                row.fail("stop_stand and stop_stand_m are not both given or both empty");
            }
            if (!r.stopStand.empty()) {
                r.stopStandDistM = row.number<double>(STAND_COLUMNS[1], fields[STOP_STAND_M]);
            }
        }
        references.push_back(std::move(r));
    });
    if (!headerSeen) {
        RowReader{{fileName, lastLine}}.fail("no header line");
    }
    return references;
}

} // namespace fidelity
