// libFuzzer target: any bytes as an airport parking file, in memory. They
// are read as an archived file, and merged as a learned file onto a small
// fixed archived file; each stand list that a load would keep is then
// numbered and linked. Besides crashes and sanitizer reports, it stops on an
// escaping exception and on a list that breaks what the engine relies on:
// stands finite and within range, the limits, numbers 1..n, and overlap
// lists that are exactly what the pair formula gives.
#include "parking/apfLimits.h"
#include "parking/apfLoad.h"
#include "parking/apfMerge.h"
#include "parking/apfOverlaps.h"
#include "parking/parkingRecords.h"
#include "refdata/referenceData.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Three stands, A1 and A2 overlapping, as the load tests use.
constexpr std::string_view FIXED_ARCHIVED = R"(<?xml version="1.0"?>
<meta>
	<info name="author" value="hand" />
	<info name="version" value="11.3.0" />
	<info name="date" value="Sep 03, 2015" />
</meta>
<parameters>
	<parameter name="airport_name" value="Test Field" />
	<parameter name="publisher" value="stock" />
	<parameter name="altitude" value="1417" />
</parameters>
<parkpositions>
	<parkpos id="A1" latitude="47.450000" longitude="8.550000" heading="90.0" radius="20.0" cargo="false" ramp="false">
		<opt reg="" airl="SWR" type="A320" cs="SWR12" hh="10,11" day="3" />
	</parkpos>
	<parkpos id="A2" latitude="47.450300" longitude="8.550000" heading="90.0" radius="20.0" cargo="false" ramp="false" />
	<parkpos id="B1" latitude="47.460000" longitude="8.560000" heading="180.0" radius="30.0" cargo="true" ramp="false" />
</parkpositions>
)";

// Above this the overlap lists are checked against the formula for a sample
// of stands only: the full pair check is quadratic.
constexpr std::size_t FULL_PAIR_CHECK_STANDS = 400;

const ReferenceData& lf_data()
{
    static const ReferenceData data = fakeReferenceData::make();
    return data;
}

void lf_require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "parking file breaks: %s\n", what);
        std::abort();
    }
}

void lf_checkStands(const std::vector<ParkPos>& stands)
{
    lf_require(stands.size() <= MAX_APF_STANDS, "more stands than the limit");
    std::size_t options = 0;
    for (const ParkPos& s : stands) {
        lf_require(std::isfinite(s.lat) && std::isfinite(s.lon) && std::isfinite(s.heading) && std::isfinite(s.radius),
                   "a stand value is not finite");
        lf_require(s.lat >= -90.0 && s.lat <= 90.0, "latitude out of range");
        lf_require(s.lon >= -180.0 && s.lon <= 180.0, "longitude out of range");
        lf_require(s.radius >= 0.0 && s.radius < 1.0, "radius not within 0..1 nm");
        lf_require(s.opts.size() <= MAX_APF_OPTIONS_PER_STAND, "more options on a stand than the limit");
        options += s.opts.size();
    }
    lf_require(options <= MAX_APF_OPTIONS, "more options than the limit");
}

// Overlap lists: ascending numbers of other stands, the lowest the formula
// links, cut at the limit.
void lf_checkLinked(const std::vector<ParkPos>& stands)
{
    const std::size_t n = stands.size();
    const std::size_t step = n <= FULL_PAIR_CHECK_STANDS ? 1 : n / 64;
    for (std::size_t i = 0; i < n; ++i) {
        const ParkPos& s = stands[i];
        lf_require(s.number == i + 1, "numbers do not run 1..n");
        lf_require(s.overlaps.size() <= MAX_APF_OVERLAPS_PER_STAND, "more overlaps on a stand than the limit");
        for (std::size_t k = 0; k < s.overlaps.size(); ++k) {
            const std::uint32_t other = s.overlaps[k];
            lf_require(other >= 1 && other <= n, "overlap outside 1..n");
            lf_require(other != s.number, "a stand overlaps itself");
            lf_require(k == 0 || s.overlaps[k - 1] < other, "overlaps not ascending");
        }
        if (i % step != 0) {
            continue;
        }
        std::vector<std::uint32_t> expected;
        for (std::size_t j = 0; j < n && expected.size() < MAX_APF_OVERLAPS_PER_STAND; ++j) {
            if (j != i && gf_standsOverlap(s, stands[j])) {
                expected.push_back(static_cast<std::uint32_t>(j + 1));
            }
        }
        lf_require(s.overlaps == expected, "overlaps differ from the pair formula");
    }
}

void lf_linkAndCheck(std::vector<ParkPos>& stands)
{
    lf_checkStands(stands);
    gf_numberAndLinkStands(stands);
    lf_checkStands(stands);
    lf_checkLinked(stands);
}

void lf_run(std::string_view bytes)
{
    ArchivedApf archived;
    if (gf_parseArchivedApf(archived, bytes, "fuzz.xml", lf_data()).empty()) {
        lf_linkAndCheck(archived.stands);
    }

    static ArchivedApf fixed;
    static const bool fixedRead = gf_parseArchivedApf(fixed, FIXED_ARCHIVED, "fixed.xml", lf_data()).empty();
    lf_require(fixedRead, "the fixed archived file does not read");
    LearnedApf learned;
    if (!gf_parseLearnedApf(learned, bytes, "learned.xml", lf_data()).empty()) {
        return;
    }
    // As the load does: a handmade file starts from nothing, and a merge
    // that breaks a limit is dropped.
    std::vector<ParkPos> merged;
    if (!learned.handmade) {
        merged = fixed.stands;
    }
    if (gf_mergeLearned(merged, learned, "learned.xml").empty()) {
        lf_linkAndCheck(merged);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        lf_run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception escaped: %s\n", e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "exception escaped\n");
        std::abort();
    }
    return 0;
}
