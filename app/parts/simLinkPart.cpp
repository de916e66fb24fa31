/*
 * Connects the shell to the simulator link in both directions. SimLinkPart passes the shell's
 * calls to the link's free functions and answers several questions by loading global flags and
 * values. WindowSimSink takes the reports that come back and writes them to the main window's
 * fields in the status band, or shows them as messages and errors. The run loop joins an earlier
 * client thread before it calls start(), and uses takeUserData() as its once-per-second signal.
 */
#include "app/parts/simLinkPart.h"

#include "app/windowState.h"
#include "simconnect/flightPlans.h"
#include "simconnect/simClient.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"

void SimLinkPart::reserve()
{
    gf_reserveSimBuffers();
}

void SimLinkPart::start()
{
    gf_startSimClient(m_data);
}

void SimLinkPart::requestStop()
{
    gf_requestSimClientStop();
}

void SimLinkPart::join()
{
    gf_joinSimClient();
}

bool SimLinkPart::simRunning()
{
    return g_simRunning.load();
}

bool SimLinkPart::requestError()
{
    return g_simRequestError.load();
}

// True makes the run loop do its per-second work, so the stand name is brought up to date before
// that work begins.
bool SimLinkPart::takeUserData()
{
    const bool taken = gf_takeUserDataReceived();
    if (taken) {
        // The worker names the user's stand; the link only publishes positions.
        gf_updateUserStandName();
    }
    return taken;
}

// Only loads the flag and leaves it as it is; the main loop asks here whether to restart its 10 ms
// grid.
bool SimLinkPart::userDataPending()
{
    return g_userDataReceived.load();
}

bool SimLinkPart::userPositionValid()
{
    return g_userPositionValid.load();
}

UserSnapshot SimLinkPart::userSnapshot()
{
    return gf_snapshotOf(gf_requestUserAcPosition());
}

bool SimLinkPart::requestUserDataPerSecond()
{
    return gf_requestUserDataPerSecond();
}

void SimLinkPart::requestUserTitleModel()
{
    gf_requestUserAcTitleModel();
}

std::int64_t SimLinkPart::simUnixTime()
{
    return g_simUnixTime.load();
}

void SimLinkPart::emptyPositionBuffers()
{
    gf_emptyPositionBuffers();
}

void SimLinkPart::createFlightPlanFolder()
{
    gf_createFlightPlanFolder();
}

void SimLinkPart::removeFlightPlanFolder()
{
    gf_removeFlightPlanFolder();
}

void SimLinkPart::reset()
{
    gf_resetSimLink();
}

void WindowSimSink::message(std::string_view text)
{
    gf_showMessage(text, true);
}

void WindowSimSink::clearMessage()
{
    gf_clearMessage();
}

void WindowSimSink::error(std::string_view text)
{
    gf_showError(text);
}

void WindowSimSink::simulatorText(std::string_view text)
{
    // The text is copied into a std::string, since a string_view does not keep its characters
    // alive.
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.simulatorText = std::string(text); });
}

void WindowSimSink::simConnected(bool connected)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.simConnected = connected; });
}

void WindowSimSink::flightRunning(bool running)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.flightRunning = running; });
}

void WindowSimSink::userAircraftText(std::string_view text)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.userAircraftText = std::string(text); });
}

void WindowSimSink::userStandText(std::string_view text)
{
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.userStandText = std::string(text); });
}

void WindowSimSink::userSpanKnown(bool known)
{
    // The field is named after the model, but it holds this span flag.
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) { f.userModelKnown = known; });
}
