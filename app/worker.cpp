// The worker thread: start-up, the run, and the close-down that always follows.
#include "app/worker.h"

#include "app/editBoxes.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "app/workerSteps.h"
#include "core/errors.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

namespace {

// The longest single sleep step, and so roughly the longest time a sleeping worker takes to notice
// a stop.
constexpr auto STOP_POLL = std::chrono::milliseconds(100);

// Guards the thread object g_worker for start and join. g_workerAlive is atomic instead, so the
// close handler can read it without waiting behind a join.
std::mutex g_workerMutex;
std::thread g_worker;
std::atomic<bool> g_workerAlive{false};

std::mutex g_sleepMutex;
SleepFunction g_sleepFunction;

// An error that ends the worker: shown as the error line and logged.
void lf_reportFatal(std::string_view text)
{
    gf_logAlert(gf_formatWhereWhat("{}: {}", "lf_workerThread", text));
    gf_showError(text);
}

// Cuts the sleep into steps and asks keepSleeping before each: 250 ms become 100, 100 and 50. The
// question after the loop catches a stop that came during the last step, and it is the whole
// answer for a zero duration.
bool lf_sleepWhile(std::chrono::milliseconds duration, bool (*keepSleeping)())
{
    auto left = duration;
    while (left > std::chrono::milliseconds::zero()) {
        if (!keepSleeping()) {
            return false;
        }
        const auto step = std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(STOP_POLL));
        gf_sleep(step);
        left -= step;
    }
    return keepSleeping();
}

void lf_startupAndRun()
{
    Subsystems& parts = gf_subsystems();
    if (!std::filesystem::is_directory(g_docsFolder)) {
        throw qrv::UserErrorException(41, gf_formatWithProductName("{} must be run from the {} folder!"));
    }
    gf_detectInstallations();
    gf_initWorkerSlots();

    // With the marker file gone a rescan is forced: the setting is switched on, saved and shown in
    // its checkbox before scanLiveries runs.
    if (!std::filesystem::exists(g_liveriesScannedFile) && !SCAN_LIVERIES.value()) {
        gf_showMessage(fmt::format("File {} is gone, rescan liveries", gf_pathToUtf8(g_liveriesScannedFile)), true);
        SCAN_LIVERIES.set(true);
        gf_saveBoolParameter(SCAN_LIVERIES);
        gf_setCheckbox(SCAN_LIVERIES);
        gf_shellPort().invalidate(Band::OptionPanel);
    }
    // exchange takes the request and resets it in one step, so one request clears the database
    // once. The clearing has to come before the scan below.
    if (g_windowRequests.liveryClear.exchange(false)) {
        parts.liveries->clearLiveryDatabase();
    }
    parts.liveries->scanLiveries();
    if (gf_stopPending()) {
        return;
    }
    if (SCAN_AIRPORTS.value()) {
        g_mainWindowState.update(Band::Status, [](WindowFields& f) {
            f.simaddonCount = 0;
            f.thirdpartyCount = 0;
        });
        parts.scenery->scanAddonAirports();
    }
    // Counted before the update, because the change function runs under the window's lock and slow
    // folder access there would hold up the painter.
    const auto simaddon = gf_countFolderEntries(g_simaddonFolder);
    const auto thirdparty = gf_countFolderEntries(g_thirdpartyFolder);
    g_mainWindowState.update(Band::Status, [&](WindowFields& f) {
        f.simaddonCount = simaddon;
        f.thirdpartyCount = thirdparty;
    });
    if (gf_stopPending()) {
        gf_requestClose();
        return;
    }
    parts.simLink->createFlightPlanFolder();
    parts.traffic->readMyParkAirports();
    gf_shellPort().enableControl(REREAD_BUTTON.controlId(), true);
    // An empty destination, or one that findAirport does not know, is passed over and the run
    // starts without it.
    if (const std::string destination = DESTINATION.value(); !destination.empty()) {
        if (const auto airport = parts.refData->findAirport(destination)) {
            gf_applyDestination(*airport);
            gf_takeDestinationRequest(*parts.traffic);
        }
    }
    gf_shellPort().setTopmost(ALWAYS_ON_TOP.value());
    gf_runTraffic();
}

// Catches everything, because an exception that leaves a thread function ends the whole process.
// After any outcome, early returns included, control reaches gf_closingDown.
void lf_workerThread()
{
    try {
        lf_startupAndRun();
    } catch (const qrv::UserErrorException& e) {
        const std::string text = *e.what() != '\0' ? e.what() : "Unknown exception";
        lf_reportFatal(text);
        gf_setSystemError();
    } catch (const fmt::format_error& e) {
        lf_reportFatal(std::string("std::format error: ") + e.what());
        // Once a stop is requested, a failure is still shown and logged but no longer marks a
        // system error. User errors and unknown exceptions mark it regardless.
        if (!g_stopRequested.load()) {
            gf_setSystemError();
        }
    } catch (const std::exception& e) {
        lf_reportFatal(e.what());
        if (!g_stopRequested.load()) {
            gf_setSystemError();
        }
    } catch (...) {
        lf_reportFatal("Unknown exception");
        gf_setSystemError();
    }
    gf_closingDown();
    // Cleared after the close-down, so a close request during it still counts as one with a
    // running worker.
    g_workerAlive.store(false);
}

} // namespace

void gf_sleep(std::chrono::milliseconds duration)
{
    // The function is copied under the lock and called outside it, so a long sleep blocks neither
    // gf_setSleepFunction nor other sleeping threads.
    SleepFunction sleep;
    {
        std::lock_guard lock(g_sleepMutex);
        sleep = g_sleepFunction;
    }
    if (sleep) {
        sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

bool gf_stopPending()
{
    return g_stopRequested.load() || g_closingDown.load();
}

bool gf_sleepUnlessStopped(std::chrono::milliseconds duration)
{
    return lf_sleepWhile(duration, [] { return !gf_stopPending(); });
}

bool gf_sleepUnlessClosing(std::chrono::milliseconds duration)
{
    // A stop request alone does not cut this wait short; g_closingDown does.
    return lf_sleepWhile(duration, [] { return !g_closingDown.load(); });
}

void gf_setSleepFunction(SleepFunction sleep)
{
    std::lock_guard lock(g_sleepMutex);
    g_sleepFunction = std::move(sleep);
}

void gf_startWorker()
{
    std::lock_guard lock(g_workerMutex);
    // The previous worker posted this start as its very last step.
    if (g_worker.joinable()) {
        g_worker.join();
    }
    // Set after the join, so the old worker's final false cannot overwrite it, and before the
    // thread exists, so a close request sees the worker at once. A failed thread creation takes it
    // back.
    g_workerAlive.store(true);
    try {
        g_worker = std::thread(&lf_workerThread);
    } catch (const std::exception& e) {
        g_workerAlive.store(false);
        gf_logAlert(gf_formatWhereWhat("{}: {}", "gf_startWorker", e.what()));
        gf_showError(e.what());
    }
}

bool gf_workerRunning()
{
    return g_workerAlive.load();
}

void gf_joinWorker()
{
    // The lock is held during the wait, so gf_startWorker blocks until the worker has ended. The
    // worker itself must not call this: it would wait for its own end.
    std::lock_guard lock(g_workerMutex);
    if (g_worker.joinable()) {
        g_worker.join();
    }
}

bool gf_onCloseRequested()
{
    gf_showMessage(fmt::format("Close window button clicked, closing {} ...", PRODUCT_NAME), false);
    gf_requestClose();
    return !g_workerAlive.load();
}
