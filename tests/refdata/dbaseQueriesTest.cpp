/*
 * Checks the queries that answer questions about aircraft types, airlines, registrations,
 * publishers and substitute models from the reference tables. Tests write the tables they need
 * straight into m_data, so no data file is read. For substitutes, gf_buildSimilarModels must run
 * first: it combines the type groups with a livery index and fills g_similarTypes and
 * g_airlineSimilarTypes, from which gf_similarModelsOfAirline answers in stored or shuffled order,
 * depending on RANDOM. These globals outlive a test, so the fixture resets them.
 */
#include "refdata/dbaseQueries.h"
#include "core/parameters.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The queries read the tables directly, so each test fills only what it asks.
class DbaseQueries : public ::testing::Test {
protected:
    // A build only adds missing keys, so entries left over from another test would win over those
    // built here.
    DbaseQueries() { gf_clearSimilarModels(); }
    ~DbaseQueries() override
    {
        gf_clearSimilarModels();
        RANDOM.set(RANDOM.defaultValue());
    }

    ReferenceData m_data;
};

TEST_F(DbaseQueries, TypeCategoryTakesFirstMatchingSet)
{
    // Neighbouring sets share a code on purpose, so the result tells which was asked first: LH is
    // in largeTypes and heavyTypes and comes out as Large. A type in none of the sets, or an empty
    // one, is Light.
    m_data.largeTypes = {"A320", "LH"};
    m_data.heavyTypes = {"B77W", "LH", "HB"};
    m_data.buzjetTypes = {"H25B", "HB", "BR"};
    m_data.rotorcraftTypes = {"R44", "BR", "RP"};
    m_data.highPerfTypes = {"F16", "RP"};
    const std::pair<const char*, SizeCategory> cases[] = {
        {"A320", SizeCategory::Large},     {"LH", SizeCategory::Large},      {"B77W", SizeCategory::Heavy},
        {"HB", SizeCategory::Heavy},       {"H25B", SizeCategory::Buzjets},  {"BR", SizeCategory::Buzjets},
        {"R44", SizeCategory::Rotorcraft}, {"RP", SizeCategory::Rotorcraft}, {"F16", SizeCategory::HighPerf},
        {"C172", SizeCategory::Light},     {"", SizeCategory::Light},
    };
    for (const auto& [type, category] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(gf_typeCategory(m_data, type), category);
    }
}

TEST_F(DbaseQueries, HalfWingspanFromTableElseCategoryAverage)
{
    // A332 and B77W are both heavy, but only A332 has a span of its own, 0.0163; B77W takes the
    // fourth average, 0.4. C172 is in no set, counts as Light and takes the first, 0.1. Six
    // different averages make a wrong slot visible.
    m_data.heavyTypes = {"B77W", "A332"};
    m_data.halfSpansNm = {{"A332", 0.0163}};
    m_data.categoryHalfSpansNm = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    const std::pair<const char*, double> cases[] = {{"A332", 0.0163}, {"B77W", 0.4}, {"C172", 0.1}, {"", 0.1}};
    for (const auto& [type, halfNm] : cases) {
        SCOPED_TRACE(type);
        EXPECT_DOUBLE_EQ(gf_halfWingspanNm(m_data, type), halfNm);
    }
}

TEST_F(DbaseQueries, KnownTypeAndIcaoAirlineNeedExactNonEmptyCode)
{
    m_data.knownTypes = {"A320"};
    m_data.icaoAirlines = {"DLH"};
    EXPECT_TRUE(gf_isKnownType(m_data, "A320"));
    EXPECT_FALSE(gf_isKnownType(m_data, "a320"));
    EXPECT_FALSE(gf_isKnownType(m_data, ""));
    EXPECT_TRUE(gf_isIcaoAirline(m_data, "DLH"));
    EXPECT_FALSE(gf_isIcaoAirline(m_data, "dlh"));
    EXPECT_FALSE(gf_isIcaoAirline(m_data, ""));

    // The answer stays false even with an empty entry in the tables, so the refusal doesn't depend
    // on the data.
    m_data.knownTypes.insert("");
    m_data.icaoAirlines.insert("");
    EXPECT_FALSE(gf_isKnownType(m_data, ""));
    EXPECT_FALSE(gf_isIcaoAirline(m_data, ""));
}

TEST_F(DbaseQueries, RegcodeCandidates)
{
    // The five-letter codes give three candidates in this order: dash after the second letter,
    // dash after the first, unchanged. The other texts come back alone, and an empty text gives
    // one empty candidate, not an empty list.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"ABCDE", {"AB-CDE", "A-BCDE", "ABCDE"}},
        {"PHBXA", {"PH-BXA", "P-HBXA", "PHBXA"}},
        {"N12345", {"N12345"}},
        {"D-ABCD", {"D-ABCD"}},
        {"ABCD", {"ABCD"}},
        {"", {""}},
    };
    for (const auto& [reg, expected] : cases) {
        SCOPED_TRACE(reg);
        EXPECT_EQ(gf_regcodeCandidates(reg), expected);
    }
}

TEST_F(DbaseQueries, FindRegcodeTriesCandidatesInOrder)
{
    // All three spellings of ABCDE are listed with different airlines, so AAA proves that AB-CDE
    // is tried first. For GEUPT, GE-UPT isn't listed and the second candidate, G-EUPT, hits. The
    // empty key shows that an empty registration finds no record even when one is stored.
    m_data.registrations = {
        {"AB-CDE", {"AAA", "A320", "OAA", false}}, {"A-BCDE", {"BBB", "A320", "OBB", false}},
        {"ABCDE", {"CCC", "A320", "OCC", false}},  {"G-EUPT", {"BAW", "A320", "SHT", false}},
        {"N123FE", {"FDX", "B77W", "", true}},     {"ABCD", {"DDD", "C172", "", false}},
        {"", {"EEE", "C172", "OEE", false}},
    };
    struct Case {
        const char* reg;
        std::optional<std::string> airline; // none: no record
        const char* operatorCode;
    };
    const Case cases[] = {
        {"ABCDE", "AAA", "OAA"}, {"GEUPT", "BAW", "SHT"},     {"G-EUPT", "BAW", "SHT"}, {"N123FE", "FDX", ""},
        {"ABCD", "DDD", ""},     {"XYZ12", std::nullopt, ""}, {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        const auto record = gf_findRegcode(m_data, c.reg);
        // A mismatch must stop the test here, because *c.airline below is undefined when the case
        // expects no record.
        ASSERT_EQ(record.has_value(), c.airline.has_value());
        if (record) {
            EXPECT_EQ(record->airl, *c.airline);
        }
        // An empty string doesn't prove that the registration is unknown: N123FE has a record, but
        // its operator is empty.
        EXPECT_EQ(gf_dbaseAirlineOfReg(m_data, c.reg), c.airline.value_or(""));
        EXPECT_EQ(gf_dbaseOperatorOfReg(m_data, c.reg), c.operatorCode);
    }
}

TEST_F(DbaseQueries, RegInTextFindsOnlyShortNonEmptyKeys)
{
    // Only one key can occur in each text: several would make the answer
    // depend on the hash table's order.
    m_data.registrations = {{"D-AIAB", {}}, {"GEUPT", {}}, {"", {}}};
    // Here the keys are searched for inside the text, and case counts: "british geupt" finds
    // nothing. The empty key occurs in every text, so it has to be skipped.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"British Airways GEUPT 2019", "GEUPT"}, {"Lufthansa D-AIAB", std::nullopt}, // six characters are too long
        {"british geupt", std::nullopt},         {"no registration here", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(gf_dbaseRegInText(m_data, text), expected);
    }
}

TEST_F(DbaseQueries, ContainsNoCase)
{
    struct Case {
        const char* text;
        const char* part;
        bool expected;
    };
    // An empty part is contained in every text, even an empty one. "ab" fails at the first
    // position of "aab" and matches at the second, so the search must move on by one. In the last
    // case the two UTF-8 bytes of one letter must match unchanged.
    const Case cases[] = {
        {"Community/ORBX-EGLC", "orbx", true},
        {"abc", "", true},
        {"", "", true},
        {"", "a", false},
        {"Hello", "LLO", true},
        {"Hello", "hello!", false},
        {"ab", "abc", false},
        {"aab", "ab", true},
        {"Z\xC3\xBCrich", "\xC3\xBC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.part);
        EXPECT_EQ(containsNoCase(c.text, c.part), c.expected);
    }
}

TEST_F(DbaseQueries, PublisherByKeywordFirstMatchingRowIgnoringCase)
{
    // A row matches by its name or by its keyword: "orbx" is found directly, "ftx" through FTX.
    // Zed has a name only, and "nothing to see" shows that such a row doesn't match every text.
    m_data.publishers = {{"Aerosoft", "AS-"}, {"Orbx", "FTX"}, {"Zed"}};
    const std::pair<const char*, const char*> cases[] = {
        {"Community/orbx-eglc-london-city", "Orbx"},
        {"Official/ftx_scenery", "Orbx"},
        {"aerosoft-eddf-frankfurt", "Aerosoft"},
        {"as-lowi orbx", "Aerosoft"}, // the first row wins
        {"nothing to see", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [text, publisher] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(gf_publisherByKeyword(m_data, text), publisher);
    }
}

// Liveries as the livery subsystem would report them: its index by type and
// its tree by airline are separate tables, so a test may set them apart.
class FakeLiveryIndex : public LiveryIndex {
public:
    FakeLiveryIndex(std::set<std::string> typesWithLiveries,
                    std::map<std::string, std::set<std::string>> typesByAirline)
        : m_typesWithLiveries(std::move(typesWithLiveries)), m_typesByAirline(std::move(typesByAirline))
    {}
    bool hasTypeLiveries(const std::string& type) const override { return m_typesWithLiveries.contains(type); }
    bool hasAirlineTypeLivery(const std::string& airline, const std::string& type) const override
    {
        const auto it = m_typesByAirline.find(airline);
        return it != m_typesByAirline.end() && it->second.contains(type);
    }
    // Airlines come from the tree alone, in sorted order because the map is sorted.
    std::vector<std::string> airlines() const override
    {
        std::vector<std::string> codes;
        for (const auto& entry : m_typesByAirline) {
            codes.push_back(entry.first);
        }
        return codes;
    }

private:
    std::set<std::string> m_typesWithLiveries;
    std::map<std::string, std::set<std::string>> m_typesByAirline;
};

using SimilarTable = std::unordered_map<std::string, std::vector<std::string>>;

TEST_F(DbaseQueries, SimilarModelsOnlyFromTypesWithLiveries)
{
    testFiles::LogCapture log("similar");
    m_data.similarTypeGroups = {{"X", "Y", "Z"}};
    // Only Y is in the type index. In the tree AAA has Y; BBB has X and Y;
    // CCC has X only.
    const FakeLiveryIndex liveries({"Y"}, {{"AAA", {"Y"}}, {"BBB", {"X", "Y"}}, {"CCC", {"X"}}});
    gf_buildSimilarModels(m_data, liveries);

    // Y is the one group member in the type index, so X and Z get it as substitute. Y has no
    // entry, as neither X nor Z could stand in for it.
    EXPECT_EQ(g_similarTypes, (SimilarTable{{"X", {"Y"}}, {"Z", {"Y"}}}));
    EXPECT_EQ(g_airlineSimilarTypes.at("AAA"), (SimilarTable{{"X", {"Y"}}, {"Z", {"Y"}}}));
    // BBB has X itself and needs no substitute for it. Z gets Y but not X, because X is missing
    // from the type index although BBB's tree holds it.
    EXPECT_EQ(g_airlineSimilarTypes.at("BBB"), (SimilarTable{{"Z", {"Y"}}}));
    EXPECT_FALSE(g_airlineSimilarTypes.contains("CCC"));
    // The count covers the two entries of g_similarTypes, X and Z, not the three stored per
    // airline.
    EXPECT_EQ(log.linesContaining("similar model"), std::vector<std::string>{"2 similar model definitions"});

    RANDOM.set(false);
    const std::tuple<const char*, const char*, std::vector<std::string>> cases[] = {
        {"AAA", "X", {"Y"}}, {"BBB", "X", {}}, {"BBB", "Z", {"Y"}},
        {"CCC", "X", {}},    {"AAA", "Y", {}}, {"DDD", "X", {}},
    };
    for (const auto& [airline, type, expected] : cases) {
        SCOPED_TRACE(std::string(airline) + " " + type);
        EXPECT_EQ(gf_similarModelsOfAirline(airline, type), expected);
    }
}

TEST_F(DbaseQueries, TypeInSeveralGroupsTakesGroupWhoseTextSortsFirst)
{
    m_data.similarTypeGroups = {{"A", "C"}, {"A", "B"}};
    gf_buildSimilarModels(m_data, FakeLiveryIndex({"A", "B", "C"}, {{"AAA", {"A", "B", "C"}}}));
    // A is in both groups, and they aren't merged: the group of A and B sorts first and decides,
    // although it is listed second. Having liveries of its own doesn't keep A out of this table.
    EXPECT_EQ(g_similarTypes.at("A"), std::vector<std::string>{"B"});

    // A second build adds missing keys only.
    m_data.similarTypeGroups = {{"A", "D"}, {"D", "E"}};
    gf_buildSimilarModels(m_data, FakeLiveryIndex({"D", "E"}, {{"AAA", {"D", "E"}}}));
    EXPECT_EQ(g_similarTypes.at("A"), std::vector<std::string>{"B"});
    // For D the group with A sorts first, but A isn't in the second index and offers nothing, so E
    // comes from the other group.
    EXPECT_EQ(g_similarTypes.at("D"), std::vector<std::string>{"E"});
}

TEST_F(DbaseQueries, RandomShufflesACopyOnly)
{
    m_data.similarTypeGroups = {{"A", "B", "C", "D", "E", "F"}};
    // A is left out, so the airline needs a substitute for it and the other five types are all
    // candidates.
    const std::set<std::string> flown{"B", "C", "D", "E", "F"};
    gf_buildSimilarModels(m_data, FakeLiveryIndex(flown, {{"AAA", flown}}));
    const std::vector<std::string> stored{"B", "C", "D", "E", "F"};
    ASSERT_EQ(g_airlineSimilarTypes.at("AAA").at("A"), stored);

    RANDOM.set(true);
    bool orderChanged = false;
    for (int i = 0; i < 50; ++i) {
        auto types = gf_similarModelsOfAirline("AAA", "A");
        orderChanged = orderChanged || types != stored;
        // The stored list is alphabetical, so sorting undoes the shuffle and shows that no type
        // was lost or doubled.
        std::sort(types.begin(), types.end());
        ASSERT_EQ(types, stored);
    }
    EXPECT_TRUE(orderChanged); // 50 draws of 120 orders all equal: chance 120^-50
    // The loop would also pass if the table itself were shuffled; this comparison would not.
    EXPECT_EQ(g_airlineSimilarTypes.at("AAA").at("A"), stored);
}

TEST_F(DbaseQueries, SingleTypeListHoldsProvidersType)
{
    const auto first = gf_singleTypeList([] { return std::string("C172"); });
    const auto second = gf_singleTypeList([] { return std::string("R44"); });
    // An empty type gives an empty list, not a list holding one empty string.
    const auto none = gf_singleTypeList([] { return std::string(); });
    EXPECT_EQ(first, std::vector<std::string>{"C172"}); // not changed by the later calls
    EXPECT_EQ(second, std::vector<std::string>{"R44"});
    EXPECT_TRUE(none.empty());
}

} // namespace
