/*
 * Draws the world as one SVG text and writes texts to files. gf_sceneSvg first finds how far the
 * view must reach, builds the projection from that, and then lets the helpers append their
 * elements to the same string. SVG paints later elements over earlier ones, so the order of the
 * calls is the order of the layers: terrain and stands at the bottom, then traces, other aircraft,
 * the user, and the captions on top. The world is only read.
 */
#include "tools/simstandin/svg.h"

#include "core/geodesy.h"
#include "tools/simstandin/stands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

namespace simstandin {
namespace {

constexpr double CANVAS_PX = 1000.0;
// Kept free on each side, so the view radius covers 1000 / 2 - 60 = 440 px from the centre.
constexpr double MARGIN_PX = 60.0;
constexpr double MIN_VIEW_NM = 2.0;  // radius shown around the user at least
constexpr double MAX_VIEW_NM = 25.0; // objects farther away are left out

// Flat projection around the user, north up:
//
//      y  ^ north
//         |   * object (dx = east nm, dy = north nm)
//         |
//   ------U------> x east        x = centre + dx * scale, y = centre - dy * scale
class Projection {
public:
    // The scale is in pixels per nautical mile: a view of 2.2 nm gives 440 / 2.2 = 200. The view
    // must be above zero, which lf_viewNm ensures. One cosine, taken at the user's latitude,
    // serves the whole picture; this is close enough over the few miles shown.
    Projection(const SimObject& user, double viewNm)
        : m_lat0(user.latDeg), m_lon0(user.lonDeg), m_cosLat(std::cos(user.latDeg * DEG_TO_RAD)),
          m_scale((CANVAS_PX / 2.0 - MARGIN_PX) / viewNm)
    {}
    double x(double lonDeg) const
    {
        // The difference is brought into -180..180, so that neighbours across the date line stay
        // neighbours. With the user at 179.9 and an object at -179.9 it is -359.8, which becomes
        // 0.2 degrees east.
        double dLon = lonDeg - m_lon0;
        dLon -= 360.0 * std::round(dLon / 360.0);
        return CANVAS_PX / 2.0 + dLon * 60.0 * m_cosLat * m_scale;
    }
    // A degree of latitude counts as 60 nm. The sign is turned because y grows downwards in SVG.
    double y(double latDeg) const { return CANVAS_PX / 2.0 - (latDeg - m_lat0) * 60.0 * m_scale; }
    double px(double nm) const { return nm * m_scale; }

private:
    double m_lat0;
    double m_lon0;
    double m_cosLat;
    double m_scale;
};

// Makes text fit for both element content and quoted attributes. The cast to unsigned char
// matters: bytes of 0x80 and above, as in UTF-8 letters, would be negative where char is signed
// and would turn into question marks.
std::string lf_escape(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default:
            // Control characters are not allowed in XML 1.0.
            escaped += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return escaped;
}

double lf_distanceNm(const SimObject& user, double latDeg, double lonDeg)
{
    return gf_distanceNm({user.latDeg, user.lonDeg}, {latDeg, lonDeg});
}

// Shows every aircraft and track point within MAX_VIEW_NM.
double lf_viewNm(const World& world, const SimObject& user)
{
    // Starting from the minimum keeps the scale finite when the user is alone. Each track point is
    // judged by itself, so one beyond the limit does not stretch the view while nearer points of
    // the same track still count.
    double farthest = MIN_VIEW_NM;
    for (const auto& [id, object] : world.objects()) {
        for (const auto& point : object.track) {
            const double distNm = lf_distanceNm(user, point.latDeg, point.lonDeg);
            if (distNm <= MAX_VIEW_NM) {
                farthest = std::max(farthest, distNm);
            }
        }
        const double distNm = lf_distanceNm(user, object.latDeg, object.lonDeg);
        if (distNm <= MAX_VIEW_NM) {
            farthest = std::max(farthest, distNm);
        }
    }
    // A tenth more leaves room for symbols at the rim. A farthest object at 10 nm gives a view of
    // 11 nm and 40 px per nm, so it lands 400 px from the centre. The result lies between 2.2 and
    // 27.5 nm.
    return farthest * 1.1;
}

// The arrow is drawn with its nose up, which is north, and SVG turns clockwise for positive
// angles, so the heading can be used as it is. Only the path is rotated; the text stays level. The
// label is escaped here, so callers pass it raw.
void lf_aircraft(std::string& svg, const Projection& p, const SimObject& o, const char* colour, std::string_view label)
{
    svg += fmt::format("<g transform=\"translate({:.1f},{:.1f})\">"
                       "<path d=\"M0,-9 L6,7 L0,3 L-6,7 Z\" fill=\"{}\" transform=\"rotate({:.1f})\"/>"
                       "<text x=\"9\" y=\"-4\" font-size=\"12\" fill=\"{}\">{}</text></g>\n",
                       p.x(o.lonDeg), p.y(o.latDeg), colour, o.headingDeg, colour, lf_escape(label));
}

void lf_track(std::string& svg, const Projection& p, const SimObject& o, const char* colour)
{
    if (o.track.size() < 2) {
        return;
    }
    svg += R"(<polyline fill="none" stroke-width="1.5" stroke-opacity="0.7" stroke=")";
    svg += colour;
    svg += R"(" points=")";
    for (const auto& point : o.track) {
        svg += fmt::format("{:.1f},{:.1f} ", p.x(point.lonDeg), p.y(point.latDeg));
    }
    // The present position ends the line, so that it reaches the aircraft's symbol even when the
    // last track point lies behind it.
    svg += fmt::format("{:.1f},{:.1f}\"/>\n", p.x(o.lonDeg), p.y(o.latDeg));
}

// The trace's frames of each object, thinned to a point every TRACK_STEP_FT,
// as dashed lines with the tail number at the end: the tracks of objects
// already removed stay visible there.
void lf_traces(std::string& svg, const Projection& p, const World& world, const SimObject& user)
{
    // What has been gathered of one object: its points as SVG text, the last point kept, and the
    // trace's reference to its tail number, turned into text only when the label is drawn.
    struct Line {
        std::string points;
        double lastLat = 0.0;
        double lastLon = 0.0;
        std::size_t count = 0;
        std::uint32_t tail = 0;
    };
    std::map<std::uint32_t, Line> lines;
    for (const auto& row : world.trace.rows()) {
        // The user is left out here because its track is drawn separately. Rows too far away are
        // skipped without breaking the line, so an object that leaves and returns gets a straight
        // stretch between the two points.
        if (row.kind != TraceKind::Frame || row.objectId == user.id ||
            lf_distanceNm(user, row.latDeg, row.lonDeg) > MAX_VIEW_NM) {
            continue;
        }
        Line& line = lines[row.objectId];
        // The distance is measured from the last point kept, not from the previous row, so that
        // many small moves add up to a new point in the end. The first row has nothing to compare
        // with and is kept.
        if (line.count > 0 &&
            gf_distanceNm({line.lastLat, line.lastLon}, {row.latDeg, row.lonDeg}) * FEET_PER_NM < TRACK_STEP_FT) {
            continue;
        }
        line.points += fmt::format("{:.1f},{:.1f} ", p.x(row.lonDeg), p.y(row.latDeg));
        line.lastLat = row.latDeg;
        line.lastLon = row.lonDeg;
        line.tail = row.tail;
        ++line.count;
    }
    for (const auto& [id, line] : lines) {
        // A single point makes no line, but its label is still written.
        if (line.count >= 2) {
            svg += R"(<polyline fill="none" stroke="#8e44ad" stroke-width="1" stroke-dasharray="4 2" points=")";
            svg += line.points;
            svg += "\"/>\n";
        }
        svg += fmt::format(R"(<text x="{:.1f}" y="{:.1f}" font-size="10" fill="#8e44ad">{}</text>)"
                           "\n",
                           p.x(line.lastLon) + 4, p.y(line.lastLat) + 12, lf_escape(world.trace.text(line.tail)));
    }
}

// Each stand as the circle of its radius with its id and a tick along its
// heading; the stand under the user stands out. Lines and text scale with the
// circle, so the apron is read by zooming into the picture, where a fixed
// size would cover the small stands; the user's stand also gets a label of
// the usual size.
void lf_stands(std::string& svg, const Projection& p, const World& world, const SimObject& user, double viewNm)
{
    // Points into the world's own list of stands, which is what allows the comparison by address
    // below; two stands with the same id are still told apart.
    const StandSetup* userStand = gf_standUnder(world.stands(), user.latDeg, user.lonDeg);
    for (const StandSetup& stand : world.stands()) {
        // Half again the view radius is 660 px from the centre, past the picture's edges at 500
        // px, so stands outside the view circle but near an edge are still drawn.
        if (lf_distanceNm(user, stand.latDeg, stand.lonDeg) > viewNm * 1.5) {
            continue;
        }
        const bool under = &stand == userStand;
        const double x = p.x(stand.lonDeg);
        const double y = p.y(stand.latDeg);
        // From metres to pixels: at 200 px per nm a radius of 37.04 m is 0.02 nm, or 4 px. The
        // outline is then only 0.2 px wide, which is why the numbers here carry three decimals
        // instead of one.
        const double r = p.px(stand.radiusM / METRES_PER_NM);
        const double headingRad = stand.headingDeg * DEG_TO_RAD;
        const char* colour = under ? "#1f5fbf" : "#a09d90";
        const double thinPx = r / 20.0;
        svg += fmt::format(R"(<g class="{}"><circle cx="{:.3f}" cy="{:.3f}" r="{:.3f}" fill="{}" stroke="{}" )"
                           R"(stroke-width="{:.3f}"/>)",
                           under ? "stand userStand" : "stand", x, y, r, under ? "#cfe0fa" : "#ecebe4", colour,
                           under ? r / 6.0 : thinPx);
        // Heading 0 puts the end of the tick straight above the centre and 90 puts it to the
        // right, hence sine for x and minus cosine for y.
        svg +=
            fmt::format(R"(<line x1="{:.3f}" y1="{:.3f}" x2="{:.3f}" y2="{:.3f}" stroke="{}" stroke-width="{:.3f}"/>)",
                        x, y, x + r * std::sin(headingRad), y - r * std::cos(headingRad), colour, thinPx);
        svg +=
            fmt::format(R"(<text x="{:.3f}" y="{:.3f}" font-size="{:.3f}" text-anchor="middle" fill="#555">{}</text>)"
                        "</g>\n",
                        x, y + r * 0.6, r * 0.5, lf_escape(stand.id));
    }
    // Comes after the loop, so that no other stand's circle covers the label.
    if (userStand != nullptr) {
        svg += fmt::format(R"(<text class="userStandLabel" x="{:.1f}" y="{:.1f}" font-size="12" fill="#1f5fbf">)"
                           R"(user stand {}</text>)"
                           "\n",
                           p.x(userStand->lonDeg) + 9, p.y(userStand->latDeg) + 14, lf_escape(userStand->id));
    }
}

// The program parks its static aircraft under a tail number ending in "*".
bool lf_isStatic(const SimObject& object)
{
    // The kind is tested too, so traffic of the simulator's own with such a tail number does not
    // count. back() must not be called on an empty string, so the order of the tests matters.
    return object.kind == ObjectKind::Ai && !object.atcId.empty() && object.atcId.back() == '*';
}

} // namespace

std::string gf_sceneSvg(const World& world)
{
    const SimObject& user = world.user();
    const double viewNm = lf_viewNm(world, user);
    const Projection p(user, viewNm);
    std::string svg = fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0:.0f}" height="{0:.0f}" viewBox="0 0 {0:.0f} {0:.0f}" )"
        R"(font-family="sans-serif">)"
        "\n<rect width=\"100%\" height=\"100%\" fill=\"#f8f8f4\"/>\n",
        CANVAS_PX);

    for (const auto& airport : world.airports()) {
        // An airport outside the view can still have terrain that reaches into it, so the terrain
        // radius is added to the limit.
        if (lf_distanceNm(user, airport.latDeg, airport.lonDeg) > viewNm + TERRAIN_RADIUS_NM) {
            continue;
        }
        const double x = p.x(airport.lonDeg);
        const double y = p.y(airport.latDeg);
        svg += fmt::format(R"(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="#e6efd9" stroke="#9fb98a" )"
                           R"(stroke-dasharray="6 4"/>)"
                           "\n",
                           x, y, p.px(TERRAIN_RADIUS_NM));
        // The marker is 8 px wide and is moved by half of that to sit centred on the airport.
        svg += fmt::format(R"(<rect x="{:.1f}" y="{:.1f}" width="8" height="8" fill="#557a3b"/>)"
                           R"(<text x="{:.1f}" y="{:.1f}" font-size="13" fill="#3d5a29">{} {:.0f} ft</text>)"
                           "\n",
                           x - 4, y - 4, x + 8, y + 16, lf_escape(airport.icao), airport.elevationFt);
    }

    // Without stands, parked aircraft are drawn as ordinary AI aircraft and the extra caption is
    // left out.
    const bool withStands = !world.stands().empty();
    if (withStands) {
        lf_stands(svg, p, world, user, viewNm);
    }
    lf_traces(svg, p, world, user);
    for (const auto& [id, object] : world.objects()) {
        // The user is drawn after the loop, on top of the others. The distance limit is the one
        // lf_viewNm uses, so each object drawn here fits into the view.
        if (object.kind == ObjectKind::User || lf_distanceNm(user, object.latDeg, object.lonDeg) > MAX_VIEW_NM) {
            continue;
        }
        // Must be tested before the plain AI case, since a static aircraft is an AI object too and
        // would get a track and the wrong colour.
        if (withStands && lf_isStatic(object)) {
            svg += R"(<g class="static">)";
            lf_aircraft(svg, p, object, "#d35400", fmt::format("static {} #{}", object.atcId, object.id));
            svg += "</g>\n";
        } else if (object.kind == ObjectKind::Ai) {
            lf_track(svg, p, object, "#c0392b");
            lf_aircraft(svg, p, object, "#c0392b",
                        fmt::format("{} #{} {:.0f} ft{}", object.atcId, object.id, object.altitudeFt,
                                    world.onGround(object) ? " gnd" : ""));
        } else {
            lf_aircraft(svg, p, object, "#7f8c8d", fmt::format("{} (sim) {:.0f} ft", object.atcId, object.altitudeFt));
        }
    }
    lf_track(svg, p, user, "#1f5fbf");
    lf_aircraft(svg, p, user, "#1f5fbf", fmt::format("user: {}", user.title));

    // Scale bar of a round length, about a fifth of the view.
    const double barNm = std::pow(10.0, std::floor(std::log10(viewNm * 0.4)));
    // The bar is the largest power of ten that is not above 0.4 of the view radius. A view of 2.2
    // nm gives 0.88, so 0.1 nm or 20 px; 11 nm gives 4.4, so 1 nm or 40 px; 27.5 nm gives 11, so
    // 10 nm or 160 px.
    svg += fmt::format(R"(<line x1="20" y1="{0:.0f}" x2="{1:.1f}" y2="{0:.0f}" stroke="#333" stroke-width="3"/>)"
                       R"(<text x="20" y="{2:.0f}" font-size="13" fill="#333">{3:g} nm</text>)"
                       "\n",
                       CANVAS_PX - 20, 20 + p.px(barNm), CANVAS_PX - 28, barNm);
    const auto zulu = world.zulu();
    // The count covers all AI objects of the world, static ones and those too far away to be drawn
    // included, so it can be higher than what the picture shows. The time is split by whole
    // division: 45296 seconds read 12:34:56.
    svg += fmt::format(R"(<text x="20" y="28" font-size="15" fill="#333">Simulator stand-in: {} AI aircraft, )"
                       R"(flight {}, zulu {:02}:{:02}:{:02}, day {} of {}</text>)"
                       "\n",
                       std::count_if(world.objects().begin(), world.objects().end(),
                                     [](const auto& entry) { return entry.second.kind == ObjectKind::Ai; }),
                       world.flightRunning ? "running" : "stopped", zulu.secondsOfDay / 3600,
                       zulu.secondsOfDay / 60 % 60, zulu.secondsOfDay % 60, zulu.dayOfYear, zulu.year);
    svg += R"(<text x="20" y="48" font-size="12" fill="#555">blue: user aircraft; red: AI aircraft of the client, )"
           R"(with tail number, object id and track; grey: the simulator's own traffic; green: airports and )"
           R"(their terrain; purple dashes: the trace)"
           R"(</text>)"
           "\n";
    if (withStands) {
        const auto statics = std::count_if(world.objects().begin(), world.objects().end(),
                                           [](const auto& entry) { return lf_isStatic(entry.second); });
        svg += fmt::format(R"(<text x="20" y="66" font-size="12" fill="#555">{} stands (grey circles of their )"
                           R"(radius, a tick along their heading; blue: the user's stand); orange: {} static )"
                           R"(aircraft (tail number ending in *)</text>)"
                           "\n",
                           world.stands().size(), statics);
    }
    svg += "</svg>\n";
    return svg;
}

void gf_writeFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps the line ends as they are on Windows as well. An existing file is emptied
    // at once, so its old content is gone even when the write then fails.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, and a full disk may show only then, so the check comes after it.
    // A failed open leaves the stream failed as well and is caught by the same check.
    file.close();
    if (!file) {
        throw std::runtime_error(fmt::format("cannot write {}", path));
    }
}

} // namespace simstandin
