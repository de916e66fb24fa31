/*
 * Answers livery lookups from titles that a test supplies. Filling takes two steps: add stores the
 * titles and notes how many belong to each key, then seal walks those notes in the same order and
 * builds the lists of views. Until seal has run, the two title lookups find nothing. The public
 * maps and the set are filled directly and need no seal.
 */
#pragma once
// A livery database in a few maps, for the matching tests.
#include "liveries/liveryCatalog.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// (airline, type, cargo) -> titles; add every list, then seal.
class FakeCatalog final : public LiveryCatalog {
public:
    void add(const std::string& airline, const std::string& type, bool cargo, std::vector<std::string> titles)
    {
        for (std::string& title : titles) {
            m_owned.push_back(std::move(title));
        }
        // Moving the strings out leaves the vector's length unchanged, so size() still gives the
        // right count here.
        m_pending.push_back({airline, type, cargo, titles.size()});
    }
    // Views into the owned titles, taken once every title is in.
    void seal()
    {
        // This index runs on across all pending lists. With counts 2 and 3, the first key gets
        // titles 0 and 1, the second 2 to 4. Call seal once, since a second call would append
        // every title again.
        std::size_t next = 0;
        for (const Pending& p : m_pending) {
            for (std::size_t k = 0; k < p.count; ++k, ++next) {
                m_byAirline[{p.airline, p.type, p.cargo}].push_back(m_owned[next]);
                // The list for a type gathers the titles of all airlines, in the order they were
                // added.
                m_byType[{p.type, p.cargo}].push_back(m_owned[next]);
            }
        }
    }
    // Gives null for an unknown key, and also for a key added with no titles, since seal makes no
    // entry for it.
    const TitleList* airlineTypeTitles(const std::string& airline, const std::string& type, bool cargo) const override
    {
        const auto found = m_byAirline.find({airline, type, cargo});
        return found != m_byAirline.end() ? &found->second : nullptr;
    }
    const TitleList* typeTitles(const std::string& type, bool cargo) const override
    {
        const auto found = m_byType.find({type, cargo});
        return found != m_byType.end() ? &found->second : nullptr;
    }
    // The view points into the map's own string, so it is valid only while that entry stays
    // unchanged. No entry gives an empty view.
    std::string_view specialRegistrationTitle(const std::string& registration) const override
    {
        const auto found = specialRegistrations.find(registration);
        return found != specialRegistrations.end() ? std::string_view(found->second) : std::string_view();
    }
    bool isSpecialTitle(std::string_view title) const override { return specialTitles.contains(std::string(title)); }
    std::string randomTypeOf(SizeCategory category) const override
    {
        // Nothing random happens here: the test sets the type for each category, which keeps
        // results repeatable.
        const auto found = randomTypes.find(category);
        return found != randomTypes.end() ? found->second : std::string();
    }

    std::map<std::string, std::string> specialRegistrations;
    std::set<std::string> specialTitles;
    std::map<SizeCategory, std::string> randomTypes;

private:
    struct Pending {
        std::string airline;
        std::string type;
        bool cargo;
        std::size_t count;
    };
    std::deque<std::string> m_owned; // views stay valid as it grows
    std::vector<Pending> m_pending;
    std::map<std::tuple<std::string, std::string, bool>, TitleList> m_byAirline;
    std::map<std::pair<std::string, bool>, TitleList> m_byType;
};
