#pragma once
// The application shell on the GUI thread: window class, main window, the
// window procedure and the message loop.
#include "app/commands.h"
#include "app/win32/controls.h"

#include <windows.h>

#include <string>

// The main window. It owns its window handle and acts through the port it is
// given, which it attaches to the window while the window exists.
class MainWindow {
public:
    explicit MainWindow(Win32ShellPort& port) : m_port(port) {}
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The window class named by the title; registering it again is no error.
    static bool registerClass(HINSTANCE instance, const std::wstring& title);
    // Reads the saved position, creates the window (WM_CREATE builds the
    // controls), shows and updates it. False when the window is not there.
    bool initInstance(HINSTANCE instance, const std::wstring& title);
    HWND window() const { return m_window; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onCreate(const CREATESTRUCTW& creation);
    LRESULT onPaint();
    LRESULT onClose();
    LRESULT onCommand(WPARAM wParam, LPARAM lParam);
    LRESULT onControlColour(HDC dc);
    LRESULT onSaveAndQuit();
    void onNcDestroy();

    Win32ShellPort& m_port;
    HWND m_window = nullptr;
};

// A WM_COMMAND as the command handlers see it. A combo box's new selection
// (CBN_SELCHANGE) comes with its index and its item's whole text.
CommandEvent gf_decodeCommand(WPARAM wParam, LPARAM lParam);

// GetMessageW, replaceable so that a test can make it fail.
using GetMessageFunction = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT);
// Dispatches messages until WM_QUIT and returns its exit code. A failing
// GetMessage asks the program to close and gives 1.
int gf_runMessageLoop(GetMessageFunction getMessage = &GetMessageW);

// Runs the program until its window closes; the exit code of the message
// loop, or 0 when the shell cannot start.
int gf_runApplication(HINSTANCE instance);
