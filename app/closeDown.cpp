// Every run ends here: stop the threads and links, clean up, then restart the
// worker or let the window quit.
#include "app/radius.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "app/workerSteps.h"
#include "core/log.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "core/textUtil.h"

#include <fmt/format.h>

#include <filesystem>

namespace {

enum class Outcome { Quit, Restart };

void lf_restartCountdown()
{
    const int seconds = g_restartCountdown.load();
    if (seconds < 1) {
        return;
    }
    gf_logLine(fmt::format("Restarting after {} seconds\n\n\n\n\n", seconds));
    for (int k = seconds; k >= 1; --k) {
        gf_showMessage(fmt::format("Restarting after {} second{}", k, gf_pluralSuffixInt(k)), false);
        // A close during the countdown ends the program instead.
        if (!gf_sleepUnlessClosing(std::chrono::seconds(1))) {
            return;
        }
    }
}

void lf_resetForRestart()
{
    Subsystems& parts = gf_subsystems();
    parts.realTraffic->reset();
    parts.simLink->reset();
    parts.traffic->reset();
    g_mainWindowState.reset();
    gf_resetStopState();
    gf_resetRunState();
    gf_resetUnpluggedReports();
    gf_setRadius(RANGE.value());
}

// After a simulator switch the liveries and the generated airports of the
// other simulator are forgotten, here on the worker, never under the GUI.
void lf_forgetSimulatorState()
{
    if (!g_windowRequests.simulatorSwitched.exchange(false)) {
        return;
    }
    Subsystems& parts = gf_subsystems();
    std::error_code ignored;
    std::filesystem::remove(g_liveriesScannedFile, ignored);
    parts.liveries->clearLiveryDatabase();
    parts.scenery->resetScanState();
}

// SYSTEM ERROR keeps the error on screen until the user closes the window, or
// fixes what was wrong (a typed install path turns it into a restart).
void lf_waitAfterError()
{
    while (g_exitReason.load() == ExitReason::SystemError && !g_closingDown.load()) {
        gf_sleep(std::chrono::milliseconds(500));
    }
    if (g_closingDown.load()) {
        gf_showMessage(fmt::format("User closed {}", PRODUCT_NAME), true);
        gf_logLine(fmt::format("User closed {}", PRODUCT_NAME));
    }
}

Outcome lf_decide()
{
    // The user's close wins over any pending restart.
    if (g_closingDown.load()) {
        g_restartFlag.store(false);
        return Outcome::Quit;
    }
    const ExitReason reason = g_exitReason.load();
    switch (reason) {
    case ExitReason::NewSettings:
    case ExitReason::SimConnectError:
    case ExitReason::ReaderError: break;
    case ExitReason::NotYetSet:
    case ExitReason::SimWasClosed:
    case ExitReason::NewFlight:
    case ExitReason::UserClosedSim:
    case ExitReason::SystemError:
    default:
        g_restartFlag.store(false);
        if (reason == ExitReason::NewFlight) {
            const std::string text =
                fmt::format("New flight detected, {} will close, please restart manually ...", PRODUCT_NAME);
            gf_showMessage(text, true);
            gf_logLine(text);
            gf_sleepUnlessClosing(std::chrono::seconds(10));
        }
        return Outcome::Quit;
    }
    g_restartFlag.store(true);
    g_mainWindowState.clearError();
    gf_clearMessage();
    gf_showMessage("Prepare for a restart ...", true);
    gf_logLine("Prepare for a restart ...");
    if (reason != ExitReason::NewSettings) {
        SCAN_LIVERIES.set(false);
        gf_saveBoolParameter(SCAN_LIVERIES);
        SCAN_AIRPORTS.set(false);
        gf_saveBoolParameter(SCAN_AIRPORTS);
    }
    lf_restartCountdown();
    if (g_closingDown.load()) {
        g_restartFlag.store(false);
        return Outcome::Quit;
    }
    lf_resetForRestart();
    return Outcome::Restart;
}

void lf_stopLinks()
{
    Subsystems& parts = gf_subsystems();
    parts.realTraffic->setAcceptFeed(false);
    parts.simLink->requestStop();
    parts.realTraffic->stopReaders();
    gf_sleep(std::chrono::milliseconds(500));
    // Joined before anything they use is reset.
    parts.simLink->join();
    parts.realTraffic->joinReaders();
    parts.realTraffic->sendExit();
    parts.realTraffic->closeSockets();
}

void lf_cleanUpRun()
{
    Subsystems& parts = gf_subsystems();
    // The simulator link asked for the save as it ended; its thread is joined,
    // and the stands are still there until the airport's traffic goes.
    parts.traffic->saveUserStandIfAsked();
    if (parts.traffic->atParkAirport()) {
        parts.traffic->removeAirportTraffic();
    }
    parts.traffic->clearPendingLiveries();
    parts.simLink->removeFlightPlanFolder();
    DESTINATION.set("");
    gf_saveStringParameter(DESTINATION);
    BLOCK_CALLSIGN.set("");
    gf_saveStringParameter(BLOCK_CALLSIGN);
    parts.traffic->clearBlockedCallsigns();
    parts.liveries->logLiveryMatchSummary();
    parts.liveries->logUnmatched();
    lf_forgetSimulatorState();
}

} // namespace

void gf_closingDown()
{
    Outcome outcome = Outcome::Quit;
    try {
        gf_logLine(fmt::format("Exiting: {}", gf_exitReasonText(g_exitReason.load())));
        lf_stopLinks();
        if (g_exitReason.load() == ExitReason::SystemError) {
            lf_waitAfterError();
        }
        lf_cleanUpRun();
        outcome = lf_decide();
    } catch (const std::exception& e) {
        // The window must still close: quit.
        const std::string text = gf_formatWhereWhat("{} exception {}", "gf_closingDown", e.what());
        gf_showMessage(text, true);
        gf_logAlert(text);
        outcome = Outcome::Quit;
    } catch (...) {
        gf_logAlert("gf_closingDown: unknown exception");
        outcome = Outcome::Quit;
    }
    if (gf_shellPort().hasWindow()) {
        if (outcome == Outcome::Restart) {
            gf_shellPort().postStartWorker();
        } else {
            gf_shellPort().postQuit();
        }
    }
}
