/*
 * Keeps two records for livery matching: counters per matching step, and the titles the simulator
 * could not create. noteRefusal fills the refusals, and LiveryMatcher asks refused before it
 * offers a title, so a refused one drops out from the next match on. The failed type and airline
 * pairs are kept apart from the titles and serve just the lists in notCreatedList and
 * summaryLines. There is no locking here.
 */
#include "liveries/matchBook.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/stopState.h"
#include "core/textUtil.h"
#include "liveries/liveryPorts.h"

#include <fmt/format.h>

namespace {

constexpr const char* SIM_NAME = "MSFS";
constexpr int SUMMARY_WIDTH = 100;
constexpr int SUMMARY_TITLE_ROOM = 36;

} // namespace

void MatchBook::countMatch(std::uint32_t step)
{
    if (step >= 1 && step <= MATCH_STEPS) {
        ++m_stepCounts[step - 1];
    }
}

std::uint64_t MatchBook::matchesAt(std::uint32_t step) const
{
    return step >= 1 && step <= MATCH_STEPS ? m_stepCounts[step - 1] : 0;
}

bool MatchBook::refused(std::string_view title) const
{
    return !title.empty() && m_refusedTitles.contains(std::string(title));
}

void MatchBook::noteRefusal(LiveryWindowPort& window, const std::string& callsign, const std::string& title,
                            const std::string& type, const std::string& airline)
{
    // Nothing is recorded once a stop is under way, so such refusals neither bar a title nor bring
    // the limit nearer.
    if (g_stopRequested.load() || g_closingDown.load()) {
        return;
    }
    window.showMessage(fmt::format("{} '{}' could not be created by your Sim!", callsign, title));
    // Noted before the duplicate check, so a title refused for a second type or airline still adds
    // its own line to the list.
    m_failedLiveries.insert(fmt::format("{} {}", type, airline));
    if (title.empty() || !m_refusedTitles.insert(title).second) {
        return; // one title refused again is one refusal
    }
    // The new title is already in the set, so the 20th distinct one throws, and it stays refused
    // afterwards.
    if (m_refusedTitles.size() >= REFUSED_TITLES_LIMIT) {
        const std::string text = fmt::format("There are too many liveries that could not be created by {}!", SIM_NAME);
        gf_logLine(fmt::format("\n===> Error 81, {}\n", text));
        throw qrv::UserErrorException(81, fmt::format("{}, see Log.txt", text));
    }
}

std::vector<std::string> MatchBook::notCreatedList() const
{
    std::vector<std::string> lines;
    lines.reserve(m_failedLiveries.size());
    for (const std::string& entry : m_failedLiveries) {
        lines.push_back("  " + entry);
    }
    return lines;
}

std::vector<std::string> MatchBook::summaryLines() const
{
    // Refusals alone give no summary: with all counters at zero the failed liveries are not listed
    // either.
    bool any = false;
    for (const std::uint64_t count : m_stepCounts) {
        any = any || count >= 1;
    }
    if (!any) {
        return {};
    }
    std::vector<std::string> lines;
    lines.push_back(
        gf_makeBannerLine(SUMMARY_WIDTH - SUMMARY_TITLE_ROOM, 0, true, false, "live traffic livery matching summary"));
    lines.emplace_back("Matches at step: ");
    for (std::uint32_t step = 1; step <= MATCH_STEPS; ++step) {
        lines.push_back(fmt::format("  {}: {}", step, m_stepCounts[step - 1]));
    }
    if (const std::vector<std::string> failed = notCreatedList(); !failed.empty()) {
        lines.push_back(fmt::format("\nCould not be created by {}:", SIM_NAME));
        lines.insert(lines.end(), failed.begin(), failed.end());
    }
    lines.push_back(gf_makeBannerLine(SUMMARY_WIDTH, 0, false, true, ""));
    return lines;
}
