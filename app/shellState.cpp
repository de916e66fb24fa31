#include "app/shellState.h"

std::atomic<bool> g_rereadRequest{false};
std::atomic<bool> g_flushStaticRequest{false};
std::atomic<bool> g_callsignListRequest{false};
std::atomic<bool> g_callsignLookupRequest{false};
std::atomic<bool> g_blockRequest{false};
std::atomic<bool> g_parkingRenewalRequest{false};
std::atomic<bool> g_navLightsRequest{false};
std::atomic<bool> g_liveMaximumRequest{false};
std::atomic<bool> g_autoRangeRequest{false};
std::atomic<bool> g_simulatorSwitched{false};
std::atomic<bool> g_liveryClearRequest{false};
DestinationSlot g_destinationSlot;

std::atomic<std::int32_t> g_userMaxLive{500};
std::atomic<std::int32_t> g_manualRange{40};
std::atomic<bool> g_realTrafficLocal{false};
std::atomic<std::uint32_t> g_secondsCounter{0};
std::atomic<std::uint32_t> g_selectedObjectId{0};
