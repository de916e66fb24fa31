/*
 * Fetches a web address into a file through libcurl. The body streams through a write callback
 * into a ".part" file next to the target, and a rename puts it in place once the transfer, the
 * closing of the file and the status have all passed. Two callbacks can abort a transfer: the
 * write callback on too large a body or a disk error, the progress callback on close-down.
 * Timeouts come from limits shared under a mutex and copied at the start of each transfer.
 * Failures are returned as false, not thrown.
 */
#include "core/download.h"

#include "core/log.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "core/version.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#ifndef BWX_DOWNLOAD_BASE
#define BWX_DOWNLOAD_BASE "https://download.brindlewax.app/downloads/"
#endif

namespace {

std::once_flag g_curlInit;
std::mutex g_limitsMutex;
DownloadLimits g_limits;

// State of one transfer, handed to lf_writeBlock through libcurl's user pointer. written stays at
// or below maxBytes; capped tells a body that grew too large from other write failures.
struct BodySink {
    std::ofstream& out;
    std::uintmax_t written = 0;
    std::uintmax_t maxBytes = UNLIMITED_DOWNLOAD_BYTES;
    bool capped = false;
};

size_t lf_writeBlock(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<BodySink*>(userData);
    // The comparison subtracts because written + bytes could overflow when the cap is the largest
    // integer. With a cap of 100 and 90 written, a block of 20 exceeds the remaining 10 and none
    // of it is written.
    const std::uintmax_t bytes = size * count;
    // A short count makes libcurl abort: the server sent more than it may.
    if (bytes > sink->maxBytes - sink->written) {
        sink->capped = true;
        return 0;
    }
    sink->written += bytes;
    sink->out.write(data, static_cast<std::streamsize>(bytes));
    return sink->out.good() ? bytes : 0;
}

int lf_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero aborts the transfer: close-down must not wait for a slow server.
    return g_closingDown.load() ? 1 : 0;
}

// Test-only: a CA file for a loopback HTTPS server (schannel under Wine has
// no system store to verify against).
void lf_applyTestCa(CURL* curl)
{
    if (const char* caFile = std::getenv("BRINDLEWAX_TEST_CA_FILE"); caFile != nullptr && *caFile != '\0') {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    }
}

void lf_removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

void gf_initDownloads()
{
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle::CurlHandle()
{
    // The global set-up has to precede curl_easy_init; call_once makes it harmless to repeat for
    // every handle. A failed init leaves a null handle, which valid() reports.
    gf_initDownloads();
    m_handle = curl_easy_init();
}

CurlHandle::~CurlHandle()
{
    if (m_handle != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_handle));
    }
}

void gf_setDownloadLimits(const DownloadLimits& limits)
{
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

DownloadLimits gf_downloadLimits()
{
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

std::string gf_downloadBase()
{
    if (const char* base = std::getenv("BRINDLEWAX_DOWNLOAD_BASE"); base != nullptr && *base != '\0') {
        return base;
    }
    return BWX_DOWNLOAD_BASE;
}

std::string gf_dataFileAddress(std::string_view fileName)
{
    return fmt::format("{}{}/{}", gf_downloadBase(), g_programVersion.major, fileName);
}

bool gf_downloadFile(CurlHandle& handle, const std::string& address, const std::filesystem::path& target,
                     bool /*binaryMode*/, std::uintmax_t maxBodyBytes)
{
    if (!handle.valid()) {
        return false;
    }
    std::filesystem::path part = target;
    // Appended to the full name, so "a.xml" becomes "a.xml.part" in the same folder and the rename
    // stays within one volume.
    part += ".part";
    try {
        long status = 0;
        CURLcode code = CURLE_OK;
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            if (!out) {
                gf_logLine(fmt::format("Could not open output file: {}", gf_pathToUtf8(target)));
                return false;
            }
            const DownloadLimits limits = gf_downloadLimits();
            auto* curl = static_cast<CURL*>(handle.get());
            // Drops the options of an earlier transfer, so a reused handle starts from defaults.
            // Everything needed must therefore be set again below.
            curl_easy_reset(curl);
            curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
            curl_easy_setopt(curl, CURLOPT_USERAGENT, "BWAX");
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &lf_writeBlock);
            BodySink sink{out, 0, maxBodyBytes};
            // libcurl keeps this pointer to a local variable; it is set anew before each transfer
            // on the handle.
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
            curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
            // Keeps libcurl from using signals for timeouts, which do not suit a program with
            // several threads.
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTimeout.count()));
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
            // Without this libcurl does not call the progress function, and close-down could not
            // interrupt the transfer.
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &lf_progress);
            lf_applyTestCa(curl);
            code = curl_easy_perform(curl);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            if (sink.capped) {
                gf_logLine(fmt::format("Download of '{}' stopped: more than {} bytes", address, maxBodyBytes));
            }
            // Closing flushes the last buffered bytes, so a full disk may show up only here. It
            // also releases the file before the rename or removal, which Windows can refuse for an
            // open file.
            out.close();
            if (code == CURLE_OK && !out) {
                code = CURLE_WRITE_ERROR;
            }
        }
        // Only a complete 200 answer counts: a redirect's body is no data file.
        if (code != CURLE_OK || status != 200) {
            lf_removeQuietly(part);
            return false;
        }
        // Replaces an existing target. If it throws, the handler below removes the part file and
        // returns false.
        std::filesystem::rename(part, target);
        return true;
    } catch (const std::exception& e) {
        lf_removeQuietly(part);
        gf_logLine(fmt::format("Downloader exception: '{}', {} => {}", e.what(), address, gf_pathToUtf8(target)));
        return false;
    }
}

bool gf_downloadDataFile(const std::filesystem::path& fileName, const std::filesystem::path& target)
{
    CurlHandle handle;
    const std::string address = gf_dataFileAddress(gf_pathToUtf8(fileName));
    const bool ok = gf_downloadFile(handle, address, target, true);
    if (ok) {
        gf_logLine(fmt::format("Downloaded '{}' to '{}'", address, gf_pathToUtf8(target)));
    } else {
        gf_logAlert(fmt::format("Downloading '{}' failed !", address));
    }
    return ok;
}
