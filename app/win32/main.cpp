// Program entry: one instance per user, Log.txt, the main window.
#include "download.h"
#include "log.h"
#include "parameters.h"
#include "textConvert.h"

#include <windows.h>

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"BrindlewaxMainWindow";
constexpr int WINDOW_WIDTH = 880;
constexpr int WINDOW_HEIGHT = 516;

LRESULT CALLBACK lf_windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    HANDLE instanceMutex = CreateMutexW(nullptr, TRUE, L"Local\\$Brindlewax$");
    if (instanceMutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        return -1;
    }
    try {
        gf_initLog();
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, gf_utf8ToWide(e.what()).c_str(), L"Brindlewax", MB_OK | MB_ICONERROR);
        return 1;
    }
    gf_initAppDataPaths();
    gf_initDownloads();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &lf_windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = WINDOW_CLASS;
    if (RegisterClassExW(&windowClass) == 0) {
        gf_logAlert("RegisterClassExW failed");
        return 1;
    }
    HWND window = CreateWindowExW(0, WINDOW_CLASS, L"Brindlewax", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                  MAIN_WINDOW_X.value(), MAIN_WINDOW_Y.value(), WINDOW_WIDTH, WINDOW_HEIGHT, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) {
        gf_logAlert("CreateWindowExW failed");
        return 1;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    gf_logLine("main window open");

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    gf_logLine("main window closed");
    gf_closeLog();
    CloseHandle(instanceMutex);
    return 0;
}
