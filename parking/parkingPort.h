#pragma once
// What loading the park airport's parking file needs of the window and of the
// links. The program implements it over the display model, the posting shell
// port, the radius functions and the engine's feed port; tests record the
// calls. Setting values and their check boxes and combo texts are changed
// through core's settings and control port, which post to the window too.
#include "core/geodesy.h"

#include <cstdint>
#include <string>

// The parking fields of the main window, written together.
struct ParkingFields {
    std::uint64_t standCount = 0;
    std::string publisher;
    std::string qualityFactorText;
    bool handmade = false;
    std::int32_t week = 0; // "wk="
};

class ParkingPort {
public:
    virtual ~ParkingPort() = default;
    // One update of the display model, then one repaint.
    virtual void showParkingFields(const ParkingFields& fields) = 0;
    // Posted to the window's thread.
    virtual void enableControl(std::uint16_t controlId, bool enable) = 0;
    // A radius onto the RANGE choices.
    virtual int snapRadius(int nm) = 0;
    // RANGE, its combo box and the derived radius values together.
    virtual void setRadius(int nm) = 0;
    // The automatic radius for the user's situation now.
    virtual void autoRange() = 0;
    // MAX_FIT on the MAX_FIT_FL hours scale.
    virtual float maxFitHours(int maxFit) = 0;
    virtual void clearMessage() = 0;
    // The range the user chose, kept while AUTO_RANGE is on.
    virtual int manualRange() = 0;
    virtual void setManualRange(int nm) = 0;
    // The park airport and its elevation for the feed's ground filter, in
    // one step so the reader never sees one without the other.
    virtual void setParkAirport(const LatLon& position, double elevationFt) = 0;
};
