#pragma once
// Child controls of settings shown in the main window, and the window
// operations the settings code needs, done on real Win32 controls.
#include "controlPort.h"
#include "parameter.h"

#include <windows.h>

// Each control's id is the setting's control id and its top the setting's row.
// A check box of 12 x 12 at (x, row + 2), checked as the value says.
HWND gf_createCheckbox(CheckboxParameter& parameter, HWND parent, HINSTANCE instance, int x);
// A push button captioned with the button's name, width x 20, disabled.
HWND gf_createButton(ButtonControl& button, HWND parent, HINSTANCE instance, int x, int width);
// A bordered edit box of width x 16, disabled, subclassed with the procedure;
// the edit box's own procedure is kept in the setting.
HWND gf_createEdit(EditParameter& parameter, HWND parent, HINSTANCE instance, int x, int width, WNDPROC procedure);

// ControlPort on the controls below one main window.
class Win32ControlPort final : public ControlPort {
public:
    explicit Win32ControlPort(HWND mainWindow) : m_mainWindow(mainWindow) {}
    bool isWindow(WindowHandle window) override;
    void comboReset(WindowHandle combo) override;
    void comboAdd(WindowHandle combo, const std::u16string& text) override;
    void comboSetCurSel(WindowHandle combo, int index) override;
    void comboSelectPrefix(WindowHandle combo, const std::u16string& text) override;
    void setCheck(WindowHandle checkbox, bool checked) override;
    void setControlText(std::uint16_t controlId, const std::u16string& text) override;

private:
    HWND m_mainWindow;
};
