#pragma once
// What the main window shows, as a list of drawing operations built from the
// display model and the settings. The Windows painter only executes it, so the
// rules for texts, places and colours are tested without a window.
#include "app/windowState.h"

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The window's colours.
namespace colour {
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb RED{255, 0, 0};
constexpr Rgb LIME{50, 205, 50};
constexpr Rgb YELLOW{255, 255, 0};
constexpr Rgb LIGHT_BLUE{153, 204, 255};
constexpr Rgb GREY{160, 160, 160}; // the label of a disabled control
} // namespace colour

struct DrawOp {
    enum class Kind { FillRect, Line, Text };
    Kind kind = Kind::Text;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // a rectangle, or a line's end points; Text uses x1, y1
    Rgb colour;
    std::string text; // UTF-8
};

// Everything besides the display model that the window shows.
struct DisplayInputs {
    bool msfs2020 = true;
    bool aerowinx = false, alwaysOnTop = false, guidChanges = true, scanLiveries = true, scanAirports = true;
    bool autoRange = true, airborneOnly = false, straightPushbacksOnly = false, initialLoadOnly = false, week = false;
    bool lightAircraftEnabled = true, helicoptersEnabled = true, highPerfEnabled = true; // check boxes enabled
    int maxParkSel = 500, maxLiveSel = 500;
    std::string callsignChoice; // CALLSIGN_2_OBJECTID value
    bool staticParkingBusy = false;
    bool airportFileLoaded = false;
    std::uint64_t tbloAirportCount = 0;
    std::string tbloFolder = "TBLO";
    std::string programVersion = "11.3.0";
};
// From the settings, the plugged parts and the port (enabled states).
DisplayInputs gf_currentDisplayInputs();

std::vector<DrawOp> gf_buildDisplayList(const WindowFields& model, const DisplayInputs& in);
