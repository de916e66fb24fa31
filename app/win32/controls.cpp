#include "controls.h"

#include "log.h"
#include "textConvert.h"

#include <fmt/format.h>

namespace {

constexpr int CHECKBOX_SIZE = 12;
constexpr int BUTTON_HEIGHT = 20;
constexpr int EDIT_HEIGHT = 16;

HWND lf_handle(WindowHandle window)
{
    return static_cast<HWND>(window);
}

const wchar_t* lf_wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

HMENU lf_idAsMenu(std::uint16_t controlId)
{
    return reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId));
}

} // namespace

HWND gf_createCheckbox(CheckboxParameter& parameter, HWND parent, HINSTANCE instance, int x)
{
    HWND box = CreateWindowExW(0, L"button", L"", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, x, parameter.row() + 2,
                               CHECKBOX_SIZE, CHECKBOX_SIZE, parent, lf_idAsMenu(parameter.controlId()), instance,
                               nullptr);
    parameter.setWindow(box);
    // BS_CHECKBOX does not toggle itself: the command handler sets the check.
    CheckDlgButton(parent, parameter.controlId(), parameter.value() ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(box, TRUE);
    return box;
}

HWND gf_createButton(ButtonControl& button, HWND parent, HINSTANCE instance, int x, int width)
{
    HWND control = CreateWindowExW(0, L"button", gf_utf8ToWide(button.name()).c_str(),
                                   WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, x, button.row(), width, BUTTON_HEIGHT,
                                   parent, lf_idAsMenu(button.controlId()), instance, nullptr);
    button.setWindow(control);
    EnableWindow(control, FALSE);
    return control;
}

HWND gf_createEdit(EditParameter& parameter, HWND parent, HINSTANCE instance, int x, int width, WNDPROC procedure)
{
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, x, parameter.row(), width,
                                EDIT_HEIGHT, parent, lf_idAsMenu(parameter.controlId()), instance, nullptr);
    parameter.setWindow(edit);
    if (edit != nullptr && procedure != nullptr) {
        const LONG_PTR previous = SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        parameter.setReplacedProcedure(reinterpret_cast<void*>(previous));
    }
    EnableWindow(edit, FALSE);
    return edit;
}

bool Win32ControlPort::isWindow(WindowHandle window)
{
    return window != nullptr && IsWindow(lf_handle(window)) != FALSE;
}

void Win32ControlPort::comboReset(WindowHandle combo)
{
    SendMessageW(lf_handle(combo), CB_RESETCONTENT, 0, 0);
}

void Win32ControlPort::comboAdd(WindowHandle combo, const std::u16string& text)
{
    SendMessageW(lf_handle(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lf_wide(text)));
}

void Win32ControlPort::comboSetCurSel(WindowHandle combo, int index)
{
    SendMessageW(lf_handle(combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32ControlPort::comboSelectPrefix(WindowHandle combo, const std::u16string& text)
{
    SendMessageW(lf_handle(combo), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(lf_wide(text)));
}

void Win32ControlPort::setCheck(WindowHandle checkbox, bool checked)
{
    SendMessageW(lf_handle(checkbox), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32ControlPort::setControlText(std::uint16_t controlId, const std::u16string& text)
{
    HWND control = GetDlgItem(m_mainWindow, controlId);
    if (control == nullptr) {
        gf_logLine(fmt::format("GetDlgItem failed for ID {}", controlId));
        return;
    }
    SetWindowTextW(control, lf_wide(text));
    InvalidateRect(m_mainWindow, nullptr, FALSE);
}
