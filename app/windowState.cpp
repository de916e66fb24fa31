/*
 * Keeps the message line's state: a message that expires after 25 clock ticks, or an error that
 * stays until it is cleared and holds messages back meanwhile. Fields change under m_mutex;
 * logging and repaint requests follow after the lock is released. The free functions act on the
 * one global object.
 */
#include "app/windowState.h"

#include "core/log.h"

#include <fmt/format.h>

#include <algorithm>

MainWindowState g_mainWindowState;

namespace {
constexpr std::int32_t MESSAGE_SECONDS = 25;
}

void MainWindowState::showMessage(std::string_view text, bool logIt)
{
    {
        std::lock_guard lock(m_mutex);
        // While an error stands, a new message is dropped whole: not stored, logged or repainted.
        if (!m_fields.errorText.empty()) {
            return;
        }
        m_fields.messageText = std::string(text);
        // 0 means no message is timed, so one shown before the first tick is stamped 1 instead.
        m_fields.messageSecond = text.empty() ? 0 : std::max(m_fields.messageClock, 1);
    }
    if (logIt && !text.empty()) {
        gf_logWhileRunning(text);
    }
    gf_shellPort().invalidate(Band::MessageBand);
}

void MainWindowState::showError(std::string_view text)
{
    {
        std::lock_guard lock(m_mutex);
        // Otherwise the old message would come back once the error is cleared.
        m_fields.messageText.clear();
        m_fields.messageSecond = 0;
        m_fields.errorText = std::string(text);
    }
    gf_logWhileRunning(fmt::format("Error {}", text));
    gf_shellPort().invalidate(Band::MessageBand);
}

void MainWindowState::clearError()
{
    {
        std::lock_guard lock(m_mutex);
        m_fields.errorText.clear();
    }
    gf_shellPort().invalidate(Band::MessageBand);
}

// Clears under the same lock as the check, so that a message set by another
// thread in between is not wiped before it was seen.
bool MainWindowState::tickMessageClock()
{
    bool expired = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_fields.messageClock;
        // A message stamped at 10 expires on the tick that brings the clock to 35.
        expired = m_fields.messageSecond >= 1 && m_fields.messageClock - m_fields.messageSecond >= MESSAGE_SECONDS;
        if (expired) {
            m_fields.messageText.clear();
            m_fields.messageSecond = 0;
        }
    }
    if (expired) {
        gf_shellPort().invalidate(Band::MessageBand);
    }
    return expired;
}

void MainWindowState::reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_fields = WindowFields{};
    }
    gf_shellPort().invalidate(Band::Whole);
}

void gf_showMessage(std::string_view text, bool logIt)
{
    g_mainWindowState.showMessage(text, logIt);
}

void gf_clearMessage()
{
    // Empty text is not logged despite the true, and a standing error stays.
    g_mainWindowState.showMessage({}, true);
}

void gf_showError(std::string_view text)
{
    g_mainWindowState.showError(text);
}
