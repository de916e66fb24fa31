#pragma once
// The user's aircraft as the rest of the program sees it: a copy of the
// simulator link's latest report, taken by the worker.
#include "core/geodesy.h"

struct UserSnapshot {
    LatLon position;       // degrees
    double pitchRad = 0.0; // negative nose up, as the simulator gives it
    double bankRad = 0.0;
    double headingRad = 0.0; // true
    double altitudeFt = 0.0;
    double groundSpeedKt = 0.0;
    double heightAboveGroundFt = 0.0;
    double halfWingSpanNm = 0.0;
    bool onGround = false;
};
