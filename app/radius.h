#pragma once
// The traffic radius: RANGE, its combo box, g_rangeNm and g_rangeMetres,
// always changed together.
#include "app/seams.h"

#include <optional>

// Sets RANGE to nm clamped to 2..100, selects it in its combo box when it is
// a choice, and stores the same clamped value in g_rangeNm and g_rangeMetres.
// Returns the metres.
int gf_setRadius(int nm);
// The automatic radius for the user aircraft's situation and the distance to
// the nearest park airport (none: no park airport).
int gf_autoRangeNm(const UserSnapshot& user, std::optional<double> nearestParkAirportNm);
// Applies gf_autoRangeNm; refreshes the RANGE control when the value changed.
// On the worker thread only.
void gf_autoRange(const UserSnapshot& user, std::optional<double> nearestParkAirportNm);
