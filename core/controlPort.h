#pragma once
// The window operations that settings code needs, behind an interface: the
// Windows program installs one that talks to the real controls, tests install
// a fake, and with none installed every operation is a no-op (no window yet).
#include "core/parameter.h"

#include <cstdint>
#include <string>

class ControlPort {
public:
    virtual ~ControlPort() = default;
    virtual bool isWindow(WindowHandle window) = 0;
    virtual void comboReset(WindowHandle combo) = 0;
    virtual void comboAdd(WindowHandle combo, const std::u16string& text) = 0;
    virtual void comboSetCurSel(WindowHandle combo, int index) = 0;
    // Selects the first item that begins with the text, case ignored.
    virtual void comboSelectPrefix(WindowHandle combo, const std::u16string& text) = 0;
    virtual void setCheck(WindowHandle checkbox, bool checked) = 0;
    // Sets the text of the main window's control with this id and repaints
    // the option panel.
    virtual void setControlText(std::uint16_t controlId, const std::u16string& text) = 0;
};

// nullptr restores the no-window port.
void gf_setControlPort(ControlPort* port);
ControlPort& gf_controlPort();

// Show a setting's current value in its control.
void gf_refreshIntControl(const IntParameter& parameter, const ParameterControl& control);
template <class P>
void gf_refreshIntControl(const P& parameter)
{
    gf_refreshIntControl(static_cast<const IntParameter&>(parameter), static_cast<const ParameterControl&>(parameter));
}
void gf_refreshEditControl(const EditParameter& parameter);
void gf_setCheckbox(const CheckboxParameter& parameter);
