#pragma once
// A file held open without sharing by another process (holdFile.exe beside
// the test program) for as long as this object lives. Windows only.
#include <filesystem>

class HeldFile {
public:
    // markerFolder: where the two small files of the hand-shake go.
    HeldFile(const std::filesystem::path& file, const std::filesystem::path& markerFolder);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // True once the other process has the file open.
    bool held() const { return m_held; }

private:
    std::filesystem::path m_release;
    void* m_process = nullptr;
    bool m_held = false;
};
