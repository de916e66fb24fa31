#pragma once
// Child controls of settings shown in the main window, and the window
// operations the rest of the program needs, done on real Win32 controls.
#include "app/shellPort.h"
#include "core/parameter.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Each control's id is the setting's control id and its top the setting's row.
// A check box of 12 x 12 at (x, row + 2), checked as the value says.
HWND gf_createCheckbox(CheckboxParameter& parameter, HWND parent, HINSTANCE instance, int x);
// A push button captioned with the button's name, width x 20, disabled.
HWND gf_createButton(ButtonControl& button, HWND parent, HINSTANCE instance, int x, int width);
// A bordered edit box of width x 16, disabled, subclassed with the procedure;
// the edit box's own procedure is kept in the setting.
HWND gf_createEdit(EditParameter& parameter, HWND parent, HINSTANCE instance, int x, int width, WNDPROC procedure);
// An empty, enabled drop-down list at (x, row - 5), width x listHeight (the
// height of the opened list).
HWND gf_createCombo(ParameterControl& control, HWND parent, HINSTANCE instance, int x, int width, int listHeight);

// WM_CREATE: the option panel's 44 controls, filled through the installed
// control port, then the option panel repainted.
void gf_createControls(HWND mainWindow, HINSTANCE instance);

// The main window's private messages.
constexpr UINT START_WORKER_MESSAGE = WM_APP + 1;  // start a (new) worker
constexpr UINT SAVE_AND_QUIT_MESSAGE = WM_APP + 2; // save the window position and quit
constexpr UINT RUN_QUEUED_MESSAGE = WM_APP + 3;    // run the calls other threads queued

// The main window for the rest of the program. On the window's own thread
// every call acts at once. Any other thread never waits for the GUI: its
// calls are queued, and the window's thread runs them on RUN_QUEUED_MESSAGE
// in the order they came. Queries from other threads answer from what was
// last asked through this port or read on the window's thread (check marks,
// texts; a text being typed is seen only there), or from a read that sends
// no message (the enabled state of a control nobody asked about).
class Win32ShellPort final : public ShellPort {
public:
    explicit Win32ShellPort(HWND mainWindow = nullptr) { attach(mainWindow); }
    // The window to act on; nullptr detaches and drops queued work.
    void attach(HWND mainWindow);
    // Runs the queued calls; the window procedure calls it on RUN_QUEUED_MESSAGE.
    void runQueued();
    // Remembers the check marks of the window's check boxes, so that other
    // threads can ask for them.
    void recordCheckMarks();

    bool isWindow(WindowHandle window) override;
    void comboReset(WindowHandle combo) override;
    void comboAdd(WindowHandle combo, const std::u16string& text) override;
    void comboSetCurSel(WindowHandle combo, int index) override;
    void comboSelectPrefix(WindowHandle combo, const std::u16string& text) override;
    void setCheck(WindowHandle checkbox, bool checked) override;
    void setControlText(std::uint16_t controlId, const std::u16string& text) override;

    void invalidate(Band band) override;
    void enableControl(std::uint16_t controlId, bool enable) override;
    bool isControlEnabled(std::uint16_t controlId) override;
    bool isChecked(std::uint16_t controlId) override;
    void setChecked(std::uint16_t controlId, bool checked) override;
    std::string controlText(std::uint16_t controlId) override;
    void setTopmost(bool topmost) override;
    void postStartWorker() override;
    void postQuit() override;
    bool hasWindow() override;

private:
    using Work = std::function<void(HWND mainWindow)>;
    bool onWindowThread() const;
    // At once on the window's thread (after what is already queued), else queued.
    void run(Work work);

    // Calls waiting for the window's thread.
    class WorkQueue {
    public:
        void push(Work work);
        std::vector<Work> takeAll();
        void clear();

    private:
        std::mutex m_mutex;
        std::vector<Work> m_work;
    };

    // What was last asked of or read from each control, for other threads.
    class ControlMemory {
    public:
        void setEnabled(std::uint16_t controlId, bool enabled);
        void setChecked(std::uint16_t controlId, bool checked);
        void setText(std::uint16_t controlId, std::string text);
        std::optional<bool> enabled(std::uint16_t controlId);
        std::optional<bool> checked(std::uint16_t controlId);
        std::optional<std::string> text(std::uint16_t controlId);
        void clear();

    private:
        std::mutex m_mutex;
        std::map<std::uint16_t, bool> m_enabled;
        std::map<std::uint16_t, bool> m_checked;
        std::map<std::uint16_t, std::string> m_texts;
    };

    std::atomic<HWND> m_window{nullptr};
    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_runPosted{false}; // one RUN_QUEUED_MESSAGE in flight at a time
    WorkQueue m_queue;
    ControlMemory m_memory;
};
