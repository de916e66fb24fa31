/*
 * Prepares the replay points and works out which datagram is due when, in seconds since the start
 * and without reading a clock. Callers of TrafficSchedule ask nextDueS and then take, which moves
 * on by one datagram. VirtualStandIn merges that stream with the repeating QNH as its caller
 * advances the time.
 */
#include "tools/rtstandin/schedule.h"

#include "tools/rtstandin/hostile.h"
#include "tools/rtstandin/standIn.h"

#include <algorithm>

namespace rtstandin {
namespace {

constexpr double QNH_INTERVAL_S = 1.0;

} // namespace

PreparedReplay gf_prepareReplay(const Options& options)
{
    PreparedReplay prepared;
    if (options.replayPath.empty()) {
        return prepared;
    }
    prepared.points = gf_loadReplay(options.replayPath);
    if (options.fitAltitudes) {
        AirportTable table;
        if (!options.airportsPath.empty()) {
            table = gf_loadAirportTable(options.airportsPath);
        }
        prepared.fits = gf_fitAltitudes(prepared.points, table.airports, options.fieldElevationFt);
        prepared.skippedAirports = std::move(table.skipped);
    }
    // After the fit, which needs each flight whole.
    gf_shiftFlights(prepared.points, options.shifts);
    return prepared;
}

TrafficSchedule::TrafficSchedule(const Options& options, std::vector<ReplayPoint> points, double startUnixS)
    : m_points(std::move(points)), m_startUnixS(startUnixS), m_speed(options.speed), m_loop(options.loop)
{
    for (const auto mode : options.hostile) {
        for (auto& datagram : gf_hostileDatagrams(mode, startUnixS)) {
            m_hostile.push_back(std::move(datagram));
        }
    }
}

// Does not change the schedule. An offset of 2000 ms at speed 4 in the first pass is due at 0.5 s.
std::optional<double> TrafficSchedule::nextDueS() const
{
    if (m_nextHostile < m_hostile.size()) {
        return 0.0;
    }
    if (m_nextPoint < m_points.size()) {
        return m_passStartS + static_cast<double>(m_points[m_nextPoint].offsetMs) / 1000.0 / m_speed;
    }
    return std::nullopt;
}

std::string TrafficSchedule::take()
{
    m_passEnded = false;
    if (m_nextHostile < m_hostile.size()) {
        return m_hostile[m_nextHostile++];
    }
    // Read before the index moves on, since nextDueS describes the point at m_nextPoint.
    const double dueS = *nextDueS();
    auto record = gf_formatRecord(m_points[m_nextPoint], m_startUnixS + dueS);
    if (++m_nextPoint == m_points.size()) {
        m_passEnded = true;
        if (m_loop) {
            m_nextPoint = 0;
            // The next pass starts at the moment the last point was due: if that was 0.5 s, a
            // point at offset 0 is due again at 0.5 s.
            m_passStartS = dueS;
        }
    }
    return record;
}

VirtualStandIn::VirtualStandIn(const Options& options, double startUnixS)
    : VirtualStandIn(options, gf_prepareReplay(options), startUnixS)
{}

VirtualStandIn::VirtualStandIn(const Options& options, PreparedReplay prepared, double startUnixS)
    : m_fits(std::move(prepared.fits)), m_traffic(options, std::move(prepared.points), startUnixS)
{
    if (const auto qnh = gf_qnhToSend(options)) {
        m_qnhDatagram = gf_qnhDatagram(*qnh);
    }
}

std::vector<Datagram> VirtualStandIn::advance(double seconds)
{
    // A negative step counts as 0, so the clock never runs backwards.
    const double untilS = m_elapsedS + std::max(seconds, 0.0);
    std::vector<Datagram> due;
    for (;;) {
        const auto trafficS = m_traffic.nextDueS();
        const bool trafficDue = trafficS && *trafficS <= untilS;
        const bool qnhDue = m_qnhDatagram && m_nextQnhS <= untilS;
        // The earlier stream goes first. Each turn hands out one datagram and moves its stream on,
        // which keeps the list ordered by time.
        if (qnhDue && (!trafficDue || m_nextQnhS <= *trafficS)) {
            due.push_back({m_nextQnhS, Stream::Qnh, *m_qnhDatagram});
            m_nextQnhS += QNH_INTERVAL_S;
        } else if (trafficDue) {
            due.push_back({*trafficS, Stream::Traffic, m_traffic.take()});
        } else {
            break;
        }
    }
    m_elapsedS = untilS;
    return due;
}

} // namespace rtstandin
