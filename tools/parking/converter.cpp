#include "tools/parking/converter.h"

#include "core/clock.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "parking/apfWriter.h"

#include <fmt/format.h>

#include <atomic>

namespace parkingtool {
namespace {

constexpr const char* STOCK_PUBLISHER = "stock";

std::atomic<std::int64_t> g_fixedUtcSeconds{0}; // UtcSource is a plain function: no capture

std::int64_t lf_fixedUtc()
{
    return g_fixedUtcSeconds.load();
}

} // namespace

ScopedMetaOverride::ScopedMetaOverride(std::int64_t utcSeconds, std::string copyrightText)
    : m_previousCopyright(copyright.value())
{
    g_fixedUtcSeconds.store(utcSeconds);
    gf_setUtcSource(&lf_fixedUtc);
    copyright.set(std::move(copyrightText));
}

ScopedMetaOverride::~ScopedMetaOverride()
{
    copyright.set(m_previousCopyright);
    gf_setUtcSource(nullptr);
}

AirportFile gf_airportFileOfGroundnet(const GroundnetResult& read, const std::string& airportName,
                                      std::int32_t altitudeFt)
{
    AirportFile file;
    file.airport_name = airportName;
    file.publisher = STOCK_PUBLISHER;
    file.altitude = altitudeFt;
    file.Qf_real = -1;
    file.Qf_soft = -1;
    file.stands.reserve(read.stands.size());
    std::uint32_t number = 0;
    for (const GroundnetStand& in : read.stands) {
        ParkPos stand;
        stand.id = in.id;
        stand.lat = in.latDeg;
        stand.lon = in.lonDeg;
        stand.heading = in.headingRad;
        // Metres become nautical miles: 24 m is about 0.013 nm.
        stand.radius = in.radiusM / METRES_PER_NM;
        // The increment comes first, so numbers run from 1 in the order of the stands read.
        stand.number = ++number;
        stand.heli = in.heli ? 1 : 0;
        stand.cargo = in.cargo ? 1 : 0;
        stand.ramp = in.ramp ? 1 : 0;
        file.stands.push_back(std::move(stand));
    }
    return file;
}

ConversionResult gf_convertGroundnet(const GroundnetConversion& conversion)
{
    ConversionResult result;
    const GroundnetResult read = gf_readGroundnetFile(conversion.in, conversion.reference, GROUNDNET_MAX_DIST_M);
    if (!read.ok()) {
        result.error = read.error;
        return result;
    }
    const AirportFile file = gf_airportFileOfGroundnet(read, conversion.airportName, conversion.altitudeFt);
    bool written = false;
    {
        // The inner block ends the override right after the write, before the result is worded.
        const ScopedMetaOverride meta(conversion.dateUtcSeconds, conversion.copyright);
        written = gf_writeAirportFile(file, conversion.out, APF_MODE_COMPLETE, ApfWriteSettings{});
    }
    if (!written) {
        result.error = fmt::format("{}: could not be written", gf_pathToUtf8(conversion.out));
        return result;
    }
    result.countsText = gf_groundnetCountsText(read);
    return result;
}

} // namespace parkingtool
