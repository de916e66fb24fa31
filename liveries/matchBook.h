#pragma once
// The matcher's books for the whole process: how many live aircraft each
// step served, and the titles the simulator refused. Refused titles are owned
// copies, so a rebuilt livery database leaves them valid and still refused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class LiveryWindowPort;

inline constexpr std::size_t MATCH_STEPS = 6;
// The distinct refused title at which the run ends with error 81.
inline constexpr std::size_t REFUSED_TITLES_LIMIT = 20;

class MatchBook {
public:
    // step: 1..6; others are ignored.
    void countMatch(std::uint32_t step);
    std::uint64_t matchesAt(std::uint32_t step) const;

    bool refused(std::string_view title) const;
    std::size_t refusedCount() const { return m_refusedTitles.size(); }
    // The simulator refused the title of an aircraft of that type and
    // airline. Shows and logs the message; a title refused again counts once.
    // Throws qrv::UserErrorException 81 when the distinct refused titles reach
    // the limit. Ignored while the run stops or the program closes.
    void noteRefusal(LiveryWindowPort& window, const std::string& callsign, const std::string& title,
                     const std::string& type, const std::string& airline);

    // "  TYPE AIRLINE" for each aircraft whose livery was refused, sorted.
    std::vector<std::string> notCreatedList() const;
    // The summary's lines, in order; none while no step served anyone.
    std::vector<std::string> summaryLines() const;

private:
    std::array<std::uint64_t, MATCH_STEPS> m_stepCounts{};
    std::unordered_set<std::string> m_refusedTitles;
    std::set<std::string> m_failedLiveries;
};
