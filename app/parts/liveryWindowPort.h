#pragma once
// The liveries as the main window sees them: the count goes to the display
// model, the check boxes and repaints through the shell, which posts them to
// the GUI thread.
#include "liveries/liveryPorts.h"

class CheckboxParameter;

// The setting behind a check box of the liveries.
CheckboxParameter& gf_liveryCheckboxParameter(LiveryCheckbox box);

class WindowLiveryPort final : public LiveryWindowPort {
public:
    void setLiveryCount(std::size_t count) override;
    void setChecked(LiveryCheckbox box, bool checked) override;
    void setEnabled(LiveryCheckbox box, bool enabled) override;
    void repaintBands() override;
    void showMessage(std::string_view text) override;
    void clearMessage() override;
};
