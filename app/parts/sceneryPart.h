#pragma once
// The add-on airport scan as the shell drives it: the package folder at
// start-up, the scan when SCAN_AIRPORTS asks for it, and the TBLO count the
// window paints.
#include "app/seams.h"

struct ReferenceData;

class SceneryPart final : public ScenerySeam {
public:
    // The reference data is read before the scan runs.
    explicit SceneryPart(const ReferenceData& data) : m_data(data) {}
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
};
