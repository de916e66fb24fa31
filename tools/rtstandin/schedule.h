#pragma once
// What the stand-in sends over UDP and when, apart from how time passes: the
// real-time stand-in sleeps until each datagram is due, the virtual one hands
// them out as the caller's clock advances.
#include "tools/rtstandin/options.h"
#include "tools/rtstandin/recording.h"
#include "tools/rtstandin/replay.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rtstandin {

struct PreparedReplay {
    std::vector<ReplayPoint> points;
    std::map<std::string, AltitudeFit> fits;  // when altitudes are fitted
    std::vector<std::string> skippedAirports; // rows of the airports table left out
};

// The points of the replay file as the options want them sent: altitudes
// fitted, flights shifted. Throws as gf_loadReplay and gf_loadAirportTable,
// and std::invalid_argument for a shift of a flight not in the file.
PreparedReplay gf_prepareReplay(const Options& options);

// The traffic stream in stand-in seconds since the replay started: the
// hostile datagrams at 0, then each point at its offset divided by the speed,
// carrying the Unix time it is due; with loop, over again from where the last
// pass ended.
class TrafficSchedule {
public:
    TrafficSchedule(const Options& options, std::vector<ReplayPoint> points, double startUnixS);

    // Nothing when everything has been sent.
    std::optional<double> nextDueS() const;
    // The next datagram; only when nextDueS has a value. Sets passEnded when
    // it was the last point of a pass.
    std::string take();
    bool passEnded() const { return m_passEnded; }

private:
    std::vector<std::string> m_hostile;
    std::vector<ReplayPoint> m_points;
    double m_startUnixS;
    double m_speed;
    bool m_loop;
    std::size_t m_nextHostile = 0;
    std::size_t m_nextPoint = 0;
    double m_passStartS = 0.0;
    bool m_passEnded = false;
};

enum class Stream { Traffic, Qnh };

struct Datagram {
    double atS = 0.0; // stand-in seconds since the start
    Stream stream = Stream::Traffic;
    std::string text;
};

// The stand-in's UDP streams on the caller's clock, without sockets or
// sleeping, so that a native test can run the program faster than real time.
// The TCP link is not part of it.
class VirtualStandIn {
public:
    // startUnixS: the Unix time the records of the start carry.
    VirtualStandIn(const Options& options, double startUnixS);

    // Moves the clock on by seconds and returns what came due meanwhile, in
    // order (at one moment the QNH comes first).
    std::vector<Datagram> advance(double seconds);
    double elapsedS() const { return m_elapsedS; }
    // The last record has been handed out (never with loop).
    bool finished() const { return !m_traffic.nextDueS().has_value(); }
    const std::map<std::string, AltitudeFit>& fits() const { return m_fits; }

private:
    VirtualStandIn(const Options& options, PreparedReplay prepared, double startUnixS);

    std::map<std::string, AltitudeFit> m_fits;
    TrafficSchedule m_traffic;
    std::optional<std::string> m_qnhDatagram;
    double m_nextQnhS = 0.0;
    double m_elapsedS = 0.0;
};

} // namespace rtstandin
