/*
 * Stores what each call passes to the window, so that a test can check it afterwards. Counts and
 * messages pile up in call order, while calls without arguments are just counted.
 */
#pragma once
// Records what the liveries show in the window.
#include "liveries/liveryPorts.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class RecordingLiveryWindow final : public LiveryWindowPort {
public:
    void setLiveryCount(std::size_t count) override { liveryCounts.push_back(count); }
    void setChecked(LiveryCheckbox box, bool on) override { checked[box] = on; }
    void setEnabled(LiveryCheckbox box, bool on) override { enabled[box] = on; }
    void repaintBands() override { ++repaints; }
    void showMessage(std::string_view text) override { messages.emplace_back(text); }
    void clearMessage() override { ++clears; }

    std::vector<std::size_t> liveryCounts;
    // Holds the last state set for each box; a box never set has no entry.
    std::map<LiveryCheckbox, bool> checked;
    std::map<LiveryCheckbox, bool> enabled;
    std::size_t repaints = 0;
    std::vector<std::string> messages;
    std::size_t clears = 0;
};
