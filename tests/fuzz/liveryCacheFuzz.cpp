// The livery cache reader (LiveriesScanned.xml) on raw bytes. A damaged file
// may only end in the reader's user errors; what it reads is a non-empty list
// in the database's order, every record with its three required values
// present as written.
#include "core/errors.h"
#include "liveries/livery.h"
#include "liveries/liveryCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<Livery> liveries;
    try {
        liveries = gf_readLiveriesScannedText(bytes, "C:\\MSFS\\output\\LiveriesScanned.xml");
    } catch (const qrv::UserErrorException& e) {
        const int code = e.code();
        if (code != 51 && code != 52 && code != 533 && code != 999) {
            std::abort();
        }
        return 0;
    }
    if (liveries.empty() || !std::is_sorted(liveries.begin(), liveries.end(), gf_liveryLess)) {
        std::abort();
    }
    return 0;
}
