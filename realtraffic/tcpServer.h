#pragma once
// The program's TCP server for RealTraffic on this PC: RealTraffic connects as
// the only client and receives request lines (the version request, the user
// aircraft, the simulator time, "exit"). All of it runs on the worker thread.
#include "core/userSnapshot.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Set for a new run; cleared once RealTraffic's version reply was handled.
extern std::atomic<bool> g_awaitingRealTraffic;

// Opens the listening socket on 127.0.0.1 at the port (decimal text). Throws
// std::runtime_error "Bind failed at port <port> with error <text>".
void gf_openTcpServer(const std::string& portText);

// When RealTraffic runs on this PC: waits for it to connect (until it does or
// a stop is requested) and asks its version.
void gf_connectRealTraffic();

// Evaluates RealTraffic's version reply: sets g_rtProfessional and shows the
// edition. A reply that cannot be read is logged and taken as the standard
// edition.
void gf_readRealTrafficVersion(std::string_view reply);

// Sends the user aircraft, which makes RealTraffic send the traffic around it.
// Nothing at an unknown position (0,0). When the client is gone, waits for it
// to connect again instead; a failed send ends the live aircraft.
void gf_requestTraffic(const UserSnapshot& user);

// The simulator time (Unix seconds) for the professional edition; nothing
// before 1970-01-01 00:00:01.
void gf_sendQs123(std::int64_t unixSeconds);

// "exit" to a connected client, at close-down.
void gf_sendExit();
void gf_closeSockets();

// Removes the live aircraft from the simulator when the link to RealTraffic
// is lost. Installed by the traffic engine; the default does nothing.
void gf_setEndLiveAircraftHook(std::function<void()> hook);
