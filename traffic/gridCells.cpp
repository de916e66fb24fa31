#include "traffic/gridCells.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double GRID_CELL_DEG = 0.001;
// One degree of arc is 60 nm on the sphere of gf_distanceNm.
constexpr double GRID_NM_PER_DEG = 60.0;
// Wider than any difference between the great circle and the cell bounds.
constexpr double GRID_SPAN_MARGIN = 1.1;
// Beyond these the cells are too many to be quicker than the list.
constexpr double GRID_MAX_LON_SPAN_DEG = 1.0;
constexpr double GRID_MAX_CELLS = 4096.0;

std::int64_t lf_cellOf(double deg)
{
    return static_cast<std::int64_t>(std::floor(deg / GRID_CELL_DEG));
}

} // namespace

bool gf_hasGridCell(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0;
}

std::int64_t gf_gridCellKey(std::int64_t row, std::int64_t column)
{
    return row * 1'000'003 + column;
}

std::int64_t gf_gridCellKeyOf(double lat, double lon)
{
    return gf_gridCellKey(lf_cellOf(lat), lf_cellOf(lon));
}

std::optional<GridCellRange> gf_gridCellsAround(const LatLon& position, double radiusNm)
{
    if (!std::isfinite(position.lat) || !std::isfinite(position.lon) || !std::isfinite(radiusNm) || radiusNm < 0.0) {
        return std::nullopt;
    }
    // A point within the radius lies within this many degrees of latitude
    // (the meridian's share of the distance), with the margin.
    const double latSpan = radiusNm / GRID_NM_PER_DEG * GRID_SPAN_MARGIN;
    const double farLat = std::min(90.0, std::abs(position.lat) + latSpan);
    const double cosFar = std::cos(farLat * DEG_TO_RAD);
    const double lonSpan = cosFar > 0.0 ? latSpan / cosFar : GRID_MAX_LON_SPAN_DEG * 2.0;
    const bool crossesDateLine = position.lon - lonSpan < -180.0 || position.lon + lonSpan > 180.0;
    const double rows = 2.0 * latSpan / GRID_CELL_DEG + 2.0;
    const double columns = 2.0 * lonSpan / GRID_CELL_DEG + 2.0;
    if (lonSpan > GRID_MAX_LON_SPAN_DEG || crossesDateLine || farLat >= 90.0 || rows * columns > GRID_MAX_CELLS) {
        return std::nullopt;
    }
    return GridCellRange{lf_cellOf(position.lat - latSpan), lf_cellOf(position.lat + latSpan),
                         lf_cellOf(position.lon - lonSpan), lf_cellOf(position.lon + lonSpan)};
}
