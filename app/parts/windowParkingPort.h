#pragma once
// The park airport's load as the main window sees it: the parking fields go
// to the display model, controls and the radius through the shell, and the
// park airport with its elevation to the feed's ground filter.
#include "parking/parkingPort.h"
#include "traffic/engine.h"

class WindowParkingPort final : public ParkingPort {
public:
    explicit WindowParkingPort(TrafficEngine& engine) : m_engine(engine) {}

    void showParkingFields(const ParkingFields& fields) override;
    void enableControl(std::uint16_t controlId, bool enable) override;
    int snapRadius(int nm) override;
    void setRadius(int nm) override;
    void autoRange() override;
    float maxFitHours(int maxFit) override;
    void clearMessage() override;
    int manualRange() override;
    void setManualRange(int nm) override;
    void setParkAirport(const LatLon& position, double elevationFt) override;

private:
    TrafficEngine& m_engine;
};
