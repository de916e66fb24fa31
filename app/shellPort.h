#pragma once
// The main window as the rest of the shell sees it. The Windows program
// installs a port on its real window; tests install a fake; without one every
// operation does nothing (there is no window yet, or any more).
//
// Any thread may call these. The Windows port runs a call from another thread
// by posting it to the window's thread, so no caller ever waits for the GUI
// (and none may hold a lock the GUI thread could want while calling).
#include "core/controlPort.h"

#include <cstdint>
#include <string>

// The bands of the main window's client area (left, top, right, bottom).
enum class Band { Whole, Status, OptionPanel, ParkingBand, MessageBand };
struct BandRect {
    int left, top, right, bottom;
};
constexpr BandRect gf_bandRect(Band band)
{
    switch (band) {
    case Band::Whole: return {0, 0, 880, 516};
    case Band::Status: return {0, 28, 880, 112};
    case Band::OptionPanel: return {0, 112, 880, 392};
    case Band::ParkingBand: return {0, 392, 880, 448};
    case Band::MessageBand: return {0, 448, 880, 476};
    }
    return {0, 0, 880, 516};
}

class ShellPort : public ControlPort {
public:
    // Repaint a band (with erasing).
    virtual void invalidate(Band band) = 0;
    virtual void enableControl(std::uint16_t controlId, bool enable) = 0;
    virtual bool isControlEnabled(std::uint16_t controlId) = 0;
    virtual bool isChecked(std::uint16_t controlId) = 0;
    virtual void setChecked(std::uint16_t controlId, bool checked) = 0;
    // The control's text as UTF-8; empty when it cannot be read.
    virtual std::string controlText(std::uint16_t controlId) = 0;
    virtual void setTopmost(bool topmost) = 0;
    // Start a (new) worker: WM_APP+1.
    virtual void postStartWorker() = 0;
    // Save the window position and quit: WM_APP+2.
    virtual void postQuit() = 0;
    // The main window exists.
    virtual bool hasWindow() = 0;
};

// nullptr restores the no-window port. Also installs it as the ControlPort.
void gf_setShellPort(ShellPort* port);
ShellPort& gf_shellPort();
