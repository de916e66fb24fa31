// The aircraft.cfg parser on raw bytes, through the character set detection
// and line decoding a file gets. The first byte chooses the variant (IVAO
// library or plain) and whether texture folders exist. Every livery offered
// must be one the simulator can be given.
#include "core/fileUtil.h"
#include "liveries/cfgParser.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// The bound is inclusive: an id of 12 bytes passes, one of 13 stops the run, and an empty id is
// accepted.
constexpr std::size_t MAX_ATC_ID = 12;

// Built on the first call and shared, read-only, by every later input, so an input's result does
// not depend on those before it.
const ReferenceData& lf_data()
{
    static const ReferenceData data = [] {
        ReferenceData d = fakeReferenceData::make();
        fakeReferenceData::addZurichTypes(d);
        d.icaoAirlines.insert({"SWR", "EDW", "DLH", "ZZZ", "KLM"});
        d.typeFixes["A32N"] = "A20N";
        return d;
    }();
    return data;
}

// An empty text counts as untrimmed, so the title check also refuses empty titles. The empty test
// must come first, as front() and back() need a character.
bool lf_trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return !text.empty() && !blank(text.front()) && !blank(text.back());
}

// Holds for one to four bytes without a-z: "A20N" passes, "a20n" and "A320N" fail. Digits and
// other bytes are not looked at.
bool lf_upperType(std::string_view type)
{
    if (type.empty() || type.size() > 4) {
        return false;
    }
    for (const char c : type) {
        if (c >= 'a' && c <= 'z') {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no mode to read, and size - 1 would wrap around.
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> lines;
    if (!gf_decodeTextLines(gf_detectCharsetOfBytes(bytes), bytes, lines)) {
        return 0;
    }
    static const std::unordered_set<std::string> dontUse{"Airbus A330-900neo WHITE"};
    const CfgParseContext context{lf_data(), dontUse, (mode & 2) != 0};
    const bool texturesExist = (mode & 4) != 0;
    // Mode 5 (bits 1 and 4) takes the IVAO reader with textures reported present for whatever
    // folder it asks about; in the plain variant bit 4 has no effect.
    const CfgFileResult result =
        (mode & 1) != 0
            ? gf_parseIvaoAircraftCfg(1, "C:\\Community\\IVAO_MTL\\SimObjects\\Airplanes\\X\\aircraft.cfg", lines,
                                      context, [texturesExist](const std::filesystem::path&) { return texturesExist; })
            : gf_parseAircraftCfg(1, "C:\\Community\\pkg\\SimObjects\\Airplanes\\X\\aircraft.cfg", lines, context);
    for (const OfferedLivery& offered : result.offered) {
        const Livery& livery = offered.livery;
        if (!lf_trimmed(livery.title) || livery.airl.empty() || !lf_upperType(livery.type) ||
            livery.atcid.size() > MAX_ATC_ID || dontUse.contains(livery.title)) {
            std::abort();
        }
    }
    return 0;
}
