/*
 * Starts the helper program beside the test executable and talks to it through two marker files.
 * The constructor returns once the helper has created the ready marker, has ended early or has
 * used up the time limit; m_held tells the first case from the others. The destructor creates the
 * release marker, waits for the helper to end and closes its handle.
 */
#include "tests/support/heldFile.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr auto READY_LIMIT = std::chrono::seconds(20);
constexpr DWORD EXIT_LIMIT_MS = 20000;

std::filesystem::path lf_holderExe()
{
    std::wstring self(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // The returned length leaves out the terminating null, so this cuts the buffer to the path
    // itself.
    self.resize(length);
    return std::filesystem::path(self).parent_path() / L"holdFile.exe";
}

std::wstring lf_quoted(const std::filesystem::path& path)
{
    // Quotes keep a path with spaces as one argument; the helper insists on exactly three.
    return L"\"" + path.wstring() + L"\"";
}

} // namespace

HeldFile::HeldFile(const std::filesystem::path& file, const std::filesystem::path& markerFolder)
    : m_release(markerFolder / "holdFile.release")
{
    const std::filesystem::path ready = markerFolder / "holdFile.ready";
    std::error_code ignored;
    // Markers left from an earlier run would mislead both sides: an old ready marker would report
    // the file as held too early, and an old release marker would let the helper finish at once.
    std::filesystem::remove(ready, ignored);
    std::filesystem::remove(m_release, ignored);
    const std::filesystem::path exe = lf_holderExe();
    std::wstring commandLine =
        lf_quoted(exe) + L" " + lf_quoted(file) + L" " + lf_quoted(ready) + L" " + lf_quoted(m_release);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the modifiable buffer from data(). On
    // failure m_process stays null and the destructor has nothing to do.
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return;
    }
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    const auto deadline = std::chrono::steady_clock::now() + READY_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(ready, ignored)) {
            m_held = true;
            return;
        }
        // The 10 ms wait also paces the polling loop.
        if (WaitForSingleObject(m_process, 10) == WAIT_OBJECT_0) {
            return; // it could not open the file
        }
    }
}

HeldFile::~HeldFile()
{
    if (m_process == nullptr) {
        return;
    }
    {
        std::FILE* release = _wfopen(m_release.c_str(), L"wb");
        if (release != nullptr) {
            std::fclose(release);
        }
    }
    // A helper that ignores the marker for 20 seconds is ended by force, which also makes the
    // system close the file it holds.
    if (WaitForSingleObject(m_process, EXIT_LIMIT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(m_process, 1);
    }
    CloseHandle(m_process);
}
