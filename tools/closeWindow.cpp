// closeWindow <window class> [seconds]: waits for a top-level window of the
// class, sends it WM_CLOSE and waits until it is gone. Exit 0 when it closed,
// 1 when no such window appeared, 2 when it did not close in time.
#include <windows.h>

#include <cwchar>
#include <cwctype>

namespace {
HWND lf_waitForWindow(const wchar_t* windowClass, DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (true) {
        if (HWND window = FindWindowW(windowClass, nullptr)) {
            return window;
        }
        if (GetTickCount64() > end) {
            return nullptr;
        }
        Sleep(100);
    }
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fwprintf(stderr, L"usage: closeWindow <window class> [seconds]\n");
        return 3;
    }
    const DWORD timeoutMs = argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) * 1000u : 30000u;
    HWND window = lf_waitForWindow(argv[1], timeoutMs);
    if (window == nullptr) {
        std::fwprintf(stderr, L"closeWindow: no window of class %ls\n", argv[1]);
        return 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (IsWindow(window)) {
        if (GetTickCount64() > end) {
            std::fwprintf(stderr, L"closeWindow: window did not close\n");
            return 2;
        }
        Sleep(100);
    }
    return 0;
}
