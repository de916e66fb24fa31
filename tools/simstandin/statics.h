#pragma once
// The static data the simulator knows of an aircraft title: the height of
// its reference point above the ground when it stands on its wheels, and its
// pitch standing there.
#include "tools/simstandin/scenario.h"

#include <string_view>
#include <vector>

namespace simstandin {

constexpr double MIN_STATIC_CG_FT = 1.0;
constexpr double MAX_STATIC_CG_FT = 35.0;
constexpr double DEFAULT_STATIC_CG_FT = 6.0;       // a mid-size airliner or a larger business jet
constexpr double DEFAULT_STATIC_PITCH_RAD = -0.02; // nose a little down

struct StaticData {
    double cgFt = DEFAULT_STATIC_CG_FT;
    double pitchRad = DEFAULT_STATIC_PITCH_RAD;
};

// The scenario's model of that title (any case) first, then the first
// keyword of the stand-in's table found in the title, then the defaults.
StaticData gf_staticDataFor(std::string_view title, const std::vector<ModelSetup>& models);

} // namespace simstandin
