#pragma once
// The records of an airport parking file in memory: the airport with its
// parameters, its stands and the aircraft options learned on each stand.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One learned or given use of a stand.
struct ParkOption {
    std::string airl;
    std::string type;
    std::string reg;
    std::string cs;
    std::string cs2;
    std::uint64_t hh = 0;     // half-hours of the day, bits 0..47
    std::uint32_t number = 0; // 1-based, fixed once given
    std::uint32_t day = 0;    // 1..7; 0 when the file gave none
    std::uint32_t origin = 0; // 1 = file, handmade or fake; 0 = learned
    std::uint32_t real = 0;   // 1 = real; 0 = soft
    // Run time only: a made-up registration that fills a stand. Never saved
    // and never counted in a quality factor, so fakes cannot pile up.
    std::uint8_t fake = 0;
    // Run time only: the aircraft is in use elsewhere, so this plan passes the
    // option over. Cleared at each plan; learning still sees the option.
    std::uint8_t skip = 0;
};

struct StandVisit {
    std::uint32_t id = 0;
    std::uint64_t slot = 0;
    std::uint32_t number = 0;
};

// A stand of the park airport.
struct ParkPos {
    std::vector<ParkOption> opts;
    std::unordered_map<std::uint32_t, StandVisit> visitReal;
    std::unordered_map<std::uint32_t, StandVisit> visitSoft;
    std::string id; // stand name
    std::vector<std::uint32_t> overlaps;
    double lat = 0.0;
    double lon = 0.0;
    double heading = 0.0;     // rad
    double radius = 0.0;      // nm
    std::uint32_t number = 0; // 1-based
    std::uint8_t manual = 0;
    std::uint8_t radius_change = 0;
    std::uint8_t cargo_change = 0;
    std::uint8_t inPlan = 0;
    std::uint8_t occupied = 0;
    std::uint8_t excluded = 0;
    std::uint8_t nextToPlan = 0;
    std::uint8_t cargo = 0;
    std::uint8_t ramp = 0;
    std::uint8_t heli = 0;
};

// One airport's parking file in memory, in the order of the file's fields.
// A quality-factor pair of -1 and -1 means that none is known.
struct AirportFile {
    std::string icao;
    std::string airport_name;
    std::string BGLpath;
    std::string publisher;
    std::string manufacturer;
    std::string creator;
    std::string title; // the scenery package's title; not saved
    std::uint32_t unused = 0;
    std::int32_t Qf_real = 0;
    std::int32_t Qf_soft = 0;
    std::int32_t altitude = 0; // feet; signed, airports lie below sea level too
    std::vector<ParkPos> stands;
};

// What the park airport's file says of the airport itself.
struct ApfHeader {
    std::string airport_name;
    std::string publisher;
    std::int32_t altitude = -1; // feet; -1 = none
};

// The two quality factors of an airport file, each 0..100 or -1 when none is
// known. Kept as one 64-bit word (real in the low, soft in the high half) so
// that it can be stored and published in one piece; the accessors are signed,
// so -1 never reads as 4294967295.
class QualityFactorPair {
public:
    constexpr QualityFactorPair() = default; // none known
    constexpr QualityFactorPair(std::int32_t real, std::int32_t soft)
        : m_bits((std::uint64_t{static_cast<std::uint32_t>(soft)} << 32) | static_cast<std::uint32_t>(real))
    {}
    static constexpr QualityFactorPair fromBits(std::uint64_t bits)
    {
        QualityFactorPair pair;
        pair.m_bits = bits;
        return pair;
    }

    constexpr std::int32_t real() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_bits)); }
    constexpr std::int32_t soft() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_bits >> 32)); }
    constexpr std::uint64_t bits() const { return m_bits; }
    constexpr bool operator==(const QualityFactorPair&) const = default;

private:
    std::uint64_t m_bits = ~std::uint64_t{0};
};
