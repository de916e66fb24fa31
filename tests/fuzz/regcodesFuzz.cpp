// The registration-code readers on raw bytes. The first byte chooses the
// reader: even, a user's TXT file through the character set detection and
// line decoding a file gets, each line through the line reader; odd, the
// text of an AIG-regcodes.xml. The entries must be ones the merge can take.
#include "core/fileUtil.h"
#include "liveries/regcodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The user file's codes outside these lengths are refused.
constexpr std::size_t MIN_TXT_CODE = 3;
constexpr std::size_t MAX_TXT_CODE = 12;

void lf_check(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const bool aig = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<RegcodeEntry> entries;
    if (aig) {
        gf_readAigRegcodesText(bytes, entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            lf_check(!entries[i].title.empty());
            // A title repeating its predecessor is dropped.
            lf_check(i == 0 || entries[i].title != entries[i - 1].title);
            for (const std::string& code : entries[i].regcodes) {
                lf_check(!code.empty());
            }
        }
        return 0;
    }
    std::vector<std::string> lines;
    if (!gf_decodeTextLines(gf_detectCharsetOfBytes(bytes), bytes, lines)) {
        return 0;
    }
    for (const std::string& line : lines) {
        gf_readRegcodeLine(line, "C:\\MSFS\\input\\my_regcodes\\fuzz.TXT", entries);
    }
    for (const RegcodeEntry& entry : entries) {
        // An entry without codes is a don't-use title: never an empty one.
        lf_check(!entry.regcodes.empty() || !entry.title.empty());
        for (const std::string& code : entry.regcodes) {
            lf_check(code.size() >= MIN_TXT_CODE && code.size() <= MAX_TXT_CODE);
        }
    }
    return 0;
}
