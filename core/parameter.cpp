/*
 * Carries setting values to the main window's controls and starts the save of a changed string
 * setting. Drawing goes through one replaceable ControlPort held in an atomic pointer; until one
 * is installed a do-nothing port answers, so settings can load and change with no window. Combo
 * boxes are emptied, refilled in list order and only then given a selection.
 */
#include "core/parameter.h"

#include "core/controlPort.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/textConvert.h"

#include <fmt/format.h>

namespace {

class NoWindowPort final : public ControlPort {
public:
    // False here makes the combo and checkbox functions return early; the two text refreshes do
    // not ask, so setControlText must do nothing.
    bool isWindow(WindowHandle) override { return false; }
    void comboReset(WindowHandle) override {}
    void comboAdd(WindowHandle, const std::u16string&) override {}
    void comboSetCurSel(WindowHandle, int) override {}
    void comboSelectPrefix(WindowHandle, const std::u16string&) override {}
    void setCheck(WindowHandle, bool) override {}
    void setControlText(std::uint16_t, const std::u16string&) override {}
};

NoWindowPort g_noWindowPort;
std::atomic<ControlPort*> g_port{&g_noWindowPort};

void lf_fillStringCombo(const ParameterControl& control, const std::vector<std::string>& choices,
                        const std::string& value)
{
    ControlPort& port = gf_controlPort();
    const WindowHandle combo = control.window();
    if (!port.isWindow(combo)) {
        return;
    }
    // Convert first: a bad choice must not leave the box half filled.
    std::vector<std::u16string> items;
    items.reserve(choices.size());
    for (const auto& choice : choices) {
        items.push_back(gf_utf8ToUtf16(choice));
    }
    const std::u16string wideValue = gf_utf8ToUtf16(value);
    port.comboReset(combo);
    for (const auto& item : items) {
        port.comboAdd(combo, item);
    }
    port.comboSelectPrefix(combo, wideValue);
}

} // namespace

// Null restores the do-nothing port, so gf_controlPort can dereference without a check. Ownership
// stays with the caller, who must keep the port alive while it is installed.
void gf_setControlPort(ControlPort* port)
{
    g_port.store(port != nullptr ? port : &g_noWindowPort);
}

ControlPort& gf_controlPort()
{
    return *g_port.load();
}

void gf_refreshIntControl(const IntParameter& parameter, const ParameterControl& control)
{
    gf_controlPort().setControlText(control.controlId(), gf_utf8ToUtf16(fmt::format("{}", parameter.value())));
}

void gf_refreshEditControl(const EditParameter& parameter)
{
    gf_controlPort().setControlText(parameter.controlId(), gf_utf8ToUtf16(parameter.value()));
}

void gf_setCheckbox(const CheckboxParameter& parameter)
{
    ControlPort& port = gf_controlPort();
    if (port.isWindow(parameter.window())) {
        port.setCheck(parameter.window(), parameter.value());
    }
}

void StringParameter::setAndSave(std::string value)
{
    set(std::move(value));
    gf_saveStringParameter(*this);
}

void IntComboParameter::fillComboBox() const
{
    ControlPort& port = gf_controlPort();
    const WindowHandle combo = window();
    if (!port.isWindow(combo)) {
        return;
    }
    port.comboReset(combo);
    for (const std::int32_t choice : m_choices) {
        port.comboAdd(combo, gf_utf8ToUtf16(fmt::format("{}", choice)));
    }
    const std::int32_t current = value();
    // Items were added in m_choices order, so this index is also the box's index: 4 in {1, 2, 3,
    // 4} selects 3. A value between choices, such as 7 in RANGE, passes clamping but selects
    // nothing.
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        if (m_choices[i] == current) {
            port.comboSetCurSel(combo, static_cast<int>(i));
            break;
        }
    }
}

void StringComboParameter::fillComboBox() const
{
    lf_fillStringCombo(*this, m_choices, value());
}

void gf_fillCallsignObjectIdCombo()
{
    // items() returns a copy, so another thread may replace the list during the fill.
    lf_fillStringCombo(CALLSIGN_2_OBJECTID, CALLSIGN_2_OBJECTID.choices()->items(), CALLSIGN_2_OBJECTID.value());
}
