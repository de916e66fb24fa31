#include "traffic/staticIndex.h"

#include "traffic/engine.h"
#include "traffic/gridCells.h"

#include <algorithm>
#include <cmath>

namespace {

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
        if (!gf_hasGridCell(lat, lon)) {
            index.activeUncelled.push_back(i);
            continue;
        }
        index.activeCells[gf_gridCellKeyOf(lat, lon)].push_back(i);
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
    const auto cells = gf_gridCellsAround(position, radiusNm);
    if (!cells) {
        lf_allActive(engine, out);
        return;
    }
    for (std::int64_t row = cells->rowLow; row <= cells->rowHigh; ++row) {
        for (std::int64_t column = cells->columnLow; column <= cells->columnHigh; ++column) {
            const auto cell = index.activeCells.find(gf_gridCellKey(row, column));
            if (cell != index.activeCells.end()) {
                out.insert(out.end(), cell->second.begin(), cell->second.end());
            }
        }
    }
    out.insert(out.end(), index.activeUncelled.begin(), index.activeUncelled.end());
    // The lowest list position among those that pass wins.
    std::sort(out.begin(), out.end());
}
