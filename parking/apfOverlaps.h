#pragma once
// Which stands overlap. Two stands i and j overlap when
//   radius(i) + radius(j) > 1.1 * distance(i, j)     (nm, strictly)
// evaluated for i and j in that order, so a list never depends on how the
// pairs were found.
#include "parking/parkingRecords.h"

#include <vector>

// Numbers the stands 1..n in vector order and fills each overlaps list with
// the numbers of the stands it overlaps, ascending, at most
// MAX_APF_OVERLAPS_PER_STAND (the lowest numbers; one alert when cut). Pairs
// are found through a latitude/longitude grid sized from the largest radius,
// which never misses a pair the formula links. Stands must be finite and
// within range, as the readers leave them.
void gf_numberAndLinkStands(std::vector<ParkPos>& stands);
// Whether the formula links stand a to stand b.
bool gf_standsOverlap(const ParkPos& a, const ParkPos& b);
