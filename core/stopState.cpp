#include "core/stopState.h"

#include "core/log.h"
#include "core/messageSink.h"
#include "core/timeUtc.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_closingDown{false};
std::atomic<ExitReason> g_exitReason{ExitReason::NotYetSet};
std::atomic<int> g_restartCountdown{0};
std::atomic<bool> g_restartFlag{false};

namespace {
const std::array<std::string, 8> REASON_TEXTS{"NOT YET SET",     "SIM WAS CLOSED",   "NEW FLIGHT",   "NEW SETTINGS",
                                              "USER CLOSED SIM", "SIMCONNECT ERROR", "READER ERROR", "SYSTEM ERROR"};
} // namespace

const std::string& gf_exitReasonText(ExitReason reason)
{
    const auto index = static_cast<std::uint32_t>(reason);
    if (index >= REASON_TEXTS.size()) {
        throw std::out_of_range("invalid exit reason " + std::to_string(index));
    }
    return REASON_TEXTS[index];
}

bool gf_requestStop(ExitReason reason, int countdownSeconds)
{
    // The reason is the arbiter: whoever sets it first owns the countdown too.
    // Both are stored before the flag, so a thread that sees the flag sees them.
    ExitReason expected = ExitReason::NotYetSet;
    if (!g_exitReason.compare_exchange_strong(expected, reason)) {
        g_stopRequested.store(true);
        return false;
    }
    g_restartCountdown.store(countdownSeconds);
    g_stopRequested.store(true);
    return true;
}

void gf_requestClose()
{
    // The reason before either flag: a worker that stops on g_closingDown
    // logs the reason it exits for, never NOT YET SET.
    ExitReason expected = ExitReason::NotYetSet;
    g_exitReason.compare_exchange_strong(expected, ExitReason::UserClosedSim);
    g_closingDown.store(true);
    g_stopRequested.store(true);
}

void gf_setSystemError()
{
    g_exitReason.store(ExitReason::SystemError);
    g_restartCountdown.store(0);
    g_stopRequested.store(true);
}

bool gf_requestRestartAfterError(int countdownSeconds)
{
    ExitReason expected = ExitReason::SystemError;
    if (g_closingDown.load() || !g_exitReason.compare_exchange_strong(expected, ExitReason::NewSettings)) {
        return false;
    }
    g_restartCountdown.store(countdownSeconds);
    return true;
}

void gf_resetStopState()
{
    g_closingDown.store(false);
    g_exitReason.store(ExitReason::NotYetSet);
    g_restartCountdown.store(0);
    g_stopRequested.store(false);
}

void gf_readerStopped(std::string_view readerName, std::string_view error)
{
    const std::string text = fmt::format("The {} has stopped with error: {}", readerName, error);
    gf_reportMessage(text); // shown and logged
    if (!g_stopRequested.load()) {
        gf_requestStop(ExitReason::ReaderError, 15);
    }
}

void gf_simulatorLost()
{
    if (g_stopRequested.load()) {
        return;
    }
    gf_logLine(
        fmt::format("{} Flight Simulator no longer connected, {} will stop ...", gf_nowTimeOfDay(), "Brindlewax"));
    gf_requestStop(ExitReason::SimWasClosed, 0);
}
