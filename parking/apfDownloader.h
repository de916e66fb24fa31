#pragma once
// How airport files come from the download server: one blocking download of
// an address into a file. The program downloads with libcurl; tests answer
// from memory and count the requests.
#include "core/download.h"

#include <filesystem>
#include <string>

class AirportDownloader {
public:
    AirportDownloader() = default;
    virtual ~AirportDownloader() = default;
    AirportDownloader(const AirportDownloader&) = delete;
    AirportDownloader& operator=(const AirportDownloader&) = delete;

    // True when the whole file arrived with status 200 and lies at target;
    // otherwise target is as it was.
    virtual bool download(const std::string& address, const std::filesystem::path& target) = 0;
};

// The server through gf_downloadFile, one curl handle for all requests (the
// worker's only). A body above MAX_APF_FILE_BYTES, which no reader would
// accept, is cut off, so a broken server cannot fill the disk.
class CurlAirportDownloader final : public AirportDownloader {
public:
    bool download(const std::string& address, const std::filesystem::path& target) override;

private:
    CurlHandle m_handle;
};
