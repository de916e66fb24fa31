/*
 * Pins down the small text helpers: trimming, splitting, quoted text, ASCII case folding, plural
 * endings, percentages, number and banner formatting, and random choices. Most tests walk a table
 * of named cases and make one comparison or a few per row, with SCOPED_TRACE adding the row's name
 * to a failure. Some depend on shared state: RANDOM and g_msfs2020 are set for a test and put back
 * afterwards, while the per-thread g_randomEngine just moves on.
 */
#include "core/textUtil.h"

#include "core/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets RANDOM for one test and puts the previous value back.
class RandomSwitch {
public:
    // The initialiser runs before the body, so the old value is saved before RANDOM changes.
    explicit RandomSwitch(bool on) : m_previous(RANDOM.value()) { RANDOM.set(on); }
    // Also runs when a failed ASSERT returns early from the test, so later tests do not inherit
    // the setting.
    ~RandomSwitch() { RANDOM.set(m_previous); }
    // A copy would restore the saved value a second time, possibly in the middle of another test.
    RandomSwitch(const RandomSwitch&) = delete;
    RandomSwitch& operator=(const RandomSwitch&) = delete;

private:
    bool m_previous;
};

} // namespace

TEST(TextUtil, TrimWhitespace)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Blank means space, tab, carriage return and line feed. std::isspace would also take the
    // vertical tab, so it is no drop-in replacement.
    const Case cases[] = {
        {"empty", "", ""},
        {"only the four blanks", " \t\r\n", ""},
        {"both ends", " \t a b \r\n", "a b"},
        {"inner blanks kept", "a \t b", "a \t b"},
        {"vertical tab is not whitespace here", "\va\v", "\va\v"},
        {"single character", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_trimWhitespace(c.text), c.expected);
    }
}

TEST(TextUtil, SplitTrimsPiecesAndKeepsEmptyOnes)
{
    struct Case {
        const char* name;
        std::string text;
        char delimiter;
        std::vector<std::string> expected;
    };
    // Pieces are cut first and trimmed afterwards: " a , b,," is cut at three commas into four
    // pieces, and the last two stay as empty strings. Only a text of length zero gives no piece at
    // all; " \t" still counts as one piece, which trims to nothing.
    const Case cases[] = {
        {"empty text gives no piece", "", ',', {}},
        {"blanks and trailing commas", " a , b,,", ',', {"a", "b", "", ""}},
        {"trailing delimiter", "a,", ',', {"a", ""}},
        {"leading delimiter", ",a", ',', {"", "a"}},
        {"no delimiter", " a ", ',', {"a"}},
        {"whitespace only", " \t", ',', {""}},
        {"other delimiter", "x; y;z", ';', {"x", "y", "z"}},
        {"comma kept when splitting elsewhere", "a,b|c", '|', {"a,b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_split(c.text, c.delimiter), c.expected);
    }
    EXPECT_EQ(gf_splitAtComma(" a , b,,"), (std::vector<std::string>{"a", "b", "", ""}));
}

TEST(TextUtil, SplitToListSortsAndDropsDuplicates)
{
    struct Case {
        const char* name;
        std::string text;
        std::list<std::string> expected;
    };
    // Trimming comes before sorting and comparing, so "a , a" is one entry. "b,,a," gives b,
    // empty, a and empty; the two empty pieces merge and sort in front of a and b.
    const Case cases[] = {
        {"empty", "", {}},
        {"sorted and unique", "B, A, B", {"A", "B"}},
        {"byte order puts upper case first", "b,a,B", {"B", "a", "b"}},
        {"trimmed before comparing", "a , a", {"a"}},
        {"empty pieces collapse to one in front", "b,,a,", {"", "a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_splitToList(c.text), c.expected);
    }
}

TEST(TextUtil, NormaliseCommaList)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Whitespace around the pieces goes, but the number of commas stays the same: "A, ,B" becomes
    // "A,,B", so a piece keeps its position even when it is blank.
    const Case cases[] = {
        {"blank after comma", "A, B", "A,B"},
        {"trailing blank", "A,,B ", "A,,B"},
        {"untouched without whitespace", "A,,B", "A,,B"},
        {"blank piece leaves adjacent commas", "A, ,B", "A,,B"},
        {"tabs and line ends", "\tA,B\r\n", "A,B"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function edits its argument in place and the table is const, so it works on a copy.
        std::string text = c.text;
        gf_normaliseCommaList(text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(TextUtil, ExtractQuoted)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Without a quote the whole text comes back, but a single quote gives an empty result, just as
    // an empty pair does. A caller can't tell an unclosed quote from "" by the result.
    const Case cases[] = {
        {"no quote gives the text", "abc", "abc"}, {"empty", "", ""},
        {"one quote in the middle", "ab\"c", ""},  {"quote as last character", "abc\"", ""},
        {"adjacent quotes", "a\"\"b", ""},         {"between the first two", "title=\"Air One\" x", "Air One"},
        {"third quote ignored", "\"a\"b\"", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_extractQuoted(c.text), c.expected);
    }
}

TEST(TextUtil, EqualsWithStar)
{
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool expected;
    };
    // True only when b is a followed by exactly one star. The star is no wildcard, so "DLH12*"
    // does not match "DLH123", and plain equality is false as well.
    const Case cases[] = {
        {"star appended", "DLH123", "DLH123*", true},
        {"no star", "DLH123", "DLH123", false},
        {"star replaces a character", "DLH123", "DLH12*", false},
        {"two stars", "DLH123", "DLH123**", false},
        {"other text", "DLH123", "DLH124*", false},
        {"empty a", "", "*", true},
        {"both empty", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_equalsWithStar(c.a, c.b), c.expected);
    }
}

TEST(TextUtil, EqualsUppercasedLeavesNonAsciiBytes)
{
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool expected;
    };
    // Only b is folded, so a has to be passed in upper case: ".txt" against ".txt" compares ".txt"
    // with ".TXT" and fails. Accented letters keep their bytes, so C3 89 and C3 A9 stay different.
    const Case cases[] = {
        {"lower-case extension", ".TXT", ".txt", true},
        {"mixed case", ".XML", ".XmL", true},
        {"a is not folded", ".txt", ".txt", false},
        {"other extension", ".XML", ".TXT", false},
        {"UTF-8 bytes pass unchanged", "\xC3\x84.TXT", "\xC3\x84.txt", true},
        {"no folding of accented letters", "\xC3\x89", "\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_equalsUppercased(c.a, c.b), c.expected);
    }
}

TEST(TextUtil, CaseFoldingOnlyTouchesAsciiLetters)
{
    EXPECT_EQ(gf_toUpper('a'), 'A');
    EXPECT_EQ(gf_toUpper('z'), 'Z');
    EXPECT_EQ(gf_toUpper('A'), 'A');
    EXPECT_EQ(gf_toLower('Z'), 'z');
    EXPECT_EQ(gf_toLower('1'), '1');
    // Bytes of UTF-8 sequences are negative chars; std::toupper on them is undefined.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        // The counter is an int so that it can pass 0xFF and end the loop. Where char is signed,
        // the cast turns 0x80 into -128.
        const char c = static_cast<char>(byte);
        EXPECT_EQ(gf_toUpper(c), c);
        EXPECT_EQ(gf_toLower(c), c);
    }
}

TEST(TextUtil, PluralSuffixes)
{
    struct Case {
        const char* name;
        std::int64_t count;
        const char* expected;
    };
    // The suffix appears for zero and for counts from two upwards. Negative counts get none, so a
    // plain "not equal to one" test would be wrong for -3.
    const Case signedCases[] = {
        {"zero", 0, "s"},
        {"one", 1, ""},
        {"two", 2, "s"},
        {"minus one", -1, ""},
        {"minus three", -3, ""},
        {"largest", INT64_MAX, "s"},
        {"smallest", INT64_MIN, ""},
    };
    for (const auto& c : signedCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_pluralSuffix(c.count), c.expected);
        // Narrowing would change the two extreme rows, so the 32-bit form is asked only about
        // counts that fit.
        if (c.count >= INT32_MIN && c.count <= INT32_MAX) {
            EXPECT_EQ(gf_pluralSuffixInt(static_cast<std::int32_t>(c.count)), c.expected);
        }
    }
    EXPECT_EQ(gf_pluralSuffixSize(0), "s");
    EXPECT_EQ(gf_pluralSuffixSize(1), "");
    EXPECT_EQ(gf_pluralSuffixSize(2), "s");
    // Read as a signed number this value would be -1 and lose its "s", so the size form has to
    // stay unsigned.
    EXPECT_EQ(gf_pluralSuffixSize(UINT64_MAX), "s");
}

TEST(TextUtil, PercentOfRoundsHalvesAwayFromZero)
{
    struct Case {
        const char* name;
        std::int64_t a;
        std::int64_t b;
        int expected;
    };
    // One eighth is 12.5 percent and becomes 13, and -12.5 becomes -13. A divisor of zero or below
    // gives 0 instead of a division. INT64_MAX times 100 does not fit 64 bits, yet the result has
    // to stop at INT_MAX and not wrap.
    const Case cases[] = {
        {"a third", 1, 3, 33},          {"two thirds", 2, 3, 67},
        {"half up", 1, 8, 13},          {"half away from zero below 0", -1, 8, -13},
        {"whole", 3, 3, 100},           {"above a hundred", 7, 2, 350},
        {"zero of something", 0, 7, 0}, {"divide by zero", 5, 0, 0},
        {"negative divisor", 5, -2, 0}, {"beyond int stays at its edge", INT64_MAX, 1, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_percentOf(c.a, c.b), c.expected);
    }
}

TEST(TextUtil, FormatOneDecimal)
{
    struct Case {
        const char* name;
        float value;
        const char* expected;
    };
    // Whether a decimal is shown depends on the value before rounding: 1.04 is not whole, so it
    // prints as "1.0", while 21 prints without a decimal.
    const Case cases[] = {
        {"whole number", 21.0f, "21"},
        {"half", 0.5f, "0.5"},
        {"zero", 0.0f, "0"},
        {"negative whole", -3.0f, "-3"},
        {"negative half", -0.5f, "-0.5"},
        {"fraction rounds to .0", 1.04f, "1.0"},
        {"large whole", 123456.0f, "123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_formatOneDecimal(c.value), c.expected);
    }
}

TEST(TextUtil, FormatIdForSimFollowsSimulator)
{
    struct Case {
        const char* name;
        bool msfs2020;
        std::uint32_t id;
        const char* expected;
    };
    // The same id prints as "255" or "ff" depending on the flag; the hexadecimal form has neither
    // a prefix nor leading zeros.
    const Case cases[] = {
        {"2020 decimal", true, 255, "255"},
        {"2020 zero", true, 0, "0"},
        {"2020 largest", true, 0xFFFFFFFFu, "4294967295"},
        {"2024 hexadecimal lower case", false, 255, "ff"},
        {"2024 zero", false, 0, "0"},
        {"2024 largest", false, 0xDEADBEEFu, "deadbeef"},
    };
    const bool previous = g_msfs2020.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_msfs2020.store(c.msfs2020);
        // EXPECT carries on after a mismatch, so the restoring store below the loop is still
        // reached; an ASSERT here would skip it.
        EXPECT_EQ(gf_formatIdForSim(c.id), c.expected);
    }
    g_msfs2020.store(previous);
}

TEST(TextUtil, MakeBannerLine)
{
    const std::string heading = "Parameters"; // 10 characters
    const std::string longHeading(150, 'h');  // longer than the 100-character banner
    // Becomes 100 - 150 = -50, so the negative widths in the table come from a heading longer than
    // the banner.
    const int longA = 100 - static_cast<int>(longHeading.size());
    struct Case {
        const char* name;
        int a;
        int b;
        bool before;
        bool after;
        std::string text;
        std::string expected;
    };
    // With a text, a counts the characters around it, two blanks included: 70 leaves 68 stars, 34
    // on either side, and an odd 7 is raised to 8, giving three a side. If a is not above the text
    // length plus two, the text stands alone: 8 is too small for "abcdef", 10 is enough. Without a
    // text the line is a + b stars, so passing the heading's length as b makes the closing line as
    // wide as the heading line: 70 + 10 = 80, or -50 + 150 = 100.
    const Case cases[] = {
        {"heading of the parameter list", 70, 0, false, false, heading,
         std::string(34, '*') + " Parameters " + std::string(34, '*')},
        {"closing line of 80 stars", 70, 10, false, false, "", std::string(80, '*')},
        {"width not above text plus two", 4, 0, false, false, "abcdef", "abcdef"},
        {"width exactly text plus two", 8, 0, false, false, "abcdef", "abcdef"},
        {"width text plus four", 10, 0, false, false, "abcdef", "**** abcdef ****"},
        {"odd width rounded up", 7, 0, false, false, "ab", "*** ab ***"},
        {"line ends around", 1, 1, true, true, "", "\n**\n"},
        {"heading of a = 100 - L", 100 - 10, 0, false, true, heading,
         std::string(44, '*') + " Parameters " + std::string(44, '*') + "\n"},
        {"long heading alone", longA, 0, true, false, longHeading, "\n" + longHeading},
        {"closing line after a long heading", longA, 150, false, false, "", std::string(100, '*')},
        {"negative odd width without text", -51, 0, false, false, "", ""},
        {"zero width", 0, 0, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_makeBannerLine(c.a, c.b, c.before, c.after, c.text), c.expected);
    }
}

TEST(TextUtil, RandomOffIsDeterministic)
{
    RandomSwitch off(false);
    // Zero and negative bounds are included because callers get 0 for them too, not an error.
    for (const std::int64_t n :
         {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{10}, INT64_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(gf_randomBelow(n), 0);
    }
    const std::vector<std::string> ordered{"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<std::string> items = ordered;
    gf_shuffleIfRandom(items);
    EXPECT_EQ(items, ordered);
}

TEST(TextUtil, RandomOnStaysInRange)
{
    RandomSwitch on(true);
    // A bound of 1 leaves 0 as the only possible value.
    EXPECT_EQ(gf_randomBelow(1), 0);
    EXPECT_EQ(gf_randomBelow(0), 0);
    EXPECT_EQ(gf_randomBelow(-7), 0);
    // The range checks alone would accept a generator stuck at 0. With ten equally likely values,
    // 200 zeros in a row are practically impossible.
    bool sawNonZero = false;
    for (int i = 0; i < 200; ++i) {
        const auto r = gf_randomBelow(10);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        sawNonZero = sawNonZero || r != 0;
    }
    EXPECT_TRUE(sawNonZero);
    EXPECT_GE(gf_randomBelow(INT64_MAX), 0);

    std::vector<std::string> items{"a", "b", "c", "d", "e", "f", "g", "h"};
    const auto before = items;
    gf_shuffleIfRandom(items);
    // The new order can't be predicted, so sorting it back to the already sorted original shows
    // that nothing was lost or doubled.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, before);
}

TEST(TextUtil, RandomVariationDrawsOnceWhateverRandomSays)
{
    struct Case {
        const char* name;
        bool randomOn;
        double percent;
        bool varies;
    };
    // The sign is random, but the size of the change is exactly the percentage. Zero and negative
    // percentages leave the value as it is.
    const Case cases[] = {
        {"RANDOM on", true, 5.0, true},
        {"RANDOM off varies too", false, 5.0, true},
        {"zero percent", true, 0.0, false},
        {"negative percent", false, -5.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RandomSwitch random(c.randomOn);
        // The sign comes from the lowest bit of the engine's next value.
        std::mt19937 probe = g_randomEngine;
        // Drawing from the copy leaves the real engine in place, so the call below meets the same
        // number: with 5 percent an even draw gives 105 and an odd one 95.
        const double sign = (probe() & 1u) == 0 ? 1.0 : -1.0;
        const double expected = c.varies ? 100.0 + sign * c.percent : 100.0;
        EXPECT_DOUBLE_EQ(gf_randomVariation(100.0, c.percent), expected);
        // Exactly one draw, so the choices after it do not depend on this one.
        EXPECT_EQ(g_randomEngine, probe);
    }
}

TEST(TextUtil, EachThreadHasItsOwnEngine)
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::thread a([&] { first = static_cast<std::uint32_t>(g_randomEngine()); });
    std::thread b([&] { second = static_cast<std::uint32_t>(g_randomEngine()); });
    // Each thread writes its own variable, and joining both makes the values readable here without
    // a lock.
    a.join();
    b.join();
    // Equal first draws would mean a shared or identically seeded engine.
    EXPECT_NE(first, second);
}
