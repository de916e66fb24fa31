#include "tools/parking/seedWeek.h"

#include "core/geodesy.h"
#include "core/timeUtc.h"
#include "parking/apfFormat.h"

#include <fmt/format.h>

#include <limits>
#include <unordered_map>

namespace parkingtool {
namespace {

constexpr std::uint32_t HALF_HOURS_PER_DAY = 48;
constexpr std::uint32_t STAY_NUMBER_BASE = 100; // callsign numbers start here

// Spans of common types, from the FAA table the reference data is built from
// (span with winglets where given, in metres to two places, halved). Fixed
// here so the week does not depend on which database was built or found.
constexpr SeedType SEED_TYPES[] = {
    {"C172", 5.500},  {"PC12", 8.125},  {"C25A", 7.590},  {"C56X", 8.580},  {"CL60", 9.800},  {"CRJ9", 12.420},
    {"DH8D", 14.220}, {"AT76", 13.520}, {"E190", 14.355}, {"E195", 14.355}, {"SU95", 13.900}, {"BCS1", 17.540},
    {"BCS3", 17.540}, {"A319", 17.905}, {"A320", 17.905}, {"A20N", 17.905}, {"A21N", 17.905}, {"B738", 17.890},
    {"B38M", 17.955}, {"B752", 20.545}, {"B763", 25.450}, {"A333", 30.145}, {"A339", 32.005}, {"B772", 30.465},
    {"B77W", 32.400}, {"B789", 30.070}, {"A359", 32.370}, {"B744", 29.825}, {"B748", 34.200}, {"A388", 39.885},
};

// splitmix64: a small generator whose output is fixed by its seed alone, on
// every compiler (the standard distributions are not).
class SeedStream {
public:
    explicit SeedStream(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 .. count-1; count > 0. The bias of the modulo is far below anything
    // a week of made-up stays could show.
    std::uint32_t below(std::size_t count) { return static_cast<std::uint32_t>(next() % count); }

private:
    std::uint64_t m_state;
};

// FNV-1a over the airport, the stand and the day: each stand's week stays
// the same when other stands are added or removed.
std::uint64_t lf_seedOf(const std::string& icao, const std::string& standId, std::uint32_t day)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : fmt::format("{}/{}/{}", icao, standId, day)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

// The airline codes of each stand id; a stand the ground network gives no
// codes takes those of the nearest stand with codes, since stands of one
// apron serve the same operators.
class StandAirlines {
public:
    explicit StandAirlines(const std::vector<GroundnetStand>& groundnet)
    {
        for (const GroundnetStand& stand : groundnet) {
            m_byId.emplace(stand.id, &stand);
            if (!stand.airlineCodes.empty() && !stand.heli && !stand.ramp) {
                m_coded.push_back(&stand);
            }
        }
    }

    std::vector<std::string> of(const ParkPos& stand) const
    {
        if (const auto found = m_byId.find(stand.id); found != m_byId.end() && !found->second->airlineCodes.empty()) {
            return found->second->airlineCodes;
        }
        const GroundnetStand* nearest = nullptr;
        double nearestNm = std::numeric_limits<double>::infinity();
        for (const GroundnetStand* coded : m_coded) {
            const double distNm = gf_distanceNm({stand.lat, stand.lon}, {coded->latDeg, coded->lonDeg});
            if (distNm < nearestNm) {
                nearestNm = distNm;
                nearest = coded;
            }
        }
        return nearest == nullptr ? std::vector<std::string>{} : nearest->airlineCodes;
    }

private:
    std::unordered_map<std::string, const GroundnetStand*> m_byId;
    std::vector<const GroundnetStand*> m_coded;
};

bool lf_liveryMatches(const LiveryPairs& liveries, const std::string& airline, std::string_view type)
{
    return liveries.contains({airline, std::string(type)}) || liveries.contains({"ZZZ", std::string(type)});
}

using AirlineType = std::pair<std::string, std::string>;

std::vector<AirlineType> lf_pairsFor(const ParkPos& stand, const std::vector<std::string>& airlines,
                                     const LiveryPairs* liveries)
{
    std::vector<AirlineType> pairs;
    for (const std::string& airline : airlines) {
        for (const SeedType& type : SEED_TYPES) {
            if (gf_standSizeMatches(stand, type.halfSpanM / METRES_PER_NM) &&
                (liveries == nullptr || lf_liveryMatches(*liveries, airline, type.type))) {
                pairs.emplace_back(airline, type.type);
            }
        }
    }
    return pairs;
}

std::uint64_t lf_halfHours(std::uint32_t first, std::uint32_t count)
{
    return ((std::uint64_t{1} << count) - 1) << first;
}

// The day is cut into as many equal windows as it has stays, one stay in
// each: stays on one stand never overlap, as aircraft on one stand cannot.
void lf_seedDay(ParkPos& stand, const std::vector<AirlineType>& pairs, SeedStream& stream, std::uint32_t day,
                std::size_t& stayCount)
{
    const std::uint32_t stays = stream.below(SEED_MAX_STAYS_PER_DAY + 1);
    if (stays == 0) {
        return;
    }
    const std::uint32_t window = HALF_HOURS_PER_DAY / stays;
    for (std::uint32_t i = 0; i < stays; ++i) {
        const std::uint32_t length =
            SEED_MIN_STAY_HALF_HOURS + stream.below(SEED_MAX_STAY_HALF_HOURS - SEED_MIN_STAY_HALF_HOURS + 1);
        const std::uint32_t first = i * window + stream.below(window - length + 1);
        const AirlineType& pair = pairs[stream.below(pairs.size())];
        const bool departsUnderOtherCallsign = stream.below(3) == 0;
        ++stayCount;
        const std::size_t flight = STAY_NUMBER_BASE + 2 * stayCount;
        ParkOption option;
        option.airl = pair.first;
        option.type = pair.second;
        option.reg = fmt::format("SYN{:04}", stayCount);
        option.cs = fmt::format("{}{}", pair.first, flight);
        if (departsUnderOtherCallsign) {
            option.cs2 = fmt::format("{}{}", pair.first, flight + 1);
        }
        option.hh = lf_halfHours(first, length);
        option.number = static_cast<std::uint32_t>(stand.opts.size() + 1);
        option.day = day;
        option.origin = 0;
        option.real = 1;
        stand.opts.push_back(std::move(option));
    }
}

} // namespace

std::span<const SeedType> gf_seedTypes()
{
    return SEED_TYPES;
}

SeedWeekCounts gf_seedWeek(std::vector<ParkPos>& stands, const std::vector<GroundnetStand>& groundnet,
                           const std::string& icao, const LiveryPairs* liveries)
{
    SeedWeekCounts counts;
    const StandAirlines airlines(groundnet);
    for (ParkPos& stand : stands) {
        stand.opts.clear();
        if (stand.heli != 0) {
            ++counts.heliStands;
            continue;
        }
        const std::vector<std::string> standAirlines =
            stand.ramp != 0 ? std::vector<std::string>{std::string(SEED_PRIVATE_AIRLINE)} : airlines.of(stand);
        const std::vector<AirlineType> pairs = lf_pairsFor(stand, standAirlines, liveries);
        if (pairs.empty()) {
            ++counts.standsWithoutPair;
            continue;
        }
        ++counts.seededStands;
        for (std::uint32_t day = 1; day <= DAYS_PER_WEEK; ++day) {
            SeedStream stream(lf_seedOf(icao, stand.id, day));
            lf_seedDay(stand, pairs, stream, day, counts.stays);
        }
    }
    return counts;
}

std::string gf_seedWeekCountsText(const SeedWeekCounts& counts)
{
    return fmt::format("{} stays on {} stands ({} heli, {} without a fitting pair)", counts.stays, counts.seededStands,
                       counts.heliStands, counts.standsWithoutPair);
}

} // namespace parkingtool
