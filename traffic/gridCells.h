#pragma once
// The cells of 0.001 deg (about 110 m north-south) that the stand and static
// grids share: which cell a point lies in, and which cells a circle reaches.
#include "core/geodesy.h"

#include <cstdint>
#include <optional>

struct GridCellRange {
    std::int64_t rowLow = 0;
    std::int64_t rowHigh = 0;
    std::int64_t columnLow = 0;
    std::int64_t columnHigh = 0;
};

// Inside the globe's ranges and finite: the point has a cell.
bool gf_hasGridCell(double lat, double lon);
std::int64_t gf_gridCellKey(std::int64_t row, std::int64_t column);
// The key of the point's cell; the point must have one.
std::int64_t gf_gridCellKeyOf(double lat, double lon);
// Every cell that a circle of radiusNm around the position may reach. None
// when the position and radius give no such cells (not finite), or the cells
// would be too many to beat a walk over the list (wide circles, the date
// line, the poles): the caller takes the whole list then.
std::optional<GridCellRange> gf_gridCellsAround(const LatLon& position, double radiusNm);
