#include "parking/apfOverlaps.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "parking/apfLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace {

constexpr double OVERLAP_FACTOR = 1.1;
// Cells are made a little larger than the farthest link, so rounding in the
// distance can never put a linked pair two cells apart.
constexpr double CELL_MARGIN = 1.01;
// No cell narrower than about a centimetre, so that the cell numbers of a
// field of tiny radii stay far inside 64 bits.
constexpr double MIN_CELL_DEG = 1e-7;

// The grid: latitude bands of equal height and, across the whole field, one
// longitude width, wide enough for the stand nearest a pole.
//
//        lon cell c-1   c    c+1
//   band b+1  [ ]      [ ]   [ ]
//   band b    [ ]      [x]   [ ]     x meets only stands of these nine cells
//   band b-1  [ ]      [ ]   [ ]
//
// Longitude cells wrap at the antimeridian; near a pole there is one cell.
struct Grid {
    double bandDeg = 0.0;
    double cellDeg = 360.0;
    std::int64_t lonCells = 1;
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> cells;

    std::int64_t band(double latDeg) const { return static_cast<std::int64_t>(std::floor((latDeg + 90.0) / bandDeg)); }
    std::int64_t column(double lonDeg) const
    {
        const auto c = static_cast<std::int64_t>(std::floor((lonDeg + 180.0) / cellDeg));
        return ((c % lonCells) + lonCells) % lonCells;
    }
    static std::int64_t key(std::int64_t band, std::int64_t column) { return band * 4'000'000'000LL + column; }
};

// Sizes the grid for links up to reachNm apart. On the sphere of the distance
// formula, h = sin^2(dLat/2) + cos(latA) cos(latB) sin^2(dLon/2) and a link
// needs h < sin^2(reach/2): so |dLat| < reach, and sin(|dLon|/2) < sin(reach/2)
// / cos(the largest |lat|).
Grid lf_makeGrid(const std::vector<ParkPos>& stands, double reachNm)
{
    Grid grid;
    const double reachRad = reachNm * CELL_MARGIN / 60.0 * DEG_TO_RAD;
    grid.bandDeg = std::max(reachRad * RAD_TO_DEG, MIN_CELL_DEG);
    double maxAbsLat = 0.0;
    for (const ParkPos& stand : stands) {
        maxAbsLat = std::max(maxAbsLat, std::abs(stand.lat));
    }
    const double cosMin = std::cos(std::min(90.0, maxAbsLat + grid.bandDeg) * DEG_TO_RAD);
    const double bound = std::sin(reachRad / 2.0) / cosMin;
    if (cosMin > 0.0 && bound < 1.0) {
        const double widthDeg = std::max(2.0 * std::asin(bound) * RAD_TO_DEG * CELL_MARGIN, MIN_CELL_DEG);
        const auto cells = static_cast<std::int64_t>(std::floor(360.0 / widthDeg));
        if (cells >= 3) {
            grid.lonCells = cells;
            grid.cellDeg = 360.0 / static_cast<double>(cells); // never narrower than widthDeg
        }
    }
    for (std::uint32_t i = 0; i < stands.size(); ++i) {
        grid.cells[Grid::key(grid.band(stands[i].lat), grid.column(stands[i].lon))].push_back(i);
    }
    return grid;
}

// The test is symmetric (the distance formula is), so one call links both.
void lf_linkPair(std::vector<ParkPos>& stands, std::uint32_t i, std::uint32_t j)
{
    if (gf_standsOverlap(stands[i], stands[j])) {
        stands[i].overlaps.push_back(stands[j].number);
        stands[j].overlaps.push_back(stands[i].number);
    }
}

void lf_trimOverlaps(std::vector<ParkPos>& stands)
{
    for (ParkPos& stand : stands) {
        std::sort(stand.overlaps.begin(), stand.overlaps.end());
        if (stand.overlaps.size() > MAX_APF_OVERLAPS_PER_STAND) {
            gf_logAlert(fmt::format("{}: stand '{}' overlaps {} stands, the first {} kept (MAX_APF_OVERLAPS_PER_STAND)",
                                    "gf_numberAndLinkStands", stand.id, stand.overlaps.size(),
                                    MAX_APF_OVERLAPS_PER_STAND));
            stand.overlaps.resize(MAX_APF_OVERLAPS_PER_STAND);
        }
    }
}

} // namespace

bool gf_standsOverlap(const ParkPos& a, const ParkPos& b)
{
    return a.radius + b.radius > OVERLAP_FACTOR * gf_distanceNm(LatLon{a.lat, a.lon}, LatLon{b.lat, b.lon});
}

void gf_numberAndLinkStands(std::vector<ParkPos>& stands)
{
    double maxRadiusNm = 0.0;
    for (std::uint32_t i = 0; i < stands.size(); ++i) {
        stands[i].number = i + 1;
        stands[i].overlaps.clear();
        maxRadiusNm = std::max(maxRadiusNm, stands[i].radius);
    }
    // With every radius 0 no pair can pass the strict test.
    if (!(maxRadiusNm > 0.0)) {
        lf_trimOverlaps(stands);
        return;
    }
    const Grid grid = lf_makeGrid(stands, 2.0 * maxRadiusNm / OVERLAP_FACTOR);
    for (const auto& [key, members] : grid.cells) {
        const std::int64_t band = grid.band(stands[members.front()].lat);
        const std::int64_t column = grid.column(stands[members.front()].lon);
        // Each unordered pair once: inside the cell, and with the neighbours
        // of larger key only.
        for (std::size_t a = 0; a < members.size(); ++a) {
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                lf_linkPair(stands, members[a], members[b]);
            }
        }
        // The neighbouring columns, each once: with a single column all
        // three offsets name the same one.
        std::int64_t columns[3] = {column, 0, 0};
        std::size_t columnCount = 1;
        if (grid.lonCells >= 3) {
            columns[1] = (column + 1) % grid.lonCells;
            columns[2] = (column + grid.lonCells - 1) % grid.lonCells;
            columnCount = 3;
        }
        for (std::int64_t db = -1; db <= 1; ++db) {
            for (std::size_t c = 0; c < columnCount; ++c) {
                const std::int64_t otherKey = Grid::key(band + db, columns[c]);
                if (otherKey <= key) {
                    continue;
                }
                const auto found = grid.cells.find(otherKey);
                if (found == grid.cells.end()) {
                    continue;
                }
                for (const std::uint32_t i : members) {
                    for (const std::uint32_t j : found->second) {
                        lf_linkPair(stands, i, j);
                    }
                }
            }
        }
    }
    lf_trimOverlaps(stands);
}
