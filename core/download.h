#pragma once
// Downloads over HTTP(S) into files with libcurl's easy interface. A download
// lands in "<target>.part" and replaces the target only when the whole
// transfer succeeded with status 200, so a failed update never damages the
// file it was meant to replace.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

// Owns one libcurl easy handle; one thread at a time.
class CurlHandle {
public:
    CurlHandle();
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    void* get() const { return m_handle; } // a CURL*
    bool valid() const { return m_handle != nullptr; }

private:
    void* m_handle;
};

// Limits that keep a stalled server from blocking start-up or close-down.
struct DownloadLimits {
    std::chrono::seconds connectTimeout{15};
    long lowSpeedBytesPerSecond = 1;       // slower than this ...
    std::chrono::seconds lowSpeedTime{30}; // ... for this long aborts
};
void gf_setDownloadLimits(const DownloadLimits& limits); // for tests
DownloadLimits gf_downloadLimits();

// Once, before any thread downloads (libcurl's global set-up is not thread-safe).
void gf_initDownloads();

// "https://…/downloads/": the build's server, or the address in the
// environment variable BRINDLEWAX_DOWNLOAD_BASE (for tests and the demo).
std::string gf_downloadBase();
// base + major program version + "/" + name, e.g. ".../downloads/11/dbase.enc".
std::string gf_dataFileAddress(std::string_view fileName);

// No cap on a download's size (the data packages).
inline constexpr std::uintmax_t UNLIMITED_DOWNLOAD_BYTES = std::numeric_limits<std::uintmax_t>::max();

// One blocking transfer of the address into the target. Files are always
// written byte for byte; binaryMode is kept for callers' clarity. Aborts when
// the program closes down, and when the body grows beyond maxBodyBytes.
bool gf_downloadFile(CurlHandle& handle, const std::string& address, const std::filesystem::path& target,
                     bool binaryMode, std::uintmax_t maxBodyBytes = UNLIMITED_DOWNLOAD_BYTES);
// Downloads a data file from the server's folder of this program version.
bool gf_downloadDataFile(const std::filesystem::path& fileName, const std::filesystem::path& target);
