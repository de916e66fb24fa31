/*
 * Draws the checked flights as one SVG text. gf_drawTracks first gathers the positions the picture
 * has to show, then fixes the scale, and only then turns positions into pixels, because the scale
 * depends on all of them. SVG paints in document order, so the stands go in first and each
 * flight's lines, marks and legend line after them, with the key last. A flight's name ties its
 * result to the recording and the reference, its tail to the trace.
 */
#include "tools/fidelity/svg.h"

#include "tools/rtstandin/recording.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace fidelity {
namespace {

constexpr double WIDTH_PX = 1600.0;
constexpr double MARGIN = 0.05;     // of the view, around the ground movements
constexpr double DRAW_STEP_M = 2.0; // simulated positions closer than this to the last drawn one are skipped
constexpr std::array<const char*, 8> COLOURS = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                                "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};

// Maps positions to pixels. The calls have an order: include every point, settle once, then
// convert. Before settle the origin and scale are mere defaults, and a point included afterwards
// no longer changes the mapping.
class View {
public:
    void include(const LatLonDeg& p)
    {
        m_minLat = std::min(m_minLat, p.latDeg);
        m_maxLat = std::max(m_maxLat, p.latDeg);
        m_minLon = std::min(m_minLon, p.lonDeg);
        m_maxLon = std::max(m_maxLon, p.lonDeg);
    }
    // The bounds start reversed, the minimum at the largest double and the maximum at the lowest,
    // so this holds until the first include. A single point makes them equal, which is not empty.
    bool empty() const { return m_minLat > m_maxLat; }
    // Fixes the projection; the height follows the shape of the view.
    void settle()
    {
        // The north-west corner, so that east runs to the right and south runs down from it. The
        // opposite corner then has a negative northM, hence the sign change below.
        m_origin = {m_maxLat, m_minLon};
        const auto far = gf_toLocal(m_origin, {m_minLat, m_maxLon});
        // At least 1 m each way, or a view of a single point would divide by zero in the scale.
        const double spanEastM = std::max(far.eastM, 1.0);
        const double spanSouthM = std::max(-far.northM, 1.0);
        // The longer side fills the width less its margins. A view 2000 m east by 1000 m south
        // gets 1440 / 2000 = 0.72 px per metre, an offset of 80 px and a height of 720 + 160 = 880
        // px. The same scale serves both directions, so circles stay round, and the height does
        // not exceed the width.
        m_scale = WIDTH_PX * (1.0 - 2.0 * MARGIN) / std::max(spanEastM, spanSouthM);
        m_offsetPx = WIDTH_PX * MARGIN;
        m_heightPx = spanSouthM * m_scale + 2.0 * m_offsetPx;
    }
    std::pair<double, double> pixel(const LatLonDeg& p) const
    {
        const auto local = gf_toLocal(m_origin, p);
        // SVG's y grows downwards while northM grows upwards, so north is subtracted. At 0.72 px
        // per metre, a point 500 m east and 500 m south of the origin lands at 440,440.
        return {m_offsetPx + local.eastM * m_scale, m_offsetPx - local.northM * m_scale};
    }
    std::string xy(const LatLonDeg& p) const
    {
        const auto [x, y] = pixel(p);
        return fmt::format("{:.1f},{:.1f}", x, y);
    }
    double heightPx() const { return m_heightPx; }
    double pixels(double metres) const { return metres * m_scale; }

private:
    double m_minLat = std::numeric_limits<double>::max();
    double m_maxLat = std::numeric_limits<double>::lowest();
    double m_minLon = std::numeric_limits<double>::max();
    double m_maxLon = std::numeric_limits<double>::lowest();
    LatLonDeg m_origin;
    double m_scale = 1.0;
    double m_offsetPx = 0.0;
    double m_heightPx = WIDTH_PX;
};

// The style is put into the tag as it stands, so it must be complete attributes. Without points
// the line is still written but shows nothing.
std::string lf_polyline(const std::vector<LatLonDeg>& points, const View& view, const char* colour, const char* style)
{
    std::string text = fmt::format(R"(<polyline fill="none" stroke="{}" {} points=")", colour, style);
    for (const auto& p : points) {
        text += view.xy(p);
        text += ' ';
    }
    text += "\"/>\n";
    return text;
}

enum class Shape { Circle, Square, Triangle };

// The offsets in each shape place it around the position itself, so a recorded and a simulated
// mark at the same place cover each other. An unfilled one lets the lines beneath show through.
std::string lf_marker(const LatLonDeg& p, const View& view, const char* colour, bool filled, Shape shape)
{
    const auto [x, y] = view.pixel(p);
    const std::string fill = filled ? colour : "none";
    if (shape == Shape::Triangle) {
        return fmt::format(R"(<polygon points="{:.1f},{:.1f} {:.1f},{:.1f} {:.1f},{:.1f}" fill="{}" stroke="{}"/>)"
                           "\n",
                           x, y - 7.0, x - 6.0, y + 5.0, x + 6.0, y + 5.0, fill, colour);
    }
    if (shape == Shape::Square) {
        return fmt::format(R"(<rect x="{:.1f}" y="{:.1f}" width="10" height="10" fill="{}" stroke="{}"/>)"
                           "\n",
                           x - 5.0, y - 5.0, fill, colour);
    }
    return fmt::format(R"(<circle cx="{:.1f}" cy="{:.1f}" r="6" fill="{}" stroke="{}"/>)"
                       "\n",
                       x, y, fill, colour);
}

std::string lf_cross(const LatLonDeg& p, const View& view, const char* colour)
{
    const auto [x, y] = view.pixel(p);
    // The path is relative after its start: for a position at 100,100 it runs from 94,94 to
    // 106,106, jumps up to 106,94 and runs to 94,106.
    return fmt::format(R"(<path d="M{:.1f},{:.1f} l12,12 m0,-12 l-12,12" stroke="{}" stroke-width="2"/>)"
                       "\n",
                       x - 6.0, y - 6.0, colour);
}

// The flight's figures against their limits, for its line of the legend.
std::string lf_figures(const FlightResult& f)
{
    // Each part starts with a comma because the text follows the flight's name directly. A figure
    // the check did not produce is left out, so the text may be empty.
    std::string text;
    if (f.liftOffDistM) {
        text += fmt::format(", lift-off {:.0f} m (limit {:.0f} m)", *f.liftOffDistM, LIFT_OFF_LIMIT_M);
    }
    if (f.groundTrackWorst) {
        text += fmt::format(", off the ground track up to {:.0f} m (limit {:.0f} m)", f.groundTrackWorst->distM,
                            GROUND_TRACK_LIMIT_M);
    }
    if (!f.groundTrackNote.empty()) {
        text += ", a sparse push-back left out";
    }
    if (f.pushBackStand) {
        text += fmt::format(", after the push-back {:.1f} m and {:.1f} deg (limits {:.0f} m, {:.0f} deg)",
                            f.pushBackStand->spreadM, f.pushBackStand->turnDeg, JITTER_LIMIT_M, JITTER_LIMIT_DEG);
    }
    return text;
}

// Each stand in view as a circle of its radius with its id; heli stands dashed.
std::string lf_drawStands(const StandSet& stands, const CheckResult& result, const View& view)
{
    // Gathered beforehand, so that each stand below needs one lookup instead of a pass over all
    // objects.
    std::set<std::string> withStatic;
    for (const auto& object : result.standObjects) {
        for (const auto& rest : object.rests) {
            if (object.isStatic) {
                withStatic.insert(rest.standId);
            }
        }
    }
    std::string svg;
    for (const auto& stand : stands.stands) {
        const auto [x, y] = view.pixel(gf_standPosition(stand));
        // The centre alone decides: a stand centred outside the picture is left out even if its
        // edge would reach in.
        if (x < 0.0 || x > WIDTH_PX || y < 0.0 || y > view.heightPx()) {
            continue;
        }
        // The radius goes from nautical miles to metres to pixels: 0.02 nm is 37 m, or about 27 px
        // at 0.72 px per metre. The minimum of 1 px keeps a tiny stand visible.
        svg +=
            fmt::format(R"(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="{}" stroke="#999999"{}/>)"
                        "\n"
                        R"(<text x="{:.1f}" y="{:.1f}" fill="#777777" font-family="sans-serif" font-size="8">{}</text>)"
                        "\n",
                        x, y, std::max(view.pixels(stand.radius * METRES_PER_NM), 1.0),
                        withStatic.contains(stand.id) ? "#dddddd" : "none",
                        stand.heli != 0 ? R"( stroke-dasharray="2,2")" : "", x + 2.0, y - 2.0, stand.id);
    }
    return svg;
}

} // namespace

// Every flight of the result must also be in the recording and the references, since the lookups
// with at throw otherwise. With stands given, the result must come from that same set.
std::string gf_drawTracks(const std::vector<ReplayPoint>& recording, const std::vector<FlightReference>& references,
                          const std::vector<TraceFrame>& trace, const CheckResult& result, const StandSet* stands)
{
    const auto flights = rtstandin::gf_flightsOf(recording);
    std::map<std::string, const FlightReference*> referenceOf;
    for (const auto& reference : references) {
        // Points into the caller's vector; of two references for one flight the later one counts.
        referenceOf[reference.flight] = &reference;
    }
    std::map<std::string, std::vector<LatLonDeg>> simulated; // by tail, thinned
    View view;
    for (const auto& f : result.flights) {
        for (const auto& p : flights.at(f.flight)) {
            if (p.onGround) {
                view.include({p.latDeg, p.lonDeg});
            }
        }
        // Makes an empty track on purpose: it marks the tail as wanted for the loop over the
        // trace, and lets the later lookup succeed for a flight that has no frame.
        simulated[f.tail];
    }
    for (const auto& frame : trace) {
        const auto it = simulated.find(frame.tail);
        if (it == simulated.end()) {
            continue;
        }
        // Done before the thinning, so that a ground frame too close to be drawn still widens the
        // view.
        if (frame.onGround) {
            view.include(frame.position);
        }
        // Measured from the last drawn position, not from the previous frame, so slow movement
        // adds up: with steps of 0.8 m straight ahead, every third frame is drawn.
        if (it->second.empty() || gf_distanceM(it->second.back(), frame.position) >= DRAW_STEP_M) {
            it->second.push_back(frame.position);
        }
    }
    if (stands != nullptr) { // where objects rest
        for (const auto& object : result.standObjects) {
            for (const auto& rest : object.rests) {
                // An index into the very vector the check used, so stands must not be reordered
                // between the check and the drawing.
                view.include(gf_standPosition(stands->stands[rest.standIndex]));
            }
        }
    }
    // Nothing on the ground and no rest on a stand: the whole recording, airborne points included,
    // sets the view instead.
    if (view.empty()) {
        for (const auto& p : recording) {
            view.include({p.latDeg, p.lonDeg});
        }
    }
    view.settle();

    std::string svg = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{:.0f}" height="{:.0f}">)"
                                  "\n"
                                  R"(<rect width="100%" height="100%" fill="white"/>)"
                                  "\n",
                                  WIDTH_PX, view.heightPx());
    if (stands != nullptr) {
        svg += lf_drawStands(*stands, result, view);
    }
    std::size_t index = 0;
    for (const auto& f : result.flights) {
        // The colours repeat from the ninth flight on.
        const char* colour = COLOURS[index % COLOURS.size()];
        std::vector<LatLonDeg> recorded;
        for (const auto& p : flights.at(f.flight)) {
            recorded.push_back({p.latDeg, p.lonDeg});
        }
        svg += lf_polyline(recorded, view, colour, R"(stroke-width="1.5" stroke-dasharray="6,4")");
        svg += lf_polyline(simulated.at(f.tail), view, colour, R"(stroke-width="1" opacity="0.8")");
        const auto* reference = referenceOf.at(f.flight);
        // Each mark depends on its own event alone, so a hollow one without its filled partner
        // shows an event that was recorded but not simulated.
        if (reference->touchdown) {
            svg += lf_marker(reference->touchdown->position, view, colour, false, Shape::Circle);
        }
        if (f.simTouchdown) {
            svg += lf_marker(*f.simTouchdown, view, colour, true, Shape::Circle);
        }
        if (reference->liftOff) {
            svg += lf_marker(reference->liftOff->position, view, colour, false, Shape::Triangle);
        }
        if (f.simLiftOff) {
            svg += lf_marker(*f.simLiftOff, view, colour, true, Shape::Triangle);
        }
        if (reference->stop) {
            svg += lf_marker(reference->stop->position, view, colour, false, Shape::Square);
        }
        if (f.simStop) {
            svg += lf_marker(*f.simStop, view, colour, true, Shape::Square);
        }
        if (f.groundTrackWorst) {
            svg += lf_cross(f.groundTrackWorst->position, view, colour);
        }
        // Lines are 18 px apart: the first three flights stand at y 20, 38 and 56.
        svg +=
            fmt::format(R"(<text x="10" y="{}" fill="{}" font-family="sans-serif" font-size="14">{}{}{}</text>)"
                        "\n",
                        20 + 18 * index, colour, f.flight, lf_figures(f), f.violations.empty() ? "" : " (violations)");
        ++index;
    }
    // By now index is the number of flights, which puts the key below the last legend line: at y
    // 82 after three flights.
    svg += fmt::format(R"(<text x="10" y="{}" font-family="sans-serif" font-size="12">)"
                       "dashed: recorded, solid: simulated; circle: touchdown, triangle: lift-off, square: stop; "
                       "hollow: recorded, filled: simulated; cross: the ground frame farthest from the recorded "
                       "ground track{}</text>\n</svg>\n",
                       28 + 18 * index,
                       stands == nullptr ? "" : "; grey circles: stands (dashed: heli, filled: a static rests there)");
    return svg;
}

} // namespace fidelity
