#include "traffic/staticIndex.h"

#include "traffic/engine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double CELL_DEG = 0.001;
constexpr double NM_PER_DEG = 60.0; // one degree of arc on the sphere of gf_distanceNm
// Wider than any difference between the great circle and the cell bounds.
constexpr double SPAN_MARGIN = 1.1;
// Beyond these the cells are too many to be quicker than the list.
constexpr double MAX_LON_SPAN_DEG = 1.0;
constexpr double MAX_CELLS = 4096.0;

std::int64_t lf_cellKey(std::int64_t row, std::int64_t column)
{
    return row * 1'000'003 + column;
}

bool lf_cellable(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0;
}

StaticIndex& lf_index(TrafficEngine& engine)
{
    StaticIndex& index = engine.staticIndex;
    if (index.built) {
        return index;
    }
    index = StaticIndex{};
    const auto& statics = engine.staticAircraft;
    for (std::size_t i = 0; i < statics.size(); ++i) {
        const StaticAc& aircraft = statics[i];
        index.positionsByStand[aircraft.standId].push_back(i);
        if (aircraft.state == AcState::Active || aircraft.state == AcState::RemovingFromSim) {
            ++index.shownCount;
        }
        if (aircraft.state != AcState::Active) {
            continue;
        }
        // A NaN span passes no distance test; it must not widen the query either.
        if (aircraft.halfSpanNm > index.maxActiveHalfSpanNm) {
            index.maxActiveHalfSpanNm = aircraft.halfSpanNm;
        }
        const double lat = aircraft.standPos.lat;
        const double lon = aircraft.standPos.lon;
        if (!lf_cellable(lat, lon)) {
            index.activeUncelled.push_back(i);
            continue;
        }
        const auto row = static_cast<std::int64_t>(std::floor(lat / CELL_DEG));
        const auto column = static_cast<std::int64_t>(std::floor(lon / CELL_DEG));
        index.activeCells[lf_cellKey(row, column)].push_back(i);
    }
    index.built = true;
    return index;
}

void lf_allActive(const TrafficEngine& engine, std::vector<std::size_t>& out)
{
    for (std::size_t i = 0; i < engine.staticAircraft.size(); ++i) {
        if (engine.staticAircraft[i].state == AcState::Active) {
            out.push_back(i);
        }
    }
}

} // namespace

void gf_staticsChanged(TrafficEngine& engine)
{
    engine.staticIndex.built = false;
}

const std::vector<std::size_t>& gf_staticsOnStand(TrafficEngine& engine, std::uint32_t standNumber)
{
    static const std::vector<std::size_t> none;
    const StaticIndex& index = lf_index(engine);
    const auto it = index.positionsByStand.find(standNumber);
    return it == index.positionsByStand.end() ? none : it->second;
}

std::size_t gf_shownStaticCount(TrafficEngine& engine)
{
    return lf_index(engine).shownCount;
}

double gf_maxActiveStaticHalfSpanNm(TrafficEngine& engine)
{
    return lf_index(engine).maxActiveHalfSpanNm;
}

void gf_activeStaticsNear(TrafficEngine& engine, const LatLon& position, double radiusNm, std::vector<std::size_t>& out)
{
    out.clear();
    const StaticIndex& index = lf_index(engine);
    if (!lf_cellable(position.lat, position.lon) || !std::isfinite(radiusNm) || radiusNm < 0.0) {
        lf_allActive(engine, out);
        return;
    }
    const double latSpan = radiusNm / NM_PER_DEG * SPAN_MARGIN + CELL_DEG;
    const double farLat = std::min(90.0, std::abs(position.lat) + latSpan);
    const double cosFar = std::cos(farLat * DEG_TO_RAD);
    const double lonSpan = cosFar > 0.0 ? latSpan / cosFar : MAX_LON_SPAN_DEG * 2.0;
    const bool crossesDateLine = position.lon - lonSpan < -180.0 || position.lon + lonSpan > 180.0;
    const double rows = 2.0 * latSpan / CELL_DEG + 2.0;
    const double columns = 2.0 * lonSpan / CELL_DEG + 2.0;
    if (lonSpan > MAX_LON_SPAN_DEG || crossesDateLine || farLat >= 90.0 || rows * columns > MAX_CELLS) {
        lf_allActive(engine, out);
        return;
    }
    const auto rowLow = static_cast<std::int64_t>(std::floor((position.lat - latSpan) / CELL_DEG));
    const auto rowHigh = static_cast<std::int64_t>(std::floor((position.lat + latSpan) / CELL_DEG));
    const auto columnLow = static_cast<std::int64_t>(std::floor((position.lon - lonSpan) / CELL_DEG));
    const auto columnHigh = static_cast<std::int64_t>(std::floor((position.lon + lonSpan) / CELL_DEG));
    for (std::int64_t row = rowLow; row <= rowHigh; ++row) {
        for (std::int64_t column = columnLow; column <= columnHigh; ++column) {
            const auto cell = index.activeCells.find(lf_cellKey(row, column));
            if (cell != index.activeCells.end()) {
                out.insert(out.end(), cell->second.begin(), cell->second.end());
            }
        }
    }
    out.insert(out.end(), index.activeUncelled.begin(), index.activeUncelled.end());
    // The lowest list position among those that pass wins.
    std::sort(out.begin(), out.end());
}
