#pragma once
// The park airport's stands for the benchmark: one copy of LSZH's stands per
// rotation group of the live copies, turned as that group's flights are, so
// that every copy's arrivals find their stands; each stand with a seeded week
// of options, as the parking tool's seed-week writes them.
#include "parking/parkingRecords.h"
#include "refdata/referenceData.h"

#include <cstddef>
#include <vector>

namespace benchStands {

// Numbered and linked as a load leaves them. Group 0 keeps LSZH's ids, group
// g > 0 names its stands "<id>-<g>". Throws std::runtime_error when the
// converted LSZH file or its ground network cannot be read.
std::vector<ParkPos> zurichCopies(std::size_t groups, const ReferenceData& data);

// Options per stand, over every stand (helipads and stands without a fitting
// pair hold none).
double meanOptions(const std::vector<ParkPos>& stands);
// Overlapping stands per stand: the copies turn about one point, so this
// grows with their number.
double meanOverlaps(const std::vector<ParkPos>& stands);

} // namespace benchStands
