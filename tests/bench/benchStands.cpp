/*
 * Builds the benchmark's stand list by reading LSZH's converted stand file and ground network
 * once, then adding one rotated copy of both for each group. Stands and ground network entries get
 * the same turn and the same id suffix, so they still correspond when the week is seeded. Seeding
 * comes next, and numbering and linking run last, over the complete list. The two mean functions
 * only read a finished list.
 */
#include "tests/bench/benchStands.h"

#include "parking/apfLoad.h"
#include "parking/apfOverlaps.h"
#include "tests/bench/zurichFlights.h"
#include "tools/parking/converter.h"
#include "tools/parking/groundnet.h"
#include "tools/parking/seedWeek.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace benchStands {

namespace {

struct Lszh {
    std::vector<ParkPos> stands;
    std::vector<parkingtool::GroundnetStand> groundnet;
};

// Throws on the first input that fails, so a caller never gets one list without the other.
Lszh lf_readLszh(const ReferenceData& data)
{
    std::ifstream in(BWX_LSZH_STOCK_FILE, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open {} (the build's converted LSZH file)", BWX_LSZH_STOCK_FILE));
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ArchivedApf archived;
    // The parser works on the bytes already read; the path given here is not the file that was
    // opened. An empty string means success.
    if (std::string error = gf_parseArchivedApf(archived, bytes, "archive/stock/LSZH.xml", data); !error.empty()) {
        throw std::runtime_error(error);
    }
    parkingtool::GroundnetResult groundnet =
        parkingtool::gf_readGroundnetFile(BWX_LSZH_GROUNDNET, zurich::LSZH, parkingtool::GROUNDNET_MAX_DIST_M);
    if (!groundnet.ok()) {
        throw std::runtime_error(groundnet.error);
    }
    return {std::move(archived.stands), std::move(groundnet.stands)};
}

// Keeps ids distinct between groups: "A12" stays "A12" in group 0 and becomes "A12-2" in group 2.
std::string lf_copyId(const std::string& id, std::size_t group)
{
    return group == 0 ? id : fmt::format("{}-{}", id, group);
}

} // namespace

std::vector<ParkPos> zurichCopies(std::size_t groups, const ReferenceData& data)
{
    const Lszh lszh = lf_readLszh(data);
    std::vector<ParkPos> stands;
    std::vector<parkingtool::GroundnetStand> groundnet;
    stands.reserve(groups * lszh.stands.size());
    for (std::size_t group = 0; group < groups; ++group) {
        const double turn = zurich::groupRotationRad(group);
        for (const ParkPos& original : lszh.stands) {
            ParkPos& stand = stands.emplace_back(original);
            stand.id = lf_copyId(original.id, group);
            const LatLon turned = zurich::turnAboutAirport({original.lat, original.lon}, turn);
            stand.lat = turned.lat;
            stand.lon = turned.lon;
            // The heading turns by the same angle as the position, in radians. The remainder
            // brings a sum past the full circle back: 6.0 + 1.0 gives about 0.717.
            stand.heading = std::fmod(original.heading + turn, FULL_CIRCLE_RAD);
        }
        // The airline codes go with the stand ids.
        for (const parkingtool::GroundnetStand& original : lszh.groundnet) {
            parkingtool::GroundnetStand& stand = groundnet.emplace_back(original);
            stand.id = lf_copyId(original.id, group);
            const LatLon turned = zurich::turnAboutAirport({original.latDeg, original.lonDeg}, turn);
            stand.latDeg = turned.lat;
            stand.lonDeg = turned.lon;
        }
    }
    parkingtool::gf_seedWeek(stands, groundnet, "LSZH", nullptr);
    gf_numberAndLinkStands(stands);
    return stands;
}

double meanOptions(const std::vector<ParkPos>& stands)
{
    std::size_t options = 0;
    for (const ParkPos& stand : stands) {
        options += stand.opts.size();
    }
    // Both counts are converted before dividing to keep the fraction: 3 options on 2 stands give
    // 1.5. An empty list gives 0 instead of dividing by zero.
    return stands.empty() ? 0.0 : static_cast<double>(options) / static_cast<double>(stands.size());
}

double meanOverlaps(const std::vector<ParkPos>& stands)
{
    std::size_t overlaps = 0;
    for (const ParkPos& stand : stands) {
        overlaps += stand.overlaps.size();
    }
    // List lengths are summed, so a pair that both stands list counts twice.
    return stands.empty() ? 0.0 : static_cast<double>(overlaps) / static_cast<double>(stands.size());
}

} // namespace benchStands
