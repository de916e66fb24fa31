#pragma once
// The SimConnect link as the shell sees it, and what it shows in the window.
#include "app/seams.h"
#include "refdata/referenceData.h"
#include "simconnect/simDisplay.h"

class SimLinkPart final : public SimLinkSeam {
public:
    // The SimClient thread sizes the user aircraft from data.
    explicit SimLinkPart(const ReferenceData& data) : m_data(data) {}

    void reserve() override;
    void start() override;
    void requestStop() override;
    void join() override;
    bool simRunning() override;
    bool requestError() override;
    bool takeUserData() override;
    bool userDataPending() override;
    bool userPositionValid() override;
    UserSnapshot userSnapshot() override;
    bool requestUserDataPerSecond() override;
    void requestUserTitleModel() override;
    std::int64_t simUnixTime() override;
    void emptyPositionBuffers() override;
    void createFlightPlanFolder() override;
    void removeFlightPlanFolder() override;
    void reset() override;

private:
    const ReferenceData& m_data;
};

// Turns the link's reports into the window's display model.
class WindowSimSink final : public SimDisplaySink {
public:
    void message(std::string_view text) override;
    void clearMessage() override;
    void error(std::string_view text) override;
    void simulatorText(std::string_view text) override;
    void simConnected(bool connected) override;
    void flightRunning(bool running) override;
    void userAircraftText(std::string_view text) override;
    void userStandText(std::string_view text) override;
    void userSpanKnown(bool known) override;
};
