/*
 * Rates how well an airport's stands are covered by learned options, and adds invented options to
 * stands. For the rating, each stand is scored once for its real and once for its soft options,
 * and the weighted mean over all stands is scaled to a whole number. For the invented options, a
 * table is chosen by stand kind or airport code, filtered by size, and one entry is appended to
 * the stand's list. Both halves work on the same opts lists, and the fake mark keeps invented
 * entries out of the rating. The random engine is passed in through the context and advances as it
 * is used.
 */
#include "parking/apfQuality.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "parking/apfFormat.h"
#include "refdata/dbaseQueries.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Stand weights by radius (nm as stored; real stands are all below 7 nm).
constexpr double SMALL_STAND_MAX_NM = 7.0;
constexpr double MIDDLE_STAND_MAX_NM = 10.0;
constexpr double SMALL_STAND_WEIGHT = 0.3;
constexpr double MIDDLE_STAND_WEIGHT = 1.5;
constexpr double LARGE_STAND_WEIGHT = 1.0;

// Score of one stand and class: a base for having options at all, plus
// their count, their weekdays and their half-hours, each capped.
constexpr double CLASS_BASE_SCORE = 10000.0;
constexpr std::int64_t SCORE_PER_OPTION = 20;
// Reached at 200 options of one class on one stand; further options no longer raise this part.
constexpr std::int64_t MAX_OPTION_SCORE = 4000;
constexpr std::int64_t SCORE_PER_DAY = 100;
constexpr std::int64_t SCORE_PER_HALF_HOUR = 2;
constexpr std::int64_t MAX_COUNTED_HALF_HOURS = 600;
constexpr double QF_PER_SCORE = 0.00625; // a full stand (15900) rates 99.375
constexpr double MAX_QF = 100.0;
// Ones in the lowest HALF_HOURS_PER_DAY bits, so higher bits of a slot mask add nothing to the
// score. The shift needs a count below 64.
constexpr std::uint64_t HALF_HOUR_BITS = (std::uint64_t{1} << HALF_HOURS_PER_DAY) - 1;

// Both limits are inclusive: exactly 7.0 still weighs 0.3 and exactly 10.0 still weighs 1.5. No
// weight is zero, which the division in lf_qualityFactor relies on.
double lf_standWeight(const ParkPos& stand)
{
    if (stand.radius <= SMALL_STAND_MAX_NM) {
        return SMALL_STAND_WEIGHT;
    }
    if (stand.radius <= MIDDLE_STAND_MAX_NM) {
        return MIDDLE_STAND_WEIGHT;
    }
    return LARGE_STAND_WEIGHT;
}

// The writer applies the same test to choose the options it saves, so a rating covers what a
// learned file would hold. Change both together.
bool lf_counts(const ParkOption& option)
{
    return option.number != 0 && option.fake == 0;
}

// The stand's score for the options of one class (real or soft).
double lf_classScore(const ParkPos& stand, bool real)
{
    std::int64_t count = 0;
    std::int64_t halfHours = 0;
    std::bitset<8> days;
    for (const ParkOption& option : stand.opts) {
        if (!lf_counts(option) || (option.real != 0) != real) {
            continue;
        }
        ++count;
        // bitset::set throws for a position outside the set, so other day values are skipped here.
        // Such an option still counts for the number of options and half-hours. Several options on
        // one day count that day once.
        if (option.day >= 1 && option.day <= 7) {
            days.set(option.day);
        }
        // Half-hours are added up per option, not merged: two options in the same slot count as
        // two. The sum can thus exceed one week's slots, and the cap limits it.
        halfHours += std::popcount(option.hh & HALF_HOUR_BITS);
    }
    // Without an option of this class the base score must not be given, or an empty stand would
    // rate almost as high as a used one.
    if (count == 0) {
        return 0.0;
    }
    return CLASS_BASE_SCORE + static_cast<double>(std::min(SCORE_PER_OPTION * count, MAX_OPTION_SCORE) +
                                                  SCORE_PER_DAY * static_cast<std::int64_t>(days.count()) +
                                                  SCORE_PER_HALF_HOUR * std::min(halfHours, MAX_COUNTED_HALF_HOURS));
}

std::int32_t lf_qualityFactor(double score, double totalWeight)
{
    // One stand with a single option on one day and four half-hours scores 10000 + 20 + 100 + 8 =
    // 10128, times 0.00625 is 63.3, so 63. A full stand's 99.375 rounds to 99. The total weight
    // must not be zero.
    const double value = std::round(score / totalWeight * QF_PER_SCORE);
    return static_cast<std::int32_t>(std::clamp(value, 0.0, MAX_QF));
}

// The order within each table matters: when random choice is off, the first entry that fits the
// stand is taken.
constexpr std::array<FakeCandidate, 5> CARGO_FAKES{
    {{"FDX", "C208"}, {"FDX", "B752"}, {"FDX", "B763"}, {"UPS", "A306"}, {"DHK", "B763"}}};
constexpr std::array<FakeCandidate, 4> CANADA_FAKES{
    {{"ACA", "B789"}, {"ACA", "B38M"}, {"ROU", "A321"}, {"JZA", "CRJ9"}}};
constexpr std::array<FakeCandidate, 7> EUROPE_FAKES{{{"KLM", "B77W"},
                                                     {"SAS", "A320"},
                                                     {"EZY", "A320"},
                                                     {"RYR", "B738"},
                                                     {"DLH", "A320"},
                                                     {"KLM", "B738"},
                                                     {"BAW", "A21N"}}};
// FFT A320 is listed twice on purpose: it is drawn twice as often.
constexpr std::array<FakeCandidate, 10> US_FAKES{{{"UAL", "B77W"},
                                                  {"DAL", "B739"},
                                                  {"JBU", "BCS3"},
                                                  {"FFT", "A320"},
                                                  {"UAL", "B78X"},
                                                  {"UAL", "B738"},
                                                  {"AAL", "B738"},
                                                  {"SKW", "E75L"},
                                                  {"SWA", "B737"},
                                                  {"FFT", "A320"}}};
constexpr std::array<FakeCandidate, 3> EAST_ASIA_FAKES{{{"ANA", "A20N"}, {"JAL", "A35K"}, {"JAL", "B738"}}};
constexpr std::array<FakeCandidate, 3> CHINA_FAKES{{{"CSA", "A320"}, {"CES", "A333"}, {"CES", "A321"}}};
constexpr std::array<FakeCandidate, 19> PRIVATE_FAKES{{{"PVT", "C172"},
                                                       {"PVT", "C206"},
                                                       {"PVT", "P28A"},
                                                       {"PVT", "PC12"},
                                                       {"PVT", "C550"},
                                                       {"PVT", "TBM9"},
                                                       {"PVT", "LJ25"},
                                                       {"PVT", "GLF6"},
                                                       {"PVT", "FA6X"},
                                                       {"PVT", "FA8X"},
                                                       {"PVT", "GLF4"},
                                                       {"PVT", "GLF5"},
                                                       {"PVT", "LJ60"},
                                                       {"PVT", "DHC7"},
                                                       {"PVT", "DH8A"},
                                                       {"PVT", "DH8C"},
                                                       {"PVT", "E550"},
                                                       {"PVT", "CL30"},
                                                       {"PVT", "GA6C"}}};
// Taken without a size test.
constexpr FakeCandidate HELI_FAKE{"PVT", "EC35"};
// For stands that are neither heli, cargo nor ramp, at airports whose first letter has no table.
constexpr FakeCandidate OTHER_FAKE{"ZZZ", "B738"};

// The airport's passenger table by the first letter of its code; empty for
// any other letter.
FakeTable lf_regionalFakes(const std::string& airportCode)
{
    // An empty code is mapped to '\0' because front() must not be called on an empty string. The
    // letters are compared as capitals only, so a lower-case code gets no table.
    switch (airportCode.empty() ? '\0' : airportCode.front()) {
    case 'C': return CANADA_FAKES;
    case 'E': return EUROPE_FAKES;
    case 'K': return US_FAKES;
    case 'R': return EAST_ASIA_FAKES;
    case 'Z': return CHINA_FAKES;
    default: return {};
    }
}

// The first mark that is set decides: heli before cargo before ramp. When a chosen table has no
// fitting entry the list stays empty, with no fallback to another table, and the stand gets no
// fake.
std::vector<FakeCandidate> lf_fakeCandidates(const ParkPos& stand, FakeTable regional, const ReferenceData& data)
{
    std::vector<FakeCandidate> candidates;
    if (stand.heli != 0) {
        candidates.push_back(HELI_FAKE);
    } else if (stand.cargo != 0) {
        addFittingFakeCandidates(stand, candidates, CARGO_FAKES, data);
    } else if (stand.ramp != 0) {
        addFittingFakeCandidates(stand, candidates, PRIVATE_FAKES, data);
    } else if (!regional.empty()) {
        addFittingFakeCandidates(stand, candidates, regional, data);
    } else {
        candidates.push_back(OTHER_FAKE);
    }
    return candidates;
}

} // namespace

QualityFactorPair gf_calcQualityFactors(const std::vector<ParkPos>& stands)
{
    const bool anyOption = std::ranges::any_of(stands, [](const ParkPos& stand) {
        return std::ranges::any_of(stand.opts, [](const ParkOption& option) { return option.fake == 0; });
    });
    // Also covers an empty list, so at least one stand, and with it a positive total weight, is
    // certain below. Stands holding nothing but fake options count as having none.
    if (!anyOption) {
        return {};
    }
    double totalWeight = 0.0;
    double realScore = 0.0;
    double softScore = 0.0;
    for (const ParkPos& stand : stands) {
        const double weight = lf_standWeight(stand);
        // Stands without options add their weight but no score and so pull the result down: one
        // stand scoring 10128 beside an equally heavy empty one gives 31.65, rounded to 32.
        totalWeight += weight;
        realScore += lf_classScore(stand, true) * weight;
        softScore += lf_classScore(stand, false) * weight;
    }
    return {lf_qualityFactor(realScore, totalWeight), lf_qualityFactor(softScore, totalWeight)};
}

FakeRegistrationContext gf_fakeRegistrationContextNow(const ReferenceData& data)
{
    // The clock and the setting are read once here, so all stands of one run share a slot. The
    // reference data is held by reference and must outlive the context.
    return {data, gf_weekdayAndHalfHour(), RANDOM.value(), g_randomEngine};
}

void addFittingFakeCandidates(const ParkPos& stand, std::vector<FakeCandidate>& candidates, FakeTable table,
                              const ReferenceData& data)
{
    // Appends to what the list already holds and keeps duplicates, which the repeated row in
    // US_FAKES depends on: if all ten rows fit, that pair is drawn from two of ten places.
    for (const FakeCandidate& candidate : table) {
        if (gf_standSizeMatches(stand, gf_halfWingspanNm(data, candidate.type))) {
            candidates.push_back(candidate);
        }
    }
}

void makeFakeRegistrations(const std::string& airportCode, std::vector<ParkPos>& stands,
                           const FakeRegistrationContext& context)
{
    // Must come before the shift below, which is undefined for a slot of 64 or more. No stand has
    // been touched yet when this returns.
    if (!gf_isValidWeekdayHalfHour(context.now)) {
        gf_logAlert(fmt::format("makeFakeRegistrations {}: the traffic clock gives no half-hour, no fake options",
                                airportCode));
        return;
    }
    const std::uint32_t weekday = gf_weekdayOf(context.now);
    const std::uint64_t slotBit = std::uint64_t{1} << gf_halfHourOf(context.now);
    const FakeTable regional = lf_regionalFakes(airportCode);
    // Advances only when a stand gets a fake, so the numbers have no gaps: if the second stand has
    // no candidate, the third gets REGFAKE2. Each call starts at 1 again and does not look for
    // earlier fakes, so a second call adds another one per stand.
    std::uint32_t k = 1;
    for (ParkPos& stand : stands) {
        const std::vector<FakeCandidate> candidates = lf_fakeCandidates(stand, regional, context.data);
        if (candidates.empty()) {
            continue;
        }
        std::size_t pick = 0;
        // The engine is used only when there is a real choice. Stands with one candidate take no
        // draw, which matters when a fixed seed has to give repeatable results.
        if (context.random && candidates.size() >= 2) {
            pick = static_cast<std::size_t>(context.engine() % candidates.size());
        }
        ParkOption fake;
        fake.airl = candidates[pick].airl;
        fake.type = candidates[pick].type;
        fake.reg = fmt::format("REGFAKE{}", k);
        fake.cs = fmt::format("FAKE{}", k);
        fake.hh = slotBit;
        // One above the last option's number, so the list must already be in ascending order:
        // after an option numbered 4 the fake gets 5.
        fake.number = stand.opts.empty() ? 1 : stand.opts.back().number + 1;
        fake.day = weekday;
        fake.origin = 1;
        fake.real = 0;
        fake.fake = 1;
        stand.opts.push_back(std::move(fake));
        ++k;
    }
}
