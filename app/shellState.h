#pragma once
// State shared between the window's handlers (GUI thread) and the worker.
// The GUI thread never touches the worker's data: it sets a request here, and
// the worker takes it in its per-second work.
#include "core/parameter.h"
#include "app/seams.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

// Requests from the window, taken (cleared) by the worker.
extern std::atomic<bool> g_rereadRequest;         // "Re-read"
extern std::atomic<bool> g_flushStaticRequest;    // "Flush static"
extern std::atomic<bool> g_callsignListRequest;   // "cs->oid:"
extern std::atomic<bool> g_callsignLookupRequest; // a callsign was chosen
extern std::atomic<bool> g_blockRequest;          // BLOCK_CALLSIGN changed
extern std::atomic<bool> g_parkingRenewalRequest; // recompute static parking
extern std::atomic<bool> g_navLightsRequest;      // NAV_LIGHTS_WHILE_PARKED changed
extern std::atomic<bool> g_liveMaximumRequest;    // MAX_LIVE_SEL changed: enforce it
extern std::atomic<bool> g_autoRangeRequest;      // AUTO_RANGE switched on
extern std::atomic<bool> g_simulatorSwitched;     // SIM_CHOICE changed: forget liveries and scans
extern std::atomic<bool> g_liveryClearRequest;    // rescan requested: clear the livery database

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
extern DestinationSlot g_destinationSlot;

extern std::atomic<std::int32_t> g_userMaxLive;    // MAX_LIVE_SEL as the user chose it
extern std::atomic<std::int32_t> g_manualRange;    // RANGE as the user chose it
extern std::atomic<bool> g_realTrafficLocal;       // RealTraffic is installed on this PC
extern std::atomic<std::uint32_t> g_secondsCounter; // the worker's seconds counter
extern std::atomic<std::uint32_t> g_selectedObjectId;
