// Program entry: one instance per user session, Log.txt, the shell.
#include "app/parts/plugParts.h"
#include "app/win32/shellWindow.h"
#include "app/worker.h"
#include "core/download.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"

#include <windows.h>

#include <exception>
#include <string>

namespace {

constexpr wchar_t INSTANCE_MUTEX_NAME[] = L"Local\\$Brindlewax$";
constexpr wchar_t PRODUCT_TITLE[] = L"Brindlewax";

// The mutex is never closed: it marks this instance until the process ends.
HANDLE g_instanceMutex = nullptr;

std::wstring lf_messageText(const char* text)
{
    try {
        return gf_utf8ToWide(text);
    } catch (const std::exception&) {
        return L"Failed to write file Log.txt";
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    SetLastError(ERROR_SUCCESS);
    g_instanceMutex = CreateMutexW(nullptr, FALSE, INSTANCE_MUTEX_NAME);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return -1; // another instance runs: no log, no window
    }
    try {
        gf_initLog();
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, lf_messageText(e.what()).c_str(), PRODUCT_TITLE, MB_OK | MB_ICONERROR);
        return 1;
    }
    int exitCode = 0;
    try {
        gf_initAppDataPaths();
        gf_initDownloads();
        gf_plugProgramParts();
        exitCode = gf_runApplication(instance);
    } catch (const std::exception& e) {
        gf_logAlert(gf_formatWhereWhat("{} exception {}", "wWinMain", e.what()));
        gf_requestClose(); // a running worker must not wait for a window that is gone
        exitCode = 1;
    }
    // Globals are destroyed once wWinMain returns: no thread may still use them.
    gf_joinWorker();
    gf_closeLog();
    return exitCode;
}
