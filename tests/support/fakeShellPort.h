/*
 * Backs the window interface with maps, a vector and counters in memory, so that shell code runs
 * without a real window. The state lies in two groups, one keyed by window handle and one by
 * control id, and nothing links them: a check mark set through setCheck is not seen by isChecked.
 * The overrides that touch this state hold one mutex, and the fields are public so that a test can
 * fill and read them directly. ScopedFakeShellPort keeps the port installed for its own lifetime.
 */
#pragma once
// A window stand-in for tests of the shell: records what the shell asks of
// the window and answers from what the test set up.
#include "app/shellPort.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeShellPort : public ShellPort {
public:
    // Combo boxes and check boxes with window handles (ControlPort side).
    bool isWindow(WindowHandle window) override
    {
        std::lock_guard lock(m_mutex);
        // A handle counts as a window only while the test has it in liveWindows, so with the set
        // left empty each handle reads as dead.
        return window != nullptr && liveWindows.count(window) != 0;
    }
    void comboReset(WindowHandle combo) override
    {
        std::lock_guard lock(m_mutex);
        comboItems[combo].clear();
        // -1 means no selection, as with a real combo box.
        comboSelection[combo] = -1;
    }
    void comboAdd(WindowHandle combo, const std::u16string& text) override
    {
        std::lock_guard lock(m_mutex);
        comboItems[combo].push_back(text);
    }
    void comboSetCurSel(WindowHandle combo, int index) override
    {
        std::lock_guard lock(m_mutex);
        // Stored as given, with no check against the number of items.
        comboSelection[combo] = index;
    }
    void comboSelectPrefix(WindowHandle combo, const std::u16string& text) override
    {
        std::lock_guard lock(m_mutex);
        const auto& items = comboItems[combo];
        comboSelection[combo] = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The size test must come first: std::equal reads text.size() characters from the item
            // and would run past the end of a shorter one. The first match wins, so "a3" picks
            // "A319" from {"B738", "A319", "A320"} and stores 1. An empty text matches the first
            // item, and no match leaves -1.
            if (items[i].size() >= text.size() &&
                std::equal(text.begin(), text.end(), items[i].begin(),
                           [](char16_t a, char16_t b) { return lower(a) == lower(b); })) {
                comboSelection[combo] = static_cast<int>(i);
                break;
            }
        }
    }
    void setCheck(WindowHandle checkbox, bool checked) override
    {
        std::lock_guard lock(m_mutex);
        handleChecks[checkbox] = checked;
    }
    void setControlText(std::uint16_t controlId, const std::u16string& text) override
    {
        std::lock_guard lock(m_mutex);
        controlTexts[controlId] = text;
    }

    // ShellPort side, by control id.
    void invalidate(Band band) override
    {
        std::lock_guard lock(m_mutex);
        invalidated.push_back(band);
    }
    void enableControl(std::uint16_t controlId, bool enable) override
    {
        std::lock_guard lock(m_mutex);
        enabled[controlId] = enable;
    }
    bool isControlEnabled(std::uint16_t controlId) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = enabled.find(controlId);
        // A control that was never enabled or disabled reads as disabled.
        return it != enabled.end() && it->second;
    }
    bool isChecked(std::uint16_t controlId) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = checks.find(controlId);
        return it != checks.end() && it->second;
    }
    void setChecked(std::uint16_t controlId, bool checked) override
    {
        std::lock_guard lock(m_mutex);
        checks[controlId] = checked;
    }
    std::string controlText(std::uint16_t controlId) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = typedTexts.find(controlId);
        // Reads what the test put in typedTexts, not what setControlText wrote, so the shell's own
        // output does not come back as input.
        return it != typedTexts.end() ? it->second : std::string();
    }
    void setTopmost(bool on) override
    {
        std::lock_guard lock(m_mutex);
        topmost = on;
    }
    void postStartWorker() override
    {
        std::lock_guard lock(m_mutex);
        // Counts the request without starting anything; a test that needs the worker has to run it
        // itself.
        ++startWorkerPosts;
    }
    void postQuit() override
    {
        std::lock_guard lock(m_mutex);
        ++quitPosts;
    }
    bool hasWindow() override { return true; }

    // What the test sets up or reads back (lock with mutex() when threads run).
    std::set<WindowHandle> liveWindows;
    std::map<WindowHandle, std::vector<std::u16string>> comboItems;
    std::map<WindowHandle, int> comboSelection;
    std::map<WindowHandle, bool> handleChecks;
    std::map<std::uint16_t, std::u16string> controlTexts; // texts the shell wrote
    std::map<std::uint16_t, std::string> typedTexts;      // texts the "user" typed
    std::map<std::uint16_t, bool> enabled;
    std::map<std::uint16_t, bool> checks;
    std::vector<Band> invalidated;
    bool topmost = false;
    int startWorkerPosts = 0;
    int quitPosts = 0;

    // The mutex is not recursive: a test that holds it must use the fields directly, since calling
    // a locking method of the port would lock it twice.
    std::mutex& mutex() { return m_mutex; }

private:
    // Folds A to Z only; other letters, accented ones included, must match exactly.
    static char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }
    std::mutex m_mutex;
};

// Installs a fake port for one test.
class ScopedFakeShellPort {
public:
    ScopedFakeShellPort() { gf_setShellPort(&port); }
    // Runs before the port member is destroyed, so the pointer is withdrawn while it is still
    // valid. It installs null rather than an earlier port, so these scopes do not nest.
    ~ScopedFakeShellPort() { gf_setShellPort(nullptr); }
    ScopedFakeShellPort(const ScopedFakeShellPort&) = delete;
    ScopedFakeShellPort& operator=(const ScopedFakeShellPort&) = delete;
    FakeShellPort port;
};
