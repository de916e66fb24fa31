#pragma once
// The parking port of the parking tool: there is no window, so the fields
// are only kept, the radius is the RANGE setting in memory, and the park
// airport's elevation, which the program hands to the feed, goes to the log.
#include "parking/parkingPort.h"

#include <vector>

namespace parkingtool {

class ConsoleParkingPort final : public ParkingPort {
public:
    std::vector<ParkingFields> fields;

    void showParkingFields(const ParkingFields& shown) override;
    void enableControl(std::uint16_t /*controlId*/, bool /*enable*/) override {}
    int snapRadius(int nm) override { return nm; }
    void setRadius(int nm) override;
    void autoRange() override {}
    float maxFitHours(int maxFit) override;
    void clearMessage() override {}
    int manualRange() override { return m_manualRangeNm; }
    void setManualRange(int nm) override { m_manualRangeNm = nm; }
    void setParkAirport(const LatLon& position, double elevationFt) override;

private:
    int m_manualRangeNm = 0;
};

} // namespace parkingtool
