#pragma once
// The add-on airport scan as the shell drives it: the package folder at
// start-up, the scan when SCAN_AIRPORTS asks for it, and the TBLO count the
// window paints.
#include "app/seams.h"
#include "scenery/airportScan.h"

#include <functional>
#include <utility>

struct ReferenceData;

class SceneryPart final : public ScenerySeam {
public:
    // What a scan is to read and call, made when it starts; tests stand in
    // for parts of it.
    using OptionsMaker = std::function<AirportScanOptions(const ReferenceData&)>;

    // The reference data is read before the scan runs.
    SceneryPart(const ReferenceData& data, OptionsMaker makeOptions)
        : m_data(data), m_makeOptions(std::move(makeOptions))
    {}
    SceneryPart(const SceneryPart&) = delete;
    SceneryPart& operator=(const SceneryPart&) = delete;

    std::filesystem::path findPackagesDir() override;
    // An error that escapes the scan is shown and start-up goes on: the scan
    // only adds airports, and the next start may scan again.
    void scanAddonAirports() override;
    void resetScanState() override;
    std::uint64_t tbloAirportCount() override;

private:
    const ReferenceData& m_data;
    OptionsMaker m_makeOptions;
};
