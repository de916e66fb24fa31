/*
 * Turns the display wishes of the livery code into calls on the main window. The count is written
 * to the display model, while a check box is first mapped to its setting, whose control id the
 * shell port works with.
 */
#include "app/parts/liveryWindowPort.h"

#include "app/shellPort.h"
#include "app/windowState.h"
#include "core/parameters.h"

CheckboxParameter& gf_liveryCheckboxParameter(LiveryCheckbox box)
{
    // Without a default label the compiler can warn about a new enumerator; the return below
    // covers values outside the four.
    switch (box) {
    case LiveryCheckbox::ScanLiveries: return SCAN_LIVERIES;
    case LiveryCheckbox::LightAircraft: return LIGHT_AIRCRAFT;
    case LiveryCheckbox::HighPerfAircraft: return HIGH_PERF_AIRCRAFT;
    case LiveryCheckbox::Helicopters: return HELICOPTERS;
    }
    return SCAN_LIVERIES;
}

void WindowLiveryPort::setLiveryCount(std::size_t count)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.liveryCount = count; });
}

void WindowLiveryPort::setChecked(LiveryCheckbox box, bool checked)
{
    gf_shellPort().setChecked(gf_liveryCheckboxParameter(box).controlId(), checked);
}

void WindowLiveryPort::setEnabled(LiveryCheckbox box, bool enabled)
{
    gf_shellPort().enableControl(gf_liveryCheckboxParameter(box).controlId(), enabled);
}

void WindowLiveryPort::repaintBands()
{
    gf_shellPort().invalidate(Band::Whole);
}

void WindowLiveryPort::showMessage(std::string_view text)
{
    gf_showMessage(text, true);
}

void WindowLiveryPort::clearMessage()
{
    gf_clearMessage();
}
