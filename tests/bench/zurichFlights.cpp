/*
 * Turns the recorded CSV into flights and plays any number of copies of them back as feed records.
 * loadFlights groups the rows by the name in their first column, and TrafficCopies then gives each
 * copy a flight, a turn about the airport and a start time before the run begins. record moves a
 * copy's cursor along its flight and builds the record from the point reached. No clock or random
 * number is used, so the same calls in the same order give the same traffic.
 */
#include "tests/bench/zurichFlights.h"

#include "refdata/referenceData.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>

namespace zurich {

namespace {

// A fixed base instead of the clock keeps the timestamps equal from run to run.
constexpr double BASE_UNIX_S = 1.765e9;
constexpr std::uint32_t FEED_ID_BASE = 0x100000;
constexpr std::uint32_t GENERATIONS = 4096; // feed ids per copy
constexpr double GOLDEN_ANGLE_RAD = 2.399963229728653;

// Flights picked for the copies, in turn: arrivals, departures and a few that
// stay on the ground, so that about a third of the copies are on the ground.
constexpr std::string_view MIX[] = {"EDW229",  "CAI3208", "DLH4TR",  "ENT57BW", "SWR137H", "ACA879",  "SWR5220",
                                    "SWR5220", "SWR5220", "SWR5220", "AUA570",  "AUA570",  "AFR181L", "AFR181L",
                                    "DLH4TR",  "DLH4TR",  "DLH4TR",  "DLH4TR",  "DLH4TR",  "AEE5ZH"};

std::vector<std::string_view> lf_split(std::string_view line)
{
    // Empty fields are kept, so the column numbers stay right: "a,,b" gives three fields, and an
    // empty line gives one empty field.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); comma != std::string_view::npos; comma = line.find(',', start)) {
        out.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

double lf_number(std::string_view text)
{
    // Only the start of the text has to be a number, so "12x" gives 12; an empty field throws.
    double value = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) {
        throw std::runtime_error(fmt::format("not a number in the recording: \"{}\"", text));
    }
    return value;
}

} // namespace

std::vector<Flight> loadFlights(const std::filesystem::path& csv)
{
    std::ifstream in(csv);
    if (!in) {
        throw std::runtime_error("cannot open " + csv.string());
    }
    std::string line;
    std::getline(in, line); // header
    std::map<std::string, Flight> byName;
    // The map sorts by name, so the order of first appearance is kept here for the result.
    std::vector<std::string> order;
    std::map<std::string, double> firstMs;
    while (std::getline(in, line)) {
        const auto f = lf_split(line);
        // Blank and cut-off rows are skipped, so the fixed indexes below stay in range.
        if (f.size() < 16) {
            continue;
        }
        const std::string name(f[0]);
        auto [it, added] = byName.try_emplace(name);
        Flight& flight = it->second;
        if (added) {
            order.push_back(name);
            firstMs[name] = lf_number(f[1]);
            flight.identity.callsign = std::string(f[9]);
            flight.identity.type = std::string(f[11]);
            flight.identity.registration = std::string(f[12]);
            flight.identity.origin = std::string(f[13]);
            flight.identity.destination = std::string(f[14]);
            // Hexadecimal without a 0x prefix; text that does not parse leaves the address at 0.
            std::from_chars(f[10].data(), f[10].data() + f[10].size(), flight.icaoAddress, 16);
        }
        FlightPoint p;
        p.t = (lf_number(f[1]) - firstMs[name]) / 1000.0;
        p.position = {lf_number(f[2]), lf_number(f[3])};
        p.onGround = f[8] == "1";
        // On the ground the altitude field is not parsed, so it may be empty there.
        p.altitudeFt = p.onGround ? 0.0 : lf_number(f[4]);
        p.groundSpeedKt = lf_number(f[5]);
        p.trackDeg = f[6].empty() ? 0.0 : lf_number(f[6]);
        p.verticalSpeedFpm = lf_number(f[7]);
        flight.points.push_back(p);
    }
    std::vector<Flight> flights;
    for (const auto& name : order) {
        flights.push_back(std::move(byName[name]));
    }
    if (flights.empty()) {
        throw std::runtime_error("no flights in " + csv.string());
    }
    return flights;
}

double groupRotationRad(std::size_t group)
{
    // Group 0 is not turned; group 3 gets 7.2 rad less a full circle, about 0.917 rad.
    return std::fmod(static_cast<double>(group) * GOLDEN_ANGLE_RAD, FULL_CIRCLE_RAD);
}

LatLon turnAboutAirport(const LatLon& point, double rotationRad)
{
    // A degree of longitude is shorter than one of latitude by this factor, so x is scaled before
    // the turn and scaled back after it. Positive angles turn clockwise like a compass: a point
    // due north turned by 90 degrees lies due east.
    const double cosLat = std::cos(LSZH.lat * DEG_TO_RAD);
    const double x = (point.lon - LSZH.lon) * cosLat;
    const double y = point.lat - LSZH.lat;
    const double s = std::sin(rotationRad);
    const double k = std::cos(rotationRad);
    return {LSZH.lat + (-x * s + y * k), LSZH.lon + (x * k + y * s) / cosLat};
}

TrafficCopies::TrafficCopies(const std::vector<Flight>& flights, std::size_t count)
{
    // The copies keep pointers into flights, so that vector must outlive this object and must not
    // be resized.
    std::vector<const Flight*> mix;
    for (std::string_view callsign : MIX) {
        for (const Flight& flight : flights) {
            if (flight.identity.callsign == callsign) {
                mix.push_back(&flight);
            }
        }
    }
    if (mix.empty()) {
        for (const Flight& flight : flights) {
            mix.push_back(&flight);
        }
    }
    m_mixSize = mix.size();
    m_copies.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        Copy& c = m_copies[i];
        // With 20 flights in the mix, copy 45 takes flight 5 and rotation group 2.
        c.flight = mix[i % mix.size()];
        c.rotationRad = groupRotationRad(i / mix.size());
        // Spread over the flight by a fixed pattern, so that every run is the same.
        const double phase = std::fmod(static_cast<double>(i) * 0.6180339887498949, 1.0);
        // Copy 1 has phase 0.618, so with a flight of 1000 s it starts at -618 and is 618 s into
        // the flight when the run begins.
        c.startS = -phase * c.flight->durationS();
    }
}

FeedRecord TrafficCopies::record(std::size_t i, double simS)
{
    Copy& c = m_copies[i];
    const Flight& flight = *c.flight;
    // The comparison is strict, so the last point can still be reported before the copy starts
    // again at its first.
    if (simS - c.startS > flight.durationS()) {
        c.startS = simS;
        c.cursor = 0;
        ++c.generation;
    }
    const double t = simS - c.startS;
    // Stops at the last point not later than t: with points at 0, 5 and 10 s, t = 7 gives the
    // second. The cursor never steps back within a flight, so simS must not decrease for a copy.
    while (c.cursor + 1 < flight.points.size() && flight.points[c.cursor + 1].t <= t) {
        ++c.cursor;
    }
    const FlightPoint& p = flight.points[c.cursor];

    FeedRecord r;
    r.identity = flight.identity;
    const std::string prefix = flight.identity.callsign.substr(0, 3);
    // Copy 42 of an SWR flight in generation 1 becomes SWR0042B; the letter repeats after 26
    // generations.
    r.identity.callsign = fmt::format("{}{:04}{}", prefix, i % 10000, static_cast<char>('A' + c.generation % 26));
    // Each copy has its own block of 4096 ids, so a new generation does not run into the next
    // copy's ids.
    r.feedId = FEED_ID_BASE + static_cast<std::uint32_t>(i) * GENERATIONS + c.generation % GENERATIONS;
    r.timestamp = BASE_UNIX_S + c.startS + p.t;
    const LatLon turned = turnAboutAirport(p.position, c.rotationRad);
    r.point.lat = turned.lat;
    r.point.lon = turned.lon;
    r.point.trackDeg = std::fmod(p.trackDeg + c.rotationRad * RAD_TO_DEG, 360.0);
    r.point.altitudeFt = p.altitudeFt;
    r.point.airborne = p.onGround ? 0 : 1;
    r.point.groundSpeedKt = p.groundSpeedKt;
    // FlightPoint has no airspeed, so the ground speed stands in, as in still air.
    r.point.trueAirspeedKt = p.groundSpeedKt;
    r.point.verticalSpeed = p.verticalSpeedFpm;
    return r;
}

} // namespace zurich
