/*
 * Implements DisplayPort with empty bodies, so that code which reports to a display can run
 * without one and its values are simply discarded.
 */
#pragma once
// A display port that shows nothing: for runs that have no window.
#include "traffic/ports.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Keeps no state, so nothing reported during a run can be read back; a test that checks displayed
// values needs a recording port instead. Because of override, a signature changed in DisplayPort
// fails to compile here instead of leaving an unrelated function behind.
class NullDisplayPort final : public DisplayPort {
public:
    void setLiveCounts(std::uint64_t, std::uint64_t, std::uint64_t) override {}
    void setCallsignChoices(const std::vector<std::string>&) override {}
    void resetCallsignSelection() override {}
    void setShownAircraftText(const std::string&) override {}
    void showMessageUnlogged(std::string_view) override {}
    void setParkAirportLabel(const std::string&) override {}
    void setAirportName(const std::string&) override {}
    void setReservedStand(const std::string&, bool) override {}
    void setParkedLiveCount(std::uint64_t) override {}
    void setStaticCount(std::uint64_t) override {}
    void setLiveAvgParkHours(float) override {}
    void setStaticAvgParkHours(float) override {}
    void setMaxPark(std::int32_t, std::int32_t) override {}
    void setLearnedUpdates(std::int32_t) override {}
    void setStaticSearchMark(bool) override {}
    void setAirportFileOk(bool) override {}
    void setNextRenewalMinutes(std::int32_t) override {}
    void showStaticParkingBusy(bool) override {}
    void enableDestination(bool) override {}
    void setLearnSoftChecked(bool) override {}
    void enableLearnSoft(bool) override {}
    void enableFlushStatic(bool) override {}
};
