/*
 * Passes each request to gf_downloadFile with the object's own handle and the size limit.
 */
#include "parking/apfDownloader.h"

#include "parking/apfLimits.h"

bool CurlAirportDownloader::download(const std::string& address, const std::filesystem::path& target)
{
    return gf_downloadFile(m_handle, address, target, false, MAX_APF_FILE_BYTES);
}
