#pragma once
// State shared between the window's handlers (GUI thread) and the worker.
// The GUI thread never touches the worker's data: it sets a request here, and
// the worker takes it in its per-second work.
#include "app/seams.h"
#include "core/parameter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

// A destination typed by the user, applied by the worker.
class DestinationSlot {
public:
    void put(AirportRef airport)
    {
        std::lock_guard lock(m_mutex);
        m_airport = std::move(airport);
    }
    std::optional<AirportRef> take()
    {
        std::lock_guard lock(m_mutex);
        auto taken = std::move(m_airport);
        m_airport.reset();
        return taken;
    }

private:
    std::mutex m_mutex;
    std::optional<AirportRef> m_airport;
};

// Requests from the window's handlers (GUI thread), taken (cleared) by the
// worker.
struct WindowRequests {
    std::atomic<bool> reread{false};            // "Re-read"
    std::atomic<bool> flushStatic{false};       // "Flush static"
    std::atomic<bool> callsignList{false};      // "cs->oid:"
    std::atomic<bool> callsignLookup{false};    // a callsign was chosen
    std::atomic<bool> block{false};             // BLOCK_CALLSIGN changed
    std::atomic<bool> parkingRenewal{false};    // recompute static parking
    std::atomic<bool> navLights{false};         // NAV_LIGHTS_WHILE_PARKED changed
    std::atomic<bool> liveMaximum{false};       // MAX_LIVE_SEL changed: enforce it
    std::atomic<bool> autoRange{false};         // AUTO_RANGE switched on
    std::atomic<bool> simulatorSwitched{false}; // SIM_CHOICE changed: forget liveries and scans
    std::atomic<bool> liveryClear{false};       // rescan requested: clear the livery database
    DestinationSlot destination;
};
extern WindowRequests g_windowRequests;
// Worker: hands a waiting destination to the traffic part; false when none waits.
bool gf_takeDestinationRequest(TrafficSeam& traffic);

extern std::atomic<std::int32_t> g_userMaxLive;     // MAX_LIVE_SEL as the user chose it
extern std::atomic<std::int32_t> g_manualRange;     // RANGE as the user chose it
extern std::atomic<bool> g_realTrafficLocal;        // RealTraffic is installed on this PC
extern std::atomic<std::uint32_t> g_secondsCounter; // the worker's seconds counter
