#pragma once
// Angles as the traffic tests compare them.
#include "core/geodesy.h"
#include "traffic/motion.h"

#include <cmath>

// The smaller angle between two headings, in degrees.
inline double degreesBetween(double aRad, double bRad)
{
    return std::abs(gf_normalizePi(aRad - bRad)) * RAD_TO_DEG;
}
