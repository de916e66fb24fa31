/*
 * Builds datagrams that strain a receiver of traffic records: too long, exactly as long as a set
 * size, or broken in content. Apart from one blob of raw bytes, each starts as a well-formed
 * record for a made-up aircraft and is then spoiled in one respect. Every such record has its own
 * address and callsign, so its effect can be told from the others'.
 */
#include "tools/rtstandin/hostile.h"

#include "tools/rtstandin/replay.h"

#include <string_view>

namespace rtstandin {
namespace {

// A climbing airliner just west of Zurich: valid in every field.
ReplayPoint lf_validPoint(std::uint32_t icaoAddress, std::string callsign)
{
    ReplayPoint p;
    p.icaoAddress = icaoAddress;
    p.latDeg = 47.4700;
    p.lonDeg = 8.5100;
    p.altFt = 4000.0;
    p.gsKt = 180.0;
    p.trackDeg = 280.0;
    p.vsFpm = 1500.0;
    p.callsign = std::move(callsign);
    p.type = "A320";
    p.category = "A3";
    return p;
}

// A valid record made longer: the padding sits in the fields the program ignores.
std::string lf_padded(std::string record, std::size_t bytes)
{
    // The comma closes the last real field, so the padding lands in a field of its own. The result
    // is exactly the given number of bytes, and a record already longer would be cut.
    record += ",";
    record.resize(bytes, 'x');
    return record;
}

std::string lf_withField(std::string_view record, std::size_t index, std::string_view value)
{
    std::string out;
    std::size_t field = 0;
    std::size_t start = 0;
    // Fields count from 0: "a,b,c" with index 1 and "x" gives "a,x,c". An index past the last
    // field leaves the record as it was.
    for (;;) {
        const auto comma = record.find(',', start);
        out += field == index ? value : record.substr(start, comma - start);
        if (comma == std::string_view::npos) {
            return out;
        }
        out += ',';
        start = comma + 1;
        ++field;
    }
}

std::string lf_binaryBlob()
{
    std::string blob;
    for (int i = 0; i < 256; ++i) {
        blob += static_cast<char>(i); // NUL, commas, CR, LF and bytes above 127 included
    }
    return blob;
}

std::vector<std::string> lf_malformed(double unixSeconds)
{
    const std::string record = gf_formatRecord(lf_validPoint(0xF003, "HOSTILE3"), unixSeconds);
    // The first ten fields only.
    std::size_t cut = 0;
    // Each turn steps just past the next comma, so cut ends behind the tenth; cut - 1 below drops
    // that comma as well.
    for (int commas = 0; commas < 10; ++commas) {
        cut = record.find(',', cut) + 1;
    }
    const std::string nanRecord =
        lf_withField(lf_withField(gf_formatRecord(lf_validPoint(0xF004, "HOSTILE4"), unixSeconds), 2, "nan"), 3, "nan");
    const std::string longRegistration =
        lf_withField(gf_formatRecord(lf_validPoint(0xF005, "HOSTILE5"), unixSeconds), 11, "HB-ABCDEFGHIJ");
    return {record.substr(0, cut - 1), nanRecord, longRegistration, lf_binaryBlob()};
}

} // namespace

std::vector<std::string> gf_hostileDatagrams(HostileMode mode, double unixSeconds)
{
    switch (mode) {
    case HostileMode::Oversized:
        return {lf_padded(gf_formatRecord(lf_validPoint(0xF001, "HOSTILE1"), unixSeconds), OVERSIZED_BYTES)};
    case HostileMode::Exact16384:
        return {lf_padded(gf_formatRecord(lf_validPoint(0xF002, "HOSTILE2"), unixSeconds), EXACT_BUFFER_BYTES)};
    case HostileMode::Malformed: return lf_malformed(unixSeconds);
    }
    return {};
}

} // namespace rtstandin
