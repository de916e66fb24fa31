// holdFile <file> <ready marker> <release marker>
//
// Opens the file without sharing, as a virus scanner or an editor may, creates
// the ready marker and keeps the file open until the release marker appears
// (or a minute has passed). Tests run it as another process, so that the
// program meets the sharing violation the way a user's machine shows it.
#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD POLL_MS = 10;
constexpr DWORD GIVE_UP_MS = 60000;

bool lf_exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fputs("usage: holdFile <file> <ready marker> <release marker>\n", stderr);
        return 2;
    }
    HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "holdFile: CreateFileW failed, error %lu\n", GetLastError());
        return 1;
    }
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
        CloseHandle(held);
        return 1;
    }
    CloseHandle(ready);
    for (DWORD waited = 0; waited < GIVE_UP_MS && !lf_exists(argv[3]); waited += POLL_MS) {
        Sleep(POLL_MS);
    }
    CloseHandle(held);
    return 0;
}
