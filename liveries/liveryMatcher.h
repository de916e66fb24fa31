#pragma once
// Chooses an installed livery for an aircraft, in up to six steps of less and
// less faithfulness: the livery made for its registration (1), one of its
// airline and type (2), of its airline and a similar type (3), a generic one
// of its type (4), any of its type (5), any of a similar type (6), bounded by
// MATCHING_DEPTH. A title the simulator refused is never offered again.
#include "liveries/liveryCatalog.h"
#include "liveries/matchBook.h"

#include <cstdint>
#include <optional>
#include <string>

struct ReferenceData;

// The aircraft as matching sees it.
struct MatchSubject {
    std::string airline;
    std::string type;
    std::string registration;
    SizeCategory category = SizeCategory::Large;
    bool cargo = false;
};

struct MatchResult {
    std::string title;      // empty: no match
    std::uint32_t step = 0; // 1..6 with a title
};

class LiveryMatcher {
public:
    LiveryMatcher(const ReferenceData& data, const LiveryCatalog& catalog, const MatchBook& book)
        : m_data(data), m_catalog(catalog), m_book(book)
    {}

    // A live aircraft of the feed.
    MatchResult matchLive(const MatchSubject& aircraft) const;
    // A static aircraft placed on a stand; the stand's cargo flag decides.
    MatchResult matchParked(MatchSubject aircraft, bool standCargo) const;

private:
    bool pick(const TitleList* candidates, std::string& title) const;
    bool airlineTypeIn(const std::string& airline, const std::string& type, bool cargo, std::string& title) const;
    bool airlineType(const MatchSubject& aircraft, const std::string& airline, const std::string& type,
                     std::string& title) const;
    bool typeOnly(const MatchSubject& aircraft, const std::string& type, std::string& title) const;
    bool similarType(const MatchSubject& aircraft, const std::string& airline, bool sameCategory,
                     std::string& title) const;
    MatchResult generic(const MatchSubject& aircraft, std::int32_t depth) const;
    // The steps before the airline is asked, alike for live and parked
    // aircraft: the registration's own livery, the depth-1 stop, a private
    // aircraft's generic livery. A value ends the ladder.
    std::optional<MatchResult> firstSteps(const MatchSubject& aircraft, std::int32_t depth) const;

    const ReferenceData& m_data;
    const LiveryCatalog& m_catalog;
    const MatchBook& m_book;
};
