/*
 * Turns the checker's results into text lines about landings and departures. For landings,
 * gf_landingFigures joins each checked flight with its reference, its recorded points and the
 * simulator's trace frames, and gf_formatLandings prints the figures; gf_formatDepartures does
 * both steps in one pass. A touchdown's offset is split along and across the direction of the
 * recorded roll, because being long on the runway and being beside it are different errors. Values
 * that could not be worked out stay empty optionals until formatting, where they become a dash or
 * a short phrase.
 */
#include "tests/e2e/landingReport.h"

#include "tools/rtstandin/recording.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace {

using fidelity::LatLonDeg;

// The recorded roll that gives the runway's direction: its on-ground points
// this long after the touchdown, of which the farthest from it counts; a
// roll shorter than ROLL_MIN_M gives none.
constexpr double ROLL_S = 30.0;
constexpr double ROLL_MIN_M = 100.0;

std::optional<double> lf_rollBearingDeg(std::span<const rtstandin::ReplayPoint> flight,
                                        const fidelity::RecordedMoment& touchdown)
{
    const auto untilMs = touchdown.recordedMs + static_cast<std::int64_t>(ROLL_S * 1000.0);
    fidelity::LocalM farthest;
    double farthestM = 0.0;
    for (const auto& point : flight) {
        // Both ends of the time window count. Points in the air are skipped, so a bounce does not
        // add to the roll.
        if (!point.onGround || point.recordedMs < touchdown.recordedMs || point.recordedMs > untilMs) {
            continue;
        }
        const auto local = fidelity::gf_toLocal(touchdown.position, {point.latDeg, point.lonDeg});
        // The farthest point is used rather than the last one, since an aircraft may turn round or
        // taxi back within the window. A longer line also makes the bearing less sensitive to
        // errors in position.
        if (const double m = std::hypot(local.eastM, local.northM); m > farthestM) {
            farthestM = m;
            farthest = local;
        }
    }
    if (farthestM < ROLL_MIN_M) {
        return std::nullopt;
    }
    // East goes first, so the angle runs clockwise from north as a compass bearing does. A roll
    // due west, east -300 and north 0, gives -90 and is returned as 270.
    const double deg = std::atan2(farthest.eastM, farthest.northM) * 180.0 / fidelity::PI;
    return deg < 0.0 ? deg + 360.0 : deg;
}

// The lowest height above the ground of the object that touched down, in
// the time up to and including the frame the checker took for the
// touchdown: its AGL less its AGL standing on the ground, that of its last
// frame on the ground. The checker's own on-ground height, that of the first
// frame on the ground, may be one caught in a fall through the ground.
std::optional<double> lf_lowestBeforeFt(const std::vector<const fidelity::TraceFrame*>& frames,
                                        const LatLonDeg& touchdown)
{
    // Compares the coordinates exactly, so the touchdown must be the unchanged position of one of
    // these frames; a rounded or converted one finds nothing and yields no height.
    const auto at = std::find_if(frames.begin(), frames.end(), [&](const fidelity::TraceFrame* f) {
        return f->position.latDeg == touchdown.latDeg && f->position.lonDeg == touchdown.lonDeg;
    });
    if (at == frames.end()) {
        return std::nullopt;
    }
    const std::uint32_t object = (*at)->objectId;
    // Searched from the back, and only among frames of the object that touched down, as one tail
    // can have frames of several objects. The list has to be in time order for this to be the last
    // one.
    const auto lastOnGround = std::find_if(frames.rbegin(), frames.rend(), [&](const fidelity::TraceFrame* f) {
        return f->objectId == object && f->onGround;
    });
    // An object standing at 6.5 ft AGL that dips to 4.0 ft gives -2.5 ft, so a negative result
    // means lower than where it stands. With no frame on the ground the plain AGL is used.
    const double groundFt = lastOnGround != frames.rend() ? (*lastOnGround)->aglFt : 0.0;
    std::optional<double> lowest;
    // The end is one past the touchdown frame, so that frame is included and the result holds a
    // value whenever the frame was found.
    for (auto it = frames.begin(); it != std::next(at); ++it) {
        const auto* f = *it;
        if (f->objectId == object && f->timeS >= (*at)->timeS - BEFORE_TOUCHDOWN_S) {
            lowest = std::min(lowest.value_or(f->aglFt - groundFt), f->aglFt - groundFt);
        }
    }
    return lowest;
}

std::string lf_metres(const std::optional<double>& value)
{
    return value ? fmt::format("{:.0f} m", *value) : std::string("-");
}

// The checker measures no lift-off yet: its distance goes here once it does.
std::string lf_liftOffText(const fidelity::FlightResult& flight)
{
    return flight.liftOffDistM ? fmt::format("{:.0f} m from the recorded one", *flight.liftOffDistM)
                               : std::string("not found");
}

} // namespace

std::vector<LandingFigures> gf_landingFigures(const std::vector<rtstandin::ReplayPoint>& recording,
                                              const std::vector<fidelity::FlightReference>& references,
                                              const std::vector<fidelity::TraceFrame>& frames,
                                              const fidelity::CheckResult& result)
{
    const auto flights = rtstandin::gf_flightsOf(recording);
    // Holds pointers into frames, so that vector must not change while they are in use. Frames
    // keep their order within each tail, which lf_lowestBeforeFt relies on.
    std::map<std::string, std::vector<const fidelity::TraceFrame*>, std::less<>> framesByTail;
    for (const auto& frame : frames) {
        framesByTail[frame.tail].push_back(&frame);
    }
    std::vector<LandingFigures> landings;
    for (const auto& flight : result.flights) {
        const auto reference =
            std::find_if(references.begin(), references.end(),
                         [&](const fidelity::FlightReference& r) { return r.flight == flight.flight; });
        // A flight whose recording has no touchdown has nothing to compare with and gets no line
        // at all, unlike one that failed to land in the simulator.
        if (reference == references.end() || !reference->touchdown) {
            continue;
        }
        LandingFigures figures;
        figures.flight = flight.flight;
        figures.notFlown = flight.touchdownNote;
        figures.stopM = flight.stopDistM;
        figures.belowGroundFrames = flight.belowGroundFrames;
        figures.hoverFrames = flight.hoverFrames;
        if (flight.touchdownDistM && flight.simTouchdown) {
            const auto& recorded = *reference->touchdown;
            figures.touchedDown = true;
            figures.touchdownM = *flight.touchdownDistM;
            // at() throws for a name that is not in the recording, so the results must come from
            // this same recording.
            figures.rollBearingDeg = lf_rollBearingDeg(flights.at(flight.flight), recorded);
            if (figures.rollBearingDeg) {
                const double rad = *figures.rollBearingDeg * fidelity::PI / 180.0;
                const auto d = fidelity::gf_toLocal(recorded.position, *flight.simTouchdown);
                // Turns the offset into the frame of the roll, positive ahead and to the right.
                // For a roll to 90 degrees, a touchdown 50 m east and 10 m north of the recorded
                // one is 50 m along and -10 m across, that is, to the left.
                figures.alongM = d.eastM * std::sin(rad) + d.northM * std::cos(rad);
                figures.acrossM = d.eastM * std::cos(rad) - d.northM * std::sin(rad);
            }
            // A tail without frames gets an empty list here, for which no lowest height is
            // returned.
            figures.lowestFt = lf_lowestBeforeFt(framesByTail[flight.tail], *flight.simTouchdown);
        }
        landings.push_back(std::move(figures));
    }
    return landings;
}

std::string gf_formatLandings(const std::vector<LandingFigures>& landings)
{
    std::string text;
    for (const auto& l : landings) {
        // A note takes the place of the whole line, since the other figures would say nothing
        // about a landing that was not flown.
        if (!l.notFlown.empty()) {
            text += fmt::format("landing {}: {}\n", l.flight, l.notFlown);
            continue;
        }
        std::string touchdown = "no touchdown";
        if (l.touchedDown && l.rollBearingDeg) {
            // The signs are always printed because they carry the direction, and the bearing is
            // padded to three digits, so 90 reads 090.
            touchdown = fmt::format("touchdown {:.0f} m ({:+.0f} m along the roll to {:03.0f} deg, {:+.0f} m across)",
                                    l.touchdownM, l.alongM, *l.rollBearingDeg, l.acrossM);
        } else if (l.touchedDown) {
            touchdown = fmt::format("touchdown {:.0f} m (the recorded roll gives no direction)", l.touchdownM);
        }
        text += fmt::format(
            "landing {}: {}, stop {}, lowest {} over the ground in the {:.0f} s to it, below ground {} frames, "
            "hovering {} frames\n",
            l.flight, touchdown, lf_metres(l.stopM), l.lowestFt ? fmt::format("{:+.1f} ft", *l.lowestFt) : "-",
            BEFORE_TOUCHDOWN_S, l.belowGroundFrames, l.hoverFrames);
    }
    return text;
}

std::string gf_formatDepartures(const std::vector<rtstandin::ReplayPoint>& recording,
                                std::span<const rtstandin::ListedAirport> airports, double fallbackFt,
                                const fidelity::CheckResult& result)
{
    const auto flights = rtstandin::gf_flightsOf(recording);
    std::string text;
    for (const auto& flight : result.flights) {
        const auto& points = flights.at(flight.flight);
        const auto field = rtstandin::gf_flightFields(points, airports, fallbackFt).departure;
        // The departure field's elevation is needed to find the lift-off in the recording. Flights
        // without one, such as those recorded only from the air on, are left out.
        if (!rtstandin::gf_recordedLiftOff(points, field.elevationFt)) {
            continue;
        }
        // A recorded lift-off that the simulator did not match is still listed, as "not found",
        // and a missing ground track shows as a dash.
        text += fmt::format(
            "departure {}: lift-off {}, ground frames off the recorded ground track by up to {}\n", flight.flight,
            lf_liftOffText(flight),
            lf_metres(flight.groundTrackWorst ? std::optional<double>(flight.groundTrackWorst->distM) : std::nullopt));
    }
    return text;
}
