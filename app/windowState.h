#pragma once
// The display model of the main window. Every thread may write it; the GUI
// thread paints from a snapshot. One lock guards all of it, and nobody calls
// into the window while holding it: a writer changes fields under the lock,
// then asks for the band to be repainted.
#include "app/shellPort.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

struct WindowFields {
    std::string messageText;            // the message line
    std::string errorText;              // the error line; hides and blocks messages
    std::string userAircraftText;       // the user aircraft's title
    std::string airportNameText;        // the park airport's name from its parking file
    std::string airportPublisherText;   // publisher of that file
    std::string airportQfText;          // its quality factors
    std::string simulatorText;          // "{} ({}.{}.{}.{})"
    std::string realTrafficEditionText; // "RT{} edition: {}"
    std::string userStandText;          // stand of the user aircraft, or empty
    std::string callsignAircraftText;   // the aircraft chosen in the callsign combo, or its object id
    // Copies of the traffic engine's state that the window shows, so that the
    // painter never reads the engine's own data.
    std::string parkAirportLabel;  // "EGLL (LHR)"; empty: no park airport
    std::string reservedStandName; // the stand reserved for the user, or empty
    int trafficWeek = 0;           // "wk=" of the parking file

    float staticAvgParkHours = -1.0f; // -1: none
    float liveAvgParkHours = -1.0f;
    std::int64_t liveCount = 0;
    std::uint64_t simaddonCount = 0;
    std::uint64_t thirdpartyCount = 0;
    std::uint64_t liveryCount = 0;
    std::uint64_t parkedLiveCount = 0;
    std::uint64_t parkedStaticCount = 0;
    std::uint64_t standCount = 0;
    std::int32_t parkingRowY = 399;
    std::int32_t maxParkPercent = 0;
    std::int32_t qnh = 0; // hPa; 0: none
    std::int32_t maxParkCount = 0;
    std::int32_t nextRenewalMinutes = 0;
    std::int32_t messageClock = 0;  // seconds counted while the flight runs
    std::int32_t messageSecond = 0; // messageClock when the message was set (>= 1); 0: no message
    std::int32_t learnedUpdates = 0;
    bool airportFileHandmade = false;
    bool realTrafficPending = true; // the run has not passed the RealTraffic step
    bool realTrafficConnected = false;
    bool airportFileOk = false;
    bool simConnected = false;
    bool flightRunning = false;
    bool userModelKnown = true;
    bool staticSearchMark = false;
    bool reservedStandFound = false;
    std::int32_t trafficLinkStatus = 3; // 1 receiving, 2 stale, 3 stopped
    std::int32_t qnhLinkStatus = 3;
};

class MainWindowState {
public:
    // Changes fields under the lock, then repaints the band.
    template <class Change>
    void update(Band band, Change&& change)
    {
        {
            std::lock_guard lock(m_mutex);
            change(m_fields);
        }
        gf_shellPort().invalidate(band);
    }
    WindowFields snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_fields;
    }

    // The message line. A message is ignored while an error is shown.
    void showMessage(std::string_view text, bool logIt);
    void showError(std::string_view text);
    void clearError();
    // One counted second: true when a message was cleared after 25 s.
    bool tickMessageClock();
    // Back to the start values before a restarted run.
    void reset();

private:
    mutable std::mutex m_mutex;
    WindowFields m_fields;
};

extern MainWindowState g_mainWindowState;

void gf_showMessage(std::string_view text, bool logIt);
void gf_clearMessage();
void gf_showError(std::string_view text);
