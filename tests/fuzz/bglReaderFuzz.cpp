// The BGL pre-check and reader on raw bytes, with no file system. A damaged
// file may only end in BglFormatError naming the file; the work stays within
// twice the file's size, and every stand handed on has a finite position
// inside the world, a finite heading and a radius the filters allow.
#include "scenery/bglReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void lf_bglRequire(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "reader rule broken: %s\n", what);
        std::abort();
    }
}

class CheckingSink final : public AirportSink, public ReportSink {
public:
    void airportRead(BglAirport&& airport) override
    {
        lf_bglRequire(airport.file.icao.size() == 4, "a 4-character code");
        lf_bglRequire(airport.helipads <= airport.file.stands.size(), "helipads among the stands");
        for (const ParkPos& stand : airport.file.stands) {
            lf_bglRequire(!stand.id.empty(), "a stand name");
            lf_bglRequire(std::isfinite(stand.lat) && std::fabs(stand.lat) <= 90.0, "a latitude");
            lf_bglRequire(std::isfinite(stand.lon) && std::fabs(stand.lon) <= 180.0, "a longitude");
            lf_bglRequire(std::isfinite(stand.heading), "a finite heading");
            lf_bglRequire(std::isfinite(stand.radius) && stand.radius > 0.0 && stand.radius < 1.0, "a radius");
        }
        lf_bglRequire(airport.file.altitude >= -1500 && airport.file.altitude <= 15000, "an elevation");
    }
    void unrecognisedAirport() override
    {
        lf_bglRequire(!m_ended, "one end");
        m_ended = true;
    }
    void addLine(std::string) override {}

private:
    bool m_ended = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    (void)bglHasAirportSection(bytes);
    for (const bool msfs2020 : {true, false}) {
        CheckingSink sink;
        BglLayoutSink layout;
        BglReadCount count;
        try {
            gf_walkBgl(bytes, "fuzz.bgl", msfs2020, sink, sink, layout, count);
        } catch (const BglFormatError& e) {
            lf_bglRequire(e.file() == "fuzz.bgl", "the error names the file");
        }
        lf_bglRequire(count.reads <= 2 * size + 64, "work within the file's size");
    }
    return 0;
}
