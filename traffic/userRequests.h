#pragma once
// What the window's buttons and check boxes ask of the aircraft shown.
#include <string>

struct TrafficEngine;

// Block: the first active live aircraft with this callsign leaves the scene.
void gf_removeLiveWithCallsign(TrafficEngine& engine, const std::string& callsign);

// Switches the navigation lights of the active statics, then of the active
// parked live aircraft.
void gf_setNavLightsWhileParked(TrafficEngine& engine, bool on);
