#pragma once
// What the liveries show in the window. The shell's implementation changes
// the display model and posts to the GUI thread, so every call is safe from
// the worker; tests record the calls.
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class LiveryCheckbox : std::uint8_t {
    ScanLiveries,
    LightAircraft,
    HighPerfAircraft,
    Helicopters,
};

class LiveryWindowPort {
public:
    virtual ~LiveryWindowPort() = default;
    virtual void setLiveryCount(std::size_t count) = 0;
    virtual void setChecked(LiveryCheckbox box, bool checked) = 0;
    virtual void setEnabled(LiveryCheckbox box, bool enabled) = 0;
    virtual void repaintBands() = 0;
    // The message line, logged too.
    virtual void showMessage(std::string_view text) = 0;
    virtual void clearMessage() = 0;
};
