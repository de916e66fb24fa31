#include "traffic/standIndex.h"

#include "traffic/engine.h"
#include "traffic/gridCells.h"

#include <algorithm>
#include <cmath>

namespace {

void lf_allStands(const std::vector<ParkPos>& stands, std::vector<std::uint32_t>& out)
{
    for (std::uint32_t i = 0; i < stands.size(); ++i) {
        out.push_back(i);
    }
}

} // namespace

void StandGrid::clear()
{
    m_cells.clear();
    m_outside.clear();
    m_builtFor = nullptr;
    m_builtSize = 0;
    m_built = false;
}

void StandGrid::build(const std::vector<ParkPos>& stands)
{
    clear();
    for (std::uint32_t i = 0; i < stands.size(); ++i) {
        const ParkPos& stand = stands[i];
        if (!std::isfinite(stand.lat) || !std::isfinite(stand.lon)) {
            continue;
        }
        if (std::abs(stand.lat) > 90.0 || std::abs(stand.lon) > 180.0) {
            m_outside.push_back(i);
            continue;
        }
        m_cells[gf_gridCellKeyOf(stand.lat, stand.lon)].push_back(i);
    }
    m_builtFor = stands.data();
    m_builtSize = stands.size();
    m_built = true;
}

void StandGrid::near(const std::vector<ParkPos>& stands, const LatLon& position, double radiusNm,
                     std::vector<std::uint32_t>& out)
{
    out.clear();
    if (stands.empty() || !std::isfinite(position.lat) || !std::isfinite(position.lon) || !std::isfinite(radiusNm) ||
        radiusNm < 0.0) {
        // A distance to such a position is NaN and passes no test: nothing
        // near, unless the radius is what is odd.
        if (std::isfinite(position.lat) && std::isfinite(position.lon)) {
            lf_allStands(stands, out);
        }
        return;
    }
    const auto cells = gf_gridCellsAround(position, radiusNm);
    if (!cells) {
        lf_allStands(stands, out);
        return;
    }
    if (!m_built || m_builtFor != stands.data() || m_builtSize != stands.size()) {
        build(stands);
    }
    for (std::int64_t row = cells->rowLow; row <= cells->rowHigh; ++row) {
        for (std::int64_t column = cells->columnLow; column <= cells->columnHigh; ++column) {
            const auto cell = m_cells.find(gf_gridCellKey(row, column));
            if (cell != m_cells.end()) {
                out.insert(out.end(), cell->second.begin(), cell->second.end());
            }
        }
    }
    out.insert(out.end(), m_outside.begin(), m_outside.end());
    // The searches keep the list's order: the first of equally near stands wins.
    std::sort(out.begin(), out.end());
}

ParkPos* gf_standByNumber(TrafficEngine& engine, std::uint32_t number)
{
    if (number == 0 || number > engine.stands.size()) {
        return nullptr;
    }
    return &engine.stands[number - 1];
}

const ParkPos* gf_standByNumber(const TrafficEngine& engine, std::uint32_t number)
{
    if (number == 0 || number > engine.stands.size()) {
        return nullptr;
    }
    return &engine.stands[number - 1];
}

std::string gf_standText(const TrafficEngine& engine, std::uint32_t number)
{
    if (number == 0) {
        return "sid==0?";
    }
    const ParkPos* stand = gf_standByNumber(engine, number);
    return stand != nullptr ? stand->id : "sid==?";
}

void gf_standsChanged(TrafficEngine& engine)
{
    engine.standIndex = StandIndex{};
}
