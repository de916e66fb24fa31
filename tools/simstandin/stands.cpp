/*
 * Loads parking stands from an airport file and finds the one that belongs to a position.
 * gf_loadStandsFile reads and parses the file, converts its units to degrees and metres, and
 * throws an error naming the file when no stand comes out. The two searches work on that list:
 * gf_standNear uses one distance limit for all stands, gf_standUnder each stand's own radius. Both
 * return pointers into the caller's vector, which must outlive them unchanged.
 */
#include "tools/simstandin/stands.h"

#include "core/geodesy.h"
#include "parking/apfLimits.h"
#include "parking/apfLoad.h"
#include "refdata/referenceData.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace simstandin {
namespace {

double lf_distanceM(const StandSetup& stand, double latDeg, double lonDeg)
{
    return gf_distanceNm({stand.latDeg, stand.lonDeg}, {latDeg, lonDeg}) * METRES_PER_NM;
}

std::string lf_readBytes(const std::filesystem::path& path)
{
    // The reader's own size limit, before anything is read.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        throw std::runtime_error(fmt::format("stands file {}: cannot be read: {}", path.string(), ec.message()));
    }
    if (size > MAX_APF_FILE_BYTES) {
        throw std::runtime_error(
            fmt::format("stands file {}: {} bytes, more than an airport file may hold", path.string(), size));
    }
    std::ifstream file(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
    if (!file.is_open() || file.bad()) {
        throw std::runtime_error(fmt::format("stands file {}: cannot be read", path.string()));
    }
    return bytes;
}

} // namespace

std::vector<StandSetup> gf_loadStandsFile(const std::filesystem::path& path)
{
    const std::string bytes = lf_readBytes(path);
    // Without reference data no registration names its type: the stand-in
    // needs only the stands' places.
    const ReferenceData noData;
    ArchivedApf archived;
    if (const std::string error = gf_parseArchivedApf(archived, bytes, path.string(), noData); !error.empty()) {
        throw std::runtime_error(fmt::format("stands file {}", error));
    }
    if (archived.stands.empty()) {
        throw std::runtime_error(fmt::format("stands file {}: holds no stand", path.string()));
    }
    std::vector<StandSetup> stands;
    stands.reserve(archived.stands.size());
    for (const ParkPos& pos : archived.stands) {
        // The file's heading is in radians. fmod keeps the sign, so a negative result is turned
        // once more: -1.5708 gives -90 and then 270.
        double headingDeg = std::fmod(pos.heading * RAD_TO_DEG, 360.0);
        if (headingDeg < 0.0) {
            headingDeg += 360.0;
        }
        stands.push_back({pos.id, pos.lat, pos.lon, headingDeg, pos.radius * METRES_PER_NM});
    }
    return stands;
}

// The nearest stand within maxOffsetM, the limit included; of two equally near, the first in the
// list. With none in reach match.stand stays null, and the offset and heading difference are not
// filled in.
StandMatch gf_standNear(const std::vector<StandSetup>& stands, double latDeg, double lonDeg, double headingDeg,
                        double maxOffsetM)
{
    StandMatch match;
    double bestM = std::numeric_limits<double>::infinity();
    for (const StandSetup& stand : stands) {
        const double distM = lf_distanceM(stand, latDeg, lonDeg);
        if (distM <= maxOffsetM && distM < bestM) {
            bestM = distM;
            match.stand = &stand;
        }
    }
    if (match.stand != nullptr) {
        match.offsetM = bestM;
        const double diffDeg = std::fmod(std::abs(headingDeg - match.stand->headingDeg), 360.0);
        // The shorter way round, 0 to 180 degrees: headings 350 and 10 differ by 340, which
        // becomes 20.
        match.headingDiffDeg = diffDeg > 180.0 ? 360.0 - diffDeg : diffDeg;
    }
    return match;
}

// Where circles overlap, the nearer centre wins, not the smaller radius: 10 m from a stand of
// radius 40 beats 12 m from one of radius 20. Returns null when the position lies in no circle.
const StandSetup* gf_standUnder(const std::vector<StandSetup>& stands, double latDeg, double lonDeg)
{
    const StandSetup* under = nullptr;
    double bestM = std::numeric_limits<double>::infinity();
    for (const StandSetup& stand : stands) {
        const double distM = lf_distanceM(stand, latDeg, lonDeg);
        if (distM <= stand.radiusM && distM < bestM) {
            bestM = distM;
            under = &stand;
        }
    }
    return under;
}

} // namespace simstandin
