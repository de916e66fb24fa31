#include "tools/rtstandin/recording.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace rtstandin {
namespace {

double lf_seconds(const ReplayPoint& from, const ReplayPoint& to)
{
    return static_cast<double>(to.recordedMs - from.recordedMs) / 1000.0;
}

// Whether the points from index on keep the same ground state for SETTLED_S:
// every point up to the first one SETTLED_S later shares it, and such a
// point exists.
bool lf_staysFor(std::span<const ReplayPoint> flight, std::size_t index)
{
    const bool onGround = flight[index].onGround;
    for (std::size_t i = index + 1; i < flight.size(); ++i) {
        if (flight[i].onGround != onGround) {
            return false;
        }
        if (lf_seconds(flight[index], flight[i]) >= SETTLED_S) {
            return true;
        }
    }
    return false;
}

// The last RUNWAY_RUN_POINTS points up to last are airborne, the last below
// the ceiling and at most FLARE_RISE_FT above the first of them.
bool lf_endsApproach(std::span<const ReplayPoint> flight, std::size_t last, double fieldFt)
{
    if (last + 1 < RUNWAY_RUN_POINTS) {
        return false;
    }
    const std::size_t first = last + 1 - RUNWAY_RUN_POINTS;
    for (std::size_t i = first; i <= last; ++i) {
        if (flight[i].onGround) {
            return false;
        }
    }
    return flight[last].altFt < fieldFt + APPROACH_CEILING_FT &&
           flight[last].altFt <= flight[first].altFt + FLARE_RISE_FT;
}

bool lf_startsClimb(std::span<const ReplayPoint> flight, std::size_t first, double fieldFt)
{
    const std::size_t last = first + RUNWAY_RUN_POINTS - 1;
    if (last >= flight.size()) {
        return false;
    }
    for (std::size_t i = first; i <= last; ++i) {
        if (flight[i].onGround) {
            return false;
        }
    }
    return flight[first].altFt < fieldFt + APPROACH_CEILING_FT && flight[last].altFt >= flight[first].altFt;
}

// Some transponders report airborne from a speed on, well before the
// rotation: their altitude then stays at the first airborne record's while
// the aircraft rolls on (ACA879 reports 1775 ft for 21 s from 96 kt to
// 169 kt). A climb leaves that altitude within a few seconds, so a run of
// SETTLED_S or more not above it is the roll, and the first record above
// it is the first that shows the aircraft off the runway.
std::size_t lf_endOfAirborneRoll(std::span<const ReplayPoint> flight, std::size_t first)
{
    std::size_t next = first + 1;
    while (next < flight.size() && !flight[next].onGround && flight[next].altFt <= flight[first].altFt) {
        ++next;
    }
    if (next == flight.size() || flight[next].onGround || lf_seconds(flight[first], flight[next - 1]) < SETTLED_S) {
        return first;
    }
    return next;
}

// Least-squares line through (time, altitude), evaluated at the time of at.
double lf_lineAt(const std::vector<const ReplayPoint*>& points, const ReplayPoint& at)
{
    double sumT = 0.0;
    double sumA = 0.0;
    for (const auto* p : points) {
        sumT += lf_seconds(at, *p);
        sumA += p->altFt;
    }
    const double n = static_cast<double>(points.size());
    const double meanT = sumT / n;
    const double meanA = sumA / n;
    double sxx = 0.0;
    double sxy = 0.0;
    for (const auto* p : points) {
        const double dt = lf_seconds(at, *p) - meanT;
        sxx += dt * dt;
        sxy += dt * (p->altFt - meanA);
    }
    const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
    return meanA - slope * meanT;
}

// The airborne run through index (walking by step), within FIT_WINDOW_S of
// the moment; at least RUNWAY_RUN_POINTS points when the run has them.
std::vector<const ReplayPoint*> lf_fitPoints(std::span<const ReplayPoint> flight, std::size_t index, int step,
                                             const ReplayPoint& moment)
{
    std::vector<const ReplayPoint*> points;
    for (auto i = static_cast<std::ptrdiff_t>(index);
         i >= 0 && i < static_cast<std::ptrdiff_t>(flight.size()) && !flight[static_cast<std::size_t>(i)].onGround;
         i += step) {
        const auto& p = flight[static_cast<std::size_t>(i)];
        if (std::abs(lf_seconds(moment, p)) > FIT_WINDOW_S && points.size() >= RUNWAY_RUN_POINTS) {
            break;
        }
        points.push_back(&p);
    }
    return points;
}

} // namespace

std::map<std::string, std::vector<ReplayPoint>> gf_flightsOf(const std::vector<ReplayPoint>& points)
{
    std::map<std::string, std::vector<ReplayPoint>> flights;
    for (const auto& point : points) {
        flights[point.flight].push_back(point);
    }
    for (auto& [name, flight] : flights) {
        std::stable_sort(flight.begin(), flight.end(),
                         [](const ReplayPoint& a, const ReplayPoint& b) { return a.recordedMs < b.recordedMs; });
    }
    return flights;
}

std::optional<std::size_t> gf_recordedTouchdown(std::span<const ReplayPoint> flight, double fieldFt)
{
    // From the last approach back, so that the final one wins.
    for (std::size_t end = flight.size(); end-- > 0;) {
        if (!lf_endsApproach(flight, end, fieldFt) || end + 1 >= flight.size() || !flight[end + 1].onGround) {
            continue;
        }
        for (std::size_t j = end + 1; j < flight.size(); ++j) {
            if (flight[j].onGround && lf_staysFor(flight, j)) {
                return j;
            }
        }
    }
    return std::nullopt;
}

std::string gf_whyNoTouchdown(std::span<const ReplayPoint> flight, double fieldFt)
{
    const auto onGround = [](const ReplayPoint& p) { return p.onGround; };
    if (std::none_of(flight.begin(), flight.end(), onGround)) {
        return "never on the ground";
    }
    if (std::all_of(flight.begin(), flight.end(), onGround)) {
        return "never airborne";
    }
    // Every later change would have been tried first: the last one tells.
    std::size_t ground = flight.size() - 1;
    while (ground > 0 && !(flight[ground].onGround && !flight[ground - 1].onGround)) {
        --ground;
    }
    if (ground == 0) {
        return "never goes from the air to the ground";
    }
    const double atS = lf_seconds(flight.front(), flight[ground]);
    std::size_t airborne = 0;
    while (airborne < ground && !flight[ground - 1 - airborne].onGround) {
        ++airborne;
    }
    if (airborne < RUNWAY_RUN_POINTS) {
        return fmt::format("only {} airborne record{} before the ground at {:.1f} s", airborne,
                           airborne == 1 ? "" : "s", atS);
    }
    const auto& last = flight[ground - 1];
    if (last.altFt >= fieldFt + APPROACH_CEILING_FT) {
        return fmt::format("the last airborne record before the ground at {:.1f} s reads {:.0f} ft, not below the "
                           "field's {:.0f} ft + {:.0f} ft",
                           atS, last.altFt, fieldFt, APPROACH_CEILING_FT);
    }
    const double riseFt = last.altFt - flight[ground - RUNWAY_RUN_POINTS].altFt;
    if (riseFt > FLARE_RISE_FT) {
        return fmt::format("the last {} airborne records before the ground at {:.1f} s climb {:.0f} ft",
                           RUNWAY_RUN_POINTS, atS, riseFt);
    }
    return fmt::format("the recording ends less than {:.0f} s after the ground at {:.1f} s", SETTLED_S, atS);
}

std::optional<std::size_t> gf_recordedLiftOff(std::span<const ReplayPoint> flight, double fieldFt)
{
    for (std::size_t i = 1; i < flight.size(); ++i) {
        if (flight[i - 1].onGround && lf_startsClimb(flight, i, fieldFt) && lf_staysFor(flight, i)) {
            return lf_endOfAirborneRoll(flight, i);
        }
    }
    return std::nullopt;
}

AltitudeFit gf_fitAltitude(std::span<const ReplayPoint> flight, const FlightFields& fields)
{
    AltitudeFit fit;
    fit.field = fields.arrival;
    if (flight.empty()) {
        fit.whyNot = "no records";
        return fit;
    }
    std::vector<const ReplayPoint*> points;
    const ReplayPoint* moment = nullptr;
    if (const auto touchdown = gf_recordedTouchdown(flight, fields.arrival.elevationFt)) {
        moment = &flight[*touchdown];
        // The approach run ends at the last airborne point before the touchdown.
        std::size_t last = *touchdown;
        while (last > 0 && flight[last].onGround) {
            --last;
        }
        points = lf_fitPoints(flight, last, -1, *moment);
        fit.basis = FitBasis::Touchdown;
    } else if (const auto liftOff = gf_recordedLiftOff(flight, fields.departure.elevationFt)) {
        moment = &flight[*liftOff];
        points = lf_fitPoints(flight, *liftOff, +1, *moment);
        fit.basis = FitBasis::LiftOff;
        fit.field = fields.departure;
    } else {
        fit.whyNot = gf_whyNoTouchdown(flight, fields.arrival.elevationFt);
        return fit;
    }
    fit.offsetFt = fit.field.elevationFt - lf_lineAt(points, *moment);
    fit.fitPoints = points.size();
    fit.atS = lf_seconds(flight.front(), *moment);
    return fit;
}

AltitudeFit gf_fitAltitude(std::span<const ReplayPoint> flight, double fieldFt)
{
    return gf_fitAltitude(flight, gf_oneField(fieldFt));
}

std::map<std::string, AltitudeFit> gf_fitAltitudes(std::vector<ReplayPoint>& points,
                                                   std::span<const ListedAirport> airports, double fallbackFt)
{
    std::map<std::string, AltitudeFit> fits;
    for (const auto& [name, flight] : gf_flightsOf(points)) {
        fits.emplace(name, gf_fitAltitude(flight, gf_flightFields(flight, airports, fallbackFt)));
    }
    for (auto& point : points) {
        if (!point.onGround) {
            point.altFt += fits.at(point.flight).offsetFt;
        }
    }
    return fits;
}

std::map<std::string, AltitudeFit> gf_fitAltitudes(std::vector<ReplayPoint>& points, double fieldFt)
{
    return gf_fitAltitudes(points, {}, fieldFt);
}

std::string gf_describeFit(const std::string& flight, const AltitudeFit& fit)
{
    const std::string field =
        fit.field.airport.empty() ? "" : fmt::format(", field {} {:.0f} ft", fit.field.airport, fit.field.elevationFt);
    switch (fit.basis) {
    case FitBasis::Touchdown:
        return fmt::format("{}: altitudes {:+.0f} ft (touchdown at {:.1f} s, {} points{})", flight, fit.offsetFt,
                           fit.atS, fit.fitPoints, field);
    case FitBasis::LiftOff:
        return fmt::format("{}: altitudes {:+.0f} ft (lift-off at {:.1f} s, {} points{})", flight, fit.offsetFt,
                           fit.atS, fit.fitPoints, field);
    case FitBasis::None:
        return fmt::format("{}: not fitted, altitudes as recorded (no lift-off, and no touchdown: {}{})", flight,
                           fit.whyNot, field);
    }
    return {};
}

} // namespace rtstandin
