#pragma once
// What the traffic reader thread shares with the worker. The worker publishes
// the positions the filter needs; the reader collects callsigns the engine
// asks for. Everything here is locked or atomic.
#include "core/geodesy.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The worker's view that the record filter uses, taken as one consistent copy.
struct ReaderContext {
    LatLon reference;                       // the user aircraft
    std::optional<double> fieldElevationFt; // the park airport's, from its parking file
    std::optional<LatLon> parkAirport;      // the park airport's position, when one is set
};

class TrafficReaderState {
public:
    ReaderContext context() const
    {
        std::lock_guard lock(m_mutex);
        return m_context;
    }
    void setReference(const LatLon& position)
    {
        std::lock_guard lock(m_mutex);
        m_context.reference = position;
    }
    void setFieldElevation(std::optional<double> elevationFt)
    {
        std::lock_guard lock(m_mutex);
        m_context.fieldElevationFt = elevationFt;
    }
    void setParkAirport(std::optional<LatLon> position)
    {
        std::lock_guard lock(m_mutex);
        m_context.parkAirport = position;
    }

    // Callsigns seen in the feed while collecting is on.
    std::atomic<bool> collectCallsigns{false};
    void addCallsign(std::string callsign)
    {
        std::lock_guard lock(m_mutex);
        m_feedCallsigns.insert(std::move(callsign));
    }
    // Hands the collected callsigns over and empties the set.
    std::set<std::string> takeCallsigns()
    {
        std::lock_guard lock(m_mutex);
        std::set<std::string> taken;
        taken.swap(m_feedCallsigns);
        return taken;
    }
    void clearCallsigns()
    {
        std::lock_guard lock(m_mutex);
        m_feedCallsigns.clear();
    }

    std::atomic<int> qnhHpa{1013};      // the QNH reader's latest value
    std::atomic<double> timestamp{0.0}; // Unix seconds of the last accepted record

private:
    mutable std::mutex m_mutex;
    ReaderContext m_context;
    std::set<std::string> m_feedCallsigns;
};

extern TrafficReaderState g_trafficReaderState;
