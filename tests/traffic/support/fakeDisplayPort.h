/*
 * Stands in for the window by appending every value the engine sends to a list for that setter, so
 * a test can check both the last value and the whole sequence. The on/off controls share one list
 * instead, which keeps their order relative to each other. Nothing is filtered or merged: setting
 * the same value twice leaves two entries. Nothing is locked either, so calls and reads must not
 * overlap on different threads.
 */
#pragma once
// The main window's share of the engine, recorded.
#include "traffic/ports.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The control changes, in the order the engine posted them.
enum class DisplayControl { ParkingBusy, Destination, LearnSoftCheck, LearnSoftEnable, FlushStatic };
// The defaulted comparison lets a test check a whole list of changes against an expected one in a
// single step.
struct ControlChange {
    DisplayControl control;
    bool on; // busy, enabled or checked
    bool operator==(const ControlChange&) const = default;
};

class FakeDisplayPort : public DisplayPort {
public:
    // Each entry holds live, parked live and static counts in that order: setLiveCounts(12, 3, 40)
    // appends {12, 3, 40}.
    std::vector<std::array<std::uint64_t, 3>> liveCounts;
    std::vector<std::vector<std::string>> callsignChoices;
    // A reset carries no value, so a count is all there is to keep.
    std::size_t selectionResets = 0;
    std::vector<std::string> shownTexts;
    std::vector<std::string> unloggedMessages;
    // The parking band, every value written.
    std::vector<std::string> parkAirportLabels;
    std::vector<std::string> airportNames;
    std::vector<std::pair<std::string, bool>> reservedStands;
    std::vector<std::uint64_t> parkedLiveCounts;
    std::vector<std::uint64_t> staticCounts;
    std::vector<float> liveAvgParkHours;
    std::vector<float> staticAvgParkHours;
    std::vector<std::pair<std::int32_t, std::int32_t>> maxParks; // count, percent
    std::vector<std::int32_t> learnedUpdates;
    std::vector<bool> staticSearchMarks;
    std::vector<bool> airportFileOks;
    std::vector<std::int32_t> nextRenewalMinutes;
    // Busy followed by a disabled flush reads {ParkingBusy, true}, {FlushStatic, false}. The order
    // against values in the other lists is not kept.
    std::vector<ControlChange> controlChanges;

    void setLiveCounts(std::uint64_t live, std::uint64_t parkedLive, std::uint64_t statics) override
    {
        liveCounts.push_back({live, parkedLive, statics});
    }
    void setCallsignChoices(const std::vector<std::string>& callsigns) override
    {
        // Stores a copy of the full list, so later changes to the caller's list leave the recorded
        // entry as it was.
        callsignChoices.push_back(callsigns);
    }
    void resetCallsignSelection() override { ++selectionResets; }
    void setShownAircraftText(const std::string& text) override { shownTexts.push_back(text); }
    // The view does not own its characters, so they are copied into a string here; a stored view
    // could outlive the text.
    void showMessageUnlogged(std::string_view text) override { unloggedMessages.emplace_back(text); }

    void setParkAirportLabel(const std::string& label) override { parkAirportLabels.push_back(label); }
    void setAirportName(const std::string& name) override { airportNames.push_back(name); }
    void setReservedStand(const std::string& name, bool found) override { reservedStands.emplace_back(name, found); }
    void setParkedLiveCount(std::uint64_t count) override { parkedLiveCounts.push_back(count); }
    void setStaticCount(std::uint64_t count) override { staticCounts.push_back(count); }
    void setLiveAvgParkHours(float hours) override { liveAvgParkHours.push_back(hours); }
    void setStaticAvgParkHours(float hours) override { staticAvgParkHours.push_back(hours); }
    void setMaxPark(std::int32_t count, std::int32_t percent) override { maxParks.emplace_back(count, percent); }
    void setLearnedUpdates(std::int32_t updates) override { learnedUpdates.push_back(updates); }
    void setStaticSearchMark(bool shown) override { staticSearchMarks.push_back(shown); }
    void setAirportFileOk(bool ok) override { airportFileOks.push_back(ok); }
    void setNextRenewalMinutes(std::int32_t minutes) override { nextRenewalMinutes.push_back(minutes); }

    void showStaticParkingBusy(bool busy) override { controlChanges.push_back({DisplayControl::ParkingBusy, busy}); }
    void enableDestination(bool enable) override { controlChanges.push_back({DisplayControl::Destination, enable}); }
    void setLearnSoftChecked(bool checked) override
    {
        controlChanges.push_back({DisplayControl::LearnSoftCheck, checked});
    }
    void enableLearnSoft(bool enable) override { controlChanges.push_back({DisplayControl::LearnSoftEnable, enable}); }
    void enableFlushStatic(bool enable) override { controlChanges.push_back({DisplayControl::FlushStatic, enable}); }
};
