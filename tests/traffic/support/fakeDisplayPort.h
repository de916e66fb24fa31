#pragma once
// The main window's share of the engine, recorded.
#include "traffic/ports.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FakeDisplayPort : public DisplayPort {
public:
    std::vector<std::array<std::uint64_t, 3>> liveCounts;
    std::vector<std::vector<std::string>> callsignChoices;
    std::size_t selectionResets = 0;
    std::vector<std::string> shownTexts;

    void setLiveCounts(std::uint64_t live, std::uint64_t parkedLive, std::uint64_t statics) override
    {
        liveCounts.push_back({live, parkedLive, statics});
    }
    void setCallsignChoices(const std::vector<std::string>& callsigns) override
    {
        callsignChoices.push_back(callsigns);
    }
    void resetCallsignSelection() override { ++selectionResets; }
    void setShownAircraftText(const std::string& text) override { shownTexts.push_back(text); }
};
