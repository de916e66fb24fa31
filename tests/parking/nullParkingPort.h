#pragma once
// A parking port that shows and changes nothing: for loads that have no
// window (the benchmark, the save tests).
#include "parking/parkingPort.h"

#include <cstdint>

class NullParkingPort final : public ParkingPort {
public:
    void showParkingFields(const ParkingFields&) override {}
    void enableControl(std::uint16_t, bool) override {}
    int snapRadius(int nm) override { return nm; }
    void setRadius(int) override {}
    void autoRange() override {}
    float maxFitHours(int maxFit) override { return static_cast<float>(maxFit) * 0.5f; }
    void clearMessage() override {}
    int manualRange() override { return 40; }
    void setManualRange(int) override {}
    void setParkAirport(const LatLon&, double) override {}
};
