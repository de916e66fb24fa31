/*
 * Defines the state shared between window and worker, and passes a waiting destination to the
 * traffic part.
 */
#include "app/shellState.h"

WindowRequests g_windowRequests;

std::atomic<std::int32_t> g_userMaxLive{500};
std::atomic<std::int32_t> g_manualRange{40};
std::atomic<bool> g_realTrafficLocal{false};
std::atomic<std::uint32_t> g_secondsCounter{0};

bool gf_takeDestinationRequest(TrafficSeam& traffic)
{
    // Taking empties the slot, so a destination is handed over once.
    auto destination = g_windowRequests.destination.take();
    if (!destination) {
        return false;
    }
    traffic.addDestinationAirport(*destination);
    return true;
}
